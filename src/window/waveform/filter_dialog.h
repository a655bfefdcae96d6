// "Filter...": one filter step chosen in a form (kind, frequency or band,
// order, Q, zero-phase), checked as the command line checks --lowpass and the
// rest, and previewed while it is typed: a change is handed on once typing
// pauses, never at each key.
#pragma once

#include "analysis/filters.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;
class QTimer;

namespace kelvane {

class FilterDialog : public QDialog {
public:
    // For a trace sampled at `sampleRate` Hz (0: unknown).
    FilterDialog(double sampleRate, QWidget* parent = nullptr);

    analysis::FilterStep step() const;
    void setStep(const analysis::FilterStep& step);
    // Why the step cannot run on the trace; nothing when it can.
    std::optional<QString> problem() const;

    // A step that can run, once the form has been still for `previewDelayMs`.
    std::function<void(const analysis::FilterStep&)> preview;
    int previewDelayMs = 150;
    // Hands the step on now, where it can run (what the pause would do).
    void previewNow();

    QComboBox* kindBox;
    QDoubleSpinBox* lowBox;  // Hz: the cut-off, a band's lower edge, the notch
    QDoubleSpinBox* highBox; // Hz: a band's upper edge
    QSpinBox* orderBox;
    QDoubleSpinBox* qBox;
    QCheckBox* zeroPhase;
    QLabel* problemLabel; // under the fields: why the step cannot run
    QDialogButtonBox* buttons;

private:
    void changed();
    double sampleRate_;
    QTimer* pause_;
};

} // namespace kelvane
