/*
 * Makes the mask where a reference is given, then checks the trace against limits and mask. The
 * job and its result are shared with the thread's closure, and ended() passes the result to
 * `done`.
 */
#include "window/waveform/check_runner.h"

namespace kelvane {

CheckResult runCheckJob(const CheckJob& job) {
    CheckResult result;
    result.check.limits = job.limits;
    if (job.reference) {
        QString why;
        result.check.mask = analysis::Mask::make(*job.reference, job.maskOptions, why);
        if (!result.check.mask) {
            result.why = QStringLiteral("the reference %1 %2").arg(job.reference->name, why);
            return result;
        }
    }
    result.outcome = analysis::check(job.file, result.check, result.why);
    return result;
}

bool CheckRunner::start(std::shared_ptr<const CheckJob> job) {
    if (running())
        return false;
    job_ = std::move(job);
    result_ = std::make_shared<CheckResult>();
    return run([job = job_, result = result_](const Post&) { *result = runCheckJob(*job); });
}

void CheckRunner::ended() {
    // Both members are emptied before `done` is called, so nothing the callback sets up is cleared
    // afterwards.
    auto result = std::exchange(result_, nullptr);
    job_.reset();
    if (result && done)
        done(*result);
}

} // namespace kelvane
