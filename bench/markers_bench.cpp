// The waveform window's markers at scale: a label file of 200,000 markers read,
// then markers added (K) and a change undone, each saved and shown in the
// Markers list. Prints the milliseconds of each step.
#include "reading/labels.h"
#include "window/waveform/marker_store.h"
#include "window/waveform/markers_list.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv) {
    using namespace kelvane;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 200000;
    QTemporaryDir dir;
    const QString recording = dir.filePath("rec one.owf");
    labels::LabelFile file;
    for (int i = 0; i < count; ++i)
        file.markers.push_back({i * 0.001, i * 0.001 + 0.0005, QStringLiteral("spike")});
    if (labels::write(labels::labelFileName(recording), file))
        return 1;

    MarkerStore store;
    MarkersList list;
    list.resize(400, 300);
    list.QWidget::show();
    store.changed = [&] { list.show(store.markers()); };
    QElapsedTimer timer;
    auto step = [&](const char* what) {
        app.processEvents();
        std::printf("%-28s %8.1f ms\n", what, static_cast<double>(timer.nsecsElapsed()) / 1e6);
    };
    timer.start();
    store.open(recording);
    step("open");
    for (int k = 0; k < 5; ++k) {
        timer.start();
        store.add({{k + 0.0002, k + 0.0002, QStringLiteral("marker")}});
        step("add a point (K)");
    }
    timer.start();
    store.undo();
    step("undo");
    timer.start();
    store.setText(1, QStringLiteral("renamed"));
    step("edit a text");
    return 0;
}
