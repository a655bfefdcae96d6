// The picture in the waveform window: the trace, zoom and pan with the mouse and
// keys, and the measurement cursors A and B. It only reads the trace it is given.
#pragma once

#include "reading/labels.h"
#include "waveform/cursors.h"
#include "waveform/lanes.h"
#include "waveform/mask_band.h"
#include "waveform/overlay.h"
#include "waveform/trace.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QMenu;

namespace kelvane {

// Paints the trace and turns the mouse and the keys into view changes.
class WaveformCanvas : public QWidget {
public:
    explicit WaveformCanvas(QWidget* parent = nullptr);

    // One trace: the picture of it alone.
    void setTrace(std::shared_ptr<const waveform::Trace> trace);
    // How a change of the traces treats the view.
    enum class Change {
        Kept,  // what is shown or current, an offset: the time range stays
        Whole, // a new set of traces: shown whole, the earlier views forgotten
        Added, // a trace added to those shown: the view stays where the new
               // trace overlaps it, else all is shown and Back returns
    };
    // Several: each with its colour, offset and visibility; the current one is
    // the one the cursors are on. Cursors stay at their times when another
    // trace becomes the current one.
    void setLayers(std::vector<waveform::Layer> layers, std::size_t current, Change change);
    const std::vector<waveform::Layer>& layers() const { return layers_; }
    std::size_t current() const { return current_; }
    // The current trace.
    const waveform::Trace* trace() const { return trace_.get(); }
    std::shared_ptr<const waveform::Trace> sharedTrace() const { return trace_; }
    // Where the current trace's sample positions lie in the picture.
    waveform::LayerGeometry geometry() const;
    // The view in the current trace's sample positions.
    waveform::ViewRange traceView() const;
    // The picture's position under the pixel column `x`.
    double positionAt(int x) const;
    // The playhead, in the current trace's sample positions; none hides it.
    void setPlayhead(std::optional<double> position);
    // Where the pointer last was over the picture.
    int pointerX() const { return pointerX_; }
    int pointerY() const { return pointerY_; }
    bool pointerInside() const { return pointerInside_; }
    const waveform::ViewRange& view() const { return view_; }

    // The view, kept inside the recording and no narrower than a few samples.
    void setView(waveform::ViewRange view);
    // The whole recording, each lane autoscaled to its whole trace.
    void showAll();
    // Summaries built since the picture was shown: the vertical range shown
    // whole before they were (the samples' full scale) becomes the traces' own,
    // unless it was changed since; the picture is drawn again.
    void summariesBuilt();
    // Whether every shown trace's summary is built.
    bool summarised() const;

    // Lanes: several traces stacked, one a lane with its own vertical axis,
    // instead of overlaid. One trace is drawn alone either way.
    void setLanes(bool on);
    bool lanes() const { return lanes_; }
    bool lanesShown() const { return lanes_ && layers_.size() > 1; }
    // Where the lanes lie now; empty when they are not shown.
    waveform::LanesLayout laneLayout() const;
    // The layer whose lane holds the row `y`; none between lanes, outside them
    // or without lanes.
    std::optional<std::size_t> layerAt(int y) const;
    // Fits the vertical range to the samples in view: each lane its own, or
    // the overlaid traces together. Show all goes back to the whole traces.
    void fitVertical();
    // Zooms the time axis by `factor` (> 1 in) around the sample position `around`.
    void zoom(double factor, double around);
    // Moves the view by `samples` along the time axis.
    void pan(double samples);
    // The keys' steps: zoom by 2 around the middle, pan by `steps` tenths of the
    // view, and the view moved to the end of the picture, its width kept.
    void zoomIn();
    void zoomOut();
    void panStep(int steps);
    void goToEnd();
    // Where the picture's positions run: the first and how many.
    std::pair<double, double> extent() const;

    // Earlier views: the view before each zoom, pan key, rectangle, wheel,
    // scroll or show-all, back and forward as in a browser. A new read forgets them.
    bool canGoBack() const { return !back_.empty(); }
    bool canGoForward() const { return !forward_.empty(); }
    void goBack();
    void goForward();
    // Keeps the present view as the one to go back to; the views ahead go.
    void remember();
    // The sample index under the pixel column `x`, -1 when none.
    long sampleAt(int x) const;

    // The cursors, each on a sample of the trace; they stay on their samples
    // through zoom, pan and resizing.
    const waveform::Cursors& cursors() const { return cursors_; }
    enum class Cursor { A, B };
    void placeCursor(Cursor which, std::optional<std::size_t> index);
    // At the sample under the pointer when it is over the plot, else at the
    // middle of the view.
    void placeCursorAtPointer(Cursor which);
    void clearCursors();
    // The cursor the user placed or moved last (A when neither).
    Cursor activeCursor() const { return active_; }
    // Moves the active cursor by `samples`, or by `columns` pixel columns of the
    // plot (at least a sample), inside the trace.
    void nudgeCursor(long samples);
    void nudgeCursorByColumns(int columns);
    // Shows the samples from one cursor to the other.
    void zoomToCursors();

    // Markers: drawn over the current trace at its period; `current` stronger.
    void setMarkers(std::vector<labels::Marker> markers, double secondsPerSample,
                    std::optional<std::size_t> current);

    // A mask's band over the trace `of` (drawn while it is the current trace
    // and the traces are not in lanes); none takes it away.
    void setMaskBand(std::shared_ptr<const waveform::MaskBand> band,
                     const std::shared_ptr<const waveform::Trace>& of);
    const waveform::MaskBand* maskBand() const { return maskBand_.get(); }

    std::function<void()> viewChanged;
    std::function<void()> cursorsChanged;
    std::function<void(long)> hovered;      // the sample under the pointer, -1 when it leaves
    std::function<void(QMenu&)> extendMenu; // the window's own actions in the context menu
    std::function<void()> historyChanged;   // back or forward became possible or not

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    waveform::Mapping mapping() const;
    QRect plot() const;
    // The cursor whose line is within a few pixels of `x`.
    std::optional<Cursor> cursorNear(int x) const;
    std::optional<std::size_t> sampleNear(int x) const;
    void moveCursor(Cursor which, std::optional<std::size_t> index);

    std::shared_ptr<const waveform::Trace> trace_;
    std::vector<waveform::Layer> layers_;
    std::size_t current_ = 0;
    waveform::ViewRange view_;
    QPoint dragStart_;
    QPoint dragNow_;
    Qt::MouseButton dragButton_ = Qt::NoButton;
    double panStartFirst_ = 0;
    waveform::Cursors cursors_;
    std::optional<Cursor> draggedCursor_;
    std::optional<double> playhead_;
    Cursor active_ = Cursor::A;
    // A view as it is kept for Back and Forward: the lanes' ranges too.
    struct Kept {
        waveform::ViewRange view;
        std::vector<std::optional<waveform::Range>> lanes; // by layer
    };
    Kept kept() const;
    void restore(const Kept& kept);
    std::vector<Kept> back_, forward_;
    // The vertical range showAll gave while summaries were not built.
    std::optional<std::pair<double, double>> provisional_;
    bool lanes_ = false;
    bool wheeling_ = false; // a run of wheel notches is one step back
    int pointerX_ = 0;
    int pointerY_ = 0;
    bool pointerInside_ = false;
    // Markers.
    std::vector<labels::Marker> markers_;
    double markerPeriod_ = 0;
    std::optional<std::size_t> currentMarker_;
    std::shared_ptr<const waveform::MaskBand> maskBand_;
    std::weak_ptr<const waveform::Trace> maskTrace_;
};

} // namespace kelvane
