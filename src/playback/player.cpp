#include "playback/player.h"

#include "conversion/wav_conversion.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvane::playback {

namespace {

constexpr double LEAD_SECONDS = 0.1;
// Rates the sound server plays as they are; below them the output's own
// buffers come out smaller than a sample, so slower sound is resampled.
constexpr double LOWEST_DIRECT_RATE = 4000, HIGHEST_DIRECT_RATE = 192000;
constexpr double FALLBACK_RATE = 48000;
constexpr std::size_t BLOCK = 4096; // samples made at a time

std::vector<std::int16_t> silence(std::size_t count) {
    return std::vector<std::int16_t>(count, 0);
}

} // namespace

// The sound as the sink asks for it: a little silence, then the samples, as
// they are or resampled a block at a time. What is held at any moment is the
// samples themselves and one block, whatever the ratio of the rates.
class Stream : public QIODevice {
public:
    // Plays `samples` at `outRate` a second; resampled from `inRate` unless the
    // two are equal. False with the resampler's reason in `why` where it fails.
    bool start(std::vector<std::int16_t> samples, double inRate, double outRate, std::size_t lead,
               QString& why) {
        samples_ = std::move(samples);
        lead_ = lead;
        if (inRate != outRate) {
            soxr_error_t error = nullptr;
            const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
            const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
            soxr_ = soxr_create(inRate, outRate, 1, &error, &io, &quality, nullptr);
            if (!error)
                error = soxr_set_input_fn(soxr_, &Stream::feed, this, BLOCK);
            if (error) {
                why = QStringLiteral("No audio output: ") + QString::fromLatin1(error);
                return false;
            }
        }
        return open(QIODevice::ReadOnly);
    }

    ~Stream() override {
        if (soxr_)
            soxr_delete(soxr_);
    }

    bool isSequential() const override { return true; }
    bool atEnd() const override { return ended_ && at_ == block_.size(); }
    qint64 bytesAvailable() const override {
        return static_cast<qint64>((block_.size() - at_) * sizeof(std::int16_t)) +
               QIODevice::bytesAvailable();
    }
    // Why the resampler stopped before the end; empty while it has not.
    QString failure() const { return failure_; }

protected:
    qint64 readData(char* data, qint64 max) override {
        const auto wanted = static_cast<std::size_t>(max) / sizeof(std::int16_t);
        std::size_t copied = 0;
        while (copied < wanted && (at_ < block_.size() || refill())) {
            const std::size_t count = std::min(wanted - copied, block_.size() - at_);
            std::memcpy(data + copied * sizeof(std::int16_t), block_.data() + at_,
                        count * sizeof(std::int16_t));
            at_ += count;
            copied += count;
        }
        return static_cast<qint64>(copied * sizeof(std::int16_t));
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // The next block; false at the end.
    bool refill() {
        at_ = 0;
        block_.clear();
        if (ended_)
            return false;
        if (lead_ > 0) {
            block_ = silence(std::min(lead_, BLOCK));
            lead_ -= block_.size();
            return true;
        }
        if (!soxr_) {
            const std::size_t count = std::min(BLOCK, samples_.size() - next_);
            block_.assign(samples_.begin() + static_cast<std::ptrdiff_t>(next_),
                          samples_.begin() + static_cast<std::ptrdiff_t>(next_ + count));
            next_ += count;
        } else {
            block_.resize(BLOCK);
            block_.resize(soxr_output(soxr_, block_.data(), BLOCK));
            if (const soxr_error_t error = soxr_error(soxr_))
                failure_ = QStringLiteral("No audio output: ") + QString::fromLatin1(error);
        }
        ended_ = block_.empty();
        return !ended_;
    }

    // Hands the resampler the next samples; none (with `data` set) is the end.
    static std::size_t feed(void* self, soxr_in_t* data, std::size_t requested) {
        Stream& s = *static_cast<Stream*>(self);
        const std::size_t count = std::min(requested, s.samples_.size() - s.next_);
        *data = s.samples_.data() + s.next_;
        s.next_ += count;
        return count;
    }

    std::vector<std::int16_t> samples_;
    std::size_t next_ = 0; // the first sample not yet handed on
    std::size_t lead_ = 0; // samples of silence still to come
    soxr_t soxr_ = nullptr;
    std::vector<std::int16_t> block_;
    std::size_t at_ = 0; // the first sample of `block_` not yet read
    bool ended_ = false;
    QString failure_;
};

std::vector<std::int16_t> playedSamples(const Samples& samples, int bits, int multiplier) {
    int clipped = 0;
    return conversion::sixteenBitSamples(samples, bits, multiplier, clipped);
}

Player::Player() {
    watch_ = new QTimer(this);
    watch_->setInterval(20);
    connect(watch_, &QTimer::timeout, this, [this] {
        if (!sink_)
            return;
        if (!stream_->failure().isEmpty() ||
            (sink_->error() != QAudio::NoError && sink_->error() != QAudio::UnderrunError)) {
            const QString why = stream_->failure().isEmpty()
                                    ? QStringLiteral("No audio output: the device failed")
                                    : stream_->failure();
            stop();
            if (failed)
                failed(why);
            return;
        }
        // Idle with every byte taken: what the server still holds is heard
        // within its buffer's time; then the end.
        if (sink_->state() == QAudio::IdleState && stream_->atEnd() && !draining_) {
            draining_ = true;
            const double queued = sink_->bufferSize() / (2.0 * sink_->format().sampleRate());
            QTimer::singleShot(static_cast<int>(queued * 1000) + 100, this, [this] {
                if (!draining_)
                    return;
                stop();
                if (finished)
                    finished();
            });
        }
    });
}

Player::~Player() {
    stop();
}

bool Player::start(std::vector<std::int16_t> samples, double rate, double speed, double volume,
                   QString& why) {
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        why = QStringLiteral("No audio output: there is no audio output device");
        return false;
    }
    const double played = rate * speed;
    if (!(played > 0 && played <= MAX_PLAYED_RATE)) {
        why = QStringLiteral("No audio output: a played rate of %1 Hz is above the %2 Hz that "
                             "can be played")
                  .arg(played, 0, 'g', 10)
                  .arg(MAX_PLAYED_RATE, 0, 'g', 10);
        return false;
    }
    rate_ = rate;
    speed_ = speed;
    count_ = samples.size();
    QAudioFormat format;
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    const double whole = std::round(played);
    format.setSampleRate(static_cast<int>(whole));
    if (whole != played || whole < LOWEST_DIRECT_RATE || whole > HIGHEST_DIRECT_RATE ||
        !device.isFormatSupported(format)) {
        // The device's own rate (a common one where that is out of reach),
        // resampled by a library made for it.
        const int preferred = device.preferredFormat().sampleRate();
        format.setSampleRate(preferred >= LOWEST_DIRECT_RATE && preferred <= HIGHEST_DIRECT_RATE
                                 ? preferred
                                 : static_cast<int>(FALLBACK_RATE));
        if (!device.isFormatSupported(format)) {
            why = QStringLiteral("No audio output: the device takes no 16-bit mono sound");
            return false;
        }
    }
    // A little silence first: the audio server may drop the start of a new
    // stream, and nothing of the recording must be lost.
    lead_ = static_cast<std::size_t>(format.sampleRate() * LEAD_SECONDS);
    auto stream = std::make_unique<Stream>();
    if (!stream->start(std::move(samples), played, format.sampleRate(), lead_, why))
        return false;
    stream_ = std::move(stream);
    sink_ = std::make_unique<QAudioSink>(device, format);
    sink_->setVolume(volume);
    sink_->start(stream_.get());
    if (sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState) {
        why = QStringLiteral("No audio output: the device refused to play");
        sink_.reset();
        stream_.reset();
        return false;
    }
    watch_->start();
    return true;
}

void Player::stop() {
    draining_ = false;
    watch_->stop();
    if (sink_) {
        sink_->stop();
        sink_.reset();
    }
    stream_.reset();
}

void Player::setVolume(double volume) {
    if (sink_)
        sink_->setVolume(volume);
}

double Player::position() const {
    if (!sink_)
        return 0;
    const double seconds = static_cast<double>(sink_->processedUSecs()) / 1e6 -
                           static_cast<double>(lead_) / sink_->format().sampleRate();
    return std::clamp(seconds * rate_ * speed_, 0.0, static_cast<double>(count_));
}

} // namespace kelvane::playback
