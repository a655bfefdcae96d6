/*
 * Compiles the typed formula at each change of the field and enables OK only while it compiles.
 * The constructor builds the widgets and calls check() once; from then on textChanged calls it.
 * check() reads the field and writes the problem label and the OK button. Of the operands only
 * their number is kept, which is all compile() is told about the traces.
 */
#include "window/waveform/expression_dialog.h"
#include "window/dialog_parts.h"

#include "analysis/expression.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvane {

ExpressionDialog::ExpressionDialog(const QStringList& operands, QWidget* parent)
    : QDialog(parent), operands_(operands.size()) {
    setWindowTitle(QStringLiteral("New from Expression"));
    QStringList lines;
    for (qsizetype i = 0; i < operands.size(); ++i)
        lines << QString::fromStdString(analysis::operandName(static_cast<std::size_t>(i))) +
                     QStringLiteral("  ") + operands[i];
    mapping = new QLabel(lines.join(u'\n'), this);
    mapping->setTextFormat(Qt::PlainText);
    field = new QLineEdit(this);
    // B exists only from two operands on, so a single trace gets an example with A alone.
    field->setPlaceholderText(operands.size() > 1 ? QStringLiteral("A - B/2")
                                                  : QStringLiteral("abs(A)"));
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    field->setFont(fixed);
    problem = problemLabel(this, false);
    problem->setFont(fixed); // the caret under its character
    auto* help = new QLabel(
        QStringLiteral("Values in their units, sample by sample: + - * / ^, abs sqrt exp log log10 "
                       "sin cos tan min max, pi, e"),
        this);
    help->setWordWrap(true);
    buttons = okCancelButtons(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mapping);
    layout->addWidget(field);
    layout->addWidget(problem);
    layout->addWidget(help);
    layout->addWidget(buttons);
    connect(field, &QLineEdit::textChanged, this, [this] { check(); });
    // The field is still empty and has sent no signal: this call is what disables OK at the start.
    check();
}

QString ExpressionDialog::formula() const {
    return field->text().trimmed();
}

void ExpressionDialog::check() {
    QString text;
    if (!formula().isEmpty()) {
        analysis::ExpressionProblem why;
        // Compiled untrimmed, so that the problem's column counts leading blanks too and the caret
        // stands under the character as typed.
        const std::string formula = field->text().toStdString();
        if (!analysis::Expression::compile(formula, static_cast<std::size_t>(operands_), why))
            text = QString::fromStdString(analysis::expressionProblemText(formula, why));
    }
    problem->setText(text);
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!formula().isEmpty() && text.isEmpty());
}

} // namespace kelvane
