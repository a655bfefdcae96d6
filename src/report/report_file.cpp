/*
 * Builds one PDF from a list of recordings in two parallel passes. The first reads the inputs to
 * learn which give a page and, where asked, checks them; its results fix the page numbers, the
 * total and the summary before drawing starts. The second reads each accepted input again and
 * draws it into a QPicture on a worker, to be replayed into the single document. The document
 * writes through a device that remembers the first write failure, and the output is committed only
 * if nothing failed.
 */
#include "report/report_file.h"

#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/input_names.h"
#include "platform/worker_pool.h"
#include "reading/messages.h"
#include "reading/readers.h"
#include "report/report.h"

#include <QFileInfo>
#include <QIODevice>
#include <QPainter>
#include <QPicture>

#include <algorithm>
#include <memory>

namespace kelvane::report {

namespace {

// A QIODevice over an all-or-nothing output file.
class OutputDevice final : public QIODevice {
public:
    explicit OutputDevice(platform::OutputFile& file) : file_(file) { open(WriteOnly); }
    std::optional<platform::WriteError> failure;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // The first failure sticks: later calls return -1 without touching the file, so the reason
    // reported at the end is the original one and not a follow-on error.
    qint64 writeData(const char* data, qint64 size) override {
        if (!failure)
            failure = file_.write(std::string_view(data, static_cast<std::size_t>(size)));
        return failure ? -1 : size;
    }

private:
    platform::OutputFile& file_;
};

// How each file of `request` is read.
analysis::InputRequest inputOf(const FileRequest& request) {
    analysis::InputRequest input;
    input.choice = request.choice;
    input.channel = request.channel;
    input.filters = request.filters;
    input.expression = request.expression.get();
    return input;
}

// What the first look at a file finds: why it gives no page, if it gives
// none; where a check is asked for, its outcome or why there is none.
struct Survey {
    QString refused;
    std::optional<analysis::CheckOutcome> outcome;
    QString checkWhy;
};

// A refused file leaves the outcome and checkWhy unset, so `refused` is tested first. A failed
// read and a recording without samples both refuse; a check that cannot be made does not, and the
// file keeps its page.
Survey survey(const QString& name, const FileRequest& request) {
    Survey found;
    auto state = std::make_unique<ReadState>();
    QString why;
    const auto recording = analysis::readInput(name, *state, inputOf(request), why);
    if (!recording) {
        found.refused = why;
        return found;
    }
    if (recording->samples.empty()) {
        found.refused = name + QStringLiteral(": the span holds no samples");
        return found;
    }
    if (request.check) {
        found.outcome = analysis::check(*recording, *request.check, why);
        if (!found.outcome)
            found.checkWhy = why;
    }
    return found;
}

} // namespace

// `inputs` and `err` must be set, as they are used without a test; `note`, `progress`, `cancelled`
// and the result pointers may be left empty.
int writeReportFile(const FileRequest& request) {
    const platform::InputNames& inputs = *request.inputs;
    const int count = static_cast<int>(inputs.size());
    const int workers = request.jobs > 0 ? request.jobs : platform::defaultWorkers(count);
    auto error = [&](const QString& text) { request.err(platform::displayText(text) + '\n'); };

    // First which files make a page, so that each page can say "of M".
    // With a check, each file's verdict too, for the summary that comes first.
    std::vector<int> pageNumber(inputs.size(), 0);
    std::vector<Survey> surveys(inputs.size());
    // Each job writes only the slot of its own index in a vector sized beforehand, so no lock is
    // needed. The findings travel there and not in the JobResult, hence the empty callback.
    platform::runOrdered(
        count, workers,
        [&](int i) {
            surveys[static_cast<std::size_t>(i)] =
                survey(inputs[static_cast<std::size_t>(i)], request);
            return platform::JobResult{};
        },
        [](int, const platform::JobResult&) {});
    // The summary has a row for every input, refused ones too, so its length is known before the
    // pages are numbered. With one summary page and three inputs, the second refused, the numbers
    // are 2, 0 and 3 and the total is 3.
    const int summaryPages = request.check ? summaryPageCount(inputs.size()) : 0;
    int total = summaryPages;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        pageNumber[i] = surveys[i].refused.isEmpty() ? ++total : 0;
    if (total == summaryPages)
        total = 0; // no recording's page: no report
    // The reference by its file's name, as the pages name their recordings.
    const QString maskName = QFileInfo(request.maskName).fileName();
    std::vector<SummaryRow> summary;
    std::vector<std::optional<Verdict>> verdicts(inputs.size());
    if (request.check) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const Survey& s = surveys[i];
            if (s.refused.isEmpty())
                verdicts[i] = verdictOf(*request.check, maskName, s.outcome, s.checkWhy);
            Verdict verdict =
                verdicts[i] ? *verdicts[i]
                            : Verdict{Verdict::NotChecked, QStringLiteral("not read"), {s.refused}};
            // The row carries its page number along, so the partition below moves rows without
            // renumbering pages.
            summary.push_back({inputs[i], std::move(verdict), pageNumber[i]});
        }
        // Failures (and what could not be checked) first, each part in the files' order.
        std::stable_partition(summary.begin(), summary.end(), [](const SummaryRow& row) {
            return row.verdict.kind != Verdict::Pass;
        });
    }

    platform::OutputFile file;
    const QString output = request.output;
    if (total > 0) {
        if (!request.force && platform::regularFileExists(output)) {
            for (const Survey& s : surveys)
                if (!s.refused.isEmpty())
                    error(s.refused);
            error(output + QStringLiteral(" exists"));
            return 1;
        }
        // A file that appears after the test above can still make this fail with EEXIST, which
        // then gives the same message.
        if (auto failed = file.open(output, request.force ? platform::Existing::Replace
                                                          : platform::Existing::Keep)) {
            error(failed->code == EEXIST && !request.force
                      ? output + QStringLiteral(" exists")
                      : messages::cannotWrite(output, failed->reason));
            return 1;
        }
    }
    // Declared after the file and before the document, so that destruction runs document, device,
    // file and no reference dangles, on the early returns too.
    OutputDevice device(file);
    std::unique_ptr<report::Document> document;
    if (total > 0) {
        document = std::make_unique<report::Document>(&device, QStringLiteral("Kelvane report"));
        for (int index = 0; index < summaryPages; ++index) {
            QPicture picture;
            {
                // The inner scope ends the painter first: a QPicture is complete only once its
                // painter has finished.
                QPainter painter(&picture);
                drawSummaryPage(painter, summary, index, index + 1, total);
            }
            document->add(picture);
        }
    }

    // Pages drawn by the workers, put into the document in order.
    bool allOk = true;
    int reported = 0;
    // Chars and not bools: workers set neighbouring elements at the same time, and vector<bool>
    // packs those into shared bytes.
    std::vector<char> drawn(inputs.size(), 0);
    std::vector<std::string> notes(inputs.size());
    // With no page to draw, this pass still runs to report the refusals. Each job then returns
    // before `complete` is set, so the null document is not touched.
    platform::runOrdered(
        count, workers,
        [&](int i) {
            platform::JobResult result;
            const auto at = static_cast<std::size_t>(i);
            if (request.cancelled && request.cancelled()) {
                result.ok = false;
                return result;
            }
            if (!surveys[at].refused.isEmpty()) {
                result.err = platform::displayText(surveys[at].refused) + '\n';
                result.ok = false;
                return result;
            }
            // The page is still drawn, with its NotChecked verdict, but the exit status becomes 1.
            // A Fail verdict leaves `ok` alone.
            if (!surveys[at].checkWhy.isEmpty()) {
                result.err = platform::displayText(inputs[at] + QStringLiteral(": ") +
                                                   surveys[at].checkWhy) +
                             '\n';
                result.ok = false;
            }
            QString why;
            auto page = report::pageOf(inputs[at], why, inputOf(request));
            if (page)
                page->verdict = verdicts[at];
            if (page)
                for (const QString& note : page->markerNotes)
                    (request.note ? notes[at] : result.err) += platform::displayText(note) + '\n';
            QPicture picture;
            {
                QPainter painter(&picture);
                if (page) {
                    report::drawPage(painter, *page, pageNumber[at], total);
                    drawn[at] = 1;
                } else {
                    // Counted, then changed or gone: its page says so, and the
                    // count stays that of the pages drawn.
                    report::drawFailedPage(painter, inputs[at], why, pageNumber[at], total);
                    result.err += platform::displayText(why) + '\n';
                    result.ok = false;
                }
            }
            // The lambda holds its own copy of the picture, since the job's local one is gone once
            // the job returns.
            result.complete = [picture, &document](platform::JobResult&) {
                document->add(picture);
            };
            return result;
        },
        [&](int i, const platform::JobResult& result) {
            if (!notes[static_cast<std::size_t>(i)].empty())
                request.note(notes[static_cast<std::size_t>(i)]);
            if (!result.err.empty())
                request.err(result.err);
            allOk = allOk && result.ok;
            reported += drawn[static_cast<std::size_t>(i)];
            if (request.progress)
                request.progress(i + 1);
        });
    if (total == 0)
        return 1; // no page: nothing is written
    if (request.cancelled && request.cancelled()) {
        if (request.stopped)
            *request.stopped = true;
        return 1; // stopped: the PDF is dropped, the file stays as it was
    }
    // `finish` is the left operand, so it runs even after a write failure; its general error is
    // recorded only when the device has no reason of its own.
    if (!document->finish() && !device.failure)
        device.failure =
            platform::WriteError{EIO, QStringLiteral("the PDF could not be completed")};
    if (!device.failure)
        device.failure = file.commit();
    if (device.failure) {
        error(messages::cannotWrite(output, device.failure->reason));
        return 1;
    }
    if (request.written)
        *request.written = true;
    if (request.pages)
        *request.pages = reported;
    // A 1 here comes with a finished PDF in which some input failed; `written` tells that from a
    // run that left none.
    return allOk ? 0 : 1;
}

} // namespace kelvane::report
