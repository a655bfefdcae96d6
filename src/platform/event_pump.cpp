/*
 * Runs the calling thread's pending Qt events, user input included.
 */
#include "platform/event_pump.h"

#include <QCoreApplication>

namespace kelvane::platform {

void processMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace kelvane::platform
