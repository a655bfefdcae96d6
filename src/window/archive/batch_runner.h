// Runs a piece of work over the chosen recordings on a thread of its own and
// reports back on the window's thread: the files done, each failure with its
// file's name and reason, the end. Cancel stops it between files.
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
        virtual void failed(const QString& text) = 0;
        virtual bool cancelled() const = 0;
    };

    // Called on `receiver`'s thread.
    std::function<void(int files, int total)> progress;
    std::function<void(const QString& text)> failed;
    std::function<void(bool cancelled)> finished;

    explicit BatchRunner(QObject* receiver) : Background(receiver) {}
    ~BatchRunner() override { stop(); }

    // Starts `work`; false when a run is under way.
    bool start(std::function<void(Reporter&)> work);

private:
    void ended() override;
};

} // namespace kelvane
