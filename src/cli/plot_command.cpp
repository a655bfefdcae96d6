#include "cli/commands.h"

namespace kelvane::cli {
std::unique_ptr<OutputCommand> plotCommand(const QString&, QString& why) {
    why = "plot is not built";
    return nullptr;
}
} // namespace kelvane::cli
