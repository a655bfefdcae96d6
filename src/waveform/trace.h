// The picture of a recording: what is drawn, which part is in view, and the
// mapping between samples, seconds, counts and pixels. Shared by the window's
// waveform view and `kelvane-cli plot`.
#pragma once

#include "analysis/filters.h"
#include "analysis/summary.h"
#include "reading/recording.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <algorithm>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kelvane::waveform {

using analysis::MinMax;
using analysis::Summary;

// A recording's samples with what the axes need; its own copy, so that later
// reads do not change it.
struct Trace {
    QString title;               // the file's name; "NAME [2]" for a channel of several
    int channel = 1;             // the file's channel it holds, from 1
    QString path;                // as it was read
    Samples samples;             // its own, or shared with the read that made it
    double secondsPerSample = 0; // 0: the x axis is the sample index
    double unitsPerCount = 0;    // 0: no axis in the recording's units
    QString units;
    int bits = 16;       // the converter's bits, as the header gives them
    int sampleBits = 16; // of the stored samples (a WAV file's may be 8 to 64)
    QString sampleFormat = QStringLiteral("pcm16");
    std::optional<std::uint32_t> sampleRate; // a WAV file's, from its fmt chunk
    bool stopped = false;                    // the read was stopped: the samples taken so far
    std::size_t announced = 0; // the samples the header announces (OWF, WAV); 0 when it does not
    Summary summary;
    QString format; // "OWF" or "WAV"
    QString serial;
    QStringList headerLines;               // as the listing showed them
    std::optional<std::uint32_t> playRate; // samples a second it plays at
    QString noPlayRate;                    // why it has none
    bool scaledWhenPlayed = false;         // an OWF file: played as a conversion writes it
    FileKind kind = FileKind::None;        // None: not a recording's (the difference)
    T_OWF_HEADER owf{};                    // the header it was read with
    T_WAV_HEADER wav{};
    // A derived trace (a filter's or a formula's): its samples are values in
    // units (see Recording::derivation), `derivation` says how they were made.
    QString derivation;
    double sourceUnitsPerCount = 0;
    // What it was made of: the trace filtered, or the formula's A, B, …
    std::vector<std::shared_ptr<const Trace>> derivedOf;
    std::vector<analysis::FilterStep> filterSteps; // a filter's steps
    QString formula;                               // a formula's text

    bool derived() const { return !derivation.isEmpty(); }
    bool filtered() const { return !filterSteps.empty() && derivedOf.size() == 1; }

    // When its summary is built: at once, or later by whoever shows it
    // (summary.build(), on any thread).
    enum class Summarise { Now, Later };
    // The trace of the channel in use of `recording`, titled by its file's name.
    static Trace of(const Recording& recording, Summarise when = Summarise::Now);
    // The same, titled "NAME [N]" where the file has several channels, as the
    // waveform window names its traces.
    static Trace ofChannel(const Recording& recording, Summarise when = Summarise::Now);
    // ofChannel of each channel of `recording`, in order (one for a mono file).
    static std::vector<Trace> ofEachChannel(Recording recording, Summarise when = Summarise::Now);
    // The recording it was made of, over its own samples: what the exports take.
    Recording recording() const;
    // "4970 of 20480 samples" where fewer samples were read than announced
    // (the file ends early, or the read was stopped); empty otherwise.
    QString missingText() const;
};

// The part in view. x in sample positions (sample i lies at position i, its
// time i x the period), y in counts.
struct ViewRange {
    double first = 0, last = 1;
    double low = -1, high = 1;
};

// A vertical range of a picture, in its values.
struct Range {
    double low = -1, high = 1;
    friend bool operator==(const Range&, const Range&) = default;
};

// The positions a view of `count` samples runs over: from the first sample to
// the last; around the sample, half a sample either way, where there is one
// (or none).
std::pair<double, double> wholePositions(std::size_t count);

// The whole recording, its counts with a little room above and below; while
// its summary is not built, the full scale of its samples.
ViewRange fullView(const Trace& trace);

// The smallest and largest sample of the whole trace where its summary is
// built; else the full scale of its samples (of their bits; -1 to 1 for floats).
MinMax wholeExtremes(const Trace& trace);

// The smallest and largest of the samples whose positions lie in
// [first, last]; nullopt when none does.
std::optional<MinMax> samplesIn(const Trace& trace, double first, double last);

// A vertical range around the values `low`..`high`: 5 % of their span above and
// below, and at least `least` (so that a flat trace gets a range too).
std::pair<double, double> withRoom(double low, double high, double least);

// The counts of the samples in `view`, with a little room; none where no
// sample is in view.
std::optional<Range> fittedRange(const Trace& trace, const ViewRange& view);

// Pixels, as the plot's columns and rows are numbered: x = c is the middle of
// column c (drawn at c + 0.5). The view's first position lies in the middle of
// the plot's first column, its last in the middle of its last column; the
// column a position is drawn in is the nearest, std::round(x(position)).
class Mapping {
public:
    Mapping(const QRect& plot, const ViewRange& view) : plot_(plot), view_(view) {}
    double x(double position) const {
        return plot_.left() + (position - view_.first) / (view_.last - view_.first) * columns();
    }
    double position(double x) const {
        return view_.first + (x - plot_.left()) / columns() * (view_.last - view_.first);
    }
    double y(double counts) const {
        return plot_.top() +
               (view_.high - counts) / (view_.high - view_.low) * (plot_.height() - 1);
    }
    double counts(double y) const {
        return view_.high - (y - plot_.top()) / (plot_.height() - 1) * (view_.high - view_.low);
    }
    // Samples per pixel column.
    double density() const { return (view_.last - view_.first) / columns(); }

private:
    // Columns from the middle of the first to the middle of the last.
    double columns() const { return std::max(1, plot_.width() - 1); }

    QRect plot_;
    ViewRange view_;
};

// Each pixel column's smallest and largest sample over the samples whose
// positions fall in it (`width` columns across the view, as a Mapping places
// them: column c holds the positions within half a column of its middle); a
// column that holds no sample gets {0, -1}. While the trace's summary is
// not built, a view of more than READ_LIMIT samples has its columns past the
// built part empty too ({0, -1}): see Summary::quickRange.
std::vector<MinMax> envelope(const Trace& trace, const ViewRange& view, int width);

// Samples read one by one for a picture of a trace whose summary is not built.
inline constexpr std::size_t READ_LIMIT = std::size_t{1} << 20;

} // namespace kelvane::waveform
