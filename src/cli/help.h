// The texts made from the commands' declarations: the usage, the help of the
// program and of each command, the version, the manual and the shell
// completions. One source, so that help, manual and completion never disagree.
#pragma once

#include "cli/command.h"

#include <optional>
#include <string>

namespace kelvane::cli {

// "Usage: kelvane-cli NAME ..." (and any further lines of the usage).
std::string usageLines(const Command& command);
// The usage of the program: a line a command.
std::string programUsage();
// kelvane-cli --help: the commands with their summaries and the shared options.
std::string programHelp();
// kelvane-cli help CMD, kelvane-cli CMD --help.
std::string commandHelp(const Command& command);
// kelvane-cli --version: the program's and its libraries' versions.
std::string versionText();
// The texts that the build asks for (--bash-completion, --zsh-completion,
// --manual); nullopt when `option` is none of them.
std::optional<std::string> generatedText(const QString& option, const QStringList& args);

} // namespace kelvane::cli
