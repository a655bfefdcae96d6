// The legend above the plot when the window holds several recordings: a row a
// trace with its colour, file name and serial number, a box to show or hide it,
// its time offset and a button to remove it (not for the first, the last read).
#pragma once

#include "waveform/overlay.h"

#include <QWidget>

#include <functional>
#include <vector>

class QGridLayout;

class QDoubleSpinBox;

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

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QGridLayout* grid_;
    std::vector<QWidget*> rows_;
    std::vector<QDoubleSpinBox*> offsets_; // a row's offset box
};

} // namespace kelvane
