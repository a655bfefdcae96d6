/*
 * Draws a spectrum as a curve and a spectrogram as a colour image, with title, axes and frame,
 * into the painter it is given. paintSpectrum first settles the frequency and level ranges, then
 * shares one FrequencyMapping between axis, curve, filter response and peak marker, so that they
 * line up. paintSpectrogram colours its levels through viridis into an off-screen image of one
 * pixel per cell and stretches that over the plot. Both start from spectrumPlotArea and restore
 * the painter on every way out. The render functions wrap the two as callbacks for renderPngWith
 * and renderSvgWith.
 */
#include "waveform/spectrum_painter.h"

#include "analysis/si_text.h"
#include "analysis/values.h"
#include "waveform/axes.h"
#include "waveform/painter.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kelvane::waveform {

namespace {

// The response's colour is shared by its curve, ticks, labels and title, which tells its dB axis
// from the level axis.
const QColor LINE(SPECTRUM_RGB);
const QColor PEAK(0xd55e00);
const QColor RESPONSE(0x009e73);

// Margins in pixels around the plot. The titles are drawn in the top one, on a baseline 16 pixels
// below the picture's edge.
constexpr int TOP = 24, BOTTOM = 40, LEFT = 64, RIGHT = 24;
constexpr double DB_RANGE = 100; // shown below the top of the spectrum

QString frequencyUnit(bool inHertz) {
    return inHertz ? QStringLiteral("Hz") : QString();
}

// Titled with the unit its labels carry ("Frequency (kHz)").
QString frequencyTitle(bool inHertz, const AxisLabels& axis) {
    return inHertz ? axisTitle(QStringLiteral("Frequency"), axis)
                   : QStringLiteral("Frequency (cycles per sample)");
}

AxisLabels frequencyLabels(double low, double high, bool log, bool inHertz, int width) {
    const QString unit = frequencyUnit(inHertz);
    // About one label per 90 pixels: a plot 712 wide asks for 7. The clamp keeps 2 on a narrow
    // plot and stops at 12 on a wide one.
    const int wanted = std::clamp(width / 90, 2, 12);
    return log ? logAxisLabels(low, high, wanted, unit) : axisLabels(low, high, wanted, unit);
}

// The level a bin is drawn at: dBFS, or the amplitude in units (or counts).
double levelOf(double amplitude, const SpectrumPicture& picture,
               const analysis::Spectrum& spectrum) {
    // Full scale matters only in decibels. On the linear scale a unitsPerCount of 0 means no
    // calibration, and the amplitude stays in counts.
    if (picture.decibels)
        return analysis::dbfs(amplitude, spectrum.fullScale);
    return picture.unitsPerCount != 0 ? analysis::magnitudeValue(amplitude, picture.unitsPerCount)
                                      : amplitude;
}

// The filter's response over the plot: its dB on an axis at the plot's
// right edge, the top 100 dB of it.
void paintResponse(QPainter& p, const QRect& bounds, const QRect& plot,
                   const analysis::Spectrum& spectrum, const SpectrumPicture& picture,
                   const FrequencyMapping& fx, double low, double high) {
    const std::vector<double>& h = picture.response;
    // Zeros and non-finite values are left out of the search, as they have no usable level in dB.
    // If nothing else is there, no curve or axis is drawn.
    double loudest = -INFINITY;
    for (const double m : h)
        if (m > 0 && std::isfinite(m))
            loudest = std::max(loudest, 20 * std::log10(m));
    if (!std::isfinite(loudest))
        return;
    // Rounded up to a multiple of 10 dB and never below 0: a largest gain of 2 is 6.02 dB, so the
    // axis runs from -90 to 10, while a filter that only attenuates gets -100 to 0.
    const double top = std::max(0.0, std::ceil(loudest / 10) * 10), bottom = top - DB_RANGE;
    auto y = [&](double db) {
        // Stopping 1 dB below the axis turns the minus infinity of a zero magnitude into a finite
        // point just under the bottom.
        const double clamped = std::clamp(db, bottom - 1, top);
        return plot.top() + (top - clamped) / (top - bottom) * (plot.height() - 1);
    };
    p.save();
    p.setClipRect(plot);
    QPen pen(RESPONSE, 1, Qt::DashLine);
    pen.setCosmetic(true);
    p.setPen(pen);
    QPolygonF line;
    // On a log axis bin 0 is skipped, since zero frequency has no logarithm.
    for (std::size_t k = picture.logFrequency ? 1 : 0; k < h.size(); ++k) {
        const double f = spectrum.frequency(static_cast<double>(k));
        // Skips a bin only when the next one is below the range too, so the curve enters from
        // beyond the left edge. With bins 10 Hz apart and low at 25, bins 0 and 10 are dropped and
        // 20 is kept.
        if (f < low && k + 1 < h.size() && spectrum.frequency(static_cast<double>(k + 1)) < low)
            continue;
        line << QPointF(fx.x(f), y(h[k] > 0 ? 20 * std::log10(h[k]) : -INFINITY));
        // Tested after the point is added: the first bin past the range stays in, and the line
        // runs out through the right edge.
        if (f > high)
            break;
    }
    p.drawPolyline(line);
    p.restore();
    // Its axis: ticks and labels inside the plot's right edge, its title above.
    p.save();
    p.setPen(RESPONSE);
    const QFontMetrics metrics = p.fontMetrics();
    const AxisLabels levels =
        axisLabels(bottom, top, std::clamp(plot.height() / 30, 2, 10), QString());
    for (std::size_t i = 0; i < levels.ticks.values.size(); ++i) {
        const double yy = y(levels.ticks.values[i]);
        p.drawLine(QPointF(plot.right() - 4, yy), QPointF(plot.right(), yy));
        // Right-aligned to end 2 pixels short of the tick, with the baseline about half the ascent
        // below it, so that the text is centred on the tick.
        p.drawText(QPointF(plot.right() - 6 - metrics.horizontalAdvance(levels.labels[i]),
                           yy + metrics.ascent() / 2.0 - 1),
                   levels.labels[i]);
    }
    const QString title = QStringLiteral("Filter response (dB)");
    p.drawText(QPointF(plot.right() - metrics.horizontalAdvance(title), bounds.top() + 16), title);
    p.restore();
}

} // namespace

// Needs a non-empty spectrum, as size() - 1 would wrap round at zero bins. paintSpectrum returns
// before calling it when there are fewer than two.
std::pair<double, double> frequencyRange(const analysis::Spectrum& spectrum, bool logFrequency) {
    const double top = spectrum.frequency(static_cast<double>(spectrum.amplitude.size() - 1));
    return {logFrequency ? spectrum.frequency(1) : 0.0, top};
}

// An 800 x 400 picture at the origin gives a plot of 712 x 336 at (64, 24). The least height is 2
// because the vertical scales multiply by height - 1, which must not become 0.
QRect spectrumPlotArea(const QRect& bounds) {
    return QRect(bounds.left() + LEFT, bounds.top() + TOP,
                 std::max(1, bounds.width() - LEFT - RIGHT),
                 std::max(2, bounds.height() - TOP - BOTTOM));
}

// The ends are stored as logarithms on a log axis, so both conversions are plain linear
// interpolation. Low and high must differ, and both must be above 0 when `log` is set. The
// initialisers test the parameter because log_ is set after low_ and high_.
FrequencyMapping::FrequencyMapping(const QRect& plot, double low, double high, bool log)
    : plot_(plot), low_(log ? std::log10(low) : low), high_(log ? std::log10(high) : high),
      log_(log) {}

// From 10 to 1000 on a log axis the stored ends are 1 and 3, so 100 lands at (2 - 1) / (3 - 1),
// the middle. Nothing is clamped: frequencies outside the range give positions outside the plot,
// and `high` itself falls one pixel past its last column.
double FrequencyMapping::x(double frequency) const {
    const double f = log_ ? std::log10(frequency) : frequency;
    return plot_.left() + (f - low_) / (high_ - low_) * plot_.width();
}

// The inverse of x(), undoing the logarithm last. It divides by the plot's width, which
// spectrumPlotArea keeps at 1 or more.
double FrequencyMapping::frequency(double x) const {
    const double f = low_ + (x - plot_.left()) / plot_.width() * (high_ - low_);
    return log_ ? std::pow(10.0, f) : f;
}

void paintSpectrum(QPainter& p, const QRect& bounds, const analysis::Spectrum& spectrum,
                   const SpectrumPicture& picture) {
    p.save();
    p.setFont(pictureFont());
    p.fillRect(bounds, BACKGROUND);
    const QRect plot = spectrumPlotArea(bounds);
    p.fillRect(plot, PLOT_BACKGROUND);
    p.setPen(TEXT);
    p.drawText(QPointF(plot.left(), bounds.top() + 16), picture.title);
    const std::size_t bins = spectrum.amplitude.size();
    // Two bins are the least that span a frequency range; with fewer, just the backgrounds and the
    // title are drawn.
    if (bins < 2) {
        p.restore();
        return;
    }
    auto [low, high] = frequencyRange(spectrum, picture.logFrequency);
    // A requested range counts only when both ends are given and in order; otherwise the whole
    // range is shown.
    if (picture.low && picture.high && *picture.high > *picture.low) {
        low = *picture.low;
        high = *picture.high;
    }
    const FrequencyMapping fx(plot, low, high, picture.logFrequency);

    // The level axis: the top 100 dB, or 0 up to the largest amplitude.
    // Levels rise with amplitudes: the loudest is the largest amplitude's.
    const double loudest = levelOf(
        *std::max_element(spectrum.amplitude.begin(), spectrum.amplitude.end()), picture, spectrum);
    double bottom = 0, top = 1;
    if (picture.decibels) {
        // Leaves at least 5 dB above the loudest bin: -12.3 rounds up to -10, so the axis runs
        // from -105 to -5. With no finite level it is -100 to 0.
        top = std::isfinite(loudest) ? std::ceil(loudest / 10) * 10 + 5 : 0;
        bottom = top - DB_RANGE;
    } else {
        // 5% of headroom, or a top of 1 for a silent spectrum, so that the axis never has zero
        // height to divide by.
        top = loudest > 0 ? loudest * 1.05 : 1;
    }
    auto y = [&](double level) {
        // Levels may go one full axis range beyond either end. That keeps infinite levels at
        // finite coordinates, while a line to a bin far below still leaves the plot steeply.
        const double clamped = std::clamp(level, bottom - (top - bottom), top + (top - bottom));
        return plot.top() + (top - clamped) / (top - bottom) * (plot.height() - 1);
    };
    const QString levelUnit = picture.decibels             ? QString()
                              : picture.unitsPerCount != 0 ? picture.units
                                                           : QString();
    const AxisLabels levels =
        axisLabels(bottom, top, std::clamp(plot.height() / 30, 2, 10), levelUnit);
    drawVerticalAxis(p, bounds, plot, levels, y, false,
                     picture.decibels             ? QStringLiteral("Level (dBFS)")
                     : picture.unitsPerCount == 0 ? QStringLiteral("Amplitude (counts)")
                     : !levels.unit.isEmpty()     ? axisTitle(QStringLiteral("Amplitude"), levels)
                                                  : QStringLiteral("Amplitude (units)"));
    const AxisLabels frequencies =
        frequencyLabels(low, high, picture.logFrequency, spectrum.inHertz, plot.width());
    drawHorizontalAxis(
        p, bounds, plot, frequencies, [&](double f) { return fx.x(f); },
        frequencyTitle(spectrum.inHertz, frequencies));

    // The spectrum: where bins crowd, each pixel column's loudest bin, so that
    // no peak is lost.
    p.save();
    // The curve may hold a point beyond each end of the range and levels below the axis; the clip
    // cuts them at the plot's edges.
    p.setClipRect(plot);
    QPen pen(LINE, 1);
    pen.setCosmetic(true); // one pixel wide at any scale, and quick to draw
    p.setPen(pen);
    // Amplitudes are compared, and each column's loudest turned into a level.
    QPolygonF line;
    // A value no real column has, so the first bin drawn always starts a new point.
    int column = INT_MIN;
    double columnAmplitude = -1;
    for (std::size_t k = picture.logFrequency ? 1 : 0; k < bins; ++k) {
        const double f = spectrum.frequency(static_cast<double>(k));
        // The same rule as in paintResponse: the last bin below the range is kept to lead the line
        // in.
        if (f < low && k + 1 < bins && spectrum.frequency(static_cast<double>(k + 1)) < low)
            continue;
        const double x = fx.x(f);
        const double a = spectrum.amplitude[k];
        const int c = static_cast<int>(std::floor(x));
        // Bins come in rising frequency, so bins of one column follow each other and only the last
        // point can need raising. Bins at x 100.1, 100.4 and 100.8 with amplitudes 3, 7 and 5
        // leave one point, at 100.1 with the level of 7.
        if (c == column) {
            if (a > columnAmplitude) {
                columnAmplitude = a;
                line.back().setY(y(levelOf(a, picture, spectrum)));
            }
        } else {
            column = c;
            columnAmplitude = a;
            line << QPointF(x, y(levelOf(a, picture, spectrum)));
        }
        if (f > high)
            break;
    }
    p.drawPolyline(line);
    p.restore();
    // The response is indexed by the spectrum's bins, so it is drawn only when it has exactly one
    // value for each; an empty one never matches here.
    if (picture.response.size() == bins)
        paintResponse(p, bounds, plot, spectrum, picture, fx, low, high);

    // The largest peak, marked and labelled.
    const std::vector<analysis::Peak> peaks = analysis::peaksOf(spectrum, 1);
    if (!peaks.empty()) {
        const analysis::Peak& peak = peaks.front();
        const double f = spectrum.frequency(peak.bin);
        // The marker follows the axis in use, but the label below gives the level in dBFS on a
        // linear axis too.
        const double px = fx.x(f),
                     py = y(picture.decibels ? peak.level
                                             : levelOf(peak.amplitude, picture, spectrum));
        // The peak is sought in the whole spectrum, so it can lie outside the range shown; then
        // neither marker nor label appears.
        if (px >= plot.left() && px <= plot.right()) {
            p.setPen(Qt::NoPen);
            p.setBrush(PEAK);
            // A triangle pointing down, its tip 2 pixels above the peak so that the curve stays
            // visible.
            p.drawPolygon(QPolygonF(
                {QPointF(px, py - 2), QPointF(px - 5, py - 10), QPointF(px + 5, py - 10)}));
            const QString label =
                (spectrum.inHertz ? analysis::siText(f, QStringLiteral("Hz"))
                                  : analysis::plainText(f, 5) + QStringLiteral(" /sample")) +
                QStringLiteral("  ") + analysis::plainText(std::round(peak.level * 10) / 10, 6) +
                QStringLiteral(" dBFS");
            const QFontMetrics metrics = p.fontMetrics();
            const int w = metrics.horizontalAdvance(label);
            // Beside the marker, to the right where it fits, else to the left.
            const double lx = px + 8 + w <= plot.right() - 2 ? px + 8 : px - 8 - w;
            // Held below the plot's top edge, so a peak near the top does not push its label into
            // the title.
            const double ly = std::max(double(plot.top() + metrics.ascent() + 2), py - 4);
            p.setPen(PEAK);
            p.drawText(QPointF(lx, ly), label);
        }
    } else {
        // A constant or silent span: said, not a round-off "peak" labelled.
        const QFontMetrics metrics = p.fontMetrics();
        p.setPen(PEAK);
        p.drawText(QPointF(plot.right() - 6 - metrics.horizontalAdvance(analysis::NO_PEAKS),
                           plot.top() + metrics.ascent() + 4),
                   analysis::NO_PEAKS);
    }
    p.setPen(AXIS);
    // The marker's brush may still be set, and would fill the frame over the finished plot.
    p.setBrush(Qt::NoBrush);
    // The outline runs one pixel outside the plot on every side and covers none of it.
    p.drawRect(plot.adjusted(-1, -1, 0, 0));
    p.restore();
}

// Interpolates each colour channel between eleven evenly spaced stops. For t = 0.25, `at` is 2.5,
// halfway from stop 2 to stop 3, so red goes from 0x41 and 0x35 to 0x3b. The factor 10 and the
// last index depend on the number of stops.
unsigned viridis(double t) {
    static const unsigned stops[] = {0x440154, 0x482475, 0x414487, 0x355f8d, 0x2a788e, 0x21918c,
                                     0x22a884, 0x44bf70, 0x7ad151, 0xbddf26, 0xfde725};
    // Written as a negation so that NaN takes the lowest colour too, along with zero and negative
    // values.
    if (!(t > 0))
        return stops[0];
    // Must come before the lookup: it keeps i at 9 or less, so that stops[i + 1] exists.
    if (t >= 1)
        return stops[10];
    const double at = t * 10;
    const int i = static_cast<int>(at);
    const double f = at - i;
    auto mix = [f](unsigned a, unsigned b, int shift) {
        const double x = (a >> shift & 0xff) * (1 - f) + (b >> shift & 0xff) * f;
        return static_cast<unsigned>(std::lround(x)) << shift;
    };
    return mix(stops[i], stops[i + 1], 16) | mix(stops[i], stops[i + 1], 8) |
           mix(stops[i], stops[i + 1], 0);
}

void paintSpectrogram(QPainter& p, const QRect& bounds, const analysis::Spectrogram& gram,
                      const QString& title, double range, std::optional<double> top) {
    p.save();
    p.setFont(pictureFont());
    p.fillRect(bounds, BACKGROUND);
    constexpr int bar = 14, barRoom = 70;
    QRect plot = spectrumPlotArea(bounds);
    // The colour bar and its level labels go into this room and the right margin beside it.
    plot.setWidth(std::max(1, plot.width() - barRoom));
    p.fillRect(plot, PLOT_BACKGROUND);
    p.setPen(TEXT);
    p.drawText(QPointF(plot.left(), bounds.top() + 16), title);
    if (gram.columns.empty()) {
        p.restore();
        return;
    }
    // The first column's length stands for all: each column must have at least this many bins, as
    // the image loop reads them unchecked.
    const std::size_t bins = gram.columns.front().size();
    if (!top) {
        float loudest = -INFINITY;
        for (const auto& column : gram.columns)
            for (const float level : column)
                loudest = std::max(loudest, level);
        // A loudest level of -12.3 gives a top of -10. If no level is finite the top is 0.
        top = std::isfinite(loudest) ? std::ceil(loudest / 10.0) * 10 : 0.0;
    }
    const double bottom = *top - range;
    // Time across, over the analysed samples; each column centred on its
    // segment, a hop wide, but the first and the last reach out to the ends of
    // the analysed samples (their segments cover them; a single column fills
    // the plot).
    const double start = static_cast<double>(gram.firstSample) * gram.period;
    const double seconds = gram.analysedEnd() * gram.period - start;
    auto xOf = [&](double t) { return plot.left() + (t - start) / seconds * plot.width(); };
    const double halfHop = static_cast<double>(gram.hop) / 2;
    const std::size_t count = gram.columns.size();
    QImage image(static_cast<int>(count), static_cast<int>(bins), QImage::Format_RGB32);
    // The image is null when its memory cannot be had; the axes and the colour bar are still
    // drawn.
    if (!image.isNull()) {
        for (std::size_t c = 0; c < count; ++c)
            for (std::size_t k = 0; k < bins; ++k)
                image.setPixel(static_cast<int>(c), static_cast<int>(bins - 1 - k),
                               viridis((gram.columns[c][k] - bottom) / range));
        // Columns [from, to) of the image between the sample positions a and b.
        auto drawColumns = [&](std::size_t from, std::size_t to, double a, double b) {
            if (from >= to)
                return;
            // QRect's bottom() is the last row inside the plot, so the cells need one more to fill
            // its height.
            const QRectF cells(QPointF(xOf(a * gram.period), plot.top()),
                               QPointF(xOf(b * gram.period), plot.bottom() + 1));
            p.drawImage(cells, image,
                        QRectF(static_cast<double>(from), 0, static_cast<double>(to - from),
                               static_cast<double>(bins)));
        };
        // The boundaries after the first column and before the last. With a hop of 512 and centres
        // at 512, 1024 and 1536 they are 768 and 1280, leaving the middle column one hop wide.
        const double firstEdge = gram.centreOf(0) + halfHop;
        const double lastEdge = gram.centreOf(count - 1) - halfHop;
        if (count == 1) {
            drawColumns(0, 1, static_cast<double>(gram.firstSample), gram.analysedEnd());
        } else {
            drawColumns(0, 1, static_cast<double>(gram.firstSample), firstEdge);
            // With two columns this range is empty, and drawColumns returns at once.
            drawColumns(1, count - 1, firstEdge, lastEdge);
            drawColumns(count - 1, count, lastEdge, gram.analysedEnd());
        }
    }
    const double fTop = gram.binWidth * static_cast<double>(bins - 1);
    const AxisLabels times =
        axisLabels(start, start + seconds, std::clamp(plot.width() / 90, 2, 12),
                   gram.inHertz ? QStringLiteral("s") : QString());
    drawHorizontalAxis(p, bounds, plot, times, xOf,
                       gram.inHertz ? axisTitle(QStringLiteral("Time"), times)
                                    : QStringLiteral("Sample index"));
    const AxisLabels freqs =
        axisLabels(0, fTop, std::clamp(plot.height() / 30, 2, 10), frequencyUnit(gram.inHertz));
    drawVerticalAxis(
        p, bounds, plot, freqs,
        [&](double f) { return plot.bottom() - f / fTop * (plot.height() - 1); }, false,
        frequencyTitle(gram.inHertz, freqs));
    // The colour bar.
    const QRect barRect(plot.right() + 12, plot.top(), bar, plot.height());
    // One row of colour per pixel, from t = 1 at the top to 0 at the bottom. The max avoids
    // dividing by zero on a bar one pixel high.
    for (int yy = 0; yy < barRect.height(); ++yy)
        p.fillRect(QRect(barRect.left(), barRect.top() + yy, bar, 1),
                   QColor(viridis(1 - double(yy) / std::max(1, barRect.height() - 1))));
    const AxisLabels levels = axisLabels(bottom, *top, std::clamp(plot.height() / 30, 2, 10));
    const QFontMetrics metrics = p.fontMetrics();
    p.setPen(TEXT);
    for (std::size_t i = 0; i < levels.ticks.values.size(); ++i) {
        // The inverse of the bar's colouring, which puts each label beside the colour of its
        // level.
        const double yy =
            barRect.bottom() - (levels.ticks.values[i] - bottom) / range * (barRect.height() - 1);
        p.drawText(QPointF(barRect.right() + 4, yy + metrics.ascent() / 2.0 - 1), levels.labels[i]);
    }
    p.drawText(QPointF(barRect.left() - 2, bounds.top() + 16), QStringLiteral("dBFS"));
    p.setPen(AXIS);
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot.adjusted(-1, -1, 0, 0));
    p.restore();
}

QByteArray renderSpectrumPng(const analysis::Spectrum& spectrum, const SpectrumPicture& picture,
                             QSize size, QString* error) {
    // The callback holds references to the arguments, so it is good only during this call.
    return renderPngWith(
        size, [&](QPainter& p, const QRect& r) { paintSpectrum(p, r, spectrum, picture); }, error);
}

QByteArray renderSpectrumSvg(const analysis::Spectrum& spectrum, const SpectrumPicture& picture,
                             QSize size, QString* error) {
    // The title goes in twice: as the SVG's own title and, through paintSpectrum, as text in the
    // picture.
    return renderSvgWith(
        size, picture.title,
        [&](QPainter& p, const QRect& r) { paintSpectrum(p, r, spectrum, picture); }, error);
}

QByteArray renderSpectrogramPng(const analysis::Spectrogram& gram, const QString& title, QSize size,
                                QString* error) {
    // Range and top keep their defaults here: 100 dB down from the loudest level, rounded up to 10
    // dB.
    return renderPngWith(
        size, [&](QPainter& p, const QRect& r) { paintSpectrogram(p, r, gram, title); }, error);
}

QByteArray renderSpectrogramSvg(const analysis::Spectrogram& gram, const QString& title, QSize size,
                                QString* error) {
    return renderSvgWith(
        size, title, [&](QPainter& p, const QRect& r) { paintSpectrogram(p, r, gram, title); },
        error);
}

} // namespace kelvane::waveform
