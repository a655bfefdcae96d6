#include "window/waveform/marker_store.h"

#include "reading/messages.h"

#include <algorithm>

namespace kelvane {

namespace {

constexpr std::size_t UNDO_DEPTH = 100;
// Undo keeps no more markers than this in all (its last step whatever its size).
constexpr std::size_t UNDO_MARKERS = 2'000'000;

using labels::Marker;

bool earlier(const Marker& a, const Marker& b) {
    return a.start < b.start;
}

// Takes each of `removed` out of `markers` (in time order), found by value;
// one no longer there is passed over. Returns those taken out, as `markers`
// held them (with their lines of the file, for Undo to put back).
std::vector<Marker> takeOut(std::vector<Marker>& markers, const std::vector<Marker>& removed) {
    std::vector<char> out(markers.size(), 0);
    std::vector<Marker> taken;
    for (const Marker& r : removed) {
        auto at = std::lower_bound(markers.begin(), markers.end(), r, earlier);
        for (; at != markers.end() && at->start == r.start; ++at) {
            const auto i = static_cast<std::size_t>(at - markers.begin());
            if (!out[i] && *at == r) {
                out[i] = 1;
                taken.push_back(*at);
                break;
            }
        }
    }
    if (taken.empty())
        return taken;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < markers.size(); ++i)
        if (!out[i])
            markers[kept++] = std::move(markers[i]);
    markers.resize(kept);
    return taken;
}

// Puts `added` into `markers`, in time order; equal starts keep their order,
// those there first before the new.
void putIn(std::vector<Marker>& markers, const std::vector<Marker>& added) {
    const auto middle = static_cast<std::ptrdiff_t>(markers.size());
    markers.insert(markers.end(), added.begin(), added.end());
    std::stable_sort(markers.begin() + middle, markers.end(), earlier);
    std::inplace_merge(markers.begin(), markers.begin() + middle, markers.end(), earlier);
}

} // namespace

QStringList MarkerStore::open(const QString& recording) {
    undo_.clear();
    undoMarkers_ = 0;
    file_ = {};
    lastBytes_.clear();
    note_.clear();
    fileName_ = recording.isEmpty() ? QString() : labels::labelFileName(recording);
    QStringList notes;
    if (!fileName_.isEmpty()) {
        QString why;
        if (auto bytes = labels::readBytes(fileName_, why)) {
            lastBytes_ = std::move(*bytes);
            file_ = labels::parse(lastBytes_);
        } else {
            notes << why;
        }
        // In time order, as the list shows them and next and previous go.
        std::stable_sort(file_.markers.begin(), file_.markers.end(), earlier);
        for (const labels::BrokenLine& line : file_.broken)
            notes << labels::brokenLineMessage(fileName_, line);
    }
    if (changed)
        changed();
    return notes;
}

void MarkerStore::rereadIfChanged() {
    // A file gone or unreadable holds no one's markers: those here are kept.
    if (fileName_.isEmpty() || !platform::fileExists(fileName_))
        return;
    QString why;
    auto bytes = labels::readBytes(fileName_, why);
    if (!bytes || *bytes == lastBytes_)
        return;
    lastBytes_ = std::move(*bytes);
    file_ = labels::parse(lastBytes_);
    std::stable_sort(file_.markers.begin(), file_.markers.end(), earlier);
    // Places in the file read before mean nothing in this one: a marker Undo
    // puts back goes after the one before it in time.
    for (Step& step : undo_)
        for (auto* markers : {&step.removed, &step.added})
            for (Marker& m : *markers)
                m.position = -1;
    note_ = QStringLiteral("%1 had been changed outside and was read again").arg(fileName_);
}

std::optional<QString> MarkerStore::save() {
    if (fileName_.isEmpty())
        return std::nullopt;
    QByteArray bytes = labels::bytesOf(file_);
    if (const auto failure = platform::writeWholeFile(fileName_, bytes))
        return messages::cannotWrite(fileName_, failure->reason);
    lastBytes_ = std::move(bytes);
    return std::nullopt;
}

std::optional<QString> MarkerStore::change(std::vector<Marker> removed, std::vector<Marker> added,
                                           bool undoing) {
    note_.clear();
    rereadIfChanged();
    Step step{takeOut(file_.markers, removed), std::move(added)};
    putIn(file_.markers, step.added);
    if (!undoing && !(step.removed.empty() && step.added.empty())) {
        undoMarkers_ += step.removed.size() + step.added.size();
        undo_.push_back(std::move(step));
        while (undo_.size() > 1 && (undo_.size() > UNDO_DEPTH || undoMarkers_ > UNDO_MARKERS)) {
            undoMarkers_ -= undo_.front().removed.size() + undo_.front().added.size();
            undo_.pop_front();
        }
    }
    auto failure = save();
    if (changed)
        changed();
    return failure;
}

std::optional<QString> MarkerStore::add(std::vector<Marker> more) {
    if (more.empty())
        return std::nullopt;
    return change({}, std::move(more));
}

std::optional<QString> MarkerStore::remove(std::size_t index) {
    if (index >= file_.markers.size())
        return std::nullopt;
    return change({file_.markers[index]}, {});
}

std::optional<QString> MarkerStore::replace(const QString& text, std::vector<Marker> markers) {
    std::vector<Marker> old;
    for (const Marker& m : file_.markers)
        if (m.text == text)
            old.push_back(m);
    if (old.empty() && markers.empty())
        return std::nullopt;
    return change(std::move(old), std::move(markers));
}

std::optional<QString> MarkerStore::setText(std::size_t index, const QString& text) {
    if (index >= file_.markers.size() || file_.markers[index].text == text)
        return std::nullopt;
    // Where another program removed the marker meanwhile, the edited one is
    // put back: the user's text is not lost.
    Marker edited = file_.markers[index];
    edited.text = text;
    return change({file_.markers[index]}, {std::move(edited)});
}

std::optional<QString> MarkerStore::undo() {
    if (undo_.empty())
        return std::nullopt;
    Step step = std::move(undo_.back());
    undo_.pop_back();
    undoMarkers_ -= step.removed.size() + step.added.size();
    return change(std::move(step.added), std::move(step.removed), true);
}

std::optional<QString> MarkerStore::exportTo(const QString& name) const {
    if (const auto failure = labels::write(name, file_))
        return messages::cannotWrite(name, failure->reason);
    return std::nullopt;
}

std::optional<std::size_t> MarkerStore::next(double seconds) const {
    const auto at = std::upper_bound(file_.markers.begin(), file_.markers.end(), seconds,
                                     [](double s, const Marker& m) { return s < m.start; });
    if (at == file_.markers.end())
        return std::nullopt;
    return static_cast<std::size_t>(at - file_.markers.begin());
}

std::optional<std::size_t> MarkerStore::previous(double seconds) const {
    const auto at = std::lower_bound(file_.markers.begin(), file_.markers.end(), seconds,
                                     [](const Marker& m, double s) { return m.start < s; });
    if (at == file_.markers.begin())
        return std::nullopt;
    return static_cast<std::size_t>(at - file_.markers.begin()) - 1;
}

std::optional<std::size_t> MarkerStore::find(const Marker& marker) const {
    std::optional<std::size_t> sameTimes;
    auto at = std::lower_bound(file_.markers.begin(), file_.markers.end(), marker, earlier);
    for (; at != file_.markers.end() && at->start == marker.start; ++at) {
        const auto i = static_cast<std::size_t>(at - file_.markers.begin());
        if (*at == marker)
            return i;
        if (!sameTimes && at->end == marker.end)
            sameTimes = i;
    }
    return sameTimes;
}

} // namespace kelvane
