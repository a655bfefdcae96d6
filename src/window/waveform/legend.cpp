#include "window/waveform/legend.h"

#include "analysis/expression.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

namespace {

// The serial number is short; one that is not is shortened past this.
constexpr int SERIAL_WIDTH = 80;

// `text` shortened in the middle to `width` pixels of `font`, the rest kept.
QString shortened(const QString& text, const QFont& font, int width) {
    return QFontMetrics(font).elidedText(text, Qt::ElideMiddle, width);
}

} // namespace

Legend::Legend(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setWidgetResizable(true);
    scroll_->setFocusPolicy(Qt::NoFocus); // its keys are the picture's
    scroll_->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    rowsWidget_ = new QWidget(scroll_);
    grid_ = new QGridLayout(rowsWidget_);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(8);
    grid_->setVerticalSpacing(1);
    scroll_->setWidget(rowsWidget_);
    layout->addWidget(scroll_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

int Legend::rowHeight() const {
    const int rows = std::max<int>(1, static_cast<int>(offsets_.size()));
    return (rowsWidget_->sizeHint().height() + grid_->verticalSpacing()) / rows;
}

QSize Legend::sizeHint() const {
    const int rows = std::clamp<int>(static_cast<int>(offsets_.size()), 1, ROWS_SHOWN);
    const bool scrolls = offsets_.size() > static_cast<std::size_t>(ROWS_SHOWN);
    const int bar = scrolls ? scroll_->verticalScrollBar()->sizeHint().width() : 0;
    return {rowsWidget_->sizeHint().width() + bar, rows * rowHeight()};
}

QSize Legend::minimumSizeHint() const {
    const int bar = scroll_->verticalScrollBar()->sizeHint().width();
    return {rowsWidget_->minimumSizeHint().width() + bar, rowHeight()};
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
    std::size_t operand = 0; // a formula names the shown traces A, B, … in order
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const waveform::Trace& trace = *layers[i].trace;
        const int row = static_cast<int>(i);
        QPixmap swatch(14, 14);
        const QColor rgb(layers[i].rgb);
        swatch.fill(rgb);
        auto* colour = new QLabel(rowsWidget_);
        if (layers[i].shown && operand < analysis::MAX_OPERANDS) {
            const QString letter = QString::fromStdString(analysis::operandName(operand++));
            QPainter painter(&swatch);
            QFont small = painter.font();
            small.setPixelSize(11);
            small.setBold(true);
            painter.setFont(small);
            painter.setPen(rgb.lightness() > 140 ? Qt::black : Qt::white);
            painter.drawText(swatch.rect(), Qt::AlignCenter, letter);
            painter.end();
            colour->setToolTip(letter + QStringLiteral(" in a formula"));
            colour->setAccessibleName(letter);
        }
        colour->setPixmap(swatch);
        // A long name is shortened in the middle, where names differ least;
        // the mark of a recording read in part stays whole after it.
        const QString missing = trace.missingText();
        const QString mark = missing.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(missing);
        auto* name = new QLabel(rowsWidget_);
        name->setTextFormat(Qt::PlainText); // a file's name, whatever it holds
        QFont font = name->font();
        font.setBold(i == current);
        name->setFont(font);
        const int room =
            std::max(NAME_WIDTH - QFontMetrics(font).horizontalAdvance(mark), NAME_WIDTH / 2);
        name->setText(shortened(trace.title, font, room) + mark);
        name->setToolTip(trace.path.isEmpty() || trace.path == trace.title
                             ? trace.title
                             : trace.title + u'\n' + trace.path);
        auto* serial = new QLabel(rowsWidget_);
        serial->setTextFormat(Qt::PlainText);
        serial->setText(shortened(trace.serial, serial->font(), SERIAL_WIDTH));
        serial->setToolTip(trace.serial);
        // A box without words beside the name: the row is narrow enough to
        // leave the panel its width on a small screen.
        auto* shown = new QCheckBox(rowsWidget_);
        shown->setToolTip(QStringLiteral("Show"));
        shown->setAccessibleName(QStringLiteral("Show"));
        shown->setChecked(layers[i].shown);
        auto* offset = new QDoubleSpinBox(rowsWidget_);
        offset->setDecimals(6);
        offset->setSingleStep(0.001);
        offset->setSuffix(trace.secondsPerSample > 0 ? QStringLiteral(" s")
                                                     : QStringLiteral(" samples"));
        // As wide as an offset of two digits needs, not as the largest one:
        // a longer one scrolls in its box.
        offset->setRange(-99, 99);
        offset->setMaximumWidth(offset->sizeHint().width());
        offset->setRange(-waveform::MAX_OFFSET, waveform::MAX_OFFSET);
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
        auto* remove = new QToolButton(rowsWidget_);
        remove->setText(QStringLiteral("\u00d7"));
        remove->setToolTip(QStringLiteral("Remove"));
        remove->setEnabled(i > 0);
        int column = 0;
        for (QWidget* widget :
             std::initializer_list<QWidget*>{colour, name, serial, shown, offset, remove}) {
            grid_->addWidget(widget, row, column++);
            // Shown now: rows shown later would leave a legend laid out for none.
            widget->show();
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
    updateGeometry(); // the rows' hint is the legend's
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
            QWidget* widget = item ? item->widget() : nullptr;
            if (widget && QRect(widget->mapTo(this, QPoint(0, 0)), widget->size())
                              .adjusted(-4, -2, 4, 2)
                              .contains(event->pos())) {
                if (chosen)
                    chosen(static_cast<std::size_t>(row));
                return;
            }
        }
    }
    QWidget::mousePressEvent(event);
}

} // namespace kelvane
