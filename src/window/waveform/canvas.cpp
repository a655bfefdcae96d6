/*
 * Draws one trace, or several laid over each other or in lanes, and turns the mouse, wheel, keys
 * and menu into changes of the view and of cursors A and B. Horizontal positions in view_ belong
 * to the picture; a layer's sample index becomes one through the scale and shift of geometry(),
 * and mapping() ties positions to pixels. Changes of the view end in setView, which brings the
 * range within limits, repaints and calls viewChanged. Commands that the user can go back from
 * call remember() before they touch view_ or a lane's range.
 */
#include "window/waveform/canvas.h"

#include "waveform/markers.h"
#include "waveform/painter.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kelvane {

namespace {
// The sample nearest a position, inside a trace of `count` samples (at least one).
long nearestSample(double position, std::size_t count) {
    // With a count of 0 this is -1, and the max keeps the bounds of the clamp in order. For 5
    // samples, a position of 7.6 gives 4 and one of -2 gives 0.
    const double last = static_cast<double>(count) - 1;
    return static_cast<long>(std::round(std::clamp(position, 0.0, std::max(0.0, last))));
}

constexpr double MIN_SPAN = 4;          // samples across the view at the closest zoom
constexpr double MIN_COUNT_SPAN = 1e-3; // counts up the view at the closest zoom
constexpr double KEY_ZOOM = 2;          // + and -
constexpr double WHEEL_ZOOM = 1.25;     // one notch of the wheel
constexpr double KEY_PAN = 0.1;         // arrow keys: a tenth of the view
constexpr int DRAG_MIN = 4;             // pixels a rectangle needs to zoom the time axis
constexpr int DRAG_MIN_HEIGHT = 16;     // and the counts: a flat drag zooms time alone
constexpr int GRAB = 4;                 // pixels from a cursor's line that grab it
} // namespace

WaveformCanvas::WaveformCanvas(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Move events must arrive with no button held too: they drive the hover readout and the
    // pointer's shape over a cursor's line.
    setMouseTracking(true);
    setMinimumSize(240, 120);
    // Qt does not clear the background before paintEvent, so each path through it has to fill the
    // whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// A null trace gives an empty list of layers. Either way the change counts as a new recording, so
// the view history is dropped and the whole of it is shown.
void WaveformCanvas::setTrace(std::shared_ptr<const waveform::Trace> trace) {
    std::vector<waveform::Layer> layers;
    if (trace)
        layers.push_back({trace, 0, waveform::TRACE_RGB, true});
    setLayers(std::move(layers), 0, Change::Whole);
}

// How the current trace lies in the picture: position = index * scale + shift. With scale 2 and
// shift 100, sample 10 lies at position 120. A lone trace uses the default geometry.
waveform::LayerGeometry WaveformCanvas::geometry() const {
    if (layers_.size() < 2 || current_ >= layers_.size())
        return {};
    return waveform::geometryOf(layers_, current_, waveform::overlayAxes(layers_));
}

// The time range in samples of the current trace, the inverse of geometry(). It can run past
// either end of that trace when others in the picture are longer; low and high stay as they are in
// view_.
waveform::ViewRange WaveformCanvas::traceView() const {
    const waveform::LayerGeometry g = geometry();
    waveform::ViewRange view = view_;
    view.first = (view_.first - g.shift) / g.scale;
    view.last = (view_.last - g.shift) / g.scale;
    return view;
}

double WaveformCanvas::positionAt(int x) const {
    return mapping().position(x);
}

// Replaces the traces while keeping as much as still makes sense: lane ranges, cursor times, time
// range and value range. The old geometry, axes and layers have to be taken before layers_ is
// overwritten, and the view is settled before cursorsChanged is called.
void WaveformCanvas::setLayers(std::vector<waveform::Layer> layers, std::size_t current,
                               Change change) {
    // The lanes' ranges stay with their traces through a change of what is
    // shown or current.
    for (waveform::Layer& layer : layers)
        for (const waveform::Layer& before : layers_)
            if (!layer.laneRange && before.trace == layer.trace)
                layer.laneRange = before.laneRange;
    // Where the cursors lie in the picture, to keep their times when another
    // of the same traces becomes the current one.
    const waveform::LayerGeometry was = geometry();
    // Traces are compared by pointer, so the same recording loaded again counts as a different
    // one.
    const bool sameReference =
        !layers_.empty() && !layers.empty() && layers_.front().trace == layers.front().trace;
    const bool wasOverlay = layers_.size() > 1;
    const waveform::OverlayAxes axesBefore = waveform::overlayAxes(layers_);
    const std::vector<waveform::Layer> before = std::move(layers_);
    layers_ = std::move(layers);
    // An index past the end falls back to the last layer; an empty list gives 0.
    current_ = std::min(current, layers_.empty() ? 0 : layers_.size() - 1);
    std::shared_ptr<const waveform::Trace> trace =
        layers_.empty() ? nullptr : layers_[current_].trace;
    const bool sameTrace = trace == trace_;
    // This looks for the old current trace among the new layers, so it must run before trace_ is
    // replaced below.
    const bool stillShown =
        std::any_of(layers_.begin(), layers_.end(),
                    [this](const waveform::Layer& layer) { return layer.trace == trace_; });
    trace_ = std::move(trace);
    // Without a trace this is 0, which makes both cursors fall to the end checks below.
    const std::size_t n = trace_ ? trace_->samples.size() : 0;
    waveform::Cursors kept = cursors_;
    if (!sameTrace && sameReference && stillShown) {
        // Cursors are times: each goes to the new trace's sample nearest its time.
        const waveform::LayerGeometry now = geometry();
        for (std::optional<std::size_t>* cursor : {&kept.a, &kept.b}) {
            if (!*cursor)
                continue;
            // Through the picture's position and back. A cursor on sample 1000 with scale 1 and
            // shift 0 moves, for a trace with scale 2 and shift 200, to (1000 - 200) / 2 = 400. A
            // cursor whose time lies outside the new trace is removed.
            const double position = static_cast<double>(**cursor) * was.scale + was.shift;
            const double index = std::round((position - now.shift) / now.scale);
            if (index >= 0 && index < static_cast<double>(n))
                **cursor = static_cast<std::size_t>(index);
            else
                cursor->reset();
        }
    }
    // Cursors beyond the end of a new recording go.
    if (kept.a && *kept.a >= n)
        kept.a.reset();
    if (kept.b && *kept.b >= n)
        kept.b.reset();
    const bool changed = !(kept == cursors_);
    cursors_ = kept;
    if (change == Change::Added && sameReference && layers_.size() > before.size()) {
        // The first trace is the same, so are the picture's positions: the
        // time range stays where the new traces overlap it.
        const waveform::OverlayAxes axes = waveform::overlayAxes(layers_);
        // One added trace that shares some time with the view is enough. Ranges that only touch at
        // an edge do not count.
        bool overlaps = false;
        for (std::size_t i = before.size(); i < layers_.size(); ++i) {
            const waveform::LayerGeometry g = waveform::geometryOf(layers_, i, axes);
            const double first = g.shift;
            const double last =
                static_cast<double>(layers_[i].trace ? layers_[i].trace->samples.size() : 0) *
                    g.scale +
                g.shift;
            overlaps = overlaps || (first < view_.last && last > view_.first);
        }
        if (overlaps) {
            // The values keep their range where they keep their units.
            waveform::ViewRange view = view_;
            // The old value range can stay only if its numbers mean the same on the new axes.
            // Going from a single trace to an overlay with axes in units replaces low and high by
            // the full range, while the time range stays.
            const bool sameUnits =
                wasOverlay && axesBefore.inUnits == axes.inUnits && axesBefore.units == axes.units;
            const bool countsBoth = !(wasOverlay && axesBefore.inUnits) && !axes.inUnits;
            if (!sameUnits && !countsBoth) {
                const waveform::ViewRange all = waveform::fullView(layers_);
                view.low = all.low;
                view.high = all.high;
            }
            setView(view);
        } else {
            // None of the new traces would be visible, so everything is shown; the old view goes
            // into the history first so that the user can return to it.
            remember();
            showAll();
        }
    } else if (change != Change::Kept || (layers_.size() < 2 && !sameTrace)) {
        // A new set of recordings shows them whole; a change of the current
        // trace or of what is shown keeps the time range.
        back_.clear();
        forward_.clear();
        if (historyChanged)
            historyChanged();
        showAll();
    } else {
        // The same range goes through setView again because the new layers may have another extent
        // to be clamped to.
        setView(view_);
    }
    // Called last, so that a listener reading back from the canvas finds the new layers and view
    // already in place.
    if (changed && cursorsChanged)
        cursorsChanged();
}

// An index beyond the trace is treated as no index, which removes the cursor instead of leaving it
// where it was.
void WaveformCanvas::placeCursor(Cursor which, std::optional<std::size_t> index) {
    if (index && (!trace_ || *index >= trace_->samples.size()))
        index.reset();
    moveCursor(which, index);
}

// Does not check the index against the trace: callers pass one already in range. The cursor
// becomes the active one, which the nudges move, even if its sample does not change; removing it
// leaves active_ alone.
void WaveformCanvas::moveCursor(Cursor which, std::optional<std::size_t> index) {
    std::optional<std::size_t>& cursor = which == Cursor::A ? cursors_.a : cursors_.b;
    if (index)
        active_ = which;
    if (cursor == index)
        return;
    cursor = index;
    update();
    if (cursorsChanged)
        cursorsChanged();
}

void WaveformCanvas::placeCursorAtPointer(Cursor which) {
    if (!trace_ || trace_->samples.empty())
        return;
    const QPoint at = mapFromGlobal(QCursor::pos());
    // The pointer is asked for directly because no mouse event comes with this call. Outside the
    // widget or beside the trace, the cursor goes to the middle of the view instead.
    long index = rect().contains(at) ? sampleAt(at.x()) : -1;
    if (index < 0) {
        const waveform::ViewRange view = traceView();
        // In a picture of several traces the middle of the view can lie beyond the current one,
        // hence the clamp to its samples.
        index = std::clamp<long>(std::lround((view.first + view.last) / 2), 0,
                                 static_cast<long>(trace_->samples.size()) - 1);
    }
    placeCursor(which, static_cast<std::size_t>(index));
}

// The position is a sample index of the current trace, with a fraction; paintEvent applies the
// geometry. No value hides the line.
void WaveformCanvas::setPlayhead(std::optional<double> position) {
    playhead_ = position;
    update();
}

void WaveformCanvas::clearCursors() {
    if (!cursors_.a && !cursors_.b)
        return;
    cursors_ = {};
    update();
    if (cursorsChanged)
        cursorsChanged();
}

// Moves the active cursor and stops at the ends of the trace: in 10 samples, a cursor on 7 moved
// by 5 lands on 9. Does nothing while that cursor is not set.
void WaveformCanvas::nudgeCursor(long samples) {
    const std::optional<std::size_t>& cursor = active_ == Cursor::A ? cursors_.a : cursors_.b;
    if (!cursor || !trace_ || trace_->samples.empty())
        return;
    const long last = static_cast<long>(trace_->samples.size()) - 1;
    const long to = std::clamp(static_cast<long>(*cursor) + samples, 0L, last);
    moveCursor(active_, static_cast<std::size_t>(to));
}

void WaveformCanvas::nudgeCursorByColumns(int columns) {
    // density() is in picture positions per column, so dividing by the scale gives samples. With a
    // density of 8 and a scale of 2, three columns are 12 samples; zoomed in to 0.25 samples a
    // column, the step is still at least one sample.
    const double perColumn = mapping().density() / geometry().scale;
    const auto step = std::max(1L, std::lround(std::abs(perColumn * columns)));
    nudgeCursor(columns < 0 ? -step : step);
}

// A snapshot for the history: the view, and one lane range per layer in the order of layers_.
WaveformCanvas::Kept WaveformCanvas::kept() const {
    Kept kept{view_, {}};
    for (const waveform::Layer& layer : layers_)
        kept.lanes.push_back(layer.laneRange);
    return kept;
}

void WaveformCanvas::restore(const Kept& kept) {
    // Snapshots can outlive a change in the number of layers. The lane ranges are matched by
    // index, so with another number they are left as they are and only the view returns.
    if (kept.lanes.size() == layers_.size())
        for (std::size_t i = 0; i < layers_.size(); ++i)
            layers_[i].laneRange = kept.lanes[i];
    setView(kept.view);
}

// Has to run before the change it makes undoable, since it saves the present state. A new step
// also ends the chance to go forward.
void WaveformCanvas::remember() {
    back_.push_back(kept());
    forward_.clear();
    if (historyChanged)
        historyChanged();
}

void WaveformCanvas::goBack() {
    if (back_.empty())
        return;
    forward_.push_back(kept());
    // A copy, since pop_back destroys the element. The present state has already moved to the
    // other list, so goForward can return to it.
    const Kept view = back_.back();
    back_.pop_back();
    restore(view);
    if (historyChanged)
        historyChanged();
}

void WaveformCanvas::goForward() {
    if (forward_.empty())
        return;
    back_.push_back(kept());
    const Kept view = forward_.back();
    forward_.pop_back();
    restore(view);
    if (historyChanged)
        historyChanged();
}

void WaveformCanvas::zoomIn() {
    remember();
    zoom(KEY_ZOOM, (view_.first + view_.last) / 2);
}

void WaveformCanvas::zoomOut() {
    remember();
    zoom(1 / KEY_ZOOM, (view_.first + view_.last) / 2);
}

void WaveformCanvas::panStep(int steps) {
    remember();
    // A tenth of the visible span for each step, negative steps going left: with 2000 positions in
    // view, -1 moves it by 200.
    pan((view_.last - view_.first) * KEY_PAN * steps);
}

void WaveformCanvas::goToEnd() {
    remember();
    const auto [start, n] = extent();
    // Brings the right edge of the view to the end of the picture and keeps the zoom.
    pan(start + n - view_.last);
}

// Returns the start and the length of the picture, not its start and end. With several traces the
// start need not be 0.
std::pair<double, double> WaveformCanvas::extent() const {
    if (layers_.size() > 1) {
        const waveform::ViewRange all = waveform::fullView(layers_);
        return {all.first, all.last - all.first};
    }
    const auto [first, last] = waveform::wholePositions(trace_ ? trace_->samples.size() : 0);
    return {first, last - first};
}

void WaveformCanvas::zoomToCursors() {
    if (!cursors_.both())
        return;
    remember();
    const waveform::LayerGeometry g = geometry();
    waveform::ViewRange view = view_;
    view.first = static_cast<double>(std::min(*cursors_.a, *cursors_.b)) * g.scale + g.shift;
    view.last = static_cast<double>(std::max(*cursors_.a, *cursors_.b)) * g.scale + g.shift;
    // Cursors on samples 50 and 50 give 48 to 52. Left to setView, the span would grow to the
    // right only and the cursors would not be centred.
    if (view.last - view.first < MIN_SPAN) { // the closest zoom, around them
        const double middle = (view.first + view.last) / 2;
        view.first = middle - MIN_SPAN / 2;
        view.last = middle + MIN_SPAN / 2;
    }
    setView(view);
}

void WaveformCanvas::setLanes(bool on) {
    if (lanes_ == on)
        return;
    lanes_ = on;
    update();
    if (viewChanged) // the picture's columns moved: the readout follows
        viewChanged();
}

waveform::LanesLayout WaveformCanvas::laneLayout() const {
    if (!lanesShown())
        return {};
    return waveform::lanesLayout(rect(), layers_, view_);
}

std::optional<std::size_t> WaveformCanvas::layerAt(int y) const {
    const waveform::LanesLayout layout = laneLayout();
    const std::optional<std::size_t> lane = waveform::laneAt(layout, y);
    if (!lane)
        return std::nullopt;
    // A lane's number in the layout is not the index of its layer, so it is translated here.
    return layout.lanes[*lane].layer;
}

void WaveformCanvas::fitVertical() {
    if (!trace_)
        return;
    remember();
    // Each shown lane gets its own range fitted to the visible time, and low and high of view_ do
    // not change; setView is then called for the repaint and the notification.
    if (lanesShown()) {
        for (const std::size_t i : waveform::shownLayers(layers_))
            layers_[i].laneRange = waveform::fittedLaneRange(layers_, i, view_);
        setView(view_);
        return;
    }
    const std::optional<waveform::Range> fitted = layers_.size() > 1
                                                      ? waveform::fittedRange(layers_, view_)
                                                      : waveform::fittedRange(*trace_, view_);
    if (!fitted)
        return;
    waveform::ViewRange view = view_;
    view.low = fitted->low;
    view.high = fitted->high;
    setView(view);
}

// The pixel area that the traces are drawn in. It depends on the widget's size, the layers and the
// view, so it is worked out on each call. An empty trace stands in when there is none, so that
// mapping() still has an area.
QRect WaveformCanvas::plot() const {
    static const waveform::Trace empty;
    if (lanesShown()) {
        const waveform::LanesLayout layout = laneLayout();
        if (!layout.lanes.empty())
            return layout.area;
    }
    if (layers_.size() > 1)
        return waveform::overlayPlotArea(rect(), layers_, view_);
    return waveform::plotArea(rect(), trace_ ? *trace_ : empty, view_);
}

std::optional<WaveformCanvas::Cursor> WaveformCanvas::cursorNear(int x) const {
    const waveform::Mapping map = mapping();
    std::optional<Cursor> nearest;
    double best = GRAB + 0.5;
    for (const auto& [which, index] :
         {std::pair(Cursor::B, cursors_.b), std::pair(Cursor::A, cursors_.a)}) {
        if (!index)
            continue;
        const waveform::LayerGeometry g = geometry();
        const double distance = std::abs(waveform::cursorX(map, *index, g.scale, g.shift) - x);
        if (distance < best) {
            best = distance;
            nearest = which;
        }
    }
    return nearest;
}

// Unlike sampleAt, this holds x inside the plot, so a cursor dragged past the edge stays at the
// edge of the view instead of vanishing.
std::optional<std::size_t> WaveformCanvas::sampleNear(int x) const {
    if (!trace_ || trace_->samples.empty())
        return std::nullopt;
    const QRect area = plot();
    const waveform::LayerGeometry g = geometry();
    const double position =
        (mapping().position(std::clamp(x, area.left(), area.right())) - g.shift) / g.scale;
    return static_cast<std::size_t>(nearestSample(position, trace_->samples.size()));
}

void WaveformCanvas::setView(waveform::ViewRange view) {
    const auto [start, n] = extent();
    // The lower bound shrinks with a recording of fewer than 4 samples, otherwise the clamp's
    // bounds would cross. With 1000 positions from 0, a request for 900 to 1100 keeps its span of
    // 200 and becomes 800 to 1000.
    double span = std::clamp(view.last - view.first, std::min(MIN_SPAN, n), n);
    const double first = std::clamp(view.first, start, start + n - span);
    view.first = first;
    view.last = first + span;
    // An empty, reversed or non-finite value range is refused and the present one stays; the
    // negated comparison catches NaN as well.
    if (!(view.high > view.low) || !std::isfinite(view.low) || !std::isfinite(view.high))
        std::tie(view.low, view.high) = std::pair(view_.low, view_.high);
    if (view.high - view.low < MIN_COUNT_SPAN) {
        const double middle = (view.low + view.high) / 2;
        view.low = middle - MIN_COUNT_SPAN / 2;
        view.high = middle + MIN_COUNT_SPAN / 2;
    }
    view_ = view;
    update();
    // Called even if the range came out unchanged, which callers use to announce other changes
    // such as lane ranges.
    if (viewChanged)
        viewChanged();
}

// Shows the full time and value range and drops the lanes' own ranges. It saves nothing in the
// history: a caller that wants a way back calls remember() first.
void WaveformCanvas::showAll() {
    for (waveform::Layer& layer : layers_)
        layer.laneRange.reset();
    if (layers_.size() > 1)
        setView(waveform::fullView(layers_));
    else
        setView(trace_ ? waveform::fullView(*trace_) : waveform::ViewRange{});
    provisional_.reset();
    // The value range found before the summaries are ready may not be final. It is noted as
    // setView left it, so that summariesBuilt can tell whether the user has changed it since.
    if (!summarised())
        provisional_ = std::pair(view_.low, view_.high);
}

bool WaveformCanvas::summarised() const {
    // Hidden layers and layers without a trace do not hold this up; with no layers at all the
    // answer is true.
    return std::all_of(layers_.begin(), layers_.end(), [](const waveform::Layer& layer) {
        return !layer.shown || !layer.trace || layer.trace->summary.ready();
    });
}

void WaveformCanvas::summariesBuilt() {
    // The values are fitted again only if they are still exactly the provisional ones, so a zoom
    // made in the meantime is not undone. The time range stays, and no history step is added.
    if (provisional_ && *provisional_ == std::pair(view_.low, view_.high) && summarised()) {
        provisional_.reset();
        const waveform::ViewRange all =
            layers_.size() > 1 ? waveform::fullView(layers_) : waveform::fullView(*trace_);
        waveform::ViewRange view = view_;
        view.low = all.low;
        view.high = all.high;
        setView(view);
        return;
    }
    update();
}

// Keeps the position `around` at the same place in the view: 10 to 50 zoomed by 2 around 20
// becomes 15 to 35, with 20 still a quarter of the way in. At the limits setView may shift it.
void WaveformCanvas::zoom(double factor, double around) {
    waveform::ViewRange view = view_;
    view.first = around - (around - view_.first) / factor;
    view.last = around + (view_.last - around) / factor;
    setView(view);
}

// The amount is in picture positions. Both ends move alike, so at the end of the picture setView
// stops the movement without changing the zoom.
void WaveformCanvas::pan(double samples) {
    waveform::ViewRange view = view_;
    view.first += samples;
    view.last += samples;
    setView(view);
}

waveform::Mapping WaveformCanvas::mapping() const {
    return {plot(), view_};
}

long WaveformCanvas::sampleAt(int x) const {
    if (!trace_ || trace_->samples.empty())
        return -1;
    const QRect area = plot();
    if (x < area.left() || x > area.right())
        return -1;
    const waveform::LayerGeometry g = geometry();
    const double position = (mapping().position(x) - g.shift) / g.scale;
    // Beside the trace, in a picture of several, the column holds none of its samples.
    const auto n = static_cast<double>(trace_->samples.size());
    // Half a sample is allowed on each side, matching the rounding: with 100 samples, positions
    // from -0.5 up to but not including 99.5 belong to the trace.
    if (layers_.size() > 1 && !(position >= -0.5 && position < n - 0.5))
        return -1;
    return nearestSample(position, trace_->samples.size());
}

// Markers.
void WaveformCanvas::setMarkers(std::vector<labels::Marker> markers, double secondsPerSample,
                                std::optional<std::size_t> current) {
    markers_ = std::move(markers);
    markerPeriod_ = secondsPerSample;
    currentMarker_ = current;
    update();
}

void WaveformCanvas::setMaskBand(std::shared_ptr<const waveform::MaskBand> band,
                                 const std::shared_ptr<const waveform::Trace>& of) {
    maskBand_ = std::move(band);
    // Held weakly, so the band does not keep its trace alive. paintEvent draws the band only while
    // this trace is the current one.
    maskTrace_ = maskBand_ ? of : nullptr;
    update();
}

void WaveformCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!trace_) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    // Later steps draw over earlier ones: traces, mask band, markers, cursors, playhead, then the
    // zoom rectangle.
    if (lanesShown())
        waveform::paintLanes(painter, rect(), layers_, current_, view_);
    else if (layers_.size() > 1)
        waveform::paintOverlay(painter, rect(), layers_, current_, view_);
    else
        waveform::paint(painter, rect(), *trace_, view_);
    const waveform::LayerGeometry g = geometry();
    if (maskBand_ && maskTrace_.lock() == trace_ && !lanesShown())
        waveform::paintMaskBand(painter, plot(), mapping(), *maskBand_, g);
    waveform::paintMarkers(painter, plot(), mapping(), markers_, markerPeriod_, currentMarker_,
                           g.scale, g.shift);
    waveform::paintCursors(painter, plot(), mapping(), cursors_, g.scale, g.shift);
    if (playhead_) {
        const QRect area = plot();
        // The half puts the line in the middle of a pixel column. For a plot from 50 to 200, both
        // 50.5 and 200.5 are drawn and 201.5 is not.
        const double x = std::round(mapping().x(*playhead_ * g.scale + g.shift)) + 0.5;
        if (x > area.left() && x < area.right() + 1) { // the middle of a column of the plot
            painter.setPen(QPen(QColor(0xcc, 0x00, 0x33), 2));
            painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        }
    }
    if (dragButton_ == Qt::LeftButton && !draggedCursor_)
        waveform::paintZoomRectangle(painter, QRect(dragStart_, dragNow_).normalized());
    if (!summarised()) { // the columns not summarised yet are left empty
        const QRect area = plot().adjusted(6, 4, -6, -4);
        painter.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
        painter.drawText(area, Qt::AlignRight | Qt::AlignTop, QStringLiteral("Summarising…"));
    }
}

void WaveformCanvas::wheelEvent(QWheelEvent* event) {
    const int notches = event->angleDelta().y();
    if (notches == 0 || !trace_)
        return;
    if (!wheeling_) // a run of notches goes back in one step
        remember();
    wheeling_ = true;
    // Qt reports 120 for a usual wheel notch, and finer devices send parts of it. A delta of 240
    // zooms by 1.25 squared, 1.5625; -120 gives 0.8 and zooms out.
    const double factor = std::pow(WHEEL_ZOOM, notches / 120.0);
    zoom(factor, mapping().position(event->position().x() - 0.5)); // the column's middle
    event->accept();
}

void WaveformCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton) {
        dragButton_ = event->button();
        dragStart_ = dragNow_ = event->position().toPoint();
        panStartFirst_ = view_.first;
        wheeling_ = false;
        // Saved at the press, so the whole pan is one step back however many moves follow.
        if (event->button() == Qt::MiddleButton)
            remember();
        // A press on a cursor's line drags the cursor, not a zoom rectangle.
        draggedCursor_.reset();
        if (event->button() == Qt::LeftButton)
            draggedCursor_ = cursorNear(dragStart_.x());
    }
}

void WaveformCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Moving sideways ends the run of wheel notches, so the next notch starts a new history step.
    if (at.x() != pointerX_)
        wheeling_ = false;
    pointerX_ = at.x();
    pointerY_ = at.y();
    pointerInside_ = rect().contains(at);
    if (dragButton_ == Qt::MiddleButton) {
        waveform::ViewRange view = view_;
        // Measured from the press, not from the previous move, so clamping at an end leaves no
        // lasting offset. Pressed at 300 and now at 340 with a density of 5, the view starts 200
        // positions earlier.
        const double shift = (dragStart_.x() - at.x()) * mapping().density();
        view.last = panStartFirst_ + shift + (view_.last - view_.first);
        view.first = panStartFirst_ + shift;
        setView(view);
    } else if (dragButton_ == Qt::LeftButton && draggedCursor_) {
        moveCursor(*draggedCursor_, sampleNear(at.x()));
    } else if (dragButton_ == Qt::LeftButton) {
        dragNow_ = at;
        update();
    } else {
        QWidget::setCursor(cursorNear(at.x()) ? Qt::SizeHorCursor : Qt::ArrowCursor);
    }
    if (hovered)
        hovered(sampleAt(at.x()));
}

void WaveformCanvas::mouseReleaseEvent(QMouseEvent* event) {
    const Qt::MouseButton button = dragButton_;
    // Cleared before any return, so the repaint no longer draws the zoom rectangle.
    dragButton_ = Qt::NoButton;
    if (draggedCursor_) {
        draggedCursor_.reset();
        update();
        return;
    }
    if (button != Qt::LeftButton || event->button() != Qt::LeftButton) {
        update();
        return;
    }
    const QRect chosen = QRect(dragStart_, event->position().toPoint()).normalized();
    // A plain click falls short of this and changes nothing. QRect counts both edge pixels, so a
    // drag from 100 to 103 is 4 wide and zooms.
    if (chosen.width() >= DRAG_MIN && trace_) {
        const waveform::Mapping map = mapping();
        waveform::ViewRange view = view_;
        view.first = map.position(chosen.left());
        view.last = map.position(chosen.right());
        // A tall rectangle zooms the values too: in lanes, those of the lane it began in.
        std::optional<std::pair<std::size_t, waveform::Range>> lane;
        if (chosen.height() >= DRAG_MIN_HEIGHT && lanesShown()) {
            const waveform::LanesLayout layout = laneLayout();
            if (const auto k = waveform::laneAt(layout, dragStart_.y())) {
                const waveform::Lane& chosenLane = layout.lanes[*k];
                const waveform::Mapping values = waveform::laneMapping(chosenLane, view_);
                // Only the part inside the lane counts, even if the drag ran on into another one.
                // Pixels grow downwards, so the bottom edge gives the low value and the top edge
                // the high one.
                const QRect inLane = chosen.intersected(chosenLane.plot);
                waveform::Range range{values.counts(inLane.bottom()), values.counts(inLane.top())};
                // The smallest count span expressed in the lane's own values: a factor of 0.01
                // makes it 0.00001. A range below it is widened around its middle.
                const double least = MIN_COUNT_SPAN * std::abs(chosenLane.factor);
                if (!(range.high - range.low >= least)) {
                    const double middle = (range.low + range.high) / 2;
                    range = {middle - least / 2, middle + least / 2};
                }
                lane.emplace(chosenLane.layer, range);
            }
        } else if (chosen.height() >= DRAG_MIN_HEIGHT) {
            view.high = map.counts(chosen.top());
            view.low = map.counts(chosen.bottom());
        }
        // After the new ranges are worked out, but before the lane's range is written: the
        // snapshot copies the lane ranges and must hold the old one.
        remember();
        if (lane)
            layers_[lane->first].laneRange = lane->second;
        setView(view);
    }
    update();
}

// Qt sends the second press of a double click here and not to mousePressEvent, so no drag starts
// from it.
void WaveformCanvas::mouseDoubleClickEvent(QMouseEvent*) {
    remember();
    showAll();
}

void WaveformCanvas::keyPressEvent(QKeyEvent* event) {
    // The window's keys are its actions' shortcuts; a key that reaches the
    // picture itself (its window not yet active) runs the same action.
    const QKeySequence pressed(event->keyCombination());
    for (QAction* action : window()->actions()) {
        if (action->isEnabled() && action->shortcuts().contains(pressed)) {
            action->trigger();
            return;
        }
    }
    // With no matching enabled action the base class leaves the key unhandled, and it goes on to
    // the parent widget.
    QWidget::keyPressEvent(event);
}

void WaveformCanvas::leaveEvent(QEvent*) {
    pointerInside_ = false;
    if (hovered)
        hovered(-1);
}

void WaveformCanvas::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // Fixed when the menu opens and copied into the entries, so moving the pointer over the menu
    // does not change where a cursor lands. It has no value without samples, and then both entries
    // are disabled.
    const std::optional<std::size_t> here = sampleNear(event->pos().x());
    const bool some = trace_ && !trace_->samples.empty();
    // Each entry shows the key that does the same at the pointer.
    const auto add = [&](const QString& text, QKeySequence key, bool enabled, auto run) {
        QAction* action = menu.addAction(text, this, run);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetShortcut); // shown, never taken from the window
        action->setEnabled(enabled);
    };
    add(QStringLiteral("Set cursor A here"), Qt::Key_A, some,
        [this, here] { placeCursor(Cursor::A, here); });
    add(QStringLiteral("Set cursor B here"), Qt::Key_B, some,
        [this, here] { placeCursor(Cursor::B, here); });
    add(QStringLiteral("Clear cursors"), Qt::Key_Escape, cursors_.a || cursors_.b,
        [this] { clearCursors(); });
    add(QStringLiteral("Zoom to cursors"), Qt::Key_Z, cursors_.both(), [this] { zoomToCursors(); });
    // The owner of the canvas can add entries below these. The menu is a local object that ends
    // with this call, so a pointer to it must not be kept.
    if (extendMenu) {
        menu.addSeparator();
        extendMenu(menu);
    }
    menu.exec(event->globalPos());
}

} // namespace kelvane
