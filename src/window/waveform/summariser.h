// Builds the summaries of the waveform window's traces on a thread of its own,
// one trace at a time in the order asked, and with them, for the trace the
// panel measures, the sums that measure any span at once. Reports back on the
// window's thread. The work holds its trace, whose samples keep their owner
// alive: a trace closed meanwhile is safe, and its build is stopped.
#pragma once

#include "analysis/measurement.h"
#include "waveform/trace.h"
#include "window/archive/background.h"

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace kelvane {

class Summariser final : public Background {
public:
    using TracePtr = std::shared_ptr<const waveform::Trace>;

    explicit Summariser(QObject* receiver) : Background(receiver) {}
    ~Summariser() override { stop(); }

    // Builds the summary of `trace` after those asked for before; with
    // `measure`, then its sums too (`prepared` hands them over).
    void add(const TracePtr& trace, bool measure);
    // Drops the work of traces not among `traces`; the build under way stops
    // if its trace is not (a later build goes on from where it stopped).
    void keepOnly(const std::vector<const waveform::Trace*>& traces);
    // The trace being summarised; none when idle.
    const waveform::Trace* building() const { return running() ? job_.trace.get() : nullptr; }

    // On the receiver's thread: the share of `trace` built so far; its summary
    // built; its sums made.
    std::function<void(const waveform::Trace& trace, double share)> progress;
    std::function<void(const waveform::Trace& trace)> summarised;
    std::function<void(const TracePtr& trace, std::shared_ptr<const analysis::Measured> measured)>
        prepared;

private:
    struct Job {
        TracePtr trace;
        bool measure = false;
    };
    void next();
    void ended() override;

    std::deque<Job> queue_;
    Job job_;                                            // the one under way
    std::shared_ptr<const analysis::Measured> measured_; // its result, read once it has ended
};

} // namespace kelvane
