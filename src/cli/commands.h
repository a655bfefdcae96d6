// The commands of kelvane-cli that make one output file from each input: what
// they accept, the bytes they make, the lines they report.
#pragma once

#include "analysis/filters.h"
#include "analysis/input.h"
#include "analysis/span_request.h"
#include "analysis/spectrum.h"
#include "export/byte_sink.h"
#include "reading/recording.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::cli {

struct BatchOptions {
    QString output; // empty: beside each input; "-": standard output
    bool force = false;
    int jobs = 0;    // 0: the default
    int channel = 1; // the channel each recording uses, from 1; 0: each, by the command
    std::vector<analysis::FilterStep> filters = {}; // run over each recording first
    // --expr: one recording of the FILEs.
    std::shared_ptr<const analysis::ExpressionInput> expression = {};
};

// What a command made of one recording.
struct Product {
    QByteArray bytes;                       // the output file's content
    std::vector<std::string> lines;         // reported once it is written
    std::optional<QString> error;           // why nothing was made
    std::vector<std::string> warnings = {}; // for stderr, whether it is written or not
    // Where set, what makes the content in place of `bytes`: it hands the
    // output to the sink a block at a time (false once the sink refused one),
    // so that an output of any length is written without being held whole.
    std::function<bool(const exporting::ByteSink&)> write = {};
};

class OutputCommand {
public:
    virtual ~OutputCommand() = default;
    // The application object the command needs.
    virtual std::unique_ptr<QCoreApplication> application(int& argc, char** argv) const {
        return std::make_unique<QCoreApplication>(argc, argv);
    }
    // Which recordings the command takes; others are of the wrong file type.
    // By default any OWF or WAV file read whole.
    virtual bool accepts(const Recording& recording) const {
        return recording.ok && recording.kind != FileKind::None;
    }
    // The output for `recording`, to be written as `output` ("-" for stdout);
    // `recording` uses the channel asked for (the first, with --channel all).
    virtual Product make(const Recording& recording, const QString& output) const = 0;
    // The extension of the default output name.
    virtual QString extension() const = 0;
    virtual bool writesToStdout() const { return true; }
    virtual bool binary() const { return true; }
    // The product takes the channel's samples a block at a time (through
    // Recording::channelSamples): the channel is pointed at, never decoded whole.
    virtual bool readsByBlocks() const { return false; }
};

// Each returns nullptr with the reason in `why` when its option's value is wrong;
// an empty value means the option was not given.
// A span asked for (--from/--to, --first/--last) limits convert and export to
// its samples, each written with its own index and time.
std::unique_ptr<OutputCommand> convertCommand(const QString& multiplier,
                                              const analysis::SpanRequest& span, QString& why);
std::unique_ptr<OutputCommand> plotCommand(const QString& size, const QString& format,
                                           QString& why);
// --values: the values as doubles (npy only); `allChannels`: --channel all.
std::unique_ptr<OutputCommand> exportCommand(const QString& format,
                                             const analysis::SpanRequest& span, bool values,
                                             bool allChannels, QString& why);

enum class SpectrumFormat { Csv, Json, Png, Svg, Text };
std::optional<SpectrumFormat> spectrumFormat(const QString& name);

struct SpectrumOptions {
    analysis::WindowKind window = analysis::WindowKind::Hann;
    std::size_t segment = 0; // 0: the whole span (spectrogram: 512)
    analysis::SpanRequest span;
    SpectrumFormat format = SpectrumFormat::Csv;
    std::size_t peaks = 5;
    bool spectrogram = false;
};
std::unique_ptr<OutputCommand> spectrumCommand(const SpectrumOptions& options, QString& why);

} // namespace kelvane::cli
