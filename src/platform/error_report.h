// The last net under every event handler: a failure that escapes a handler is
// reported to the user, who may carry on or end the program. Nothing is thrown
// through Qt's event loop.
#pragma once

#include "platform/dialogs.h"

#include <QString>

#include <exception>
#include <functional>

namespace kelvane::platform {

// Runs `handler`; on an exception shows its text in the failure report and, when
// the user chooses to end the program, calls `endProgram`.
template <typename Handler>
void runHandler(Dialogs& dialogs, QWidget* parent, const std::function<void()>& endProgram,
                Handler&& handler) noexcept {
    QString text;
    try {
        handler();
        return;
    } catch (const std::exception& e) {
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
        text = QStringLiteral("Unknown error");
    }
    try {
        if (!dialogs.reportFailure(parent, text))
            endProgram();
    } catch (...) {
        endProgram();
    }
}

} // namespace kelvane::platform
