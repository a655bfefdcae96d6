#include "window/waveform/marker_store.h"

#include "reading/messages.h"

#include <algorithm>

namespace kelvane {

namespace {
constexpr std::size_t UNDO_DEPTH = 100;
} // namespace

QStringList MarkerStore::open(const QString& recording) {
    undo_.clear();
    file_ = {};
    fileName_ = recording.isEmpty() ? QString() : labels::labelFileName(recording);
    QStringList notes;
    if (!fileName_.isEmpty()) {
        QString why;
        if (auto read = labels::read(fileName_, why))
            file_ = std::move(*read);
        else
            notes << why;
        // In time order, as the list shows them and next and previous go.
        std::stable_sort(
            file_.markers.begin(), file_.markers.end(),
            [](const labels::Marker& a, const labels::Marker& b) { return a.start < b.start; });
        for (const labels::BrokenLine& line : file_.broken)
            notes << labels::brokenLineMessage(fileName_, line);
    }
    if (changed)
        changed();
    return notes;
}

std::optional<QString> MarkerStore::save() {
    if (fileName_.isEmpty())
        return std::nullopt;
    if (const auto failure = labels::write(fileName_, file_))
        return messages::cannotWrite(fileName_, failure->reason);
    return std::nullopt;
}

std::optional<QString> MarkerStore::change(std::vector<labels::Marker> markers) {
    undo_.push_back(std::move(file_.markers));
    if (undo_.size() > UNDO_DEPTH)
        undo_.pop_front();
    file_.markers = std::move(markers);
    auto failure = save();
    if (changed)
        changed();
    return failure;
}

std::optional<QString> MarkerStore::add(std::vector<labels::Marker> more) {
    if (more.empty())
        return std::nullopt;
    std::vector<labels::Marker> markers = file_.markers;
    markers.insert(markers.end(), more.begin(), more.end());
    // In time order, as the list shows them; equal starts keep their order.
    std::stable_sort(
        markers.begin(), markers.end(),
        [](const labels::Marker& a, const labels::Marker& b) { return a.start < b.start; });
    return change(std::move(markers));
}

std::optional<QString> MarkerStore::remove(std::size_t index) {
    if (index >= file_.markers.size())
        return std::nullopt;
    std::vector<labels::Marker> markers = file_.markers;
    markers.erase(markers.begin() + static_cast<std::ptrdiff_t>(index));
    return change(std::move(markers));
}

std::optional<QString> MarkerStore::setText(std::size_t index, const QString& text) {
    if (index >= file_.markers.size() || file_.markers[index].text == text)
        return std::nullopt;
    std::vector<labels::Marker> markers = file_.markers;
    markers[index].text = text;
    return change(std::move(markers));
}

std::optional<QString> MarkerStore::undo() {
    if (undo_.empty())
        return std::nullopt;
    file_.markers = std::move(undo_.back());
    undo_.pop_back();
    auto failure = save();
    if (changed)
        changed();
    return failure;
}

std::optional<QString> MarkerStore::exportTo(const QString& name) const {
    if (const auto failure = labels::write(name, file_))
        return messages::cannotWrite(name, failure->reason);
    return std::nullopt;
}

std::optional<std::size_t> MarkerStore::next(double seconds) const {
    for (std::size_t i = 0; i < file_.markers.size(); ++i)
        if (file_.markers[i].start > seconds)
            return i;
    return std::nullopt;
}

std::optional<std::size_t> MarkerStore::previous(double seconds) const {
    for (std::size_t i = file_.markers.size(); i-- > 0;)
        if (file_.markers[i].start < seconds)
            return i;
    return std::nullopt;
}

} // namespace kelvane
