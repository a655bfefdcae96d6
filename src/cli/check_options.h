// The options that ask for a check (limits, a baseline's limits, a mask) as
// `check` and `report` both read them: one reading, one set of usage errors.
#pragma once

#include "analysis/check.h"
#include "cli/command.h"

#include <QString>

#include <initializer_list>
#include <optional>
#include <vector>

namespace kelvane::cli {

// What the options ask to check each file against.
struct CheckChoice {
    analysis::Check check;
    QString maskName;              // the reference, as given
    std::vector<QString> baseline; // what the limits of --baseline were made of, a line each
    bool any() const { return !check.limits.empty() || check.mask != nullptr; }
};

// The declarations of --limit, --limits, --mask, --tolerance, --time-tolerance,
// --align and --max-shift, then `more`.
std::vector<Option> checkOptions(std::vector<Option> more = {});

// Reads the check `call` asks for into `choice`: the limits in the order
// --limit, --limits, --baseline (where the command takes it), then the mask
// (its reference read as the channel of --channel). A usage error's text, or
// nothing. `maskOnly`: the command's own options that go with --mask alone.
// No condition at all is not an error here: `choice.any()` says.
std::optional<QString> checkOptionsOf(const Invocation& call, CheckChoice& choice,
                                      std::initializer_list<const char*> maskOnly = {});

} // namespace kelvane::cli
