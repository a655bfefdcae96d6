/*
 * Builds a dialog that gathers the settings of a check: a limits file, a mask around one of the
 * shown traces, or both. The widgets themselves hold the state; request() reads them out and
 * setRequest() writes them back. A new limits text or reference runs changed(), which enables the
 * mask settings and OK to match. The reference travels as a layer index in the combo box's item
 * data, with -1 for none, because its row numbers differ from the layer indexes.
 */
#include "window/waveform/check_dialog.h"
#include "window/dialog_parts.h"

#include "platform/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvane {

CheckDialog::CheckDialog(const QStringList& traces, const std::vector<std::size_t>& shown,
                         platform::Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs) {
    setWindowTitle(QStringLiteral("Check"));
    limitsEdit = new QLineEdit(this);
    limitsEdit->setPlaceholderText(QStringLiteral("none"));
    browse = new QPushButton(QStringLiteral("Browse..."), this);
    referenceBox = new QComboBox(this);
    referenceBox->addItem(QStringLiteral("None"), -1);
    // Indexes beyond the names are skipped: with three names and `shown` holding 2 and 5, row 1
    // carries layer 2 and there is no row for 5.
    for (const std::size_t i : shown)
        if (i < static_cast<std::size_t>(traces.size()))
            referenceBox->addItem(traces[static_cast<qsizetype>(i)], static_cast<int>(i));
    toleranceBox = new QDoubleSpinBox(this);
    toleranceBox->setDecimals(6);
    toleranceBox->setRange(0, 1e12);
    toleranceUnit = new QComboBox(this);
    toleranceUnit->addItem(QStringLiteral("in the reference's units"));
    toleranceUnit->addItem(QStringLiteral("% of its peak to peak"));
    timeToleranceBox = new QDoubleSpinBox(this);
    timeToleranceBox->setDecimals(6);
    timeToleranceBox->setRange(0, 1e6);
    timeToleranceBox->setSuffix(QStringLiteral(" s"));
    alignBox = new QCheckBox(QStringLiteral("Align to the reference first"), this);
    problemLabel = kelvane::problemLabel(this);
    buttons = okCancelButtons(this);

    auto* limitsRow = new QHBoxLayout;
    limitsRow->addWidget(limitsEdit, 1);
    limitsRow->addWidget(browse);
    auto* toleranceRow = new QHBoxLayout;
    toleranceRow->addWidget(toleranceBox, 1);
    toleranceRow->addWidget(toleranceUnit);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Limits file"), limitsRow);
    form->addRow(QStringLiteral("Mask reference"), referenceBox);
    form->addRow(QStringLiteral("Tolerance"), toleranceRow);
    form->addRow(QStringLiteral("Time tolerance"), timeToleranceBox);
    form->addRow(QString(), alignBox);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(problemLabel);
    layout->addWidget(buttons);

    connect(browse, &QPushButton::clicked, this, [this] { chooseLimits(); });
    connect(limitsEdit, &QLineEdit::textChanged, this, [this] { changed(); });
    connect(referenceBox, &QComboBox::currentIndexChanged, this, [this] { changed(); });
    // The connections have seen no signal yet, so this call sets the starting state: no mask, no
    // file, OK disabled.
    changed();
}

CheckRequest CheckDialog::request() const {
    CheckRequest request;
    request.limitsFile = limitsEdit->text().trimmed();
    if (const int layer = referenceBox->currentData().toInt(); layer >= 0)
        request.reference = static_cast<std::size_t>(layer);
    request.tolerance = toleranceBox->value();
    // Relies on the order in which the constructor adds the units: row 1 is the percentage.
    request.percent = toleranceUnit->currentIndex() == 1;
    request.timeTolerance = timeToleranceBox->value();
    request.align = alignBox->isChecked();
    return request;
}

void CheckDialog::setRequest(const CheckRequest& request) {
    limitsEdit->setText(request.limitsFile);
    // findData gives -1 when the layer is not among those offered; the choice then falls back to
    // row 0, None.
    const int at =
        request.reference ? referenceBox->findData(static_cast<int>(*request.reference)) : 0;
    referenceBox->setCurrentIndex(at >= 0 ? at : 0);
    toleranceBox->setValue(request.tolerance);
    toleranceUnit->setCurrentIndex(request.percent ? 1 : 0);
    timeToleranceBox->setValue(request.timeTolerance);
    alignBox->setChecked(request.align);
}

void CheckDialog::changed() {
    const bool mask = referenceBox->currentData().toInt() >= 0;
    // Disabled boxes keep their values and request() still reports them, so the tolerances mean
    // something only when a reference is set.
    for (QWidget* w :
         std::initializer_list<QWidget*>{toleranceBox, toleranceUnit, timeToleranceBox, alignBox})
        w->setEnabled(mask);
    // Trimmed as in request(), so a text of spaces alone counts as no file.
    const bool any = mask || !limitsEdit->text().trimmed().isEmpty();
    problemLabel->setText(any ? QString()
                              : QStringLiteral("Choose a limits file, a mask reference or both"));
    buttons->button(QDialogButtonBox::Ok)->setEnabled(any);
}

void CheckDialog::chooseLimits() {
    platform::FileDialogOptions options;
    options.kind = platform::FileDialogKind::Open;
    options.title = QStringLiteral("Open Limits File");
    options.filter = QStringLiteral("Limits files|*.limits||All files|*");
    options.fileName = limitsEdit->text().trimmed();
    // A cancelled choice leaves the field as it was; a new name reaches changed() through
    // textChanged.
    if (const auto name = dialogs_.chooseFile(this, options); name && !name->isEmpty())
        limitsEdit->setText(*name);
}

} // namespace kelvane
