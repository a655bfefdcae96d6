// "New from Expression...": a formula over the shown traces, A, B, … as the
// legend names them, with the mapping shown and the formula's problem (its
// column marked) under the field while it is typed.
#pragma once

#include <QDialog>
#include <QStringList>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace kelvane {

class ExpressionDialog : public QDialog {
public:
    // `operands`: the names of the traces A, B, … stand for.
    ExpressionDialog(const QStringList& operands, QWidget* parent = nullptr);

    QString formula() const;

    QLineEdit* field;
    QLabel* mapping; // "A  first.owf", a line each
    QLabel* problem; // the formula's problem, a caret under its column
    QDialogButtonBox* buttons;

private:
    void check();
    qsizetype operands_;
};

} // namespace kelvane
