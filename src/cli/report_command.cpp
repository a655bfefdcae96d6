// kelvane-cli report: one PDF with a page for each recording, drawn by the
// drawing module.
#include "cli/check_options.h"
#include "cli/command.h"
#include "cli/plot_module.h"
#include "cli/progress.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "reading/file_ext.h"

#include <QCoreApplication>

#include <memory>
#include <unistd.h>

namespace kelvane::cli {

namespace {

// Refuses bad usage first, then fills the request, has the module write the PDF in one call and
// prints the file's name. The request points to locals of this function (inputs, check, progress,
// written), which have to live until module->report() returns.
int runReport(Invocation& call) {
    QString why;
    const PictureModule* module = pictureModule(why);
    if (!module)
        return call.usageError(why);
    // Declared ahead of the request and the progress line, so the application object is destroyed
    // after them.
    const std::unique_ptr<QCoreApplication> app(module->application(call.argc, call.argv));
    CheckChoice check;
    // This why is the check's own optional message and hides the QString above.
    if (const auto why = checkOptionsOf(call, check))
        return call.usageError(*why);
    platform::InputNames inputs;
    if (const auto status = call.gatherInputs(inputs))
        return *status;
    if (call.expression && call.output.isNull())
        return call.usageError(QStringLiteral("--expr makes one output: name it with -o (- for "
                                              "standard output)"));
    KelvaneReportRequest request;
    request.inputs = &inputs;
    // Without -o, a first input a.owf gives a.pdf, whatever the other inputs are called.
    request.output = !call.output.isNull() ? call.output : withExtension(inputs[0], u".pdf");
    // Standard output by any of its names: written through, its name not
    // printed into the PDF.
    const bool toStdout = outputName(request.output) == QLatin1String("-");
    if (toStdout && isatty(fileno(stdout)))
        return call.usageError(QStringLiteral("not writing binary data to a terminal"));
    // toStdout is worked out before this change of name and is used again at the end, so
    // /dev/stdout is not announced as a written file.
    if (toStdout)
        request.output = QStringLiteral("/dev/stdout");
    request.force = call.force;
    request.jobs = call.jobs;
    request.channel = call.channel;
    request.filters = call.filters;
    request.expression = call.expression;
    // Left unset without a limit or a mask, so that a plain report carries no verdicts.
    if (check.any()) {
        request.check = &check.check;
        request.maskName = check.maskName;
    }
    StdStream& err = call.err;
    Progress progress(err, static_cast<int>(inputs.size()), call.showsProgress());
    // Messages share a stream with the progress line, so the line is taken away first; otherwise
    // the text would run on behind it. The next update() draws it again.
    request.err = [&err, &progress](const std::string& text) {
        progress.clear();
        err.putText(text);
    };
    request.progress = [&progress](int done) { progress.update(done); };
    // The status cannot tell whether there is a PDF: 1 stands both for a report that lacks some
    // pages and for one that could not be written. This flag decides whether the name is printed.
    bool written = false;
    request.written = &written;
    const int status = module->report(request);
    // Cleared before the name is printed, since standard output and standard error may be the same
    // terminal.
    progress.clear();
    if (written && !toStdout)
        call.out.putText(platform::displayText(request.output) + '\n');
    return status;
}

} // namespace

// A const at namespace scope has internal linkage by default; this declaration makes it external,
// so that other source files can name it.
extern const Command REPORT_COMMAND;
const Command REPORT_COMMAND = {
    .name = "report",
    .summary = "one PDF with a page for each OWF or WAV FILE",
    .usage = "[--limit COND]... [--limits FILE] [--mask REF --tolerance DY|N% [--time-tolerance "
             "DT] [--align [--max-shift S]]] [--channel N] [--expr EXPR] [FILTER...] [-o OUT] "
             "[-f] [-j N] [--quiet] FILE...",
    .description =
        "An A4 landscape page a recording, in the order of the files: a title "
        "line, the header's fields, the waveform, the measurements as measure gives "
        "them, the amplitude spectrum with its five largest peaks, and \"Page N of "
        "M\". A file that fails gives its error and no page. With --limit, --limits or --mask "
        "(as check takes them), each recording is checked as check does: its page "
        "begins with a verdict block (PASS or FAIL, each failed condition with its "
        "value and bounds, the mask's violations, untested samples, first violation, "
        "worst excess and shift), and the report begins with a summary of the "
        "verdicts, the failures first.",
    .options = checkOptions(),
    .shared = SHARED_BATCH | SHARED_CHANNEL | SHARED_FILTERS | SHARED_EXPR,
    .output = "The PDF (the first FILE's name with .pdf, or OUT; - for standard output), its "
              "name on standard output. With no page at all nothing is written.",
    .exitStatus = "0 every file has its page (and, with a check, could be checked: a FAIL "
                  "verdict is part of the report, check's status gives it)\n1 some file failed, "
                  "or the PDF could not be written\n2 usage error (nothing is written)",
    .examples = {"kelvane-cli report -o week.pdf *.owf",
                 "kelvane-cli report --limits unit7.limits --mask golden.owf --tolerance 5% -o "
                 "unit7.pdf *.owf"},
    .run = runReport,
};

} // namespace kelvane::cli
