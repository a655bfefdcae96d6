// The Markers list beside the measurement panel: a row a marker with its time,
// its end (empty for a point) and its text. A click goes to the marker, the text
// is edited in place, Delete removes the chosen marker. The rows are drawn
// from the markers as they are shown, so a list of many markers costs no more
// to change than one of a few.
#pragma once

#include "reading/labels.h"

#include <QTableView>

#include <functional>
#include <vector>

namespace kelvane {

class MarkersList : public QTableView {
public:
    explicit MarkersList(QWidget* parent = nullptr);

    // Shows `markers`, which must stay in place until the next call; their
    // times with enough digits to tell samples `secondsPerSample` apart.
    void show(const std::vector<labels::Marker>& markers, double secondsPerSample = 0);
    // Opens the text of the marker in `row` for typing.
    void editText(std::size_t row);
    int rowCount() const;

    std::function<void(std::size_t)> chosen;
    std::function<void(std::size_t, const QString&)> edited;
    std::function<void(std::size_t)> removed;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Rows;
    Rows* rows_;
};

} // namespace kelvane
