// The commands of kelvane-cli, each declared in a file of its own: its name,
// summary, usage, options with their help, and the function that runs it. The
// help, the manual and the shell completion are all made from these
// declarations, so they never disagree.
//
// Adding a command:
//   1. write src/cli/NAME_command.cpp (any file named *_command.cpp is built
//      into kelvane-cli) that defines
//          extern const Command NAME_COMMAND; // in namespace kelvane::cli
//          const Command NAME_COMMAND = {
//              .name = "NAME", .summary = "...", .usage = "[--opt X] FILE...",
//              .description = "...", .options = {{...}}, .shared = SHARED_BATCH,
//              .output = "...", .exitStatus = "...", .examples = {"..."},
//              .run = runName};
//      where runName(Invocation&) returns the exit status;
//   2. add one line COMMAND(NAME) to the table in src/cli/command_table.cpp.
// The shared options (-o, -f, -j, --files-from/--null, the span options,
// --quiet, the filters) are declared once in kelvane_cli.cpp; a command takes them by the
// flags in `shared` and finds their values in the Invocation.
#pragma once

#include "analysis/filters.h"
#include "analysis/input.h"
#include "analysis/span_request.h"
#include "cli/std_stream.h"
#include "platform/input_names.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace kelvane::cli {

// One option: "-m, --multiplier N".
struct Option {
    char shortName = 0;                    // 'm', or 0 for none
    const char* longName = "";             // "multiplier"
    const char* valueName = "";            // "N"; empty for a flag
    const char* help = "";                 // one sentence or two
    const char* defaultText = "";          // shown as "(default: ...)"; empty for none
    std::vector<const char*> values = {};  // the closed set of values, if any
    bool repeatable = false;               // may be given more than once
    std::vector<const char*> offered = {}; // words the completion offers, besides any number
    bool takesValue() const { return *valueName != 0; }
};

// The shared options a command takes.
enum Shared : unsigned {
    SHARED_OUTPUT = 1u << 0,     // -o, --output
    SHARED_FORCE = 1u << 1,      // -f, --force
    SHARED_JOBS = 1u << 2,       // -j, --jobs
    SHARED_FILES_FROM = 1u << 3, // --files-from, --null
    SHARED_SPAN = 1u << 4,       // --from, --to, --first, --last
    SHARED_QUIET = 1u << 5,      // -q, --quiet
    SHARED_CHANNEL = 1u << 6,    // --channel N
    SHARED_CHANNELS = 1u << 7,   // --channel N or all: a record per channel
    SHARED_FILTERS = 1u << 8,    // --lowpass, --highpass, ... --derivative, --integral
    SHARED_EXPR = 1u << 9,       // --expr: the FILEs are a formula's A, B, ...
    // What every command that works through many files takes.
    SHARED_BATCH = SHARED_OUTPUT | SHARED_FORCE | SHARED_JOBS | SHARED_FILES_FROM | SHARED_QUIET,
};

// What the positional arguments are, for the completion.
enum class Operands { Recordings, None };

struct Invocation;

struct Command {
    const char* name = "";
    const char* summary = "";     // one line, without a full stop
    const char* usage = "";       // what follows "kelvane-cli NAME"
    const char* description = ""; // what it does, a paragraph
    std::vector<Option> options = {};
    unsigned shared = 0;
    const char* output = "";     // what it writes, and where
    const char* exitStatus = ""; // one line a status
    std::vector<const char*> examples = {};
    int (*run)(Invocation&) = nullptr;
    Operands operands = Operands::Recordings;
};

// The commands, in the order of the help.
const std::vector<const Command*>& commandTable();
const Command* commandNamed(const QString& name);

// The shared options, in the order of the help.
const std::vector<std::pair<unsigned, Option>>& sharedOptions();
// The shared options, each name once: of an option's two forms (--channel N,
// --channel N or all) the fuller, the later one.
std::vector<const Option*> sharedOptionsOnce();

// The options `command` takes: its own, the shared ones it asks for, --help.
std::vector<const Option*> optionsOf(const Command& command);

// --channel all: every channel of each file, a record per channel.
constexpr int ALL_CHANNELS = analysis::EVERY_CHANNEL;

// One option as the command line gave it, in order among the operands.
struct Given {
    const Option* option = nullptr;
    QString value;
    int beforeOperand = 0; // the number of operands before it
};

// A command's run: the options and operands given, the shared options' values.
struct Invocation {
    const Command& command;
    std::vector<Given> given = {};
    QStringList operands = {};
    int& argc;
    char** argv;
    StdStream& out;
    StdStream& err;

    // The shared options' values.
    QString output = {}; // null: not given
    bool force = false;
    int jobs = 0; // 0: the default
    bool quiet = false;
    analysis::SpanRequest span = {};
    int channel = 1;        // from 1; ALL_CHANNELS for --channel all
    QString filesFrom = {}; // null: not given
    bool nul = false;
    // The filters, in the order given: each recording (the channel in use) runs
    // through them before anything else takes its samples.
    std::vector<analysis::FilterStep> filters = {};
    // --expr: the formula; gatherInputs() gives it the FILEs as its operands
    // and the command the first of them, to read as the formula's recording.
    std::shared_ptr<analysis::ExpressionInput> expression = {};

    bool isSet(const char* longName) const;
    QString value(const char* longName) const; // the last given; null when not given
    QStringList values(const char* longName) const;

    // Prints `why` with the command's usage line; returns 2.
    int usageError(const QString& why) const;
    // Prints "kelvane-cli: " + `why`; returns `status`.
    int fail(const QString& why, int status = 1) const;
    // The operands and the names in --files-from; an exit status where the
    // list cannot be read or there is no FILE at all.
    std::optional<int> gatherInputs(platform::InputNames& inputs) const;
    // Progress on standard error: only when it is a terminal and not --quiet.
    bool showsProgress() const;
};

// How a command reads each FILE: the channel, the formula and the filters of
// `options` (an Invocation or a command's options), which must outlive it.
template <class Options> analysis::InputRequest inputRequest(const Options& options) {
    analysis::InputRequest request;
    request.channel = options.channel;
    request.filters = options.filters;
    request.expression = options.expression.get();
    return request;
}

// The name of a standard output, as each command takes it: "-" and every name
// of the descriptor standard output is open on (/dev/stdout, /dev/fd/1,
// /proc/self/fd/1, links to them) become "-"; other names stay.
QString outputName(const QString& name);

} // namespace kelvane::cli
