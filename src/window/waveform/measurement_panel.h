// The measurement panel beside the trace: the cursors, what lies between them,
// and the statistics and timing of the span (A..B, else the visible range). It
// shows the numbers the analysis gives; it computes none.
#pragma once

#include "analysis/measurement.h"
#include "analysis/measurement_text.h"
#include "waveform/cursors.h"
#include "waveform/trace.h"

#include <QWidget>

class QLabel;
class QTableWidget;

namespace kelvane {

class MeasurementPanel : public QWidget {
public:
    explicit MeasurementPanel(QWidget* parent = nullptr);

    // `m` is of the cursors' span when `ofCursors`, else of the visible range.
    // The title names the trace, and says when it is not drawn (`shown` false).
    void showMeasurement(const waveform::Trace& trace, const waveform::Cursors& cursors,
                         const analysis::Measurement& m, bool ofCursors, bool shown = true);
    void clear();
    // The panel as tab-separated lines: title, then name, counts, value.
    QString text() const;
    // The selected rows (all when none) as a spreadsheet takes them: a header,
    // then name, number, unit, value, unit; plain numbers in base units.
    QString copiedText() const;
    void copy() const;

    QLabel* title;
    QTableWidget* table;

private:
    int row_ = 0;
    std::vector<std::pair<analysis::Number, analysis::Number>> numbers_; // a row's
    void add(const QString& name, const QString& counts, const QString& value = {},
             analysis::Number countsNumber = {}, analysis::Number valueNumber = {});
    void section(const QString& name);
};

} // namespace kelvane
