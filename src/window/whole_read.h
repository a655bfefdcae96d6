// The last read taken whole for the waveform window: a trace for each of its
// channels. A file held as this machine holds samples is mapped and ready at
// once; one whose channels must be decoded (several channels, 8 or 24-bit
// samples) is decoded on a thread of its own, so that no window waits on it.
#pragma once

#include "reading/readers.h"
#include "waveform/trace.h"
#include "window/archive/background.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kelvane {

class WholeRead final : public Background {
public:
    using Traces = std::vector<std::shared_ptr<const waveform::Trace>>;
    // `ready` gets the traces of a read that was decoded in the background
    // (none where the file could not be read), on the receiver's thread.
    WholeRead(QObject* receiver, std::function<void(Traces)> ready)
        : Background(receiver), ready_(std::move(ready)) {}
    ~WholeRead() override { stop(); }

    // Reads `name` whole: the traces when they are ready at once (none where
    // the file cannot be read); else nullopt, and `ready` has them later. A
    // later call, or forget(), drops what an earlier one had under way.
    std::optional<Traces> start(const QString& name, ReaderChoice choice);
    void forget() { ++generation_; }

private:
    void decode(Recording recording, unsigned generation);
    void ended() override;

    std::function<void(Traces)> ready_;
    unsigned generation_ = 0;
    std::optional<Recording> next_; // asked for while another was being decoded
};

} // namespace kelvane
