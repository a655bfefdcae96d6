/*
 * Maps a form of detectors to analysis::EventSettings and back. The number boxes are a spin box
 * with its text conversion and validation replaced, so that a value survives the way through text.
 * row() ties each value to its tick box; settings() reads a value only where that box is ticked,
 * and setSettings() leaves the number of an unset detector as it was.
 */
#include "window/waveform/find_events_dialog.h"
#include "window/dialog_parts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QRegularExpression>
#include <QSpinBox>

#include <cmath>
#include <limits>

namespace kelvane {

namespace {

// A number box that takes every finite number the command line takes ("5e-7",
// "1e20") and shows it in the shortest text that reads back to the same value,
// where a plain spin box would round to its decimals.
class NumberBox : public QDoubleSpinBox {
public:
    NumberBox(double value, double least) {
        // 308 + 15 = 323 decimals. The spin box rounds its range and value to the decimals in
        // force, so this comes first: with the default two, 5e-7 would become 0.
        setDecimals(std::numeric_limits<double>::max_exponent10 +
                    std::numeric_limits<double>::digits10); // no rounding
        setRange(least, std::numeric_limits<double>::max());
        setValue(value);
    }

    QString textFromValue(double value) const override {
        return QString::number(value, 'g', QLocale::FloatingPointShortest);
    }

    double valueFromText(const QString& text) const override { return core(text).toDouble(); }

    QValidator::State validate(QString& text, int&) const override {
        const QString number = core(text);
        bool ok = false;
        const double value = number.toDouble(&ok);
        // A finite number out of range is unfinished, not refused, so typing can go on: "-5" in a
        // box whose least is 0 is Intermediate.
        if (ok && std::isfinite(value))
            return value >= minimum() && value <= maximum() ? QValidator::Acceptable
                                                            : QValidator::Intermediate;
        // The start of a number being typed: "-", "1e", "2.5e-".
        static const QRegularExpression partial(
            QStringLiteral("^[+-]?[0-9]*\\.?[0-9]*([eE][+-]?[0-9]*)?$"));
        // Every part of the pattern is optional, so an empty box counts as unfinished too. "inf"
        // and "nan" convert but are not finite, match nothing here and are refused.
        return partial.match(number).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
    }

    // Leaves unfinished text as typed. The base class removes the locale's group separators, which
    // would take the decimal point out where the locale groups with points.
    void fixup(QString&) const override {}

private:
    QString core(QString text) const {
        if (text.startsWith(prefix()))
            text.remove(0, prefix().size());
        if (text.endsWith(suffix()))
            text.chop(suffix().size());
        return text.trimmed();
    }
};

// The lowest double is -max(); min() would be the smallest positive normal one.
QDoubleSpinBox* number(double value, double least = -std::numeric_limits<double>::max()) {
    return new NumberBox(value, least);
}

// A box that switches a detector, with its value beside it.
QWidget* row(QCheckBox* box, QWidget* value) {
    auto* both = new QWidget;
    auto* line = new QHBoxLayout(both);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(box);
    if (value) {
        line->addWidget(value, 1);
        // toggled comes only with a change, so the starting state is set by hand.
        value->setEnabled(box->isChecked());
        QObject::connect(box, &QCheckBox::toggled, value, &QWidget::setEnabled);
    }
    return both;
}

} // namespace

FindEventsDialog::FindEventsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Find Events"));
    // Made without a parent: the layouts below take the widgets in, and the dialog then owns them.
    above = new QCheckBox(QStringLiteral("Above"));
    below = new QCheckBox(QStringLiteral("Below"));
    counts = new QCheckBox(QStringLiteral("Levels in counts"));
    hysteresis = new QCheckBox(QStringLiteral("Hysteresis"));
    spike = new QCheckBox(QStringLiteral("Spikes beyond K \u03c3"));
    clipped = new QCheckBox(QStringLiteral("Clipped at the rails"));
    flat = new QCheckBox(QStringLiteral("Flat runs of N samples"));
    aboveLevel = number(0);
    belowLevel = number(0);
    hysteresisValue = number(0, 0);
    hysteresis->setToolTip(QStringLiteral("Unset: 1 % of the recording's range"));
    spikeK = number(5, 0);
    flatRun = new QSpinBox;
    flatRun->setRange(2, std::numeric_limits<int>::max());
    flatRun->setValue(10);
    minDuration = number(0, 0);
    minDuration->setSuffix(QStringLiteral(" s"));

    auto* form = new QFormLayout(this);
    form->addRow(row(above, aboveLevel));
    form->addRow(row(below, belowLevel));
    form->addRow(row(hysteresis, hysteresisValue));
    form->addRow(counts);
    form->addRow(row(spike, spikeK));
    form->addRow(clipped);
    form->addRow(row(flat, flatRun));
    form->addRow(QStringLiteral("Shortest event"), minDuration);
    form->addRow(okCancelButtons(this));
    // Ticked after row() has connected the box, so that the signal also enables aboveLevel, which
    // row() left disabled.
    above->setChecked(true);
}

analysis::EventSettings FindEventsDialog::settings() const {
    analysis::EventSettings s;
    if (above->isChecked())
        s.above = aboveLevel->value();
    if (below->isChecked())
        s.below = belowLevel->value();
    s.counts = counts->isChecked();
    if (hysteresis->isChecked())
        s.hysteresis = hysteresisValue->value();
    if (spike->isChecked())
        s.spike = spikeK->value();
    s.clipped = clipped->isChecked();
    // 0 means off; flatRun starts at 2, so a ticked detector cannot give it.
    s.flat = flat->isChecked() ? static_cast<std::size_t>(flatRun->value()) : 0;
    s.minDuration = minDuration->value();
    return s;
}

void FindEventsDialog::setSettings(const analysis::EventSettings& s) {
    auto set = [](QCheckBox* box, QDoubleSpinBox* value, std::optional<double> v) {
        // Ticking the box also enables its value through the connection made in row().
        box->setChecked(v.has_value());
        if (v)
            value->setValue(*v);
    };
    set(above, aboveLevel, s.above);
    set(below, belowLevel, s.below);
    set(hysteresis, hysteresisValue, s.hysteresis);
    set(spike, spikeK, s.spike);
    counts->setChecked(s.counts);
    clipped->setChecked(s.clipped);
    flat->setChecked(s.flat > 0);
    if (s.flat > 0)
        flatRun->setValue(static_cast<int>(s.flat));
    minDuration->setValue(s.minDuration);
}

} // namespace kelvane
