// Check… of the waveform window, run: the mask made of the reference and the
// trace checked, as `kelvane-cli check` does it (analysis::check), at once for
// a short trace or on a thread of its own for a long one, the result handed
// back on the window's thread.
#pragma once

#include "analysis/check.h"
#include "window/archive/background.h"

#include <functional>
#include <memory>
#include <optional>

namespace kelvane {

// What a check is asked to do: the trace's recording, the limits, and the
// mask's reference with its options (none: no mask).
struct CheckJob {
    Recording file;
    std::vector<analysis::Limit> limits;
    std::optional<Recording> reference;
    analysis::MaskOptions maskOptions;
};

struct CheckResult {
    analysis::Check check;                         // as made: the limits and the mask
    std::optional<analysis::CheckOutcome> outcome; // none: `why` says why
    QString why;
};

// Makes the mask and checks the file.
CheckResult runCheckJob(const CheckJob& job);

class CheckRunner final : public Background {
public:
    explicit CheckRunner(QObject* receiver) : Background(receiver) {}
    ~CheckRunner() override { stop(); }

    // Runs `job` on the runner's thread; false while one is under way.
    bool start(std::shared_ptr<const CheckJob> job);
    // On the receiver's thread, once the job has run.
    std::function<void(CheckResult&)> done;

private:
    void ended() override;
    std::shared_ptr<const CheckJob> job_;
    std::shared_ptr<CheckResult> result_;
};

} // namespace kelvane
