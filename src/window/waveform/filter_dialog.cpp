/*
 * Turns the form into an analysis::FilterStep and back, and hands a step that can run to `preview`
 * after a pause. An edit goes to changed(), which enables the fields the kind uses, shows the
 * problem and starts or stops the single-shot timer; its timeout calls previewNow(), which checks
 * again before calling out. step() is the one reading of the form, shared by the check and the
 * preview. The constructor and setStep() stop the timer last, so values set by code are not
 * previewed.
 */
#include "window/waveform/filter_dialog.h"
#include "window/dialog_parts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvane {

using analysis::FilterKind;

FilterDialog::FilterDialog(double sampleRate, QWidget* parent)
    : QDialog(parent), sampleRate_(sampleRate) {
    setWindowTitle(QStringLiteral("Filter"));
    kindBox = new QComboBox(this);
    const std::pair<const char*, FilterKind> kinds[] = {
        {"Low-pass", FilterKind::LowPass},   {"High-pass", FilterKind::HighPass},
        {"Band-pass", FilterKind::BandPass}, {"Band-stop", FilterKind::BandStop},
        {"Notch", FilterKind::Notch},        {"Derivative", FilterKind::Derivative},
        {"Integral", FilterKind::Integral}};
    // The kind travels as the item's data, so step() and setStep() do not depend on the order of
    // the list.
    for (const auto& [name, kind] : kinds)
        kindBox->addItem(QString::fromLatin1(name), static_cast<int>(kind));
    const auto frequencyBox = [this] {
        auto* box = new QDoubleSpinBox(this);
        box->setDecimals(3);
        box->setRange(0, 1e9); // the check below says what the trace allows
        box->setSuffix(QStringLiteral(" Hz"));
        return box;
    };
    lowBox = frequencyBox();
    highBox = frequencyBox();
    // A tenth and a fifth of the rate lie below half of it and in order for a band: at 1000 Hz the
    // boxes start at 100 and 200 Hz.
    lowBox->setValue(sampleRate > 0 ? sampleRate / 10 : 1);
    highBox->setValue(sampleRate > 0 ? sampleRate / 5 : 2);
    orderBox = new QSpinBox(this);
    orderBox->setRange(analysis::MIN_FILTER_ORDER, analysis::MAX_FILTER_ORDER);
    orderBox->setValue(analysis::DEFAULT_FILTER_ORDER);
    qBox = new QDoubleSpinBox(this);
    qBox->setDecimals(3);
    qBox->setRange(0, 1e6);
    qBox->setValue(analysis::DEFAULT_NOTCH_Q);
    zeroPhase = new QCheckBox(QStringLiteral("Zero-phase (forward and back)"), this);
    problemLabel = kelvane::problemLabel(this);
    buttons = okCancelButtons(this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Kind"), kindBox);
    form->addRow(QStringLiteral("Frequency"), lowBox);
    form->addRow(QStringLiteral("Upper frequency"), highBox);
    form->addRow(QStringLiteral("Order"), orderBox);
    form->addRow(QStringLiteral("Q"), qBox);
    form->addRow(QString(), zeroPhase);
    auto* layout = new QVBoxLayout(this);
    if (sampleRate > 0)
        layout->addWidget(new QLabel(
            QStringLiteral("The trace is sampled at %1 Hz").arg(sampleRate, 0, 'g', 10)));
    layout->addLayout(form);
    layout->addWidget(problemLabel);
    layout->addWidget(buttons);

    pause_ = new QTimer(this);
    pause_->setSingleShot(true);
    connect(pause_, &QTimer::timeout, this, [this] { previewNow(); });
    // Connected only now, as changed() uses the timer, the label and the OK button, and the
    // starting values above must not call it before these exist.
    connect(kindBox, &QComboBox::currentIndexChanged, this, [this] { changed(); });
    for (QDoubleSpinBox* box : {lowBox, highBox, qBox})
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { changed(); });
    connect(orderBox, &QSpinBox::valueChanged, this, [this] { changed(); });
    connect(zeroPhase, &QCheckBox::toggled, this, [this] { changed(); });
    changed();
    pause_->stop(); // nothing to preview until the user changes something
}

analysis::FilterStep FilterDialog::step() const {
    analysis::FilterStep step;
    step.kind = static_cast<FilterKind>(kindBox->currentData().toInt());
    // An edge the kind does not use goes out as 0, while its disabled box keeps its number: going
    // from band-pass to low-pass and back finds the upper edge again.
    step.low = step.designed() ? lowBox->value() : 0;
    step.high = step.kind == FilterKind::BandPass || step.kind == FilterKind::BandStop
                    ? highBox->value()
                    : 0;
    step.order = orderBox->value();
    step.q = qBox->value();
    step.zeroPhase = step.designed() && zeroPhase->isChecked();
    return step;
}

void FilterDialog::setStep(const analysis::FilterStep& step) {
    // Each setter that alters a value calls changed(), at first with old and new values mixed.
    // Every call rewrites the problem and the OK button, so the state left by the last one is that
    // of the whole step.
    kindBox->setCurrentIndex(kindBox->findData(static_cast<int>(step.kind)));
    if (step.designed())
        lowBox->setValue(step.low);
    if (step.high > 0)
        highBox->setValue(step.high);
    orderBox->setValue(step.order);
    qBox->setValue(step.q);
    zeroPhase->setChecked(step.zeroPhase);
    pause_->stop(); // the step the trace has already
}

// The rate is tested as !(rate > 0), which also catches NaN, before the step is judged against it.
std::optional<QString> FilterDialog::problem() const {
    // The command line's check of --lowpass and the others, at the trace's rate.
    if (!(sampleRate_ > 0))
        return QStringLiteral("The trace has no usable sample period");
    if (const auto why = analysis::problemOf(step(), sampleRate_))
        return QString::fromStdString(*why);
    return std::nullopt;
}

void FilterDialog::changed() {
    const FilterKind kind = static_cast<FilterKind>(kindBox->currentData().toInt());
    const bool band = kind == FilterKind::BandPass || kind == FilterKind::BandStop;
    const bool designed = kind != FilterKind::Derivative && kind != FilterKind::Integral;
    lowBox->setEnabled(designed);
    highBox->setEnabled(band);
    orderBox->setEnabled(designed && kind != FilterKind::Notch);
    qBox->setEnabled(kind == FilterKind::Notch);
    zeroPhase->setEnabled(designed);
    const auto why = problem();
    problemLabel->setText(why.value_or(QString()));
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!why);
    // Each valid edit restarts the wait: at 150 ms, edits at 0, 100 and 200 ms give one preview at
    // about 350 ms. An edit that makes the form invalid ends the wait.
    if (!why)
        pause_->start(previewDelayMs);
    else
        pause_->stop();
}

void FilterDialog::previewNow() {
    // A direct call may come during the pause; without this the timer would hand the same step on
    // again.
    pause_->stop();
    if (!problem() && preview)
        preview(step());
}

} // namespace kelvane
