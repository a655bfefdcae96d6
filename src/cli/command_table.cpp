// The table of kelvane-cli's commands, in the order of the help: one line a
// command, each declared in its own src/cli/NAME_command.cpp.
#include "cli/command.h"

// Takes the name of another macro and applies it to each command in turn. It is expanded twice
// below, once to declare the objects and once to take their addresses, so one added line does
// both, and the order here becomes the order of the table.
#define KELVANE_COMMANDS(COMMAND)                                                                  \
    COMMAND(LIST)                                                                                  \
    COMMAND(CONVERT)                                                                               \
    COMMAND(PLOT)                                                                                  \
    COMMAND(EXPORT)                                                                                \
    COMMAND(MEASURE)                                                                               \
    COMMAND(CHECK)                                                                                 \
    COMMAND(FIND)                                                                                  \
    COMMAND(SPECTRUM)                                                                              \
    COMMAND(DIFF)                                                                                  \
    COMMAND(PLAY)                                                                                  \
    COMMAND(REPORT)                                                                                \
    COMMAND(CATALOG)

namespace kelvane::cli {

// A const object at namespace scope has internal linkage unless it is declared extern, so the
// table could not otherwise refer to objects defined in other source files.
#define KELVANE_DECLARE(NAME) extern const Command NAME##_COMMAND;
KELVANE_COMMANDS(KELVANE_DECLARE)

const std::vector<const Command*>& commandTable() {
#define KELVANE_ENTRY(NAME) &NAME##_COMMAND,
    // Built on the first call. Only addresses are stored, so the commands need not be constructed
    // yet at that point.
    static const std::vector<const Command*> table = {KELVANE_COMMANDS(KELVANE_ENTRY)};
    return table;
}

} // namespace kelvane::cli
