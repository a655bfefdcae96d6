// Check... of the waveform window: the dialog, the check run as the command
// line's (analysis::check), and its verdict shown: the band, the markers, the
// status line.
#include "window/waveform/waveform_window.h"

#include "platform/dialogs.h"

#include <QAction>
#include <QLabel>

namespace kelvane {

namespace {

// Also the key by which a later check finds and replaces the markers of an earlier one.
const QString VIOLATION = QStringLiteral("mask violation");
constexpr std::size_t MOST_MARKERS = 100;

// "PASS", or "FAIL: 2 limits, 37 samples outside the mask".
QString verdictText(const analysis::CheckOutcome& outcome) {
    if (outcome.pass())
        return QStringLiteral("PASS");
    QStringList parts;
    std::size_t limits = 0;
    for (const analysis::LimitOutcome& limit : outcome.limits)
        limits += limit.pass ? 0 : 1;
    // A part appears only for what failed: one stray sample and no failed limit reads "FAIL: 1
    // sample outside the mask".
    if (limits > 0)
        parts << QStringLiteral("%1 limit%2").arg(limits).arg(limits == 1 ? "" : "s");
    if (outcome.mask && !outcome.mask->pass())
        parts << QStringLiteral("%1 sample%2 outside the mask")
                     .arg(outcome.mask->violations)
                     .arg(outcome.mask->violations == 1 ? "" : "s");
    return QStringLiteral("FAIL: ") + parts.join(QStringLiteral(", "));
}

} // namespace

CheckDialog* WaveformWindow::openCheckDialog() {
    if (layers_.empty())
        return nullptr;
    QStringList titles;
    for (const waveform::Layer& layer : layers_)
        titles << layer.trace->title;
    auto* dialog = new CheckDialog(titles, waveform::shownLayers(layers_),
                                   dialogs_ ? *dialogs_ : platform::standardDialogs(), this);
    // The dialog deletes itself once closed, so the pointer returned is good only while it is
    // open.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setRequest(lastCheck_);
    // Only a check that could not be started gives a reason here; a verdict, even a failed one, is
    // shown by checkDone().
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        if (const auto why = runCheck(dialog->request())) {
            say(*why);
            if (dialogs_)
                dialogs_->showError(this, *why);
        }
    });
    dialog->open();
    return dialog;
}

// Gives the reason when nothing could be checked. No value means the check has run or is under
// way, not that it passed.
std::optional<QString> WaveformWindow::runCheck(const CheckRequest& request) {
    if (layers_.empty())
        return QStringLiteral("No trace to check");
    if (checkRunning())
        return QStringLiteral("A check is under way");
    // Kept before the request is examined, so that one refused below is offered again in the next
    // dialog to be corrected.
    lastCheck_ = request;
    auto job = std::make_shared<CheckJob>();
    const std::shared_ptr<const waveform::Trace> trace = layers_[current_].trace;
    job->file = trace->recording();
    if (!request.limitsFile.isEmpty()) {
        QString why;
        auto limits = analysis::limitsOfFile(request.limitsFile, why);
        if (!limits)
            return why;
        job->limits = std::move(*limits);
    }
    if (request.reference) {
        // The reference is a position among the layers, and traces may have been closed since it
        // was chosen: with three layers only 0 to 2 will do.
        if (*request.reference >= layers_.size())
            return QStringLiteral("The mask's reference is no longer in the window");
        job->reference = layers_[*request.reference].trace->recording();
        job->maskOptions.tolerance = request.tolerance;
        job->maskOptions.percent = request.percent;
        job->maskOptions.timeTolerance = request.timeTolerance;
        job->maskOptions.align = request.align;
    }
    if (job->limits.empty() && !job->reference)
        return QStringLiteral("Nothing to check against: no limits and no mask");
    // The old band goes only now that the request is known to be usable; a refused one leaves it
    // in place.
    canvas->setMaskBand(nullptr, nullptr);
    // The longer of the two recordings decides, as a short trace against a long reference is still
    // much work.
    const std::size_t samples =
        std::max(trace->samples.size(), job->reference ? job->reference->samples.size() : 0);
    // A small check runs here, and its verdict is shown before the call returns; a larger one goes
    // to the runner and ends in the same checkDone().
    if (samples <= checkAtOnce) {
        CheckResult result = runCheckJob(*job);
        checkDone(trace, result);
        return std::nullopt;
    }
    if (!checker_)
        checker_ = std::make_unique<CheckRunner>(this);
    // The callback holds the trace, so the result finds it alive even if it was closed or another
    // was made current meanwhile. Replacing the callback relies on the test above that no check is
    // running.
    checker_->done = [this, trace](CheckResult& result) { checkDone(trace, result); };
    checker_->start(std::move(job));
    checkAction->setEnabled(false);
    say(QStringLiteral("Checking %1…").arg(trace->title));
    return std::nullopt;
}

void WaveformWindow::checkDone(const std::shared_ptr<const waveform::Trace>& trace,
                               CheckResult& result) {
    checkAction->setEnabled(true);
    // No outcome means the check itself could not be done, which is told apart from a failed
    // verdict; the markers stay as they were.
    if (!result.outcome) {
        say(QStringLiteral("Check of %1: %2").arg(trace->title, result.why));
        return;
    }
    const analysis::CheckOutcome& outcome = *result.outcome;
    if (result.check.mask && outcome.mask) {
        // The scale is the recording's own; where it has none, 1 leaves the band in counts.
        const double scale = trace->recording().unitsPerCount();
        canvas->setMaskBand(std::make_shared<const waveform::MaskBand>(waveform::maskBandOf(
                                *result.check.mask, *outcome.mask, scale != 0 ? scale : 1)),
                            trace);
    }
    // The runs outside the band as markers of the trace's file, those of an
    // earlier check replaced; while it is the current trace, whose markers
    // the window keeps.
    std::optional<QString> failure;
    // Markers are in seconds, so a trace without a time step gets none.
    if (outcome.mask && trace == canvas->sharedTrace() && trace->secondsPerSample > 0) {
        // A noisy file can hold runs by the hundred thousand: no more markers
        // than can be looked at, joined across their smallest gaps.
        const auto spans = analysis::mergedRuns(outcome.mask->runs, MOST_MARKERS);
        std::vector<labels::Marker> found;
        found.reserve(spans.size());
        // A run includes its last sample, so the marker ends where the next one begins: samples
        // 100 to 149 at 0.001 s give 0.1 to 0.15 s.
        for (const auto& [first, last] : spans)
            found.push_back({static_cast<double>(first) * trace->secondsPerSample,
                             static_cast<double>(last + 1) * trace->secondsPerSample, VIOLATION});
        failure = markers->store().replace(VIOLATION, std::move(found));
        // The merging is told in the same place as an error of the store, which comes first: 250
        // runs joined into 100 spans add a note to the verdict.
        if (!failure && spans.size() < outcome.mask->runs.size())
            failure = QStringLiteral("%1 runs outside the band marked as %2 spans")
                          .arg(outcome.mask->runs.size())
                          .arg(spans.size());
    }
    QString text = verdictText(outcome);
    if (failure)
        text += QStringLiteral("; ") + *failure;
    say(text);
    // Each failure in full where the pointer rests on the verdict.
    QStringList details;
    for (const QString& line : analysis::failures(result.check, outcome))
        details << line;
    if (!details.isEmpty())
        message->setToolTip(details.join(u'\n'));
}

} // namespace kelvane
