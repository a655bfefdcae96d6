/*
 * Builds traces out of other traces and rebuilds them when their sources are replaced.
 * filteredTrace and expressionTrace compute a new recording, wrap it in a Trace and store the
 * sources together with the steps or the formula. remade reads those stored fields back and goes
 * through the same two functions, so a field left unset there breaks rebuilding here.
 */
#include "waveform/derived_trace.h"

#include "analysis/derived.h"

namespace kelvane::waveform {

std::shared_ptr<const Trace> filteredTrace(const std::shared_ptr<const Trace>& source,
                                           std::span<const analysis::FilterStep> steps,
                                           QString& why) {
    const auto recording = analysis::filtered(source->recording(), steps, why);
    if (!recording)
        return nullptr;
    auto trace = std::make_shared<Trace>(Trace::of(*recording, Trace::Summarise::Later));
    trace->title = source->title + QStringLiteral(" (") +
                   QString::fromStdString(analysis::describe(steps)) + u')';
    trace->channel = source->channel;
    trace->derivedOf = {source};
    // Copied because the span does not own its steps, while the trace keeps them for remade.
    trace->filterSteps.assign(steps.begin(), steps.end());
    return trace;
}

std::shared_ptr<const Trace>
expressionTrace(analysis::Expression& expression,
                const std::vector<std::shared_ptr<const Trace>>& operands, QString& why) {
    std::vector<Recording> recordings;
    recordings.reserve(operands.size());
    for (const auto& operand : operands)
        recordings.push_back(operand->recording());
    const auto recording = analysis::expressionRecording(expression, recordings, why);
    if (!recording)
        return nullptr;
    auto trace = std::make_shared<Trace>(Trace::of(*recording, Trace::Summarise::Later));
    trace->title = QString::fromStdString(expression.text());
    // Needs at least one operand; the first one decides the channel.
    trace->channel = operands.front()->channel;
    trace->derivedOf = operands;
    // remade compiles this text again, so it has to stay the expression's own.
    trace->formula = trace->title;
    return trace;
}

// Compares pointers, not contents, and looks at direct sources only.
bool madeOfAny(const Trace& trace, const Replaced& replaced) {
    for (const auto& source : trace.derivedOf)
        for (const auto& [old, now] : replaced)
            if (source == old)
                return true;
    return false;
}

std::shared_ptr<const Trace> remade(const Trace& trace, const Replaced& replaced, QString& why) {
    std::vector<std::shared_ptr<const Trace>> sources = trace.derivedOf;
    // The inner loop runs on after a match, so a later pair whose old trace is the one just put in
    // replaces it again.
    for (auto& source : sources)
        for (const auto& [old, now] : replaced)
            if (source == old)
                source = now;
    if (trace.filtered())
        return filteredTrace(sources.front(), trace.filterSteps, why);
    analysis::ExpressionProblem problem;
    // Compiled against the number of sources, which stays the same because they are swapped in
    // place.
    const auto expression =
        analysis::Expression::compile(trace.formula.toStdString(), sources.size(), problem);
    if (!expression) {
        why = QString::fromStdString(problem.message);
        return nullptr;
    }
    return expressionTrace(*expression, sources, why);
}

} // namespace kelvane::waveform
