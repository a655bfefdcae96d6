// The waveform window opened by its button in a real X server, and made the
// active window as a user's click on it would: the window manager activates the
// main window when it maps, which may be after the waveform window opened.
#pragma once

#include "window/unit1.h"
#include "window/waveform/waveform_window.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

namespace kelvane::test {

inline WaveformWindow* openActive(TForm1& form) {
    static_cast<void>(QTest::qWaitForWindowActive(&form)); // or it becomes active later
    QTest::mouseClick(form.btWaveform, Qt::LeftButton);
    WaveformWindow* view = form.waveformWindow();
    for (int attempt = 0; attempt < 20 && QApplication::activeWindow() != view; ++attempt) {
        view->raise();
        view->activateWindow();
        QTest::qWait(100);
    }
    return view;
}

} // namespace kelvane::test
