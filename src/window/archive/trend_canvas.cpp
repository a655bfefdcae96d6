/*
 * Holds a chart and paints it at the widget's current size. Clicks and hovering look up points
 * with the same chart and size as the painting, so what is hit matches what is drawn, also after a
 * resize.
 */
#include "window/archive/trend_canvas.h"

#include <QMouseEvent>
#include <QPainter>

namespace kelvane {

TrendCanvas::TrendCanvas(QWidget* parent) : QWidget(parent) {
    setMinimumSize(320, 200);
    // Without tracking, move events would come only while a button is held, and the cursor would
    // not change on hovering.
    setMouseTracking(true);
}

void TrendCanvas::setChart(waveform::TrendChart chart) {
    chart_ = std::move(chart);
    update();
}

void TrendCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    waveform::drawTrend(painter, chart_, size());
}

void TrendCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // A click that hits no point is ignored.
    if (const auto hit = waveform::trendPointAt(chart_, size(), event->position()))
        if (pointClicked)
            pointClicked(hit->series, hit->point);
}

void TrendCanvas::mouseMoveEvent(QMouseEvent* event) {
    // A hand over a point: it opens.
    setCursor(waveform::trendPointAt(chart_, size(), event->position()) ? Qt::PointingHandCursor
                                                                        : Qt::ArrowCursor);
}

} // namespace kelvane
