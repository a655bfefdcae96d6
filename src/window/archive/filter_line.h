// The archive window's filter line: words and conditions; a text that cannot
// be read turns it red, with the reason beside it.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

namespace kelvane {

class FilterLine : public QWidget {
public:
    explicit FilterLine(QWidget* parent = nullptr);
    // Applies the text; returns why it cannot be read, empty when it can.
    std::function<QString(const QString&)> apply;

    QLineEdit* edit;
    QLabel* reason;

    // Applies the text now (it is also applied as it is typed).
    void applyNow();
};

} // namespace kelvane
