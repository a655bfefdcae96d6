/*
 * Copies a recording into a Trace and back, and works out what a view of it shows: positions,
 * extremes, vertical ranges and one smallest-largest pair a pixel column. Extremes come from the
 * trace's summary; until that is built, wholeExtremes answers with the nominal full scale and
 * envelope with what quickRange can give. Trace::of and Trace::recording mirror each other, so a
 * field the exports need has to be carried by both.
 */
#include "waveform/trace.h"

#include "conversion/wav_conversion.h"
#include "reading/read_state.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kelvane::waveform {

Trace Trace::of(const Recording& recording, Summarise when) {
    Trace trace;
    trace.title = QFileInfo(recording.name).fileName();
    trace.channel = recording.channel;
    trace.path = recording.name;
    trace.samples = recording.samples.kept();
    trace.sampleBits = recording.sampleBits;
    trace.sampleFormat = recording.sampleFormat;
    trace.sampleRate = recording.sampleRate;
    trace.secondsPerSample = recording.secondsPerSample();
    trace.unitsPerCount = recording.unitsPerCount();
    trace.units = recording.units();
    trace.stopped = recording.stopped;
    if (recording.announced > 0) { // a whole read
        trace.announced = static_cast<std::size_t>(recording.announced);
    } else {
        // A count that is not positive leaves `announced` at 0, which missingText takes as nothing
        // missing. owf.MAX_DATA is this header's own field; the bare MAX_DATA below is the limit
        // of a read.
        if (recording.kind == FileKind::Owf && recording.owf.MAX_DATA > 0)
            trace.announced = static_cast<std::size_t>(recording.owf.MAX_DATA);
        // A WAV file's data chunk announces its samples (as the reader takes them,
        // two bytes each, up to what a read holds). Writers that stream put 0 or
        // 0xFFFFFFFF there before they know the size: those announce nothing.
        if (recording.kind == FileKind::Wav && recording.wav.DWDATASIZE != 0 &&
            recording.wav.DWDATASIZE != 0xFFFFFFFFu)
            trace.announced = std::min<std::size_t>(recording.wav.DWDATASIZE / 2,
                                                    static_cast<std::size_t>(MAX_DATA));
    }
    // Made from trace.samples, so it has to come after they are set.
    trace.summary =
        when == Summarise::Now ? Summary(trace.samples) : Summary::unbuilt(trace.samples);
    trace.format = recording.kind == FileKind::Owf   ? QStringLiteral("OWF")
                   : recording.kind == FileKind::Wav ? QStringLiteral("WAV")
                                                     : QString();
    if (recording.kind == FileKind::Owf)
        trace.bits = recording.owf.BITS;
    if (recording.kind == FileKind::Owf)
        trace.serial = QString::fromStdString(fieldText(recording.owf.SER_NUM));
    trace.headerLines = recording.headerLines;
    trace.playRate = conversion::playRate(recording, trace.noPlayRate);
    trace.scaledWhenPlayed = recording.kind == FileKind::Owf;
    trace.kind = recording.kind;
    trace.owf = recording.owf;
    trace.wav = recording.wav;
    trace.derivation = recording.derivation;
    trace.sourceUnitsPerCount = recording.sourceUnitsPerCount;
    return trace;
}

Trace Trace::ofChannel(const Recording& recording, Summarise when) {
    Trace trace = of(recording, when);
    if (recording.channelCount() > 1)
        trace.title += QStringLiteral(" [%1]").arg(recording.channel);
    return trace;
}

std::vector<Trace> Trace::ofEachChannel(Recording recording, Summarise when) {
    std::vector<Trace> traces;
    // useChannel switches the recording in place and ends the loop by returning false past the
    // last channel. The recording is taken by value, so the caller's keeps the channel it had.
    for (int channel = 1; recording.useChannel(channel); ++channel)
        traces.push_back(ofChannel(recording, when));
    return traces;
}

Recording Trace::recording() const {
    Recording recording;
    recording.name = path;
    recording.kind = kind;
    // A trace of kind None, such as a difference, gives a recording that is not ok.
    recording.ok = kind != FileKind::None;
    recording.owf = owf;
    recording.wav = wav;
    recording.samples = samples;
    recording.sampleBits = sampleBits;
    recording.sampleFormat = sampleFormat;
    recording.sampleRate = sampleRate;
    recording.stopped = stopped;
    recording.headerLines = headerLines;
    recording.derivation = derivation;
    recording.sourceUnitsPerCount = sourceUnitsPerCount;
    return recording;
}

QString Trace::missingText() const {
    if (announced <= samples.size())
        return {};
    return QStringLiteral("%1 of %2 samples").arg(samples.size()).arg(announced);
}

std::pair<double, double> wholePositions(std::size_t count) {
    // Fewer than two samples would make a view of no width, and Mapping divides by the width.
    if (count < 2)
        return {-0.5, 0.5};
    return {0, static_cast<double>(count - 1)};
}

ViewRange fullView(const Trace& trace) {
    ViewRange view;
    std::tie(view.first, view.last) = wholePositions(trace.samples.size());
    if (!trace.samples.empty()) {
        const MinMax all = wholeExtremes(trace);
        std::tie(view.low, view.high) = withRoom(all.min, all.max, 1.0);
    }
    return view;
}

MinMax wholeExtremes(const Trace& trace) {
    if (trace.summary.ready() || trace.samples.empty())
        return trace.summary.range(0, trace.samples.size());
    if (!trace.samples.integral())
        return {-1, 1};
    // For 16 bits half is 2^15 = 32768, so the range is -32768 to 32767.
    const double half = std::ldexp(1.0, std::clamp(trace.sampleBits, 8, 32) - 1);
    return {-half, half - 1};
}

std::optional<MinMax> samplesIn(const Trace& trace, double first, double last) {
    const auto n = static_cast<double>(trace.samples.size());
    // Written as negations so that a NaN bound also ends here. An empty trace may pass with a
    // negative `first`, but then from and to are both 0 below.
    if (!(last >= first) || !(last >= 0) || !(first <= n - 1))
        return std::nullopt;
    // `to` is exclusive: 2.3 to 5.7 gives from = 3 and to = 6, samples 3, 4 and 5. A view between
    // two samples, 2.3 to 2.7, gives 3 and 3: none.
    const double from = std::max(0.0, std::ceil(first));
    const double to = std::min(n, std::floor(last) + 1);
    if (!(from < to))
        return std::nullopt;
    return trace.summary.range(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
}

std::pair<double, double> withRoom(double low, double high, double least) {
    // 0 to 100 gets 5 on either side; 10 to 12 with `least` 1 gets 1, not 0.1.
    const double room = std::max(least, (high - low) * 0.05);
    return {low - room, high + room};
}

std::optional<Range> fittedRange(const Trace& trace, const ViewRange& view) {
    const std::optional<MinMax> seen = samplesIn(trace, view.first, view.last);
    if (!seen)
        return std::nullopt;
    const auto [low, high] = withRoom(seen->min, seen->max, 1.0);
    return Range{low, high};
}

std::vector<MinMax> envelope(const Trace& trace, const ViewRange& view, int width) {
    // A smallest above its largest marks a column as empty; columns skipped below, or for which
    // quickRange gives nothing, stay so.
    std::vector<MinMax> columns(static_cast<std::size_t>(std::max(width, 0)), MinMax{0, -1});
    const auto count = static_cast<long long>(trace.samples.size());
    const double n = static_cast<double>(count);
    const double span = view.last - view.first;
    const int across = std::max(1, width - 1);
    // Samples from one column's middle to the next, as in Mapping. A view of 0 to 1000 over 101
    // columns has step 10: column 3 has its middle at 30 and takes samples 25 to 34, since 2.5
    // rounds up to 3 and 3.5 to 4.
    const double step = span / across;
    // Read one by one where the summary is not built, if few.
    const std::size_t readLimit = span <= static_cast<double>(READ_LIMIT) ? READ_LIMIT : 0;
    // The column a sample is drawn in, worked out as Mapping places it.
    auto columnOf = [&](long long i) {
        return std::round((static_cast<double>(i) - view.first) / span * across);
    };
    for (int c = 0; c < width; ++c) {
        // The column holds the samples within half a column of its middle,
        // first + c x step: the bounds from that, then moved to agree with
        // columnOf where rounding leaves a sample on the line between two.
        auto firstIn = [&](double column) {
            // Held within 0 and the sample count before the cast, as a view may reach past either
            // end of the trace.
            auto i = static_cast<long long>(
                std::clamp(std::ceil(view.first + (column - 0.5) * step), 0.0, n));
            while (i > 0 && columnOf(i - 1) >= column)
                --i;
            while (i < count && columnOf(i) < column)
                ++i;
            return i;
        };
        // One column's end is found just as the next one's start, so neighbours neither share a
        // sample nor leave one out.
        const long long from = firstIn(c), to = firstIn(c + 1.0);
        if (from >= to)
            continue;
        if (const auto seen = trace.summary.quickRange(static_cast<std::size_t>(from),
                                                       static_cast<std::size_t>(to), readLimit))
            columns[static_cast<std::size_t>(c)] = *seen;
    }
    return columns;
}

} // namespace kelvane::waveform
