// kelvane-cli list: what the window's listing shows after Read.
#include "cli/command.h"
#include "reading/readers.h"
#include "reading/text_view.h"

#include <QCoreApplication>

#include <memory>

namespace kelvane::cli {

namespace {

// Listing lines go to standard output and errors to standard error. The exit status follows
// listed.ok alone, so a listing cut short by its limit still returns 0.
int runList(Invocation& call) {
    if (call.operands.size() != 1)
        return call.usageError(QStringLiteral("list takes one FILE"));
    const QCoreApplication app(call.argc, call.argv);
    auto state = std::make_unique<ReadState>();
    TextView view(true);
    const QString name = call.operands.first();
    const Recording listed = readRecording(name, *state, view);
    call.out.putText(view.lines);
    // Flushed before anything is written to the error stream, so the listing comes ahead of the
    // messages where both streams reach the same terminal.
    call.out.flush();
    call.err.putText(view.errors);
    // The listing keeps to its 60000 values (a WAV file's data as 16-bit
    // words, channels interleaved); say so where the file holds more, counted
    // the same way.
    QString why;
    // A file of no known kind has nothing to count. A count that fails is passed over without
    // printing why, and a total equal to the number listed gives no line either: only 60001 values
    // or more against 60000 listed do.
    if (listed.kind != FileKind::None)
        if (const auto total = countListingValues(name, listed.kind, why);
            total && *total > listed.samples.size())
            call.err.putText("listed " + std::to_string(listed.samples.size()) + " of " +
                             std::to_string(*total) +
                             " values; other commands read every sample\n");
    return listed.ok ? 0 : 1;
}

} // namespace

// A const object at namespace scope has internal linkage in C++. This extern declaration ahead of
// the definition lets other source files refer to the command.
extern const Command LIST_COMMAND;
const Command LIST_COMMAND = {
    .name = "list",
    .summary = "print the header fields and samples of an OWF or WAV file",
    .usage = "FILE",
    .description = "The lines that the window's listing shows after Read: the header's "
                   "fields, then the samples, then the points read and expected.",
    .options = {},
    .shared = 0,
    .output = "The listing on standard output, the file's errors on standard error. Where "
              "the file holds more values than the listing shows, one line on standard "
              "error: \"listed N of TOTAL values; other commands read every sample\" (values "
              "as the listing shows them: a WAV file's data as 16-bit values, its channels "
              "interleaved).",
    .exitStatus = "0 the file was read\n1 it could not be read whole\n2 usage error",
    .examples = {"kelvane-cli list trace.owf | head"},
    .run = runList,
};

} // namespace kelvane::cli
