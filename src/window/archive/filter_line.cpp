/*
 * Passes the typed text to the apply callback and shows the reason it returns, if any, as red
 * text, a label and a tooltip. Typing reaches applyNow() through a single-shot timer; other code
 * may call it directly.
 */
#include "window/archive/filter_line.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace kelvane {

FilterLine::FilterLine(QWidget* parent) : QWidget(parent) {
    edit = new QLineEdit(this);
    edit->setPlaceholderText(QStringLiteral("words, or conditions such as rms_value > 0.5"));
    edit->setClearButtonEnabled(true);
    reason = new QLabel(this);
    reason->setStyleSheet(QStringLiteral("color: #c00000"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 3);
    layout->addWidget(reason, 2);
    pause = new QTimer(this);
    pause->setSingleShot(true);
    pause->setInterval(PAUSE_MS);
    connect(pause, &QTimer::timeout, this, [this] { applyNow(); });
    // Each change restarts the wait, so keys 100 ms apart lead to one call, 250 ms after the last.
    connect(edit, &QLineEdit::textChanged, pause, qOverload<>(&QTimer::start));
}

void FilterLine::applyNow() {
    // Drops a pending timeout, so a direct call is not followed by a second one for the same text.
    pause->stop();
    const QString why = apply ? apply(edit->text()) : QString();
    reason->setText(why);
    edit->setStyleSheet(why.isEmpty() ? QString() : QStringLiteral("color: #c00000"));
    edit->setToolTip(why);
}

} // namespace kelvane
