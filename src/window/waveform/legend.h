// The legend above the plot when the window holds several recordings: a row a
// trace with its colour, file name and serial number, a box to show or hide it,
// its time offset and a button to remove it (not for the first, the last read).
// Long names are shortened in the middle (the whole in the row's tip); past a
// few rows the rows scroll, so that the legend takes no more room from the plot.
#pragma once

#include "waveform/overlay.h"

#include <QWidget>

#include <functional>
#include <vector>

class QDoubleSpinBox;
class QGridLayout;
class QScrollArea;

namespace kelvane {

class Legend : public QWidget {
public:
    explicit Legend(QWidget* parent = nullptr);

    void show(const std::vector<waveform::Layer>& layers, std::size_t current);
    // Puts the layers' offsets into the rows' boxes without a signal; the rows stay.
    void showOffsets(const std::vector<waveform::Layer>& layers);

    std::function<void(std::size_t)> chosen; // a row was clicked: the current trace
    std::function<void(std::size_t, bool)> shownChanged;
    std::function<void(std::size_t, double)> offsetChanged; // seconds
    std::function<void(std::size_t)> removed;

    // As wide as a row, as tall as a few rows; at the least one row.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The widest a name is shown before it is shortened, in pixels (the mark
    // of a recording read in part comes after it).
    static constexpr int NAME_WIDTH = 128;
    // The rows shown before they scroll.
    static constexpr int ROWS_SHOWN = 4;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    int rowHeight() const;

    QScrollArea* scroll_;
    QWidget* rowsWidget_; // the rows, inside the scroll area
    QGridLayout* grid_;
    std::vector<QWidget*> rows_;
    std::vector<QDoubleSpinBox*> offsets_; // a row's offset box
};

} // namespace kelvane
