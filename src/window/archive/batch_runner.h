// Runs a piece of work over the chosen recordings on a thread of its own and
// reports back on the window's thread: the files done, each failed file with
// its name and reason, notes that are no failure, and what the work did in the
// end. Cancel stops it between files.
#pragma once

#include "window/archive/background.h"

#include <QString>

#include <functional>

namespace kelvane {

class BatchRunner final : public Background {
public:
    // What the work is given: where to say how far it is, and whether to stop.
    class Reporter {
    public:
        virtual ~Reporter() = default;
        virtual void done(int files, int total) = 0;
        virtual void failed(const QString& text) = 0; // one file, its lines
        virtual void note(const QString& text) = 0;   // a remark, no failure
        virtual bool cancelled() const = 0;
    };

    // What the work did: the files written, and whether it stopped with some
    // of its work left undone.
    struct Outcome {
        int written = 0;
        bool stopped = false;
    };

    // Called on `receiver`'s thread.
    std::function<void(int files, int total)> progress;
    std::function<void(const QString& text)> failed;
    std::function<void(const QString& text)> note;
    std::function<void(const Outcome& outcome)> finished;

    explicit BatchRunner(QObject* receiver) : Background(receiver) {}
    ~BatchRunner() override { stop(); }

    // Starts `work`; false when a run is under way.
    bool start(std::function<Outcome(Reporter&)> work);

private:
    void ended() override;

    Outcome outcome_; // set by the work's thread before ended()
};

} // namespace kelvane
