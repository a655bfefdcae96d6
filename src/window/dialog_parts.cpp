/*
 * Builds two ready-made dialog parts, each a child of the widget passed in, which therefore
 * deletes it.
 */
#include "window/dialog_parts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>

namespace kelvane {

QLabel* problemLabel(QWidget* parent, bool wrap) {
    auto* label = new QLabel(parent);
    label->setWordWrap(wrap);
    // Left to detect the format itself, a label could take text containing tags as markup and hide
    // characters of the message.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: #c00030"));
    return label;
}

QDialogButtonBox* okCancelButtons(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace kelvane
