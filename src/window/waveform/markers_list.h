// The Markers list beside the measurement panel: a row a marker with its time,
// its end (empty for a point) and its text. A click goes to the marker, the text
// is edited in place, Delete removes the chosen marker.
#pragma once

#include "reading/labels.h"

#include <QTableWidget>

#include <functional>
#include <vector>

namespace kelvane {

class MarkersList : public QTableWidget {
public:
    explicit MarkersList(QWidget* parent = nullptr);

    void show(const std::vector<labels::Marker>& markers);

    std::function<void(std::size_t)> chosen;
    std::function<void(std::size_t, const QString&)> edited;
    std::function<void(std::size_t)> removed;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool filling_ = false;
};

} // namespace kelvane
