// The run of a command that makes one output file from each input (convert,
// plot, export, spectrum): the FILEs gathered, worked through in parallel and
// reported in order, each output written whole.
#pragma once

#include "cli/command.h"
#include "cli/commands.h"

#include <memory>

namespace kelvane::cli {

// Runs `job` over the invocation's FILEs; `why` is the reason when `job` is
// null (an option's value is wrong). With `toStdout`, the outputs go to
// standard output whatever -o says. Returns the exit status.
int runOutputCommand(const Invocation& call, std::unique_ptr<OutputCommand> job, const QString& why,
                     bool toStdout = false);

} // namespace kelvane::cli
