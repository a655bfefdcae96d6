#include "report/report_file.h"

#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/input_names.h"
#include "platform/worker_pool.h"
#include "reading/messages.h"
#include "reading/readers.h"
#include "report/report.h"

#include <QIODevice>
#include <QPainter>
#include <QPicture>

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

// Why `name` gives no page, or nothing when it gives one.
QString refusal(const QString& name, const analysis::InputRequest& input) {
    auto state = std::make_unique<ReadState>();
    QString why;
    const auto recording = analysis::readInput(name, *state, input, why);
    if (!recording)
        return why;
    if (recording->samples.empty())
        return name + QStringLiteral(": the span holds no samples");
    return {};
}

} // namespace

int writeReportFile(const FileRequest& request) {
    const platform::InputNames& inputs = *request.inputs;
    const int count = static_cast<int>(inputs.size());
    const int workers = request.jobs > 0 ? request.jobs : platform::defaultWorkers(count);
    auto error = [&](const QString& text) { request.err(platform::displayText(text) + '\n'); };

    // First which files make a page, so that each page can say "of M".
    std::vector<int> pageNumber(inputs.size(), 0);
    std::vector<QString> refused(inputs.size());
    platform::runOrdered(
        count, workers,
        [&](int i) {
            refused[static_cast<std::size_t>(i)] =
                refusal(inputs[static_cast<std::size_t>(i)], inputOf(request));
            return platform::JobResult{};
        },
        [](int, const platform::JobResult&) {});
    int total = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        pageNumber[i] = refused[i].isEmpty() ? ++total : 0;

    platform::OutputFile file;
    const QString output = request.output;
    if (total > 0) {
        if (!request.force && platform::regularFileExists(output)) {
            for (const QString& why : refused)
                if (!why.isEmpty())
                    error(why);
            error(output + QStringLiteral(" exists"));
            return 1;
        }
        if (auto failed = file.open(output, request.force ? platform::Existing::Replace
                                                          : platform::Existing::Keep)) {
            error(failed->code == EEXIST && !request.force
                      ? output + QStringLiteral(" exists")
                      : messages::cannotWrite(output, failed->reason));
            return 1;
        }
    }
    OutputDevice device(file);
    std::unique_ptr<report::Document> document;
    if (total > 0)
        document = std::make_unique<report::Document>(&device, QStringLiteral("Kelvane report"));

    // Pages drawn by the workers, put into the document in order.
    bool allOk = true;
    int reported = 0;
    std::vector<std::string> notes(inputs.size());
    platform::runOrdered(
        count, workers,
        [&](int i) {
            platform::JobResult result;
            const auto at = static_cast<std::size_t>(i);
            if (request.cancelled && request.cancelled()) {
                result.ok = false;
                return result;
            }
            if (!refused[at].isEmpty()) {
                result.err = platform::displayText(refused[at]) + '\n';
                result.ok = false;
                return result;
            }
            QString why;
            const auto page = report::pageOf(inputs[at], why, inputOf(request));
            if (page)
                for (const QString& note : page->markerNotes)
                    (request.note ? notes[at] : result.err) += platform::displayText(note) + '\n';
            QPicture picture;
            {
                QPainter painter(&picture);
                if (page) {
                    report::drawPage(painter, *page, pageNumber[at], total);
                } else {
                    // Counted, then changed or gone: its page says so, and the
                    // count stays that of the pages drawn.
                    report::drawFailedPage(painter, inputs[at], why, pageNumber[at], total);
                    result.err = platform::displayText(why) + '\n';
                    result.ok = false;
                }
            }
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
            reported += result.ok ? 1 : 0;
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
    return allOk ? 0 : 1;
}

} // namespace kelvane::report
