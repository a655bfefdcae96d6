// A sound server of the test's own: PulseAudio with a null sink, in a private
// runtime folder, and a recorder of what reaches that sink. Ended by its pid.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

namespace kelvane::test {

class SoundServer {
public:
    SoundServer() {
        server_.setProgram("pulseaudio");
        server_.setArguments({"-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                              "-L", "module-null-sink", "-L", "module-native-protocol-unix"});
        server_.setProcessEnvironment(environment());
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start();
        const QString socket = dir_.filePath("pulse/native");
        for (int i = 0; i < 200 && !QFile::exists(socket); ++i)
            QThread::msleep(25);
        up_ = QFile::exists(socket);
        QThread::msleep(100);
    }
    ~SoundServer() {
        if (server_.processId() > 0)
            ::kill(static_cast<pid_t>(server_.processId()), SIGTERM);
        server_.waitForFinished(5000);
    }
    bool up() const { return up_; }
    // The environment of a client of this server.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", dir_.path());
        env.insert("HOME", dir_.path());
        env.remove("PULSE_SERVER");
        return env;
    }
    // Waits until some client plays to the server; false after `ms`.
    bool waitForPlaying(int ms) const {
        for (int waited = 0; waited < ms; waited += 50) {
            QProcess list;
            list.setProcessEnvironment(environment());
            list.start("pactl", {"list", "short", "sink-inputs"});
            list.waitForFinished(5000);
            if (!list.readAllStandardOutput().trimmed().isEmpty())
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // Records what the null sink plays, as 16-bit mono at `rate`, into `file`.
    void record(int rate, const QString& file) {
        recorder_.setProcessEnvironment(environment());
        recorder_.setStandardOutputFile(file);
        recorder_.start("parec", {"--device=null.monitor", QString("--rate=%1").arg(rate),
                                  "--channels=1", "--format=s16le", "--raw", "--latency-msec=20"});
        recorder_.waitForStarted(5000);
        QThread::msleep(300);
    }
    void stopRecording() {
        QThread::msleep(300);
        ::kill(static_cast<pid_t>(recorder_.processId()), SIGTERM);
        recorder_.waitForFinished(5000);
    }

private:
    QTemporaryDir dir_;
    QProcess server_, recorder_;
    bool up_ = false;
};

// How well `recorded` holds `expected`: the normalised correlation at the best
// lag, and the seconds between the first and the last loud sample.
struct Heard {
    double correlation = 0;
    double seconds = 0;
};

inline Heard heard(const std::vector<std::int16_t>& expected, const QByteArray& raw, int rate) {
    std::vector<double> r(static_cast<std::size_t>(raw.size() / 2));
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(raw[2 * i]) |
                                         static_cast<std::uint8_t>(raw[2 * i + 1]) << 8);
    Heard h;
    const std::size_t n = expected.size();
    if (r.size() < n)
        return h;
    double ee = 0, loudest = 0;
    for (const auto v : expected) {
        ee += double(v) * v;
        loudest = std::max(loudest, std::abs(double(v)));
    }
    for (std::size_t lag = 0; lag + n <= r.size(); lag += 1) {
        double er = 0, rr = 0;
        for (std::size_t i = 0; i < n; ++i) {
            er += expected[i] * r[lag + i];
            rr += r[lag + i] * r[lag + i];
        }
        if (rr > 0)
            h.correlation = std::max(h.correlation, er / std::sqrt(ee * rr));
    }
    double recordedLoudest = 0;
    for (const double v : r)
        recordedLoudest = std::max(recordedLoudest, std::abs(v));
    std::size_t first = r.size(), last = 0;
    for (std::size_t i = 0; i < r.size(); ++i)
        if (std::abs(r[i]) > 0.05 * recordedLoudest) {
            first = std::min(first, i);
            last = i;
        }
    if (first <= last)
        h.seconds = static_cast<double>(last - first + 1) / rate;
    (void)loudest;
    return h;
}

} // namespace kelvane::test
