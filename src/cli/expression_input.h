// --expr: the FILE operands of a command are the variables A, B, … of one
// formula, and the command works on the one recording it makes.
#pragma once

#include "reading/readers.h"
#include "reading/recording.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace kelvane::cli {

struct ExpressionInput {
    std::string text;     // the formula
    QStringList operands; // A, B, … in order
    int channel = 1;      // the channel each operand gives, from 1
};

// The recording `input` names: read whole, or, with an expression, the
// formula's recording of its operands (`input` is then the first of them).
// The caller chooses its channel and runs its filters as for a file.
// `channel` is the one the caller uses (0: every channel), as readWhole takes it.
std::optional<Recording> readInput(const QString& input, ReadState& state,
                                   const ExpressionInput* expression, QString& why,
                                   int channel = 1);

} // namespace kelvane::cli
