#include "cli/output_batch.h"

#include "analysis/input.h"
#include "cli/progress.h"
#include "cli/std_stream.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/worker_pool.h"
#include "reading/file_ext.h"
#include "reading/messages.h"
#include "reading/readers.h"
#include "reading/text_view.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace kelvane::cli {

namespace {

// A streamed output's bytes: held while they are few, so that a small output
// is written with the batch's others (one sync for many files); past
// STREAM_AFTER they go to their file as they come (a staged file, put in place
// at finish(), left behind on no failure) or, given `direct`, straight to
// standard output.
class StreamedOutput {
public:
    static constexpr qsizetype STREAM_AFTER = 4 << 20;

    StreamedOutput(const QString& output, const BatchOptions& options, StdStream* direct,
                   bool binary)
        : output_(output), options_(options), direct_(direct), binary_(binary) {}

    bool take(std::string_view bytes) {
        if (failure_)
            return false;
        if (!streaming_) {
            const bool fits = held_.size() + static_cast<qsizetype>(bytes.size()) <= STREAM_AFTER;
            if (fits || (output_ == QLatin1String("-") && !direct_)) {
                held_.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
                return true;
            }
            streaming_ = true;
            if (!direct_)
                failure_ = file_.open(output_, options_.force ? platform::Existing::Replace
                                                              : platform::Existing::Keep);
            put({held_.constData(), static_cast<std::size_t>(held_.size())});
            held_ = QByteArray();
        }
        put(bytes);
        return !failure_;
    }

    // Puts a streamed file in place; the failure, if any.
    std::optional<platform::WriteError> finish() {
        if (streaming_ && !failure_ && !direct_)
            failure_ = file_.commit();
        return failure_;
    }
    bool written() const { return streaming_; }
    QByteArray held() const { return held_; }

private:
    void put(std::string_view bytes) {
        if (failure_)
            return;
        if (!direct_) {
            failure_ = file_.write(bytes);
        } else if (binary_) {
            direct_->putRaw(bytes);
        } else {
            direct_->putText(bytes);
        }
    }

    const QString& output_;
    const BatchOptions& options_;
    StdStream* direct_;
    bool binary_;
    bool streaming_ = false;
    QByteArray held_;
    platform::OutputFile file_;
    std::optional<platform::WriteError> failure_;
};

// One file of a batch: read, made into an output's bytes, written.
platform::JobResult runJob(const QString& input, const OutputCommand& command,
                           const BatchOptions& options, platform::BatchWriter& writer,
                           StdStream* direct) {
    platform::JobResult result;
    auto fail = [&result](const QString& text) {
        result.err += platform::displayText(text) + '\n';
        result.ok = false;
        return result;
    };
    // One read state a worker, kept from job to job: each read clears what it uses.
    thread_local const auto state = std::make_unique<ReadState>();
    QString why;
    analysis::InputRequest request = inputRequest(options);
    request.accepts = [&command](const Recording& r) { return command.accepts(r); };
    // A product that reads its channel a block at a time has none decoded
    // whole: a long file of several channels, or of samples wider than 16
    // bits, stays in its mapping.
    request.byBlocks = command.readsByBlocks();
    auto read = analysis::readInput(input, *state, request, why);
    if (!read)
        return fail(why);
    const Recording& recording = *read;
    const QString output =
        options.output.isEmpty() ? withExtension(input, command.extension()) : options.output;
    Product product = command.make(recording, output);
    for (const std::string& warning : product.warnings)
        result.err += warning + '\n';
    if (product.error)
        return fail(*product.error);

    const bool toStdout = output == QLatin1String("-");
    if (!toStdout && !options.force && platform::regularFileExists(output))
        return fail(output + QStringLiteral(" exists"));
    auto failedWrite = [&](const platform::WriteError& failure) {
        return fail(failure.code == EEXIST && !options.force
                        ? output + QStringLiteral(" exists")
                        : messages::cannotWrite(output, failure.reason));
    };
    if (product.write) {
        StreamedOutput streamed(output, options, toStdout ? direct : nullptr, command.binary());
        product.write([&streamed](std::string_view bytes) { return streamed.take(bytes); });
        if (const auto failure = streamed.finish())
            return failedWrite(*failure);
        if (streamed.written()) {
            if (toStdout) {
                for (const std::string& line : product.lines)
                    result.err += line + '\n';
            } else {
                result.out = platform::displayText(output) + '\n';
                for (const std::string& line : product.lines)
                    result.out += line + '\n';
            }
            return result;
        }
        product.bytes = streamed.held(); // few enough to go with the batch's others
    }

    if (toStdout) {
        result.out = product.bytes.toStdString();
        for (const std::string& line : product.lines)
            result.err += line + '\n';
        return result;
    }
    auto written = writer.write(output, product.bytes);
    result.complete = [written, output, lines = std::move(product.lines),
                       force = options.force](platform::JobResult& r) {
        if (const auto& failure = written.get()) {
            const QString text = failure->code == EEXIST && !force
                                     ? output + QStringLiteral(" exists")
                                     : messages::cannotWrite(output, failure->reason);
            r.err += platform::displayText(text) + '\n';
            r.ok = false;
            return;
        }
        r.out = platform::displayText(output) + '\n';
        for (const std::string& line : lines)
            r.out += line + '\n';
    };
    return result;
}

// For each input, the earlier input whose output is the same (x.owf and x.OWF
// both make x.csv; d2/x.wav makes d1/x.csv where d2 is a link to d1; x.owf's
// x.csv is a link to y.csv): that input is refused before any work. -1 where
// none. Outputs are the same when, their own links followed, their folders
// are (device and inode) and their names are. Kept small for
// long lists: a hash of each output's key, the keys compared only where two
// hashes meet.
std::vector<int> repeatedOutputs(const platform::InputNames& inputs, const OutputCommand& command,
                                 const BatchOptions& options) {
    std::vector<int> earlier(inputs.size(), -1);
    if (!options.output.isEmpty())
        return earlier;               // one input
    QString lastFolder, lastIdentity; // names in a list mostly share their folder
    auto key = [&](std::size_t i) {
        const QFileInfo output(platform::linkedName(withExtension(inputs[i], command.extension())));
        const QString folder = output.absolutePath();
        if (folder != lastFolder) {
            struct stat status {};
            lastFolder = folder;
            lastIdentity =
                ::stat(platform::encodeName(folder).constData(), &status) == 0
                    ? QString::number(status.st_dev) + u':' + QString::number(status.st_ino)
                    : QDir::cleanPath(folder); // made or refused when written
        }
        return lastIdentity + u'/' + output.fileName();
    };
    std::unordered_multimap<std::size_t, int> seen;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const QString path = key(i);
        const std::size_t hash = qHash(path);
        const auto [from, to] = seen.equal_range(hash);
        for (auto at = from; at != to && earlier[i] < 0; ++at)
            if (key(static_cast<std::size_t>(at->second)) == path)
                earlier[i] = at->second;
        if (earlier[i] < 0)
            seen.emplace(hash, static_cast<int>(i));
    }
    return earlier;
}

int runBatch(const platform::InputNames& inputs, const OutputCommand& command,
             const BatchOptions& options, const Invocation& call) {
    StdStream& out = call.out;
    StdStream& err = call.err;
    const std::vector<int> earlier = repeatedOutputs(inputs, command, options);
    const int total = static_cast<int>(inputs.size());
    bool allOk = true;
    Progress progress(err, total, call.showsProgress());
    platform::BatchWriter writer(options.force ? platform::Existing::Replace
                                               : platform::Existing::Keep);
    // A single output to standard output may be streamed there by its job:
    // nothing else is written to it meanwhile.
    StdStream* direct = total == 1 ? &out : nullptr;
    platform::runOrdered(
        total, options.jobs > 0 ? options.jobs : platform::defaultWorkers(total),
        [&](int i) {
            const QString input = inputs[static_cast<std::size_t>(i)];
            if (const int first = earlier[static_cast<std::size_t>(i)]; first >= 0)
                return platform::JobResult{
                    {},
                    platform::displayText(input + QStringLiteral(": ") +
                                          withExtension(input, command.extension()) +
                                          QStringLiteral(" is also the output of ") +
                                          inputs[static_cast<std::size_t>(first)]) +
                        '\n',
                    false,
                    {}};
            try {
                return runJob(input, command, options, writer, direct);
            } catch (const std::exception& e) {
                return platform::JobResult{
                    {}, platform::displayText(input) + ": " + e.what() + '\n', false, {}};
            }
        },
        [&](int i, const platform::JobResult& result) {
            progress.clear();
            if (options.output == QLatin1String("-") && command.binary())
                out.putRaw(result.out);
            else
                out.putText(result.out);
            out.flush();
            err.putText(result.err);
            allOk = allOk && result.ok;
            progress.update(i + 1);
        });
    progress.clear();
    return allOk ? 0 : 1;
}

} // namespace

int runOutputCommand(const Invocation& call, std::unique_ptr<OutputCommand> job, const QString& why,
                     bool toStdout) {
    if (!job)
        return call.usageError(why);
    const std::unique_ptr<QCoreApplication> app = job->application(call.argc, call.argv);
    platform::InputNames inputs;
    if (const auto status = call.gatherInputs(inputs))
        return *status;

    BatchOptions options;
    if (!call.output.isNull()) {
        if (inputs.size() != 1)
            return call.usageError(QStringLiteral("--output takes a single FILE"));
        // A name of standard output is standard output: written in place, as
        // it was opened (appending stays appending), the report on stderr.
        options.output = outputName(call.output);
        if (options.output == QLatin1String("-") && !job->writesToStdout())
            return call.usageError(QString::fromLatin1(call.command.name) +
                                   QStringLiteral(" cannot write to standard output"));
        if (options.output == QLatin1String("-") && job->binary() && isatty(fileno(stdout)))
            return call.usageError(QStringLiteral("not writing binary data to a terminal"));
    }
    if (call.expression && call.output.isNull() && !toStdout)
        return call.usageError(QStringLiteral("--expr makes one output: name it with -o (- for "
                                              "standard output)"));
    if (toStdout)
        options.output = QStringLiteral("-");
    options.force = call.force;
    options.jobs = call.jobs;
    options.channel = call.channel;
    options.filters = call.filters;
    options.expression = call.expression;
    return runBatch(inputs, *job, options, call);
}

} // namespace kelvane::cli
