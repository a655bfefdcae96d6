// The waveform window: the picture of the last recording read, with zoom, pan,
// a scroll bar and a readout of the sample under the pointer. It only reads the
// trace it is given.
#pragma once

#include "waveform/trace.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QScrollBar;

namespace kelvane {

// Paints the trace and turns the mouse and the keys into view changes.
class WaveformCanvas : public QWidget {
public:
    explicit WaveformCanvas(QWidget* parent = nullptr);

    void setTrace(std::shared_ptr<const waveform::Trace> trace);
    const waveform::Trace* trace() const { return trace_.get(); }
    const waveform::ViewRange& view() const { return view_; }

    // The view, kept inside the recording and no narrower than a few samples.
    void setView(waveform::ViewRange view);
    void showAll();
    // Zooms the time axis by `factor` (> 1 in) around the sample position `around`.
    void zoom(double factor, double around);
    // Moves the view by `samples` along the time axis.
    void pan(double samples);
    // The sample index under the pixel column `x`, -1 when none.
    long sampleAt(int x) const;

    std::function<void()> viewChanged;
    std::function<void(long)> hovered; // the sample under the pointer, -1 when it leaves

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    waveform::Mapping mapping() const;

    std::shared_ptr<const waveform::Trace> trace_;
    waveform::ViewRange view_;
    QPoint dragStart_;
    QPoint dragNow_;
    Qt::MouseButton dragButton_ = Qt::NoButton;
    double panStartFirst_ = 0;
};

class WaveformWindow : public QWidget {
public:
    explicit WaveformWindow(QWidget* parent = nullptr);

    // Shows `trace` whole; the title names its file.
    void setTrace(std::shared_ptr<const waveform::Trace> trace);

    WaveformCanvas* canvas;
    QScrollBar* scrollBar;
    QLabel* readout;

private:
    void syncScrollBar();
    void showReadout(long index);
};

} // namespace kelvane
