// The archive window's "Check...": a limits file and/or a reference
// recording for a mask with its tolerances, as `kelvane-cli check` takes
// them (--limits, --mask, --tolerance, --time-tolerance, --align), and the
// check they make.
#pragma once

#include "analysis/check.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;

namespace kelvane {

namespace platform {
class Dialogs;
}

struct ArchiveCheckRequest {
    QString limits;    // a limits file; empty for none
    QString reference; // the mask's reference recording; empty for none
    analysis::MaskOptions mask;
};

// The check `request` asks for, and its name as the catalogue keeps it
// ("limits FILE; mask REF"); nullopt with the reason, naming the file, in `why`.
std::optional<analysis::Check> checkOf(const ArchiveCheckRequest& request, QString& name,
                                       QString& why);

class ArchiveCheckDialog : public QDialog {
public:
    ArchiveCheckDialog(platform::Dialogs& dialogs, QWidget* parent = nullptr);

    ArchiveCheckRequest request() const;

    QLineEdit* limitsEdit;
    QPushButton* limitsButton;
    QLineEdit* referenceEdit;
    QPushButton* referenceButton;
    QDoubleSpinBox* toleranceBox;
    QComboBox* toleranceUnit; // the reference's units, or per cent of its peak to peak
    QDoubleSpinBox* timeToleranceBox;
    QCheckBox* alignBox;
    QDialogButtonBox* buttons;

private:
    void changed();
    platform::Dialogs& dialogs_;
};

} // namespace kelvane
