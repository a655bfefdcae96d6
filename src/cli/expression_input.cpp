/*
 * Gives a command one recording to work on, either read straight from a file or calculated by a
 * formula from several operand files, each read and set to the expression's channel first; the
 * first step that fails ends the call with no recording.
 */
#include "cli/expression_input.h"

#include "analysis/derived.h"
#include "analysis/expression.h"

#include <memory>
#include <vector>

namespace kelvane::cli {

std::optional<Recording> readInput(const QString& input, ReadState& state,
                                   const ExpressionInput* expression, QString& why, int channel) {
    if (!expression)
        return readWhole(input, state, why, ReaderChoice::ByExtension, channel);
    // From here on `input`, `state` and `channel` are not used: the expression names its own files
    // and channel.
    std::vector<Recording> operands;
    for (const QString& name : expression->operands) {
        ReadState own; // each operand's samples stay where its own read put them
        auto read = readWhole(name, own, why, ReaderChoice::ByExtension, expression->channel);
        if (!read || !chooseChannel(*read, expression->channel, why))
            return std::nullopt;
        operands.push_back(std::move(*read));
    }
    analysis::ExpressionProblem problem;
    // One formula a call: evaluating one is not shared between threads.
    const auto formula = analysis::Expression::compile(expression->text, operands.size(), problem);
    if (!formula) {
        why = QStringLiteral("--expr: ") +
              QString::fromStdString(analysis::expressionProblemText(expression->text, problem));
        return std::nullopt;
    }
    return analysis::expressionRecording(*formula, operands, why);
}

} // namespace kelvane::cli
