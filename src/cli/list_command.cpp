// kelvane-cli list: what the window's listing shows after Read.
#include "cli/command.h"
#include "reading/readers.h"
#include "reading/text_view.h"

#include <QCoreApplication>

#include <memory>

namespace kelvane::cli {

namespace {

int runList(Invocation& call) {
    if (call.operands.size() != 1)
        return call.usageError(QStringLiteral("list takes one FILE"));
    const QCoreApplication app(call.argc, call.argv);
    auto state = std::make_unique<ReadState>();
    TextView view(true);
    const bool ok = readFile(call.operands.first(), *state, view);
    call.out.putText(view.lines);
    call.out.flush();
    call.err.putText(view.errors);
    return ok ? 0 : 1;
}

} // namespace

extern const Command LIST_COMMAND;
const Command LIST_COMMAND = {
    .name = "list",
    .summary = "print the header fields and samples of an OWF or WAV file",
    .usage = "FILE",
    .description = "The lines that the window's listing shows after Read: the header's "
                   "fields, then the samples, then the points read and expected.",
    .options = {},
    .shared = 0,
    .output = "The listing on standard output, the file's errors on standard error.",
    .exitStatus = "0 the file was read\n1 it could not be read whole\n2 usage error",
    .examples = {"kelvane-cli list trace.owf | head"},
    .run = runList,
};

} // namespace kelvane::cli
