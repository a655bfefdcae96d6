#include "cli/commands.h"

#include "export/recording_export.h"

namespace kelvane::cli {

namespace {

class Export final : public OutputCommand {
public:
    explicit Export(bool json) : json_(json) {}
    Product make(const Recording& recording, const QString&) const override {
        return {json_ ? exporting::json(recording) : exporting::csv(recording), {}, std::nullopt};
    }
    QString extension() const override {
        return json_ ? QStringLiteral(".json") : QStringLiteral(".csv");
    }
    bool binary() const override { return false; }

private:
    bool json_;
};

} // namespace

std::unique_ptr<OutputCommand> exportCommand(const QString& format, QString& why) {
    if (format.isNull() || format == QLatin1String("csv"))
        return std::make_unique<Export>(false);
    if (format == QLatin1String("json"))
        return std::make_unique<Export>(true);
    why = QStringLiteral("--format takes csv or json");
    return nullptr;
}

} // namespace kelvane::cli
