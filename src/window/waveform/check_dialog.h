// "Check…": what the current trace is checked against, as `kelvane-cli check`
// takes it: a limits file (typed or browsed to) and/or one of the shown traces
// as the mask's reference with its tolerance (a value in its units, or per
// cent of its peak to peak), time tolerance and alignment.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kelvane {

namespace platform {
class Dialogs;
}

struct CheckRequest {
    QString limitsFile;                   // empty: no limits
    std::optional<std::size_t> reference; // the layer of the mask's reference; none: no mask
    double tolerance = 0;
    bool percent = false;     // the tolerance in per cent of the reference's peak to peak
    double timeTolerance = 0; // seconds
    bool align = false;
};

class CheckDialog : public QDialog {
public:
    // `traces`: the titles of the window's layers, by index; `shown`: those a
    // reference may be chosen from.
    CheckDialog(const QStringList& traces, const std::vector<std::size_t>& shown,
                platform::Dialogs& dialogs, QWidget* parent = nullptr);

    CheckRequest request() const;
    void setRequest(const CheckRequest& request);

    QLineEdit* limitsEdit;
    QPushButton* browse;
    QComboBox* referenceBox; // "None", then the shown traces
    QDoubleSpinBox* toleranceBox;
    QComboBox* toleranceUnit; // in the reference's units, or per cent
    QDoubleSpinBox* timeToleranceBox;
    QCheckBox* alignBox;
    QLabel* problemLabel;
    QDialogButtonBox* buttons;

private:
    void changed();
    void chooseLimits();
    platform::Dialogs& dialogs_;
};

} // namespace kelvane
