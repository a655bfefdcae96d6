// The trend chart in a window: drawn by the trend painter at the widget's
// size; a click on a point names it.
#pragma once

#include "waveform/trend.h"

#include <QWidget>

#include <functional>

namespace kelvane {

class TrendCanvas : public QWidget {
public:
    explicit TrendCanvas(QWidget* parent = nullptr);

    void setChart(waveform::TrendChart chart);
    const waveform::TrendChart& chart() const { return chart_; }

    // Called with the series and the point clicked.
    std::function<void(std::size_t series, std::size_t point)> pointClicked;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    waveform::TrendChart chart_;
};

} // namespace kelvane
