/*
 * Makes a trace for each channel of a recording. A lone channel 1 that is already selected gives
 * its trace at once; other recordings go to decode(), which works in the background and posts the
 * result back, where one of an outdated generation is dropped. While a decode runs, the newest
 * request waits in next_ until ended() starts it.
 */
#include "window/whole_read.h"

#include "reading/read_state.h"

namespace kelvane {

namespace {

WholeRead::Traces tracesOf(Recording recording, const std::atomic<bool>* cancel) {
    WholeRead::Traces traces;
    // Channels count from 1, and useChannel() ends the loop by returning false. `cancel` is looked
    // at between channels, so one being decoded is finished first.
    for (int channel = 1; recording.useChannel(channel); ++channel) {
        if (cancel && *cancel)
            return {};
        traces.push_back(std::make_shared<const waveform::Trace>(
            waveform::Trace::ofChannel(recording, waveform::Trace::Summarise::Later)));
    }
    return traces;
}

} // namespace

std::optional<WholeRead::Traces> WholeRead::start(const QString& name, ReaderChoice choice) {
    forget();
    next_.reset();
    // Channel 0: the file mapped, nothing decoded yet.
    const auto state = std::make_unique<ReadState>(); // a listing's buffer: too big for the stack
    QString why;
    auto recording = readWhole(name, *state, why, choice, 0);
    if (!recording)
        return Traces{};
    if (recording->channelCount() == 1 && recording->channel == 1)
        return tracesOf(std::move(*recording), nullptr); // the mapping itself
    if (running())
        next_ = std::move(*recording);
    else
        decode(std::move(*recording), generation_);
    return std::nullopt;
}

void WholeRead::decode(Recording recording, unsigned generation) {
    run([this, recording = std::move(recording), generation](const Post& post) {
        Traces traces = tracesOf(recording, &cancel_);
        post([this, traces = std::move(traces), generation] {
            if (generation == generation_)
                ready_(traces);
        });
    });
}

void WholeRead::ended() {
    if (next_)
        decode(std::move(*std::exchange(next_, std::nullopt)), generation_);
}

} // namespace kelvane
