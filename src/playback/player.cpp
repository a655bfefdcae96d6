#include "playback/player.h"

#include "conversion/wav_conversion.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QTimer>

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace kelvane::playback {

namespace {
constexpr double LEAD_SECONDS = 0.1;
}

std::vector<std::int16_t> playedSamples(std::span<const std::int16_t> samples, int multiplier) {
    std::vector<std::int16_t> out(samples.size());
    bool clipped = false;
    for (std::size_t i = 0; i < samples.size(); ++i)
        out[i] = conversion::scaleSample(samples[i], multiplier, clipped);
    return out;
}

Player::Player() {
    watch_ = new QTimer(this);
    watch_->setInterval(20);
    connect(watch_, &QTimer::timeout, this, [this] {
        if (!sink_)
            return;
        if (sink_->error() != QAudio::NoError && sink_->error() != QAudio::UnderrunError) {
            stop();
            if (failed)
                failed(QStringLiteral("No audio output: the device failed"));
            return;
        }
        // Idle with every byte taken: what the server still holds is heard
        // within its buffer's time; then the end.
        if (sink_->state() == QAudio::IdleState && buffer_->atEnd() && !draining_) {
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
    rate_ = rate;
    speed_ = speed;
    count_ = samples.size();
    const double played = rate * speed;
    QAudioFormat format;
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    const double whole = std::round(played);
    format.setSampleRate(static_cast<int>(whole));
    if (whole != played || whole < 1 || !device.isFormatSupported(format)) {
        // The device's own rate, resampled by a library made for it.
        format.setSampleRate(device.preferredFormat().sampleRate());
        if (!device.isFormatSupported(format)) {
            why = QStringLiteral("No audio output: the device takes no 16-bit mono sound");
            return false;
        }
        const double ratio = format.sampleRate() / played;
        std::vector<std::int16_t> resampled(
            static_cast<std::size_t>(std::ceil(static_cast<double>(samples.size()) * ratio)) + 16);
        std::size_t done = 0;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        if (const soxr_error_t error = soxr_oneshot(
                played, format.sampleRate(), 1, samples.data(), samples.size(), nullptr,
                resampled.data(), resampled.size(), &done, &io, &quality, nullptr)) {
            why = QStringLiteral("No audio output: ") + QString::fromLatin1(error);
            return false;
        }
        resampled.resize(done);
        samples = std::move(resampled);
    }
    // A little silence first: the audio server may drop the start of a new
    // stream, and nothing of the recording must be lost.
    lead_ = static_cast<std::size_t>(format.sampleRate() * LEAD_SECONDS);
    bytes_ = QByteArray(static_cast<qsizetype>(lead_ * sizeof(std::int16_t)), '\0');
    bytes_.append(reinterpret_cast<const char*>(samples.data()),
                  static_cast<qsizetype>(samples.size() * sizeof(std::int16_t)));
    buffer_ = std::make_unique<QBuffer>(&bytes_);
    buffer_->open(QIODevice::ReadOnly);
    sink_ = std::make_unique<QAudioSink>(device, format);
    sink_->setVolume(volume);
    sink_->start(buffer_.get());
    if (sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState) {
        why = QStringLiteral("No audio output: the device refused to play");
        sink_.reset();
        buffer_.reset();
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
    buffer_.reset();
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
