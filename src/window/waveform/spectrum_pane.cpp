/*
 * Turns a span of a trace into an amplitude spectrum or a spectrogram and lets the user zoom, pan
 * and read it. Each change of a list box, and each new span, goes through recompute(), which reads
 * the boxes, runs the analysis on the calling thread and hands the canvas the result or a title
 * that says why there is none. The canvas keeps that result and a zoom range of its own; wheel,
 * drag and double click change only the range, without a new analysis. Pointer moves go back to
 * the pane as text, through the canvas's readout callback.
 */
#include "window/waveform/spectrum_pane.h"

#include "analysis/si_text.h"
#include "analysis/values.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace kelvane {

namespace {
constexpr double WHEEL_ZOOM = 1.25;
constexpr std::size_t SEGMENT_SIZES[] = {256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
} // namespace

// ---- the canvas ----

SpectrumCanvas::SpectrumCanvas(QWidget* parent) : QWidget(parent) {
    // Without tracking, moves would arrive only while a button is held, and the readout would not
    // follow the free pointer.
    setMouseTracking(true);
    setMinimumSize(240, 120);
    // Qt no longer clears the background, so paintEvent has to cover the whole rectangle whatever
    // there is to show.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SpectrumCanvas::show(std::optional<analysis::Spectrum> spectrum,
                          std::optional<analysis::Spectrogram> spectrogram,
                          const waveform::SpectrumPicture& picture) {
    // Compared before picture_ is overwritten. A change between linear and log axis drops the
    // zoom, as a range starting at 0 would have no place on a log axis; otherwise the zoom
    // outlives a new result, so changing the window function keeps the view.
    const bool axisChanged = picture.logFrequency != picture_.logFrequency;
    spectrum_ = std::move(spectrum);
    spectrogram_ = std::move(spectrogram);
    picture_ = picture;
    if (axisChanged)
        zoomed_.reset();
    update();
}

// The zoom if there is one, else the whole spectrum. With fewer than two amplitudes there is no
// axis to derive, and 0 to 1 stands in so that a mapping still has a width.
std::pair<double, double> SpectrumCanvas::range() const {
    if (zoomed_)
        return *zoomed_;
    if (!spectrum_ || spectrum_->amplitude.size() < 2)
        return {0, 1};
    return waveform::frequencyRange(*spectrum_, picture_.logFrequency);
}

// Every zoom and pan ends here, so the limits are kept in one place. No range means the whole
// spectrum again; without a usable spectrum a range is stored as it comes.
void SpectrumCanvas::setRange(std::optional<std::pair<double, double>> range) {
    if (range && spectrum_ && spectrum_->amplitude.size() >= 2) {
        const auto [low, high] = waveform::frequencyRange(*spectrum_, picture_.logFrequency);
        auto [from, to] = *range;
        // No narrower than a few bins, never outside the spectrum.
        const double least = 4 * spectrum_->binWidth;
        // On the log axis each end is clipped on its own, and a range whose top is not more than
        // 1% above its bottom is refused, leaving the old one: 1000 to 1005 Hz changes nothing.
        if (picture_.logFrequency) {
            from = std::max(from, low);
            to = std::min(to, high);
            if (!(to > from * 1.01))
                return;
        } else {
            // The width is settled first, then the position, so a pan against an edge keeps its
            // width. With a spectrum of 0 to 1000 Hz and 10 Hz bins, 900 to 1100 becomes 800 to
            // 1000, and 500 to 510 becomes 500 to 540. The inner min keeps clamp's lower bound
            // from passing its upper one when the whole spectrum is narrower than four bins.
            const double span = std::clamp(to - from, std::min(least, high - low), high - low);
            from = std::clamp(from, low, high - span);
            to = from + span;
        }
        range = std::pair(from, to);
    }
    zoomed_ = range;
    update();
}

// Made afresh at each call from the present size and range, so a resize or a zoom needs no stored
// mapping brought up to date.
waveform::FrequencyMapping SpectrumCanvas::mapping() const {
    const auto [low, high] = range();
    return {waveform::spectrumPlotArea(rect()), low, high, picture_.logFrequency};
}

void SpectrumCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A spectrogram comes before a spectrum and is painted without the zoom, which belongs to the
    // spectrum's axis; the wheel and drags ignore it for the same reason.
    if (spectrogram_) {
        waveform::paintSpectrogram(painter, rect(), *spectrogram_, picture_.title);
        return;
    }
    if (!spectrum_) {
        // Reached before the first span and after an analysis that failed: the title then carries
        // the reason, in the middle of the canvas.
        painter.fillRect(rect(), palette().window());
        painter.drawText(rect(), Qt::AlignCenter, picture_.title);
        return;
    }
    // The zoom goes into a copy, so picture_ stays as the pane gave it and a reset needs nothing
    // undone.
    waveform::SpectrumPicture picture = picture_;
    if (zoomed_) {
        picture.low = zoomed_->first;
        picture.high = zoomed_->second;
    }
    waveform::paintSpectrum(painter, rect(), *spectrum_, picture);
}

void SpectrumCanvas::wheelEvent(QWheelEvent* event) {
    const int notches = event->angleDelta().y();
    if (notches == 0 || !spectrum_ || spectrogram_)
        return;
    // Qt gives 120 for a usual wheel step: 120 makes the factor 1.25, -120 makes it 0.8 and widens
    // the range, and a fine wheel's 30 gives about 1.06.
    const double factor = std::pow(WHEEL_ZOOM, notches / 120.0);
    const waveform::FrequencyMapping map = mapping();
    const QRect plot = waveform::spectrumPlotArea(rect());
    const double at = event->position().x();
    // Zoom around the pointer, in the axis's own measure (linear or log).
    const double left = map.frequency(at - (at - plot.left()) / factor);
    // Both distances from the pointer shrink by the same factor. In a plot 100 pixels wide from 0,
    // with the pointer at 50, the new ends lie at pixels 10 and 90. QRect::right() is the last
    // pixel inside, hence the + 1 for the edge.
    const double right = map.frequency(at + (plot.right() + 1 - at) / factor);
    setRange(std::pair(left, right));
    event->accept();
}

void SpectrumCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton) {
        // The range at the press is kept with the position: the whole drag is measured against it,
        // not against the range the drag itself has moved.
        dragFrom_ = static_cast<int>(event->position().x());
        dragRange_ = range();
    }
}

void SpectrumCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (dragFrom_ && spectrum_ && !spectrogram_) {
        // Pan: the frequency under the press follows the pointer.
        const auto [low, high] = dragRange_;
        // The mapping of the press, not mapping(): with the moving range each event would add to
        // the shift already made.
        const waveform::FrequencyMapping start(waveform::spectrumPlotArea(rect()), low, high,
                                               picture_.logFrequency);
        const double shift = start.frequency(*dragFrom_) - start.frequency(at.x());
        if (picture_.logFrequency) {
            // A log axis pans by a ratio, which keeps the range as wide on screen. Pressed at 1000
            // Hz and dragged to where 2000 Hz was, the ratio is 0.5, and 500 to 5000 becomes 250
            // to 2500.
            const double ratio = start.frequency(*dragFrom_) / start.frequency(at.x());
            setRange(std::pair(low * ratio, high * ratio));
        } else {
            // Dragging right makes the shift negative: at 1 Hz a pixel, 50 pixels to the right
            // take 100 to 300 Hz to 50 to 250.
            setRange(std::pair(low + shift, high + shift));
        }
    }
    // After the pan, so that the text is worked out from the range now in view.
    if (readout)
        readout(describe(at.x(), at.y()));
}

void SpectrumCanvas::mouseReleaseEvent(QMouseEvent*) {
    dragFrom_.reset();
}

void SpectrumCanvas::mouseDoubleClickEvent(QMouseEvent*) {
    setRange(std::nullopt);
}

void SpectrumCanvas::leaveEvent(QEvent*) {
    if (readout)
        readout(QString());
}

// The text for the point under the pointer, empty outside the plot. It names the value of the
// nearest column or bin held, not one interpolated at the pointer.
QString SpectrumCanvas::describe(int x, int y) const {
    const QRect plot = waveform::spectrumPlotArea(rect());
    if (!plot.contains(x, y))
        return {};
    if (spectrogram_ && !spectrogram_->columns.empty()) {
        const analysis::Spectrogram& g = *spectrogram_;
        QRect area = plot;
        // The rightmost 70 pixels of the plot give no reading. At least one pixel of width stays,
        // as it is a divisor below.
        area.setWidth(std::max(1, area.width() - 70));
        if (!area.contains(x, y))
            return {};
        // As the picture draws it: the analysed samples across, each column at
        // the middle of its segment.
        const double first = static_cast<double>(g.firstSample);
        // The middle of the pixel is scaled to a sample number, then to a column: over samples 0
        // to 1000 in 100 pixels, pixel 49 is sample 495.
        const std::size_t column =
            g.columnAt(first + (x + 0.5 - area.left()) / area.width() * (g.analysedEnd() - first));
        const std::size_t bins = g.columns.front().size();
        // Row 0 is at the bottom. With 129 bins in 200 pixels the bottom row gives bin 0 and the
        // top one 199 * 129 / 200, cut to 128. The contains() test above keeps the difference from
        // going negative before it becomes unsigned.
        const auto bin = std::min<std::size_t>(
            bins - 1, static_cast<std::size_t>((area.bottom() - y) * bins / area.height()));
        const double seconds = g.centreOf(column) * g.period;
        return QStringLiteral("Time %1    Frequency %2    Level %3 dBFS")
            .arg(g.inHertz ? analysis::siText(seconds, QStringLiteral("s"))
                           : analysis::plainText(seconds))
            .arg(g.inHertz ? analysis::siText(g.binWidth * bin, QStringLiteral("Hz"))
                           : analysis::plainText(g.binWidth * bin))
            .arg(analysis::plainText(std::round(g.columns[column][bin] * 10) / 10));
    }
    if (!spectrum_ || spectrum_->amplitude.empty())
        return {};
    const analysis::Spectrum& s = *spectrum_;
    const double f = mapping().frequency(x + 0.5);
    // Rounded to the nearest bin, whose own frequency is then shown: at 126 Hz with 10 Hz bins
    // that is bin 13, 130 Hz. The clamp keeps the index inside the amplitudes at the ends of the
    // axis.
    const auto bin = static_cast<std::size_t>(
        std::clamp(std::lround(f / s.binWidth), 0L, static_cast<long>(s.amplitude.size()) - 1));
    const double a = s.amplitude[bin];
    QString text =
        QStringLiteral("Frequency %1    Level %2 dBFS")
            .arg(s.inHertz
                     ? analysis::siText(s.frequency(double(bin)), QStringLiteral("Hz"))
                     : analysis::plainText(s.frequency(double(bin))) + QStringLiteral(" /sample"))
            .arg(analysis::plainText(std::round(analysis::dbfs(a, s.fullScale) * 10) / 10));
    // A scale of 0 means the trace has no unit, and the amplitude stays in counts.
    text += picture_.unitsPerCount != 0
                ? QStringLiteral("    Amplitude %1")
                      .arg(analysis::siText(analysis::magnitudeValue(a, picture_.unitsPerCount),
                                            picture_.units))
                : QStringLiteral("    Amplitude %1 counts").arg(analysis::plainText(a));
    return text;
}

// ---- the pane ----

namespace {

// A list box as wide as the choice it shows, frame and arrow included.
void fitToChoice(QComboBox* box) {
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.currentText = box->currentText();
    const QFontMetrics metrics = box->fontMetrics();
    const QSize text(metrics.horizontalAdvance(option.currentText), metrics.height());
    // The style adds its own frame and arrow to the text's size, so the width fits whatever style
    // is in use.
    box->setMinimumWidth(
        box->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, box).width());
}

} // namespace

SpectrumPane::SpectrumPane(QWidget* parent) : QWidget(parent) {
    windowBox = new QComboBox(this);
    for (const auto kind : analysis::ALL_WINDOWS) {
        static const std::map<analysis::WindowKind, QString> names = {
            {analysis::WindowKind::Hann, QStringLiteral("Hann")},
            {analysis::WindowKind::Hamming, QStringLiteral("Hamming")},
            {analysis::WindowKind::BlackmanHarris, QStringLiteral("Blackman-Harris")},
            {analysis::WindowKind::FlatTop, QStringLiteral("Flat top")},
            {analysis::WindowKind::Rectangular, QStringLiteral("Rectangular")}};
        // The kind travels as the item's data, which recompute() casts back, so the order of the
        // list is free. at() throws for a kind in ALL_WINDOWS that has no name in the map.
        windowBox->addItem(names.at(kind), static_cast<int>(kind));
    }
    sizeBox = new QComboBox(this);
    // The data 0 is the segment size that asks for the whole span.
    sizeBox->addItem(QStringLiteral("Whole"), 0);
    sizeBox->setToolTip(
        QStringLiteral("Segment size: the whole span, or Welch segments of N samples"));
    for (const std::size_t n : SEGMENT_SIZES)
        sizeBox->addItem(QString::number(n), static_cast<qulonglong>(n));
    scaleBox = new QComboBox(this);
    scaleBox->addItems({QStringLiteral("dBFS"), QStringLiteral("Linear")});
    axisBox = new QComboBox(this);
    // Short choices: the five lists fit beside each other on a small screen, each whole.
    axisBox->addItems({QStringLiteral("Linear Hz"), QStringLiteral("Log Hz")});
    axisBox->setToolTip(QStringLiteral("Frequency axis: linear or logarithmic"));
    modeBox = new QComboBox(this);
    modeBox->addItems({QStringLiteral("Spectrum"), QStringLiteral("Spectrogram")});
    canvas = new SpectrumCanvas(this);
    readout = new QLabel(QStringLiteral(" "), this);
    readout->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(6);
    for (QWidget* control :
         std::initializer_list<QWidget*>{windowBox, sizeBox, scaleBox, axisBox, modeBox})
        controls->addWidget(control);
    controls->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addLayout(controls);
    layout->addWidget(canvas, 1);
    layout->addWidget(readout);

    // Connected only once the boxes are filled and the canvas exists: the first item added to a
    // box already changes its index, and recompute() uses all the boxes and the canvas.
    for (QComboBox* box : {windowBox, sizeBox, scaleBox, axisBox, modeBox}) {
        // As wide as the choice it shows, so that choice is never cut and a small screen still
        // holds the five lists side by side; the open list shows every choice whole.
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // Keeps the box's own size hint small, leaving the width to the minimum that fitToChoice()
        // sets after each choice.
        box->setMinimumContentsLength(1);
        fitToChoice(box);
        connect(box, &QComboBox::currentIndexChanged, this, [this, box] {
            fitToChoice(box);
            recompute();
        });
    }
    canvas->readout = [this](const QString& text) {
        readout->setText(text.isEmpty() ? QStringLiteral(" ") : text);
    };
}

void SpectrumPane::showSpan(std::shared_ptr<const waveform::Trace> trace,
                            std::optional<analysis::Span> span) {
    // Kept, not just used: a later change of a box analyses the same span again.
    trace_ = std::move(trace);
    span_ = span;
    recompute();
}

void SpectrumPane::recompute() {
    waveform::SpectrumPicture picture;
    // These choices are read by position, so they depend on the order in which the constructor
    // adds the items.
    picture.decibels = scaleBox->currentIndex() == 0;
    picture.logFrequency = axisBox->currentIndex() == 1;
    // The spectrogram's axis is linear and its colours are in dB: those choices
    // are the spectrum's alone.
    const bool gram = modeBox->currentIndex() == 1;
    for (QComboBox* box : {scaleBox, axisBox}) {
        box->setEnabled(!gram);
        box->setToolTip(gram ? QStringLiteral("For the spectrum only: the spectrogram has a "
                                              "linear frequency axis and colours in dBFS")
                             : QString());
    }
    if (!trace_ || !span_) {
        picture.title = QStringLiteral("No samples");
        canvas->show(std::nullopt, std::nullopt, picture);
        return;
    }
    // A derived trace's values in units go back to its file's counts, which the
    // levels in dBFS are of.
    const bool inUnits = trace_->derived() && trace_->sourceUnitsPerCount != 0;
    // The readout uses this same scale to turn counts back into units.
    picture.unitsPerCount = inUnits ? trace_->sourceUnitsPerCount : trace_->unitsPerCount;
    picture.units = trace_->units;
    const double fullScale = fullScaleOf(trace_->sampleFormat, trace_->sampleBits);
    const auto window = static_cast<analysis::WindowKind>(windowBox->currentData().toInt());
    auto segment = static_cast<std::size_t>(sizeBox->currentData().toULongLong());
    QString why;
    const QString where = QStringLiteral("samples %1 to %2").arg(span_->first).arg(span_->last);
    // A span shorter than the segment is analysed whole, and the title says so.
    const std::size_t length = span_->last - span_->first + 1;
    QString shorter;
    if (segment > length) {
        shorter = QStringLiteral("; the span is shorter than %1").arg(segment);
        segment = 0;
    }
    if (modeBox->currentIndex() == 1) {
        auto gram = analysis::spectrogramOf(trace_->samples, *span_, trace_->secondsPerSample,
                                            window, segment, why);
        // The full scale is that of the file's sample format, so values in units are taken to
        // counts before it is set.
        if (gram && inUnits)
            analysis::toCounts(*gram, picture.unitsPerCount);
        if (gram)
            analysis::setFullScale(*gram, fullScale);
        // The title reads the result before it is moved into the canvas. If the analysis failed,
        // the canvas gets neither picture and shows the reason alone.
        picture.title = gram ? QStringLiteral("Spectrogram of %1, %2 a segment%3")
                                   .arg(where)
                                   .arg(gram->size)
                                   .arg(shorter)
                             : why;
        canvas->show(std::nullopt, std::move(gram), picture);
        return;
    }
    auto spectrum = analysis::spectrumOf(trace_->samples, *span_, trace_->secondsPerSample, window,
                                         segment, why);
    if (spectrum && inUnits)
        analysis::toCounts(*spectrum, picture.unitsPerCount);
    if (spectrum)
        analysis::setFullScale(*spectrum, fullScale);
    // The filter's response needs a sample rate, so a trace without a time step gets none.
    // showResponse is a plain field read here: setting it shows at the next recompute.
    if (spectrum && showResponse && trace_->filtered() && trace_->secondsPerSample > 0) {
        // One frequency for each bin, so the response lines up with the amplitudes; a step of
        // 0.001 s gives a rate of 1000 Hz.
        std::vector<double> frequencies(spectrum->amplitude.size());
        for (std::size_t k = 0; k < frequencies.size(); ++k)
            frequencies[k] = spectrum->frequency(static_cast<double>(k));
        picture.response = analysis::magnitudeResponse(trace_->filterSteps,
                                                       1 / trace_->secondsPerSample, frequencies);
    }
    picture.title = spectrum ? QStringLiteral("Spectrum of %1 (%2, %3 a segment, %4 averaged%5)")
                                   .arg(where, windowBox->currentText())
                                   .arg(spectrum->size)
                                   .arg(spectrum->segments)
                                   .arg(shorter)
                             : QStringLiteral("No spectrum of %1: %2").arg(where, why);
    canvas->show(std::move(spectrum), std::nullopt, picture);
}

} // namespace kelvane
