#include "window/waveform/legend.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QSignalBlocker>
#include <QToolButton>

namespace kelvane {

Legend::Legend(QWidget* parent) : QWidget(parent) {
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(8);
    grid_->setVerticalSpacing(1);
}

void Legend::show(const std::vector<waveform::Layer>& layers, std::size_t current) {
    // The old rows may be the sender of the signal that got here: they go later.
    for (QWidget* widget : rows_) {
        grid_->removeWidget(widget);
        widget->hide();
        widget->deleteLater();
    }
    rows_.clear();
    offsets_.clear();
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const waveform::Trace& trace = *layers[i].trace;
        const int row = static_cast<int>(i);
        QPixmap swatch(12, 12);
        swatch.fill(QColor(layers[i].rgb));
        auto* colour = new QLabel(this);
        colour->setPixmap(swatch);
        const QString missing = trace.missingText(); // a recording read in part is marked
        auto* name = new QLabel(
            missing.isEmpty() ? trace.title : trace.title + QStringLiteral(" (%1)").arg(missing),
            this);
        QFont font = name->font();
        font.setBold(i == current);
        name->setFont(font);
        name->setToolTip(trace.path);
        auto* serial = new QLabel(trace.serial, this);
        auto* shown = new QCheckBox(QStringLiteral("Show"), this);
        shown->setChecked(layers[i].shown);
        auto* offset = new QDoubleSpinBox(this);
        offset->setRange(-1e6, 1e6);
        offset->setDecimals(6);
        offset->setSingleStep(0.001);
        offset->setSuffix(trace.secondsPerSample > 0 ? QStringLiteral(" s")
                                                     : QStringLiteral(" samples"));
        offset->setValue(layers[i].offset);
        // Taken when typed in full (Enter or leaving the box), not at each key.
        offset->setKeyboardTracking(false);
        offsets_.push_back(offset);
        offset->setToolTip(QStringLiteral("Time offset"));
        if (layers[i].onTop) { // the difference lies where its two traces overlap
            offset->setReadOnly(true);
            offset->setButtonSymbols(QAbstractSpinBox::NoButtons);
            offset->setFocusPolicy(Qt::NoFocus);
            offset->setToolTip(QStringLiteral("Where the two traces overlap"));
        }
        auto* remove = new QToolButton(this);
        remove->setText(QStringLiteral("\u00d7"));
        remove->setToolTip(QStringLiteral("Remove"));
        remove->setEnabled(i > 0);
        int column = 0;
        for (QWidget* widget :
             std::initializer_list<QWidget*>{colour, name, serial, shown, offset, remove}) {
            grid_->addWidget(widget, row, column++);
            rows_.push_back(widget);
        }
        connect(shown, &QCheckBox::toggled, this, [this, i](bool on) {
            if (shownChanged)
                shownChanged(i, on);
        });
        connect(offset, &QDoubleSpinBox::valueChanged, this, [this, i](double value) {
            if (offsetChanged)
                offsetChanged(i, value);
        });
        connect(remove, &QToolButton::clicked, this, [this, i] {
            if (removed)
                removed(i);
        });
    }
    grid_->setColumnStretch(2, 1);
}

void Legend::showOffsets(const std::vector<waveform::Layer>& layers) {
    for (std::size_t i = 0; i < offsets_.size() && i < layers.size(); ++i) {
        const QSignalBlocker quiet(offsets_[i]);
        offsets_[i]->setValue(layers[i].offset);
    }
}

void Legend::mousePressEvent(QMouseEvent* event) {
    // A click on a row's name makes its trace the current one.
    for (int row = 0; row < grid_->rowCount(); ++row) {
        for (int column = 0; column < 3; ++column) {
            QLayoutItem* item = grid_->itemAtPosition(row, column);
            if (item && item->widget() &&
                item->widget()->geometry().adjusted(-4, -2, 4, 2).contains(event->pos())) {
                if (chosen)
                    chosen(static_cast<std::size_t>(row));
                return;
            }
        }
    }
    QWidget::mousePressEvent(event);
}

} // namespace kelvane
