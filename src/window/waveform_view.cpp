/*
 * Draws a trace and turns the wheel, drags and keys into a new visible range. Each change of range
 * ends in setView(), which clamps it, stores it in view_, asks for a repaint and calls
 * viewChanged. The window answers by setting its scroll bar with signals blocked, and a move of
 * the bar by the user comes back through setView(). Pointer moves reach the readout through
 * hovered as a sample index, or -1 for none.
 */
#include "window/waveform_view.h"

#include "waveform/painter.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kelvane {

namespace {
constexpr double MIN_SPAN = 4;          // samples across the view at the closest zoom
constexpr double MIN_COUNT_SPAN = 1e-3; // counts up the view at the closest zoom
constexpr double KEY_ZOOM = 2;          // + and -
constexpr double WHEEL_ZOOM = 1.25;     // one notch of the wheel
constexpr double KEY_PAN = 0.1;         // arrow keys: a tenth of the view
constexpr int DRAG_MIN = 4;             // pixels a rectangle needs to zoom the time axis
constexpr int DRAG_MIN_HEIGHT = 16;     // and the counts: a flat drag zooms time alone
} // namespace

// Mouse tracking delivers moves with no button held, which hovered needs. WA_OpaquePaintEvent
// stops Qt from clearing the background, so paintEvent() has to cover the whole widget, with or
// without a trace.
WaveformCanvas::WaveformCanvas(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(320, 160);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void WaveformCanvas::setTrace(std::shared_ptr<const waveform::Trace> trace) {
    trace_ = std::move(trace);
    showAll();
}

// A range past an end slides back with its span kept: over 1000 samples, 900 to 1100 becomes 800
// to 1000. As n is at least 1 and caps the smallest span, the bounds given to std::clamp stay in
// order.
void WaveformCanvas::setView(waveform::ViewRange view) {
    const double n = trace_ ? std::max<double>(1, static_cast<double>(trace_->samples.size())) : 1;
    double span = std::clamp(view.last - view.first, std::min(MIN_SPAN, n), n);
    const double first = std::clamp(view.first, 0.0, n - span);
    view.first = first;
    view.last = first + span;
    // The negated test also catches NaN. An inverted, flat or infinite count range falls back to
    // the one in view_, while the new time range is still used.
    if (!(view.high > view.low) || !std::isfinite(view.low) || !std::isfinite(view.high))
        std::tie(view.low, view.high) = std::pair(view_.low, view_.high);
    // Widened about its middle: 5 to 5.0002 becomes 4.9996 to 5.0006.
    if (view.high - view.low < MIN_COUNT_SPAN) {
        const double middle = (view.low + view.high) / 2;
        view.low = middle - MIN_COUNT_SPAN / 2;
        view.high = middle + MIN_COUNT_SPAN / 2;
    }
    // Stored before the callback, because the listener reads it through view().
    view_ = view;
    update();
    if (viewChanged)
        viewChanged();
}

void WaveformCanvas::showAll() {
    setView(trace_ ? waveform::fullView(*trace_) : waveform::ViewRange{});
}

// Both distances from `around` change by the same ratio, so that position stays put on the screen:
// 0 to 100 zoomed by 2 around 25 gives 12.5 to 62.5. Near the ends the clamp in setView() can
// shift it.
void WaveformCanvas::zoom(double factor, double around) {
    waveform::ViewRange view = view_;
    view.first = around - (around - view_.first) / factor;
    view.last = around + (view_.last - around) / factor;
    setView(view);
}

void WaveformCanvas::pan(double samples) {
    waveform::ViewRange view = view_;
    view.first += samples;
    view.last += samples;
    setView(view);
}

// Built afresh on each call, since the plot area depends on the widget's size, the trace and the
// view.
waveform::Mapping WaveformCanvas::mapping() const {
    static const waveform::Trace empty;
    return {waveform::plotArea(rect(), trace_ ? *trace_ : empty, view_), view_};
}

long WaveformCanvas::sampleAt(int x) const {
    if (!trace_ || trace_->samples.empty())
        return -1;
    const QRect plot = waveform::plotArea(rect(), *trace_, view_);
    if (x < plot.left() || x > plot.right())
        return -1;
    // Half a pixel more measures at the column's centre; the clamp below keeps rounding at the
    // plot's edges from giving an index outside the samples.
    const double position = mapping().position(x + 0.5);
    return std::clamp<long>(static_cast<long>(std::floor(position)), 0,
                            static_cast<long>(trace_->samples.size()) - 1);
}

void WaveformCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!trace_) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    waveform::paint(painter, rect(), *trace_, view_);
    if (dragButton_ == Qt::LeftButton) {
        painter.setPen(QPen(palette().highlight().color(), 1, Qt::DashLine));
        painter.setBrush(QColor(0x1f, 0x5f, 0xbf, 40));
        painter.drawRect(QRect(dragStart_, dragNow_).normalized());
    }
}

void WaveformCanvas::wheelEvent(QWheelEvent* event) {
    const int notches = event->angleDelta().y();
    if (notches == 0 || !trace_)
        return;
    // Qt reports 120 for an ordinary notch and less from finer devices: 120 gives 1.25, -120 gives
    // 0.8 and 60 about 1.118.
    const double factor = std::pow(WHEEL_ZOOM, notches / 120.0);
    zoom(factor, mapping().position(event->position().x()));
    event->accept();
}

void WaveformCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton) {
        dragButton_ = event->button();
        dragStart_ = dragNow_ = event->position().toPoint();
        panStartFirst_ = view_.first;
    }
}

void WaveformCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (dragButton_ == Qt::MiddleButton) {
        waveform::ViewRange view = view_;
        // Measured from the press, not from the last move, so that rounding does not add up over a
        // drag. Moving right makes the shift negative and brings earlier samples in.
        const double shift = (dragStart_.x() - at.x()) * mapping().density();
        view.last = panStartFirst_ + shift + (view_.last - view_.first);
        view.first = panStartFirst_ + shift;
        setView(view);
    } else if (dragButton_ == Qt::LeftButton) {
        dragNow_ = at;
        update();
    }
    if (hovered)
        hovered(sampleAt(at.x()));
}

void WaveformCanvas::mouseReleaseEvent(QMouseEvent* event) {
    const Qt::MouseButton button = dragButton_;
    dragButton_ = Qt::NoButton;
    if (button != Qt::LeftButton || event->button() != Qt::LeftButton) {
        update();
        return;
    }
    const QRect chosen = QRect(dragStart_, event->position().toPoint()).normalized();
    // QRect counts both end pixels, so a drag from x 10 to 13 is 4 wide and zooms, while a plain
    // click does not.
    if (chosen.width() >= DRAG_MIN && trace_) {
        const waveform::Mapping map = mapping();
        waveform::ViewRange view = view_;
        view.first = map.position(chosen.left());
        // right() is the last pixel inside the rectangle, so its far edge is one further on.
        view.last = map.position(chosen.right() + 1);
        if (chosen.height() >= DRAG_MIN_HEIGHT) {
            view.high = map.counts(chosen.top());
            view.low = map.counts(chosen.bottom());
        }
        setView(view);
    }
    update();
}

void WaveformCanvas::mouseDoubleClickEvent(QMouseEvent*) {
    showAll();
}

void WaveformCanvas::keyPressEvent(QKeyEvent* event) {
    const double middle = (view_.first + view_.last) / 2;
    const double span = view_.last - view_.first;
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoom(KEY_ZOOM, middle);
        break;
    case Qt::Key_Minus:
        zoom(1 / KEY_ZOOM, middle);
        break;
    case Qt::Key_Home:
        showAll();
        break;
    case Qt::Key_Left:
        pan(-span * KEY_PAN);
        break;
    case Qt::Key_Right:
        pan(span * KEY_PAN);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void WaveformCanvas::leaveEvent(QEvent*) {
    if (hovered)
        hovered(-1);
}

// ---- the window ----

WaveformWindow::WaveformWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    resize(960, 440);
    canvas = new WaveformCanvas(this);
    scrollBar = new QScrollBar(Qt::Horizontal, this);
    readout = new QLabel(this);
    readout->setTextInteractionFlags(Qt::TextSelectableByMouse);
    readout->setText(QStringLiteral(" "));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    layout->addWidget(canvas, 1);
    layout->addWidget(scrollBar);
    layout->addWidget(readout);

    canvas->viewChanged = [this] { syncScrollBar(); };
    canvas->hovered = [this](long index) { showReadout(index); };
    connect(scrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        waveform::ViewRange view = canvas->view();
        // The bar holds whole samples: with the view starting at 12.4 it shows 12, and a report of
        // 12 must not drop the fraction.
        if (static_cast<int>(std::lround(view.first)) == value)
            return;
        const double span = view.last - view.first;
        view.first = value;
        view.last = value + span;
        canvas->setView(view);
    });
}

// `trace` must not be null, and its title is read before the pointer is moved away. The canvas
// gets it first, because showReadout() asks the canvas for the trace.
void WaveformWindow::setTrace(std::shared_ptr<const waveform::Trace> trace) {
    setWindowTitle(QStringLiteral("Waveform - ") + trace->title);
    canvas->setTrace(std::move(trace));
    showReadout(-1);
}

void WaveformWindow::syncScrollBar() {
    const waveform::Trace* trace = canvas->trace();
    const double n = trace ? static_cast<double>(trace->samples.size()) : 0;
    const waveform::ViewRange& view = canvas->view();
    const int span = static_cast<int>(std::lround(view.last - view.first));
    // Without the block, setRange() or setValue() could emit valueChanged and write a rounded
    // start back into the view. For 1000 samples and a span of 200 the bar runs from 0 to 800,
    // with a step of 20.
    const QSignalBlocker block(scrollBar);
    scrollBar->setRange(0, std::max(0, static_cast<int>(n) - span));
    scrollBar->setPageStep(std::max(1, span));
    scrollBar->setSingleStep(std::max(1, span / 10));
    scrollBar->setValue(static_cast<int>(std::lround(view.first)));
}

// `index` has to be negative or below the sample count, as sampleAt() returns it; a negative one
// shows the length instead.
void WaveformWindow::showReadout(long index) {
    const waveform::Trace* trace = canvas->trace();
    if (!trace || index < 0) {
        readout->setText(trace ? QStringLiteral("%1 samples").arg(trace->samples.size())
                               : QStringLiteral(" "));
        return;
    }
    const int counts = trace->samples[static_cast<std::size_t>(index)];
    QString text = QStringLiteral("Sample %1").arg(index);
    if (trace->secondsPerSample > 0)
        text += QStringLiteral("    Time %1 s").arg(index * trace->secondsPerSample, 0, 'g', 10);
    text += QStringLiteral("    Counts %1").arg(counts);
    if (trace->unitsPerCount != 0)
        text += QStringLiteral("    Value %1 %2")
                    .arg(counts * trace->unitsPerCount, 0, 'g', 7)
                    .arg(trace->units);
    readout->setText(text);
}

} // namespace kelvane
