// The filter of a long trace, made on a thread of its own while the waveform
// window stays usable: the same code as at once (waveform::filteredTrace). A
// request while one runs waits in place of any earlier one still waiting; the
// run under way is then cancelled, its result dropped, and only the last
// request's result is handed back, on the window's thread.
#pragma once

#include "waveform/derived_trace.h"
#include "window/archive/background.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kelvane {

class FilterRunner final : public Background {
public:
    using TracePtr = std::shared_ptr<const waveform::Trace>;
    // On the receiver's thread: the filtered trace, else nullptr and why.
    using Done = std::function<void(TracePtr made, const QString& why)>;

    explicit FilterRunner(QObject* receiver) : Background(receiver) {}
    ~FilterRunner() override { stop(); }

    // Filters `source` through `steps`, `done` called with the result unless
    // a later request or drop() comes first.
    void request(TracePtr source, std::vector<analysis::FilterStep> steps, Done done);
    // Nothing under way or waiting is handed back.
    void drop();
    // The trace being filtered, or waiting to be; none when idle.
    const waveform::Trace* filtering() const;

private:
    struct Job {
        TracePtr source;
        std::vector<analysis::FilterStep> steps;
        Done done;
    };
    void next();
    void ended() override;

    std::optional<Job> waiting_;
    Job job_;       // the one under way
    TracePtr made_; // its result, read once it has ended
    QString why_;
};

} // namespace kelvane
