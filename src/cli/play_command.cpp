// kelvane-cli play: a recording to the default audio output, through the
// drawing module (which holds the sound code).
#include "cli/command.h"
#include "cli/plot_module.h"
#include "platform/files.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kelvane::cli {

namespace {

int runPlay(Invocation& call) {
    if (call.operands.size() != 1)
        return call.usageError(QStringLiteral("play takes one FILE"));
    KelvanePlayRequest request;
    request.file = call.operands.first();
    if (call.isSet("speed")) {
        bool ok = false;
        request.speed = call.value("speed").toDouble(&ok);
        if (!ok || !(request.speed >= 0.125 && request.speed <= 8))
            return call.usageError(QStringLiteral("--speed takes a factor from 0.125 to 8"));
    }
    if (call.isSet("multiplier"))
        request.multiplier = call.value("multiplier").toInt();
    request.span = &call.span;
    request.channel = call.channel;
    request.filters = call.filters;
    StdStream& err = call.err;
    request.err = [&err](const std::string& text) {
        err.putText(text);
        err.flush();
    };
    QString why;
    const PictureModule* module = pictureModule(why);
    if (!module)
        return call.usageError(why);
    const QCoreApplication app(call.argc, call.argv);
    const int status = module->play(request);
    // The sound server's client library can abort on its own threads while a
    // process winds down (seen once in 15 runs here). All is played and said:
    // the output is flushed and the program ends here.
    if (const int error = call.out.close()) {
        call.err.putText("kelvane-cli: write error: " + platform::systemError(error).toStdString() +
                         '\n');
        std::fflush(stderr);
        std::_Exit(status < 2 ? 1 : status);
    }
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace

extern const Command PLAY_COMMAND;
const Command PLAY_COMMAND = {
    .name = "play",
    .summary = "play FILE (or a span of it) to the default audio output",
    .usage = "[--speed X] [--from S --to S | --first I --last I] [--channel N] [FILTER...] [-m N] "
             "FILE",
    .description = "The samples as a conversion would write them, at the recording's rate "
                   "times --speed, converted where the device wants another rate. Ctrl-C "
                   "stops.",
    .options =
        {{0, "speed", "X", "the speed, from 0.125 to 8", "1"},
         {'m', "multiplier", "N", "ADC multiplier", "32", {"1", "2", "4", "8", "16", "32", "64"}}},
    .shared = SHARED_SPAN | SHARED_CHANNEL | SHARED_FILTERS,
    .output = "Sound; progress on standard error when it is a terminal.",
    .exitStatus = "0 played to the end\n1 it could not be read or played\n2 usage error\n130 "
                  "stopped by Ctrl-C",
    .examples = {"kelvane-cli play --speed 0.5 --from 1 --to 3 trace.owf"},
    .run = runPlay,
};

} // namespace kelvane::cli
