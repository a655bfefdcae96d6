// The waveform window's derived traces: a trace filtered (View → Filter...),
// a formula over the shown traces (Trace → New from Expression...), and the
// bookkeeping that makes them again when what they are made of changes.
#include "window/waveform/waveform_window.h"

#include "analysis/expression.h"
#include "window/waveform/expression_dialog.h"
#include "window/waveform/filter_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <algorithm>

namespace kelvane {

// The search goes by address, so a trace that was made again no longer matches a pointer to its
// predecessor. A null pointer would match a layer that holds no trace.
std::optional<std::size_t> WaveformWindow::layerOf(const waveform::Trace* trace) const {
    for (std::size_t i = 0; i < layers_.size(); ++i)
        if (layers_[i].trace.get() == trace)
            return i;
    return std::nullopt;
}

// The place is held between readLayers_ and the end, so nothing lands among the read traces. A
// caller that uses the place afterwards must pass one already within these bounds.
void WaveformWindow::insertLayer(std::size_t at, waveform::Layer layer) {
    at = std::clamp(at, readLayers_, layers_.size());
    layers_.insert(layers_.begin() + static_cast<std::ptrdiff_t>(at), std::move(layer));
    const auto shift = [at](std::size_t& i) { i += i >= at; };
    // With the difference of layers 0 and 2 lying at 3, an insertion at 1 makes it the difference
    // of 0 and 3 lying at 4.
    if (differenceLayer_) {
        shift(*differenceLayer_);
        shift(differenceOf_.first);
        shift(differenceOf_.second);
    }
    // For the first layer current_ stays as it is: shifted from 0 to 1 it would point past the
    // end.
    if (layers_.size() > 1)
        shift(current_);
}

// May take out two layers, since a difference goes with either of its traces, so layer numbers
// held from before the call may no longer fit. Traces derived from the erased one are left to
// refreshDerived.
void WaveformWindow::eraseLayer(std::size_t index) {
    layers_.erase(layers_.begin() + static_cast<std::ptrdiff_t>(index));
    readLayers_ -= index < readLayers_;
    if (differenceLayer_) {
        if (*differenceLayer_ == index || differenceOf_.first == index ||
            differenceOf_.second == index) {
            if (*differenceLayer_ != index) {
                // The first erase moved the difference down if it lay behind index: with the
                // difference at 3 and layer 1 erased, gone is 2.
                const std::size_t gone = *differenceLayer_ - (*differenceLayer_ > index);
                layers_.erase(layers_.begin() + static_cast<std::ptrdiff_t>(gone));
                // current_ still counts both erased layers, so gone is turned back into the old
                // number: 2 >= 1 gives 3 again. If the difference was current, current_ takes the
                // value of index, which the end of the method answers with layer 0.
                if (current_ == gone + (gone >= index))
                    current_ = index;
                else if (current_ > gone + (gone >= index))
                    --current_;
            }
            differenceLayer_.reset();
        } else {
            auto shift = [index](std::size_t& i) { i -= i > index; };
            shift(*differenceLayer_);
            shift(differenceOf_.first);
            shift(differenceOf_.second);
        }
    }
    if (current_ >= layers_.size() || current_ == index)
        current_ = 0;
    else if (current_ > index)
        --current_;
}

// Takes pairs of an old trace and its successor. A trace made again joins the pairs itself, so a
// change runs down a chain: with A replaced, the filtered B is made again, then a formula over B.
// Only the layer's trace is exchanged; its offset and colour stay.
void WaveformWindow::refreshDerived(waveform::Replaced replaced) {
    QStringList removed;
    // After one change the search starts over, because eraseLayer can take out two layers and move
    // others, and because a trace made again may be the source of a layer already passed. A round
    // that changes nothing ends it.
    for (bool again = true; again;) {
        again = false;
        for (std::size_t i = 0; i < layers_.size(); ++i) {
            const auto trace = layers_[i].trace;
            if (!trace || trace->derivedOf.empty())
                continue;
            // A replaced source has left its layer too, but has a successor to derive from, so it
            // does not count as gone.
            const bool gone = std::any_of(
                trace->derivedOf.begin(), trace->derivedOf.end(), [&](const auto& source) {
                    return !layerOf(source.get()) &&
                           std::none_of(replaced.begin(), replaced.end(),
                                        [&](const auto& r) { return r.first == source; });
                });
            if (!gone && !waveform::madeOfAny(*trace, replaced))
                continue;
            QString why = QStringLiteral("what it was made of was removed");
            auto again_ = gone ? nullptr : waveform::remade(*trace, replaced, why);
            if (!again_) {
                removed << trace->title + QStringLiteral(": ") + why;
                eraseLayer(i);
            } else {
                layers_[i].trace = again_;
                replaced.emplace_back(trace, std::move(again_));
            }
            again = true;
            break;
        }
    }
    if (!removed.isEmpty())
        say(removed.join(QStringLiteral("; ")) + QStringLiteral(": removed"));
}

// The index must be valid. Derived traces that cannot be made again are removed on the way, which
// can move the layers behind them.
void WaveformWindow::replaceTrace(std::size_t index, std::shared_ptr<const waveform::Trace> trace) {
    auto old = layers_[index].trace;
    // The new trace must be in its layer before refreshDerived runs, or whatever is made again
    // from it would find its source gone.
    layers_[index].trace = trace;
    refreshDerived({{std::move(old), std::move(trace)}});
    refreshDifference();
    legend->show(layers_, current_);
    layersChanged(WaveformCanvas::Change::Kept);
}

// Filters on the calling thread and returns nullopt, or the reason it could not. For a filtered
// trace, steps must be its whole chain, since the filtering starts from the source again.
std::optional<QString> WaveformWindow::filterLayer(std::size_t index,
                                                   std::vector<analysis::FilterStep> steps) {
    if (index >= layers_.size())
        return QStringLiteral("There is no trace to filter");
    const auto trace = layers_[index].trace;
    if (!trace->filtered() && layers_.size() >= waveform::MAX_LAYERS)
        return QStringLiteral("The window holds %1 traces at the most").arg(waveform::MAX_LAYERS);
    QString why;
    // A filtered trace's filter is changed in place, of its own source.
    auto made =
        waveform::filteredTrace(trace->filtered() ? trace->derivedOf.front() : trace, steps, why);
    if (!made)
        return why;
    return placeFiltered(index, std::move(made));
}

std::optional<QString> WaveformWindow::placeFiltered(std::size_t index,
                                                     std::shared_ptr<const waveform::Trace> made) {
    if (layers_[index].trace->filtered()) {
        replaceTrace(index, std::move(made));
        return std::nullopt;
    }
    // Asked here as well because a background filter arrives without passing through filterLayer,
    // and layers may have been added while it ran.
    if (layers_.size() >= waveform::MAX_LAYERS)
        return QStringLiteral("The window holds %1 traces at the most").arg(waveform::MAX_LAYERS);
    // Below readLayers_ insertLayer would move the place and current_ would name the wrong layer:
    // filtering layer 0 of three read traces puts the result at 3.
    const std::size_t at = std::max(index + 1, readLayers_);
    insertLayer(at, {std::move(made), layers_[index].offset, waveform::nextColour(layers_), true});
    current_ = at;
    refreshDifference();
    legend->show(layers_, current_);
    layersChanged(WaveformCanvas::Change::Added);
    return std::nullopt;
}

// The dialog's names and the operands of addExpression both come from this list, so that they
// agree in their order.
std::vector<std::size_t> WaveformWindow::operandLayers() const {
    return waveform::shownLayers(layers_);
}

// The formula is compiled for as many operands as there are shown layers. Until the trace is made
// nothing in the window changes, so a failure only returns its reason.
std::optional<QString> WaveformWindow::addExpression(const QString& formula) {
    const std::vector<std::size_t> shown = operandLayers();
    if (shown.empty())
        return QStringLiteral("Show a trace to compute a formula of");
    if (shown.size() > analysis::MAX_OPERANDS)
        return QStringLiteral("A formula takes %1 traces at the most").arg(analysis::MAX_OPERANDS);
    if (layers_.size() >= waveform::MAX_LAYERS)
        return QStringLiteral("The window holds %1 traces at the most").arg(waveform::MAX_LAYERS);
    const std::string text = formula.trimmed().toStdString();
    analysis::ExpressionProblem problem;
    const auto expression = analysis::Expression::compile(text, shown.size(), problem);
    if (!expression)
        return QString::fromStdString(analysis::expressionProblemText(text, problem));
    std::vector<std::shared_ptr<const waveform::Trace>> operands;
    for (const std::size_t i : shown)
        operands.push_back(layers_[i].trace);
    QString why;
    auto made = waveform::expressionTrace(*expression, operands, why);
    if (!made)
        return why;
    const std::size_t at = layers_.size();
    insertLayer(
        at, {std::move(made), layers_[shown.front()].offset, waveform::nextColour(layers_), true});
    current_ = at;
    legend->show(layers_, current_);
    layersChanged(WaveformCanvas::Change::Added);
    return std::nullopt;
}

FilterDialog* WaveformWindow::openFilterDialog() {
    if (layers_.empty())
        return nullptr;
    const auto source = layers_[current_].trace;
    const double period = source->secondsPerSample;
    // A period of 0.001 gives a rate of 1000; one that is not positive gives 0 instead of being
    // divided by.
    auto* dialog = new FilterDialog(period > 0 ? 1 / period : 0, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The trace the dialog changes: the current one where it is filtered, else
    // the one it adds at its first preview.
    struct Editing {
        std::shared_ptr<const waveform::Trace> source; // the trace the dialog was opened on
        std::shared_ptr<const waveform::Trace> target; // the filtered trace it changes
        bool added = false;                            // the dialog added it
        std::string running;                           // the steps being filtered in the background
    };
    // Shared by the lambdas below, which run after this method has returned; a background filter
    // can even end after the dialog has closed.
    auto editing = std::make_shared<Editing>();
    editing->source = source;
    if (source->filtered()) {
        editing->target = source;
        dialog->setStep(source->filterSteps.back());
    }
    // Where the dialog's step goes now: the layer changed in place, else the
    // one a filtered trace is added beside; and the trace it filters.
    struct Place {
        std::size_t at;
        bool inPlace;
        std::shared_ptr<const waveform::Trace> filters;
    };
    // Worked out anew at each use, since layers can move or go while a filter runs.
    const auto place = [this, editing]() -> std::optional<Place> {
        const auto target = layerOf(editing->target.get());
        const bool inPlace = editing->target && target;
        const auto at = inPlace ? target : layerOf(editing->source.get());
        if (!at)
            return std::nullopt;
        const auto& trace = layers_[*at].trace;
        return Place{*at, inPlace, inPlace ? trace->derivedOf.front() : trace};
    };
    // Becomes null when the dialog is deleted, which done has to test, as a filter may outlast the
    // dialog.
    QPointer<FilterDialog> shown(dialog);
    dialog->preview = [this, shown, editing, place](const analysis::FilterStep& step) {
        const auto where = place();
        if (!where) {
            shown->problemLabel->setText(QStringLiteral("The trace is no longer in the window"));
            return;
        }
        std::vector<analysis::FilterStep> steps = {step};
        if (where->inPlace) { // the last step is the one the dialog shows
            // The earlier steps are kept and the last is exchanged; appending would lengthen the
            // chain at each preview.
            steps = editing->target->filterSteps;
            steps.back() = step;
        }
        if (where->filters->samples.size() <= filterAtOnce) {
            // An earlier step still being filtered would otherwise arrive later and take the place
            // of this newer one.
            if (filterer_)
                filterer_->drop();
            if (const auto why = filterLayer(where->at, steps)) {
                shown->problemLabel->setText(*why);
                return;
            }
            // Stays true once set: later previews change the added trace in place, yet Cancel
            // still has to take it away.
            editing->added = editing->added || !where->inPlace;
            editing->target = layers_[where->inPlace ? where->at : current_].trace;
            return;
        }
        // A long trace: filtered in the background, the last step asked the
        // one shown. The step under way is not asked again (OK after a pause).
        const std::string described = analysis::describe(steps);
        if (filterRunning() && editing->running == described)
            return;
        if (!where->inPlace && layers_.size() >= waveform::MAX_LAYERS) {
            shown->problemLabel->setText(
                QStringLiteral("The window holds %1 traces at the most").arg(waveform::MAX_LAYERS));
            return;
        }
        if (!filterer_)
            filterer_ = std::make_unique<FilterRunner>(this);
        editing->running = described;
        say(QStringLiteral("Filtering %1…").arg(where->filters->title));
        const auto filters = where->filters;
        // Back on the window's thread: placed where the dialog's step goes now.
        auto done = [this, shown, editing, place, filters,
                     step](std::shared_ptr<const waveform::Trace> made, const QString& why) {
            // Cleared first, because the retry below goes through preview, which ignores a step
            // that matches running while a filter is under way.
            editing->running.clear();
            if (!made) {
                say(why);
                if (shown)
                    shown->problemLabel->setText(why);
                return;
            }
            const auto where = place();
            if (!where || where->filters != filters) {
                // Its trace changed meanwhile: filtered again, if still asked.
                if (shown && shown->preview)
                    shown->preview(step);
                return;
            }
            const QString title = made->title;
            if (const auto problem = placeFiltered(where->at, std::move(made))) {
                say(*problem);
                if (shown)
                    shown->problemLabel->setText(*problem);
                return;
            }
            editing->added = editing->added || !where->inPlace;
            editing->target = layers_[where->inPlace ? where->at : current_].trace;
            say(QStringLiteral("Filtered: %1").arg(title));
        };
        filterer_->request(filters, std::move(steps), std::move(done));
    };
    // Cancel: the trace as it was, the added one taken away, a filter under
    // way dropped.
    const auto original = editing->target;
    // A target that differs from original without having been added can only come from a dialog
    // opened on a filtered trace, so original is not null where it is put back.
    connect(dialog, &QDialog::rejected, this, [this, editing, original] {
        if (filterer_)
            filterer_->drop();
        const auto at = layerOf(editing->target.get());
        if (!at || editing->target == original)
            return;
        if (editing->added)
            removeLayer(*at);
        else
            replaceTrace(*at, original);
    });
    // A filter still running is left to finish after the dialog closes, and done then reports it.
    connect(dialog, &QDialog::accepted, this, [this, dialog, editing] {
        dialog->previewNow();                    // a change still waiting for its pause
        if (editing->target && !filterRunning()) // else said once it is made
            say(QStringLiteral("Filtered: %1").arg(editing->target->title));
    });
    dialog->open();
    return dialog;
}

// The titles are taken now, but addExpression reads the shown layers again at OK. A formula that
// fails is reported in the window, as the dialog is closing by then.
ExpressionDialog* WaveformWindow::openExpressionDialog() {
    QStringList names;
    for (const std::size_t i : operandLayers())
        names << layers_[i].trace->title;
    if (names.isEmpty()) {
        say(QStringLiteral("Show a trace to compute a formula of"));
        return nullptr;
    }
    auto* dialog = new ExpressionDialog(names, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        if (const auto why = addExpression(dialog->formula()))
            say(*why);
    });
    dialog->open();
    return dialog;
}

} // namespace kelvane
