// "Find Events...": the detectors and settings of `kelvane-cli find`, chosen
// in a form.
#pragma once

#include "analysis/events.h"

#include <QDialog>

class QCheckBox;
class QDoubleSpinBox;
class QSpinBox;

namespace kelvane {

class FindEventsDialog : public QDialog {
public:
    explicit FindEventsDialog(QWidget* parent = nullptr);

    analysis::EventSettings settings() const;
    void setSettings(const analysis::EventSettings& settings);

    QCheckBox *above, *below, *counts, *hysteresis, *spike, *clipped, *flat;
    QDoubleSpinBox *aboveLevel, *belowLevel, *hysteresisValue, *spikeK, *minDuration;
    QSpinBox* flatRun;
};

} // namespace kelvane
