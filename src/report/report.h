// A report: one A4 landscape page a recording — title, header fields, the
// waveform, the measurements, the spectrum and its peaks — drawn with the same
// painters as the window and the CLI, as vector graphics and real text.
#pragma once

#include "analysis/check.h"
#include "analysis/input.h"
#include "analysis/measurement.h"
#include "analysis/spectrum.h"
#include "reading/labels.h"
#include "reading/readers.h"
#include "waveform/cursors.h"
#include "waveform/overlay.h"
#include "waveform/trace.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QIODevice;
class QPainter;
class QPdfWriter;
class QPicture;

namespace kelvane::report {

// How the page's spectrum is taken: the window's pane may choose others.
struct SpectrumSettings {
    analysis::WindowKind window = analysis::WindowKind::Hann;
    QString windowText = QStringLiteral("Hann");
    std::size_t segment = 0; // 0: the whole span; a span shorter than it is taken whole
};

// A recording's verdict, as its page and the summary show it.
struct Verdict {
    enum Kind { Pass, Fail, NotChecked } kind = NotChecked;
    QString headline; // "PASS", "FAIL", or why it could not be checked
    std::vector<QString>
        lines; // each failed condition with its value and bounds; the mask's figures
};

// The verdict of `outcome` (none: not checked, `why` says why) against
// `check`, whose mask's reference is named `maskName`.
Verdict verdictOf(const analysis::Check& check, const QString& maskName,
                  const std::optional<analysis::CheckOutcome>& outcome, const QString& why);

// What one page shows.
struct Page {
    QString fileName; // as the user named it
    QString format;   // "OWF" or "WAV"
    QString serial;
    std::vector<std::pair<QString, QString>> header; // as the listing names the fields
    std::shared_ptr<const waveform::Trace> trace;
    waveform::ViewRange view;
    waveform::Cursors cursors;
    QString spanText; // which samples were measured, in words
    analysis::Measurement measurement;
    // Several traces, as the window's view shows them (its view in their shared
    // units); empty for the trace alone.
    std::vector<waveform::Layer> layers;
    std::size_t current = 0; // the layer measured and holding the cursors
    bool lanes = false;      // the layers stacked in lanes, not overlaid
    SpectrumSettings settings;
    std::optional<analysis::Spectrum> spectrum; // of the measured span
    QString spectrumWhy;                        // why there is none
    std::vector<analysis::Peak> peaks;          // the five largest
    std::vector<labels::Marker> markers;        // of the recording's label file
    QStringList markerNotes; // label lines that could not be read, each with its number and why
    std::optional<Verdict> verdict; // where the recording was checked
};

// The page of a recording read from `name` as the CLI makes it: the whole
// recording with the markers of its label file. nullopt with the reason in
// `error`. `input`: how it is read (its reader, the channel drawn and
// measured, a formula, the filters).
std::optional<Page> pageOf(const QString& name, QString& error,
                           const analysis::InputRequest& input = {});

// The page of `trace` for the span `span` in view `view` with `cursors`, as
// the window makes it.
Page pageFor(std::shared_ptr<const waveform::Trace> trace, const waveform::ViewRange& view,
             const waveform::Cursors& cursors, analysis::Span span, const QString& spanText,
             const SpectrumSettings& settings = {});

// The size of a page in points (A4 landscape).
inline constexpr double PAGE_WIDTH = 841.89, PAGE_HEIGHT = 595.28;

// Draws `page` as page `number` of `total` in points.
void drawPage(QPainter& painter, const Page& page, int number, int total);

// Page `number` of `total` for a recording that was counted but could not be
// read when its page was drawn (changed or removed meanwhile): its name and why.
void drawFailedPage(QPainter& painter, const QString& fileName, const QString& why, int number,
                    int total);

// A line of the check's summary: a recording and its verdict.
struct SummaryRow {
    QString fileName;
    Verdict verdict;
    int page = 0; // its page; 0 for none (it could not be read)
};

// The pages the summary of `rows` rows takes.
int summaryPageCount(std::size_t rows);

// Summary page `index` (from 0) of the rows, failures first, as page `number` of `total`.
void drawSummaryPage(QPainter& painter, const std::vector<SummaryRow>& rows, int index, int number,
                     int total);

// A PDF written page by page into `device`.
class Document {
public:
    explicit Document(QIODevice* device, const QString& title);
    ~Document();
    void add(const Page& page, int number, int total);
    // Replays a page drawn elsewhere (by a worker) into the document.
    void add(const QPicture& picture);
    bool finish(); // false when the PDF could not be completed

private:
    std::unique_ptr<QPdfWriter> writer_;
    std::unique_ptr<QPainter> painter_;
    bool first_ = true;
    void nextPage();
};

} // namespace kelvane::report
