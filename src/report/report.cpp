/*
 * Builds the pages of a report and paints them into a PDF. pageOf reads a recording and its labels
 * and passes the trace to pageFor, which computes the measurements, the spectrum and its peaks;
 * drawPage then only lays out what the Page holds. verdictOf turns a check's outcome into the text
 * that both the verdict block and the summary show. Document owns the PDF writer and one painter
 * shared by its pages: pages go in by add in their final order, and finish closes the file and
 * tells whether that worked.
 */
#include "report/report.h"

#include "analysis/input.h"
#include "analysis/measurement_text.h"
#include "analysis/si_text.h"
#include "analysis/values.h"
#include "export/number_text.h"
#include "reading/messages.h"
#include "reading/readers.h"
#include "reading/text_view.h"
#include "waveform/axes.h"
#include "waveform/lanes.h"
#include "waveform/markers.h"
#include "waveform/painter.h"
#include "waveform/spectrum_painter.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>

#include <algorithm>
#include <cmath>

namespace kelvane::report {

namespace {

// Lengths in the drawing code are page units, which Document makes points by its resolution of 72.
constexpr double MARGIN = 28;
constexpr double COLUMN = 250; // the left column: header and measurements
const QColor INK(0x2b2f33);
const QColor RULE(0xc8ccd2);

// "Name: value" lines as pairs; the first line (the signature) has no name.
std::vector<std::pair<QString, QString>> fieldsOf(const QStringList& lines) {
    std::vector<std::pair<QString, QString>> fields;
    for (const QString& line : lines) {
        if (line.isEmpty())
            continue;
        // Split at the first ": " only, so a value may hold another: "Note: a: b" gives "Note" and
        // "a: b". A line without one is labelled Signature wherever it stands.
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon < 0)
            fields.emplace_back(QStringLiteral("Signature"), line);
        else
            fields.emplace_back(line.left(colon), line.mid(colon + 2));
    }
    return fields;
}

QFont font(double pixels, bool bold = false) {
    QFont f = waveform::pictureFont();
    // Pixel sizes are whole numbers, so halves round up: 8.5 is drawn as 9 and 7.5 as 8. Code that
    // measures text must take its metrics from this function with the same size, or its widths
    // will not match what is drawn.
    f.setPixelSize(static_cast<int>(std::lround(pixels)));
    f.setBold(bold);
    return f;
}

// A table of rows of up to three cells in `width`, from `top`; returns the y under it.
double table(QPainter& p, double left, double top, double width,
             const std::vector<analysis::TextRow>& rows) {
    const double line = 11.5;
    double y = top;
    for (const analysis::TextRow& row : rows) {
        p.setFont(font(8.5, row.heading));
        p.setPen(INK);
        if (row.heading) {
            y += 3;
            // A long heading takes a smaller type rather than run past the column.
            for (double size = 8.5; size > 5.5; size -= 0.5) {
                p.setFont(font(size, true));
                if (p.fontMetrics().horizontalAdvance(row.name) <= width)
                    break;
            }
            p.drawText(QPointF(left, y + 8.5), row.name);
            p.setPen(RULE);
            p.drawLine(QPointF(left, y + line), QPointF(left + width, y + line));
            // A heading takes 3 + 11.5 + 2 = 16.5 units in all, a plain row 11.5. markerTable
            // works out its room from these same numbers, so they must change together.
            y += line + 2;
            continue;
        }
        p.drawText(QPointF(left, y + 8.5), row.name);
        // In a column of 250 the middle cell spans 90 to 175 and the last 175 to 250, both
        // right-aligned. Cells are not clipped, so a text that may be long has to be shortened by
        // the caller, as markerTable does.
        const QRectF counts(left + width * 0.36, y, width * 0.34, line);
        const QRectF value(left + width * 0.70, y, width * 0.30, line);
        p.drawText(counts, Qt::AlignRight | Qt::AlignVCenter, row.counts);
        p.drawText(value, Qt::AlignRight | Qt::AlignVCenter, row.value);
        y += line;
    }
    return y;
}

} // namespace

// The span counts both its ends. The trace must not be null: it is read throughout and kept by the
// page, since drawPage needs its samples and units again.
Page pageFor(std::shared_ptr<const waveform::Trace> trace, const waveform::ViewRange& view,
             const waveform::Cursors& cursors, analysis::Span span, const QString& spanText,
             const SpectrumSettings& settings) {
    Page page;
    page.fileName = trace->title;
    page.format = trace->format;
    page.serial = trace->serial;
    page.header = fieldsOf(trace->headerLines);
    page.view = view;
    page.cursors = cursors;
    page.spanText = spanText;
    const analysis::Measured measured{analysis::Prepared(trace->samples), trace->secondsPerSample,
                                      trace->unitsPerCount};
    page.measurement = analysis::measure(measured, span);
    page.settings = settings;
    // A segment longer than the span cannot be filled. For samples 0 to 999 a segment of 1024
    // becomes 0, while 1000 is kept. The changed value is stored in the page, so that the
    // spectrum's title names what was really computed.
    if (page.settings.segment > span.last - span.first + 1)
        page.settings.segment = 0; // the span whole, as the window's pane takes it
    page.spectrum = analysis::spectrumOf(trace->samples, span, trace->secondsPerSample,
                                         settings.window, page.settings.segment, page.spectrumWhy);
    if (page.spectrum) {
        // The full scale is set before the peaks are taken, because their levels are printed as
        // dBFS.
        analysis::setFullScale(*page.spectrum, fullScaleOf(trace->sampleFormat, trace->sampleBits));
        page.peaks = analysis::peaksOf(*page.spectrum, 5);
    }
    // Moved only here, as the last step: everything above still reads through `trace`.
    page.trace = std::move(trace);
    return page;
}

std::optional<Page> pageOf(const QString& name, QString& error,
                           const analysis::InputRequest& input) {
    auto state = std::make_unique<ReadState>();
    const auto read = analysis::readInput(name, *state, input, error);
    if (!read)
        return std::nullopt;
    const Recording& recording = *read;
    // The span below ends at size() - 1, which needs at least one sample.
    if (recording.samples.empty()) {
        error = name + QStringLiteral(": the span holds no samples");
        return std::nullopt;
    }
    auto trace = std::make_shared<const waveform::Trace>(waveform::Trace::of(recording));
    const analysis::Span whole{0, recording.samples.size() - 1};
    Page page = pageFor(trace, waveform::fullView(*trace), {}, whole,
                        QStringLiteral("the whole recording"));
    // Replaces the trace's title, which pageFor put there, with the bare file name.
    page.fileName = QFileInfo(name).fileName();
    const QString labelName = labels::labelFileName(name);
    QString why;
    // Labels are optional to the page: a label file that cannot be read leaves it without markers
    // but does not fail it. The reason, like a message for each broken line, goes into
    // markerNotes, which drawPage does not print, so the caller has to report them.
    if (const auto file = labels::read(labelName, why)) {
        page.markers = file->markers;
        for (const labels::BrokenLine& line : file->broken)
            page.markerNotes << labels::brokenLineMessage(labelName, line);
    } else {
        page.markerNotes << why;
    }
    return page;
}

Verdict verdictOf(const analysis::Check& check, const QString& maskName,
                  const std::optional<analysis::CheckOutcome>& outcome, const QString& why) {
    Verdict verdict;
    // Without an outcome the kind keeps its default and there are no lines, so the summary falls
    // back on the headline for its detail.
    if (!outcome) {
        verdict.headline = QStringLiteral("not checked: ") + why;
        return verdict;
    }
    verdict.kind = outcome->pass() ? Verdict::Pass : Verdict::Fail;
    verdict.headline = outcome->pass() ? QStringLiteral("PASS") : QStringLiteral("FAIL");
    // Limits and outcomes belong together by index, and the shorter list ends the loop. Failed
    // limits come before the mask's line, and their order matters: the summary shows the first
    // line as the first failure.
    for (std::size_t i = 0; i < outcome->limits.size() && i < check.limits.size(); ++i)
        if (!outcome->limits[i].pass)
            verdict.lines.push_back(analysis::limitFailure(check.limits[i], outcome->limits[i]));
    if (const auto& m = outcome->mask) {
        auto number = [](std::optional<double> value) {
            return value ? QString::fromStdString(exporting::numberText(value))
                         : QStringLiteral("none");
        };
        // Added whenever a mask was tested, even if it held, so a PASS verdict can have a line as
        // well. That is why drawSummaryPage leaves its detail column empty for a pass instead of
        // asking whether there are lines.
        verdict.lines.push_back(
            QStringLiteral("mask %1: %2 violation%3, %4 untested, first violation %5, worst "
                           "excess %6, shift %7 s")
                .arg(maskName)
                .arg(m->violations)
                .arg(m->violations == 1 ? "" : "s")
                .arg(m->untested)
                .arg(m->firstViolation ? number(m->firstViolation) + QStringLiteral(" s")
                                       : QStringLiteral("none"),
                     number(m->worstExcess), number(m->shift)));
    }
    return verdict;
}

namespace {

const QColor PASS_INK(0x1f7a3a);
const QColor FAIL_INK(0xb3261e);

QColor verdictInk(const Verdict& verdict) {
    // A verdict that is not a pass takes the red ink, an unchecked one included.
    return verdict.kind == Verdict::Pass ? PASS_INK : FAIL_INK;
}

// At most this many lines of a verdict on a page; the rest are counted.
constexpr std::size_t VERDICT_LINES = 6;

// The height a page's verdict block takes.
double verdictHeight(const Verdict& verdict) {
    // Must agree with the rows drawVerdict draws, which are seven at most: six lines and the count
    // of the rest, or seven lines. Two lines give 16 + 23 + 6 = 45 units, seven or more give
    // 102.5.
    const std::size_t lines = std::min(verdict.lines.size(), VERDICT_LINES + 1);
    return 16 + 11.5 * static_cast<double>(lines) + 6;
}

// The verdict block in `area`: the verdict, then each line.
void drawVerdict(QPainter& p, const QRectF& area, const Verdict& verdict) {
    p.setPen(verdictInk(verdict));
    p.setFont(font(11, true));
    const QFontMetricsF bold(p.font());
    p.drawText(QPointF(area.left(), area.top() + 11),
               bold.elidedText(QStringLiteral("Check: ") + verdict.headline, Qt::ElideRight,
                               area.width()));
    p.setPen(INK);
    p.setFont(font(8.5));
    const QFontMetricsF metrics(p.font());
    double y = area.top() + 16;
    // Seven lines are all shown, since a row saying "and 1 more" would take the place of the
    // seventh. Eight lines give six and "and 2 more".
    const std::size_t shown =
        verdict.lines.size() <= VERDICT_LINES + 1 ? verdict.lines.size() : VERDICT_LINES;
    for (std::size_t i = 0; i < shown; ++i, y += 11.5)
        p.drawText(QPointF(area.left() + 8, y + 8.5),
                   metrics.elidedText(verdict.lines[i], Qt::ElideRight, area.width() - 8));
    if (shown < verdict.lines.size())
        p.drawText(QPointF(area.left() + 8, y + 8.5),
                   QStringLiteral("and %1 more").arg(verdict.lines.size() - shown));
    p.setPen(RULE);
    p.drawLine(QPointF(area.left(), area.bottom() - 2), QPointF(area.right(), area.bottom() - 2));
}

// "Page N of M" and the program's version.
void drawFooter(QPainter& p, int number, int total) {
    p.setFont(font(8.5));
    p.setPen(INK);
    const double footer = PAGE_HEIGHT - MARGIN + 8;
    p.drawText(QPointF(MARGIN, footer), QStringLiteral("Page %1 of %2").arg(number).arg(total));
    // KELVANE_VERSION has to be a string literal, as it is joined to the text at compile time.
    const QString program = QStringLiteral("Kelvane " KELVANE_VERSION);
    p.drawText(QRectF(MARGIN, footer - 10, PAGE_WIDTH - 2 * MARGIN, 14),
               Qt::AlignRight | Qt::AlignBottom, program);
}

// The markers as a table from `top` down to `bottom`: start, end (none for a
// point) and text; those that do not fit are counted in its last row.
void markerTable(QPainter& p, double top, double bottom,
                 const std::vector<labels::Marker>& markers) {
    std::vector<analysis::TextRow> rows{{QStringLiteral("Markers"), {}, {}, true}};
    // The heading's 16.5 units come off first, then each row takes 11.5: a height of 100 has room
    // for 7 rows. The lower bound of 0 keeps a negative height from being converted to an unsigned
    // count.
    const auto room = static_cast<std::size_t>(std::max(0.0, (bottom - top - 16.5) / 11.5));
    // When not all fit, one row is given up for the count: with room for 7 and 10 markers, 6 are
    // shown and "and 4 more" follows.
    const std::size_t shown = markers.size() <= room ? markers.size() : room > 0 ? room - 1 : 0;
    const QFontMetrics metrics(font(8.5));
    const QString seconds = QStringLiteral("s");
    for (std::size_t i = 0; i < shown; ++i) {
        const labels::Marker& m = markers[i];
        // A text may hold line breaks, which simplified() turns into spaces to keep it in one row.
        // It is then cut to 30 % of the column, the width table gives the last cell.
        rows.push_back({analysis::siText(m.start, seconds),
                        m.isPoint() ? QString() : analysis::siText(m.end, seconds),
                        metrics.elidedText(m.text.simplified(), Qt::ElideRight,
                                           static_cast<int>(COLUMN * 0.30))});
    }
    if (shown < markers.size())
        rows.push_back({QStringLiteral("and %1 more").arg(markers.size() - shown), {}, {}});
    table(p, MARGIN, top, COLUMN, rows);
}

} // namespace

void drawPage(QPainter& p, const Page& page, int number, int total) {
    // The painter goes on to the next page, so the pens and fonts set here are undone at the end.
    p.save();
    p.fillRect(QRectF(0, 0, PAGE_WIDTH, PAGE_HEIGHT), Qt::white);
    // The title line.
    p.setPen(INK);
    p.setFont(font(15, true));
    QString rest = QStringLiteral("  \u2014  ") + page.format;
    if (!page.serial.isEmpty())
        rest += QStringLiteral("  \u2014  serial ") + page.serial;
    // A long file name is shortened in its middle (its start and its ending kept) to fit the page.
    const QFontMetricsF metrics(p.font());
    // The name gets what the format and serial leave, but at least a third of the page's width, so
    // that long details cannot squeeze it out.
    const double room =
        std::max(PAGE_WIDTH - 2 * MARGIN - metrics.horizontalAdvance(rest), PAGE_WIDTH / 3);
    p.drawText(QPointF(MARGIN, MARGIN + 12),
               metrics.elidedText(page.fileName, Qt::ElideMiddle, room) + rest);

    // The left column: header fields, then the measurements of the span.
    double y = MARGIN + 24;
    std::vector<analysis::TextRow> header{{QStringLiteral("Header"), {}, {}, true}};
    // The value goes into the middle cell, the wider of the two right-aligned ones (85 units
    // against 75).
    for (const auto& [name, value] : page.header)
        header.push_back({name, value, {}});
    y = table(p, MARGIN, y, COLUMN, header);
    const waveform::Trace& trace = *page.trace;
    // The last argument is false for float32 and float64 recordings and true for the pcm formats.
    std::vector<analysis::TextRow> rows = analysis::measurementRows(
        page.measurement, trace.secondsPerSample, trace.unitsPerCount, trace.units,
        !trace.sampleFormat.startsWith(QLatin1String("float")));
    // Renames the first row, so measurementRows must return at least one, with its heading in
    // front.
    rows.front().name = QStringLiteral("Measurements of ") + page.spanText;
    y = table(p, MARGIN, y + 4, COLUMN, rows);

    // The largest peaks of the spectrum.
    std::vector<analysis::TextRow> peaks{
        {QStringLiteral("Spectrum peaks (%1)").arg(page.settings.windowText), {}, {}, true}};
    // Three cases: a spectrum without peaks says so, one with peaks lists them, and a missing
    // spectrum gives its reason here, the only place on the page where it appears.
    if (page.spectrum && page.peaks.empty()) {
        peaks.push_back({analysis::NO_PEAKS, {}, {}});
    } else if (page.spectrum) {
        for (const analysis::Peak& peak : page.peaks) {
            const double f = page.spectrum->frequency(peak.bin);
            // The amplitude is shown in the trace's units where a scale is known. With
            // unitsPerCount 0 it is a plain number, marked as counts unless the file stores
            // floats. The level is rounded to a tenth: -12.3456 becomes -12.3.
            peaks.push_back(
                {page.spectrum->inHertz ? analysis::siText(f, QStringLiteral("Hz"))
                                        : analysis::plainText(f, 6) + QStringLiteral(" /sample"),
                 trace.unitsPerCount != 0
                     ? analysis::siText(
                           analysis::magnitudeValue(peak.amplitude, trace.unitsPerCount),
                           trace.units)
                 : trace.sampleFormat.startsWith(QLatin1String("float"))
                     ? analysis::plainText(peak.amplitude, 6) // the file's own values
                     : analysis::plainText(peak.amplitude, 6) + QStringLiteral(" counts"),
                 analysis::plainText(std::round(peak.level * 10) / 10, 6) +
                     QStringLiteral(" dBFS")});
        }
    } else {
        peaks.push_back({page.spectrumWhy, {}, {}});
    }
    y = table(p, MARGIN, y + 4, COLUMN, peaks);
    // The markers come last in the column because theirs is the only table cut to the height that
    // is left. It ends 12 units above the bottom margin, clear of the footer.
    if (!page.markers.empty())
        markerTable(p, y + 4, PAGE_HEIGHT - MARGIN - 12, page.markers);

    // The right: the verdict where there is one, the waveform with the
    // cursors, then the spectrum.
    const double left = MARGIN + COLUMN + 16, width = PAGE_WIDTH - MARGIN - left;
    double top = MARGIN + 22;
    if (page.verdict) {
        const double height = verdictHeight(*page.verdict);
        drawVerdict(p, QRectF(left, top, width, height), *page.verdict);
        top += height + 4;
    }
    // The waveform keeps its height of 270 with or without a verdict, so a verdict block pushes it
    // down and the spectrum below pays for it. Two verdict lines move the top from 50 to 50 + 45 +
    // 4 = 99.
    const QRect wave(static_cast<int>(left), static_cast<int>(top), static_cast<int>(width), 270);
    if (page.layers.size() > 1) { // as the window shows them, the view in their units
        QRect plot;
        // The plot rectangle has to come from the layout function that belongs to the painting
        // one, given the same area, layers and view, or the cursors would miss the curves.
        if (page.lanes) {
            waveform::paintLanes(p, wave, page.layers, page.current, page.view);
            plot = waveform::lanesLayout(wave, page.layers, page.view).area;
        } else {
            waveform::paintOverlay(p, wave, page.layers, page.current, page.view);
            plot = waveform::overlayPlotArea(wave, page.layers, page.view);
        }
        // The cursors are placed with the scale and shift of the current layer. Markers are not
        // painted over several layers, though the table on the left still lists them.
        const waveform::LayerGeometry g =
            waveform::geometryOf(page.layers, page.current, waveform::overlayAxes(page.layers));
        waveform::paintCursors(p, plot, waveform::Mapping(plot, page.view), page.cursors, g.scale,
                               g.shift);
    } else {
        waveform::paint(p, wave, trace, page.view);
        // Taken from the same area, trace and view as the painting above, so that markers and
        // cursors fall on the curve.
        const QRect plot = waveform::plotArea(wave, trace, page.view);
        waveform::paintMarkers(p, plot, waveform::Mapping(plot, page.view), page.markers,
                               trace.secondsPerSample);
        waveform::paintCursors(p, plot, waveform::Mapping(plot, page.view), page.cursors);
    }
    // The lower edge is fixed at 50 units above the page's end; the height is what remains under
    // the waveform and a gap of 10. Without a spectrum this area stays blank.
    const QRect spectrumArea(wave.left(), wave.bottom() + 10, wave.width(),
                             static_cast<int>(PAGE_HEIGHT - MARGIN - 22) - wave.bottom() - 10);
    if (page.spectrum) {
        waveform::SpectrumPicture picture;
        // The title within the plot's width: the span is named in the
        // measurements' heading too, so it goes first where room is short.
        const QString how = QStringLiteral("(%1, %2, dBFS)")
                                .arg(page.settings.windowText,
                                     page.settings.segment
                                         ? QStringLiteral("%1 a segment").arg(page.settings.segment)
                                         : QStringLiteral("the span whole"));
        const QFontMetricsF metrics(waveform::pictureFont(), p.device());
        const double room = waveform::spectrumPlotArea(spectrumArea).width();
        // The short title is set first, cut if need be; the full one replaces it only when it fits
        // uncut.
        picture.title =
            metrics.elidedText(QStringLiteral("Amplitude spectrum ") + how, Qt::ElideRight, room);
        const QString full = QStringLiteral("Amplitude spectrum of %1 ").arg(page.spanText) + how;
        if (metrics.horizontalAdvance(full) <= room)
            picture.title = full;
        picture.unitsPerCount = trace.unitsPerCount;
        picture.units = trace.units;
        waveform::paintSpectrum(p, spectrumArea, *page.spectrum, picture);
    }

    drawFooter(p, number, total);
    p.restore();
}

namespace {

// The row count below repeats drawSummaryPage's layout: its column headings start 40 units under
// the margin and take 11.5 + 4, rounded up to 16. A change there has to be made here too, or rows
// run into the footer.
constexpr double SUMMARY_LINE = 11.5;
// The rows a summary page holds under its heading.
constexpr int SUMMARY_ROWS = static_cast<int>((PAGE_HEIGHT - 2 * MARGIN - 40 - 16) / SUMMARY_LINE);

} // namespace

int summaryPageCount(std::size_t rows) {
    // Rounds up, so one row more than a page holds starts another page. No rows still give one
    // page, which then reports 0 recordings.
    return std::max(1, static_cast<int>((rows + SUMMARY_ROWS - 1) / SUMMARY_ROWS));
}

void drawSummaryPage(QPainter& p, const std::vector<SummaryRow>& rows, int index, int number,
                     int total) {
    p.save();
    p.fillRect(QRectF(0, 0, PAGE_WIDTH, PAGE_HEIGHT), Qt::white);
    // Counted over all rows, not just this page's, so each summary page shows the same totals.
    // Passes are the remainder: 10 rows with 2 failed and 1 unchecked give 7.
    std::size_t failed = 0, unchecked = 0;
    for (const SummaryRow& row : rows) {
        failed += row.verdict.kind == Verdict::Fail;
        unchecked += row.verdict.kind == Verdict::NotChecked;
    }
    p.setPen(INK);
    p.setFont(font(15, true));
    p.drawText(QPointF(MARGIN, MARGIN + 12), QStringLiteral("Check summary"));
    p.setFont(font(10));
    QString counts = QStringLiteral("%1 recording%2: %3 fail, %4 pass")
                         .arg(rows.size())
                         .arg(rows.size() == 1 ? "" : "s")
                         .arg(failed)
                         .arg(rows.size() - failed - unchecked);
    if (unchecked > 0)
        counts += QStringLiteral(", %1 not checked").arg(unchecked);
    p.drawText(QPointF(MARGIN, MARGIN + 30), counts);

    const double width = PAGE_WIDTH - 2 * MARGIN;
    const double verdictColumn = 60, nameColumn = 260, pageColumn = 50;
    double y = MARGIN + 40;
    p.setFont(font(8.5, true));
    p.drawText(QPointF(MARGIN, y + 8.5), QStringLiteral("Verdict"));
    p.drawText(QPointF(MARGIN + verdictColumn, y + 8.5), QStringLiteral("Recording"));
    p.drawText(QPointF(MARGIN + verdictColumn + nameColumn, y + 8.5), QStringLiteral("Page"));
    p.drawText(QPointF(MARGIN + verdictColumn + nameColumn + pageColumn, y + 8.5),
               QStringLiteral("First failure"));
    p.setPen(RULE);
    p.drawLine(QPointF(MARGIN, y + SUMMARY_LINE), QPointF(MARGIN + width, y + SUMMARY_LINE));
    y += SUMMARY_LINE + 4;
    const QFontMetricsF metrics(font(8.5));
    // `index` counts summary pages from 0, while `number` is the page number in the footer. For an
    // index past the rows, `end` is not above `first` and only the headings are drawn.
    const std::size_t first = static_cast<std::size_t>(index) * SUMMARY_ROWS;
    const std::size_t end = std::min(rows.size(), first + SUMMARY_ROWS);
    for (std::size_t i = first; i < end; ++i, y += SUMMARY_LINE) {
        const SummaryRow& row = rows[i];
        p.setFont(font(8.5, true));
        p.setPen(verdictInk(row.verdict));
        // Page 0 means the recording has no page of its own. Together with a verdict that is
        // neither pass nor fail it reads as NOT READ; with a page the same verdict is NOT CHECKED.
        const QString word = row.verdict.kind == Verdict::Pass   ? QStringLiteral("PASS")
                             : row.verdict.kind == Verdict::Fail ? QStringLiteral("FAIL")
                             : row.page == 0                     ? QStringLiteral("NOT READ")
                                                                 : QStringLiteral("NOT CHECKED");
        p.drawText(QPointF(MARGIN, y + 8.5), word);
        p.setFont(font(8.5));
        p.setPen(INK);
        p.drawText(QPointF(MARGIN + verdictColumn, y + 8.5),
                   metrics.elidedText(row.fileName, Qt::ElideMiddle, nameColumn - 8));
        if (row.page > 0)
            p.drawText(QPointF(MARGIN + verdictColumn + nameColumn, y + 8.5),
                       QString::number(row.page));
        // The first failure; why a recording was not checked.
        const QString detail = row.verdict.kind == Verdict::Pass ? QString()
                               : row.verdict.lines.empty()       ? row.verdict.headline
                                                                 : row.verdict.lines.front();
        const double left = MARGIN + verdictColumn + nameColumn + pageColumn;
        p.drawText(QPointF(left, y + 8.5),
                   metrics.elidedText(detail, Qt::ElideRight, MARGIN + width - left));
    }
    drawFooter(p, number, total);
    p.restore();
}

// Prints `number` and `total` as drawPage does, so a page that stands for an unreadable recording
// leaves the numbering intact.
void drawFailedPage(QPainter& p, const QString& fileName, const QString& why, int number,
                    int total) {
    p.save();
    p.fillRect(QRectF(0, 0, PAGE_WIDTH, PAGE_HEIGHT), Qt::white);
    p.setPen(INK);
    p.setFont(font(15, true));
    p.drawText(QPointF(MARGIN, MARGIN + 12), fileName);
    p.setFont(font(10));
    p.drawText(QRectF(MARGIN, MARGIN + 30, PAGE_WIDTH - 2 * MARGIN, 200),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral("This recording could not be read when its page was drawn: ") + why);
    drawFooter(p, number, total);
    p.restore();
}

Document::Document(QIODevice* device, const QString& title)
    : writer_(std::make_unique<QPdfWriter>(device)) {
    // The writer's margins are 0 because the drawing functions keep MARGIN themselves. The device
    // is not owned by the writer and must stay open until the painter has ended.
    writer_->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                       QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    writer_->setResolution(72); // a unit is a point
    writer_->setTitle(title);
    writer_->setCreator(QStringLiteral("Kelvane " KELVANE_VERSION));
}

Document::~Document() {
    // The painter has to end while the writer still exists. After finish it is no longer active
    // and nothing is left to do; without finish, the result of ending it is lost here.
    if (painter_ && painter_->isActive())
        painter_->end();
}

void Document::nextPage() {
    // A PDF writer begins with its first page open, so newPage is called only from the second on;
    // calling it for the first would leave a blank page in front.
    if (first_) {
        painter_ = std::make_unique<QPainter>(writer_.get());
        first_ = false;
    } else {
        writer_->newPage();
    }
}

void Document::add(const Page& page, int number, int total) {
    nextPage();
    drawPage(*painter_, page, number, total);
}

void Document::add(const QPicture& picture) {
    nextPage();
    // A picture plays scaled by the device's resolution over its own: undo
    // that, so that its points stay points.
    const double scale = static_cast<double>(picture.logicalDpiX()) / writer_->logicalDpiX();
    // A picture recorded at 96 dpi would play at 72 / 96 = 0.75 of its size; scaling by 96 / 72 =
    // 1.33 cancels that. The scale is undone afterwards, or it would carry over to the next page.
    painter_->save();
    painter_->scale(scale, scale);
    painter_->drawPicture(0, 0, picture);
    painter_->restore();
}

bool Document::finish() {
    // No painter means no page was ever added, which counts as a failure. Nothing can be added
    // after finish: nextPage creates the painter just once, and it has ended.
    if (!painter_)
        return false;
    return painter_->end();
}

} // namespace kelvane::report
