// The archive window's filter line: words and conditions, applied after a
// short pause in typing (each key is shown at once); a text that cannot be
// read turns it red, with the reason beside it.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QTimer;

namespace kelvane {

class FilterLine : public QWidget {
public:
    explicit FilterLine(QWidget* parent = nullptr);
    // Applies the text; returns why it cannot be read, empty when it can.
    std::function<QString(const QString&)> apply;

    QLineEdit* edit;
    QLabel* reason;
    QTimer* pause; // from the last key to the text's being applied

    // Applies the text now (it is also applied once typing pauses).
    void applyNow();

    static constexpr int PAUSE_MS = 250;
};

} // namespace kelvane
