// The shell completions and the manual of kelvane-cli, made from the commands'
// declarations.
#pragma once

#include "cli/command.h"

#include <string>

namespace kelvane::cli {

// The bash completion script (for /usr/share/bash-completion/completions).
std::string bashCompletion();
// The zsh completion function (for /usr/share/zsh/vendor-completions).
std::string zshCompletion();
// The manual page in roff, a section for each command.
std::string manualPage();

} // namespace kelvane::cli
