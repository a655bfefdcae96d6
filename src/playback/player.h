// Plays samples as sound on the default audio output: what a conversion would
// write, at the recording's rate times a speed. Qt Multimedia only, no widgets;
// the waveform window and `kelvane-cli play` drive it.
#pragma once

#include "conversion/wav_conversion.h"
#include "reading/recording.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QAudioSink;
class QTimer;

namespace kelvane::playback {

using conversion::playRate;

inline constexpr double SPEEDS[] = {0.125, 0.25, 0.5, 1, 2, 4, 8};

// Played rates (rate x speed) up to this many samples a second are played.
inline constexpr double MAX_PLAYED_RATE = 1e8;

class Stream;

// The samples a conversion with `multiplier` would write for these: scaled and
// clipped the same way (WAV files play as they are, wider samples brought to
// 16 bits at their full scale; see sixteenBitSamples).
std::vector<std::int16_t> playedSamples(const Samples& samples, int bits, int multiplier);

class Player : public QObject {
public:
    Player();
    ~Player() override;

    // Starts playing `samples` at `rate` x `speed` with `volume` (0..1); false
    // with "No audio output: REASON" in `why` where there is no output, it
    // refuses to play or the played rate is beyond MAX_PLAYED_RATE. Any rate
    // the output does not take as it is (and every rate below a few thousand a
    // second) is resampled to the device's own as it plays, a block at a time.
    bool start(std::vector<std::int16_t> samples, double rate, double speed, double volume,
               QString& why);
    void stop();
    bool playing() const { return sink_ != nullptr; }
    void setVolume(double volume);

    // Samples played so far, from the sink's processed time (not a guess).
    double position() const;
    double length() const { return static_cast<double>(count_); }
    double rate() const { return rate_ * speed_; }

    std::function<void()> finished;             // the end was heard
    std::function<void(const QString&)> failed; // the output failed while playing

private:
    std::unique_ptr<QAudioSink> sink_;
    std::unique_ptr<Stream> stream_;
    std::size_t count_ = 0;
    std::size_t lead_ = 0; // samples of silence played first
    double rate_ = 0, speed_ = 1;
    QTimer* watch_ = nullptr;
    bool draining_ = false; // every sample written; the server plays the last of them
};

} // namespace kelvane::playback
