/*
 * Gathers a limits file, a reference recording and mask tolerances from the user and turns them
 * into a check. changed() follows the two file fields and enables OK once either holds text;
 * request() then copies the widgets into a plain ArchiveCheckRequest. checkOf() works from such a
 * request without the dialog: it reads the named files and stops at the first that fails.
 */
#include "window/archive/archive_check_dialog.h"
#include "window/dialog_parts.h"

#include "platform/dialogs.h"
#include "reading/readers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvane {

// Limits and mask may be asked for together, and the check then holds both. If either part fails
// the result is nullopt, so a check with half of what was asked is not returned; `name` is written
// on success alone.
std::optional<analysis::Check> checkOf(const ArchiveCheckRequest& request, QString& name,
                                       QString& why) {
    analysis::Check check;
    QStringList names;
    if (!request.limits.isEmpty()) {
        auto limits = analysis::limitsOfFile(request.limits, why);
        if (!limits)
            return std::nullopt;
        check.limits = std::move(*limits);
        names << QStringLiteral("limits ") + request.limits;
    }
    if (!request.reference.isEmpty()) {
        ReadState state;
        const auto reference = readWhole(request.reference, state, why, ReaderChoice::ByContent);
        if (!reference)
            return std::nullopt;
        check.mask = analysis::Mask::make(*reference, request.mask, why);
        if (!check.mask) {
            // The recording is put in front of the reason because ArchiveWindow shows `why` by
            // itself.
            why = request.reference + QStringLiteral(": ") + why;
            return std::nullopt;
        }
        names << QStringLiteral("mask ") + request.reference;
    }
    // Reached when both fields of the request are empty. changed() keeps OK disabled in that
    // state, but a request built without the dialog can still arrive here.
    if (names.isEmpty()) {
        why = QStringLiteral("Choose a limits file or a reference recording");
        return std::nullopt;
    }
    name = names.join(QStringLiteral("; "));
    return check;
}

ArchiveCheckDialog::ArchiveCheckDialog(platform::Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs) {
    setWindowTitle(QStringLiteral("Check"));
    limitsEdit = new QLineEdit(this);
    limitsButton = new QPushButton(QStringLiteral("Browse..."), this);
    referenceEdit = new QLineEdit(this);
    referenceButton = new QPushButton(QStringLiteral("Browse..."), this);
    toleranceBox = new QDoubleSpinBox(this);
    toleranceBox->setDecimals(6);
    toleranceBox->setRange(0, 1e12);
    toleranceBox->setValue(5);
    toleranceUnit = new QComboBox(this);
    // request() tells the two units apart by index, 0 being per cent, so this entry must stay
    // first. With the value 5 set above, the dialog starts at 5 % of peak to peak.
    toleranceUnit->addItem(QStringLiteral("% of the reference's peak to peak"));
    toleranceUnit->addItem(QStringLiteral("in the reference's units"));
    timeToleranceBox = new QDoubleSpinBox(this);
    timeToleranceBox->setDecimals(6);
    timeToleranceBox->setRange(0, 1e6);
    timeToleranceBox->setSuffix(QStringLiteral(" s"));
    alignBox = new QCheckBox(QStringLiteral("Align each file to the reference first"), this);
    buttons = okCancelButtons(this);

    // A cancelled choice leaves the field as it was. A chosen name set here fires textChanged, so
    // changed() runs just as it does for typed text.
    auto browse = [this](QLineEdit* edit, const QString& title, const QString& filter) {
        platform::FileDialogOptions options;
        options.title = title;
        options.filter = filter;
        options.fileName = edit->text();
        if (const auto name = dialogs_.chooseFile(this, options); name && !name->isEmpty())
            edit->setText(*name);
    };
    connect(limitsButton, &QPushButton::clicked, this, [this, browse] {
        browse(limitsEdit, QStringLiteral("Limits File"),
               QStringLiteral("Limits|*.limits *.txt||All Files|*"));
    });
    connect(referenceButton, &QPushButton::clicked, this, [this, browse] {
        browse(referenceEdit, QStringLiteral("Reference Recording"),
               QStringLiteral("Recordings|*.owf *.OWF *.wav *.WAV||All Files|*"));
    });
    for (QLineEdit* edit : {limitsEdit, referenceEdit})
        connect(edit, &QLineEdit::textChanged, this, [this] { changed(); });

    auto row = [this](QLineEdit* edit, QPushButton* button) {
        auto* line = new QHBoxLayout;
        line->addWidget(edit, 1);
        line->addWidget(button);
        return line;
    };
    auto* tolerance = new QHBoxLayout;
    tolerance->addWidget(toleranceBox);
    tolerance->addWidget(toleranceUnit, 1);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Limits file"), row(limitsEdit, limitsButton));
    form->addRow(QStringLiteral("Mask reference"), row(referenceEdit, referenceButton));
    form->addRow(QStringLiteral("Tolerance"), tolerance);
    form->addRow(QStringLiteral("Time tolerance"), timeToleranceBox);
    form->addRow(QString(), alignBox);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // The fields have not signalled yet, so the first state is set by hand: both are empty, hence
    // OK and the mask's widgets start disabled.
    changed();
}

// Tolerances and alignment matter to the mask alone, so they follow the reference field. Text is
// trimmed as in request(), so that a field of blanks counts as empty in both.
void ArchiveCheckDialog::changed() {
    const bool mask = !referenceEdit->text().trimmed().isEmpty();
    for (QWidget* w :
         std::initializer_list<QWidget*>{toleranceBox, toleranceUnit, timeToleranceBox, alignBox})
        w->setEnabled(mask);
    buttons->button(QDialogButtonBox::Ok)
        ->setEnabled(mask || !limitsEdit->text().trimmed().isEmpty());
}

// The mask options are copied even while their widgets are disabled; checkOf() does not use them
// without a reference.
ArchiveCheckRequest ArchiveCheckDialog::request() const {
    ArchiveCheckRequest request;
    request.limits = limitsEdit->text().trimmed();
    request.reference = referenceEdit->text().trimmed();
    request.mask.tolerance = toleranceBox->value();
    request.mask.percent = toleranceUnit->currentIndex() == 0;
    request.mask.timeTolerance = timeToleranceBox->value();
    request.mask.align = alignBox->isChecked();
    return request;
}

} // namespace kelvane
