// kelvane-cli play, the sounding half: built into the picture module, which
// holds the libraries the other commands start without.
#include "cli/plot_module.h"

#include "analysis/input.h"
#include "analysis/si_text.h"
#include "analysis/span_request.h"
#include "conversion/wav_conversion.h"
#include "platform/file_names.h"
#include "playback/player.h"
#include "reading/messages.h"
#include "reading/readers.h"
#include "reading/text_view.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// Plays one recording, or a span of it, and returns when the sound has ended. The samples are
// read, cut to the span and handed to the player, after which a Qt event loop runs, so the caller
// must have made the application object first. A 50 ms timer in that loop watches for Ctrl-C and a
// stuck device and shows the time. The signal handler and the timer share only this flag.
std::atomic<bool> interrupted{false};

// Only sets the flag, since very little else is allowed inside a signal handler; the timer acts on
// it at its next tick.
extern "C" void onInterrupt(int) {
    interrupted = true;
}

std::string clock(double seconds) {
    return kelvane::analysis::clockText(seconds).toStdString();
}

} // namespace

// Returns 0 when played to the end, 1 on a failure told through request.err, 130 after Ctrl-C.
// request.span must not be null. C linkage keeps the plain name that pictureModule() resolves.
extern "C" Q_DECL_EXPORT int kelvane_play(const KelvanePlayRequest& request) {
    using namespace kelvane;
    auto error = [&](const QString& text) { request.err(platform::displayText(text) + '\n'); };
    auto state = std::make_unique<ReadState>();
    QString why;
    analysis::InputRequest input;
    input.channel = request.channel;
    input.filters = request.filters;
    const auto read = analysis::readInput(request.file, *state, input, why);
    if (!read) {
        error(why);
        return 1;
    }
    const Recording& recording = *read;
    const auto rate = playback::playRate(recording, why);
    if (!rate) {
        error(request.file + QStringLiteral(": ") + why);
        return 1;
    }
    const auto span = analysis::spanFor(*request.span, recording.samples.size(),
                                        recording.secondsPerSample(), why);
    if (!span) {
        error(request.file + QStringLiteral(": ") + why);
        return 1;
    }
    // The multiplier applies to OWF recordings alone: another kind given 8 still plays with 1.
    const int multiplier = recording.kind == FileKind::Owf ? request.multiplier : 1;
    playback::Player player;
    const Samples played = recording.samples.subspan(span->first, span->size());
    int clipped = 0;
    if (!player.start(recording.derived()
                          ? conversion::derivedCounts(recording, played, multiplier, clipped)
                          : playback::playedSamples(played, recording.sampleBits, multiplier),
                      *rate, request.speed, 1.0, why)) {
        error(QStringLiteral("kelvane-cli: ") + why);
        return 1;
    }
    interrupted = false;
    std::signal(SIGINT, onInterrupt);
    const bool progress = isatty(STDERR_FILENO);
    const double total = player.length() / player.rate();
    int status = 0;
    // Starts at -1 so that a first position of 0 counts as movement, not as a still tick.
    double lastPosition = -1;
    int still = 0; // ticks without progress
    QTimer tick;
    tick.setInterval(50);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (interrupted) {
            player.stop();
            status = 130;
            QCoreApplication::quit();
            return;
        }
        const double position = player.position();
        still = position == lastPosition ? still + 1 : 0;
        lastPosition = position;
        if (still > 100) { // five seconds without a sample heard
            player.stop();
            error(QStringLiteral("kelvane-cli: No audio output: the device does not play"));
            status = 1;
            QCoreApplication::quit();
            return;
        }
        if (progress)
            request.err("\r\033[K" + clock(position / player.rate()) + " / " + clock(total));
    });
    player.finished = [&] { QCoreApplication::quit(); };
    player.failed = [&](const QString& text) {
        error(QStringLiteral("kelvane-cli: ") + text);
        status = 1;
        QCoreApplication::quit();
    };
    tick.start();
    QCoreApplication::exec();
    // No tick reads the flag from here on, so Ctrl-C must end the process by itself again.
    std::signal(SIGINT, SIG_DFL);
    // Erases the time line, so that what is printed next starts on an empty one.
    if (progress)
        request.err("\r\033[K");
    return status;
}
