/*
 * Turns a request into one recording, from a file read whole or from a formula over several files.
 * What comes out of either source passes the same steps in a fixed order: the caller's test of the
 * recording, the channel, then the filters. The first step that fails ends the call with nullopt.
 */
#include "analysis/input.h"

#include "analysis/derived.h"
#include "analysis/expression.h"
#include "reading/messages.h"

#include <memory>
#include <vector>

namespace kelvane::analysis {

namespace {

// The recording `expression` makes of its operands, each read whole.
std::optional<Recording> formulaRecording(const ExpressionInput& expression, ReaderChoice choice,
                                          QString& why) {
    std::vector<Recording> operands;
    for (const QString& name : expression.operands) {
        ReadState own; // each operand's samples stay where its own read put them
        auto read = readWhole(name, own, why, choice, expression.channel);
        // The channel is settled per operand, before the formula sees any samples. One operand
        // that fails gives up the whole formula.
        if (!read || !chooseChannel(*read, expression.channel, why))
            return std::nullopt;
        operands.push_back(std::move(*read));
    }
    ExpressionProblem problem;
    // One formula a call: evaluating one is not shared between threads.
    const auto formula = Expression::compile(expression.text, operands.size(), problem);
    if (!formula) {
        why = QStringLiteral("--expr: ") +
              QString::fromStdString(expressionProblemText(expression.text, problem));
        return std::nullopt;
    }
    return expressionRecording(*formula, operands, why);
}

} // namespace

std::optional<Recording> readInput(const QString& input, ReadState& state,
                                   const InputRequest& request, QString& why) {
    const bool everyChannel = request.channel == EVERY_CHANNEL;
    // Filters and formulas work on samples, so either of them switches the block-wise path off
    // even where the caller asked for it.
    const bool byBlocks = request.byBlocks && request.filters.empty() && !request.expression;
    // With a formula, neither `input` nor `state` is read from; `input` then only serves the
    // wrong-type message below. On the block-wise path the read asks for every channel, because
    // the one in use is pointed at afterwards.
    auto read = request.expression ? formulaRecording(*request.expression, request.choice, why)
                                   : readWhole(input, state, why, request.choice,
                                               byBlocks ? EVERY_CHANNEL : request.channel);
    if (!read)
        return std::nullopt;
    if (request.accepts && !request.accepts(*read)) {
        why = messages::wrongFileType(input);
        return std::nullopt;
    }
    if (!everyChannel && byBlocks && !read->pointAt(request.channel)) {
        why = messages::noSuchChannel(read->name, read->channelCount(), request.channel);
        return std::nullopt;
    }
    // For a formula this picks from its result, independently of the channel its operands gave.
    if (!everyChannel && !byBlocks && !chooseChannel(*read, request.channel, why))
        return std::nullopt;
    // The block-wise path ends here, since it requires an empty filter list.
    if (request.filters.empty())
        return read;
    return filtered(*read, request.filters, why, everyChannel);
}

} // namespace kelvane::analysis
