#include "cli/commands.h"

#include "conversion/wav_conversion.h"
#include "reading/messages.h"

#include <algorithm>

namespace kelvane::cli {

namespace {

class Convert final : public OutputCommand {
public:
    explicit Convert(int multiplier) : multiplier_(multiplier) {}
    bool accepts(const Recording& recording) const override {
        return recording.ok && recording.kind == FileKind::Owf;
    }
    Product make(const Recording& recording, const QString&) const override {
        const auto rate = conversion::sampleRate(recording.owf.SEC_PER_SAMPLE);
        if (!rate)
            return {{}, {}, messages::invalidSamplePeriod(recording.name)};
        // The samples start the read's buffer, which is zero past them.
        const conversion::WavImage image =
            conversion::buildWav(*rate, recording.samples.data(), multiplier_);
        return {image.bytes, conversion::writtenLines(image), std::nullopt};
    }
    QString extension() const override { return QStringLiteral(".wav"); }

private:
    int multiplier_;
};

} // namespace

std::unique_ptr<OutputCommand> convertCommand(const QString& multiplier, QString& why) {
    int value = conversion::DEFAULT_MULTIPLIER;
    if (!multiplier.isNull()) {
        bool ok = false;
        value = multiplier.toInt(&ok);
        const auto& allowed = conversion::MULTIPLIERS;
        if (!ok || std::find(allowed.begin(), allowed.end(), value) == allowed.end()) {
            why = QStringLiteral("the multiplier must be one of 1 2 4 8 16 32 64");
            return nullptr;
        }
    }
    return std::make_unique<Convert>(value);
}

} // namespace kelvane::cli
