// The waveform window's actions and its menu bar: every action once, with its
// key, in the menus, the context menu and Help alike.
#include "window/waveform/waveform_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QSlider>

namespace kelvane {

namespace {

// The cap rememberRecent trims to: opening a ninth different file pushes the oldest one off the
// end.
constexpr int RECENT_FILES = 8;
// recentFiles reads this key and rememberRecent writes it, so a changed key would leave users with
// an empty list.
const QString RECENT_KEY = QStringLiteral("waveform/recentFiles");
// Holds a bool, read once in makeActions with true as the default and written again on each toggle
// of the legend action.
const QString LEGEND_KEY = QStringLiteral("waveform/legend");

} // namespace

// Fills the action members that makeMenus and the picture's context menu later put into menus, so
// it has to run before makeMenus. It uses canvas, panel, spectrum and their kind while it runs, so
// those widgets must exist by then. Lambdas bound to this window are disconnected with it.
void WaveformWindow::makeActions() {
    // An action of the window: its key works wherever the focus is inside the
    // window, unless a field being typed into takes the key for itself.
    const auto make = [this](const QString& text, const QList<QKeySequence>& keys, auto run) {
        auto* action = new QAction(text, this);
        // The first key in the list is the one shown beside the menu entry and the one keysText
        // prints. Zoom In answers to both Plus and Equal, but is listed under Plus.
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setShortcutVisibleInContextMenu(true);
        connect(action, &QAction::triggered, this, run);
        // A shortcut needs its action attached to a widget. Adding it to the window makes the key
        // work whether or not a menu holds the action too.
        addAction(action);
        return action;
    };
    // A part of the window that a key shows and hides, brought up to date when shown.
    const auto toggle = [this, &make](const QString& text, QKeySequence key, QWidget* part,
                                      bool shown) {
        // The triggered slot is empty because the work hangs on toggled, which also fires when
        // code calls setChecked, not just when the user picks the entry.
        QAction* action = make(text, {key}, [] {});
        action->setCheckable(true);
        // Set before toggled is connected, so the starting state neither resizes the window nor
        // asks for a measurement. The part itself must already be shown or hidden to match.
        action->setChecked(shown);
        // measureNow passes over a hidden panel and an unchecked spectrum, so their contents may
        // be out of date when they come back. The action is already checked when this runs, so the
        // updatePanel call finds the part switched on.
        connect(action, &QAction::toggled, this, [this, part](bool on) {
            part->setVisible(on);
            if (on && part == spectrum)
                growForSpectrum();
            if (on)
                updatePanel();
        });
        return action;
    };

    // File
    makeFileActions();
    addAction_ = make(QStringLiteral("Add Recordings..."), {QKeySequence::Open},
                      [this] { chooseRecording(); });
    saveReport =
        make(QStringLiteral("Save Report..."), {QKeySequence::Save}, [this] { saveReportAs(); });
    closeAction = make(QStringLiteral("Close"), {QKeySequence::Close}, [this] { close(); });

    // View
    zoomIn = make(QStringLiteral("Zoom In"), {Qt::Key_Plus, Qt::Key_Equal},
                  [this] { canvas->zoomIn(); });
    zoomOut = make(QStringLiteral("Zoom Out"), {Qt::Key_Minus}, [this] { canvas->zoomOut(); });
    // remember() has to come first: after showAll() the view the user was looking at is gone and
    // there would be nothing to go back to.
    zoomAll = make(QStringLiteral("Show All"), {Qt::Key_Home}, [this] {
        canvas->remember();
        canvas->showAll();
    });
    goToEnd = make(QStringLiteral("Go to End"), {Qt::Key_End}, [this] { canvas->goToEnd(); });
    fitVertical = make(QStringLiteral("Fit Vertical Range to View"), {Qt::Key_F},
                       [this] { canvas->fitVertical(); });
    fitVertical->setStatusTip(QStringLiteral(
        "Each lane, or the overlaid traces, to the samples in view; Show All goes back"));
    // The check mark is the window's one record of the lanes setting: lanes() reads it and
    // setLanes() sets it, and the toggled slot below passes it on to the canvas.
    lanesAction = make(QStringLiteral("Lanes"), {Qt::Key_L}, [] {});
    lanesAction->setCheckable(true);
    lanesAction->setStatusTip(
        QStringLiteral("Each shown trace in a lane of its own, with its own vertical axis"));
    connect(lanesAction, &QAction::toggled, this, [this](bool on) { canvas->setLanes(on); });
    panLeft = make(QStringLiteral("Pan Left"), {Qt::Key_Left}, [this] { canvas->panStep(-1); });
    panRight = make(QStringLiteral("Pan Right"), {Qt::Key_Right}, [this] { canvas->panStep(1); });
    viewBack = make(QStringLiteral("Back"), {QKeySequence::Back, Qt::Key_Backspace},
                    [this] { canvas->goBack(); });
    viewForward =
        make(QStringLiteral("Forward"), {QKeySequence::Forward}, [this] { canvas->goForward(); });
    // Both start disabled as there is no history yet. The canvas's historyChanged callback
    // switches them from then on.
    viewBack->setEnabled(false);
    viewForward->setEnabled(false);
    // Tab and Shift+Tab while the picture has the focus; elsewhere they move the focus.
    nextTrace = make(QStringLiteral("Next Trace\tTab"), {}, [this] { cycleTrace(true); });
    previousTrace =
        make(QStringLiteral("Previous Trace\tShift+Tab"), {}, [this] { cycleTrace(false); });
    // Ctrl+C over the picture: the view as a picture. In the panel the same key
    // copies its rows, so this one is the picture's alone.
    copyPicture = new QAction(QStringLiteral("Copy View as Picture"), this);
    copyPicture->setShortcut(QKeySequence::Copy);
    copyPicture->setShortcutContext(Qt::WidgetShortcut);
    copyPicture->setShortcutVisibleInContextMenu(true);
    connect(copyPicture, &QAction::triggered, this,
            [this] { QApplication::clipboard()->setImage(canvas->grab().toImage()); });
    canvas->addAction(copyPicture);
    showPanel = toggle(QStringLiteral("Show Measurements"), Qt::Key_M, panel, true);
    showSpectrum = toggle(QStringLiteral("Show Spectrum"), Qt::Key_S, spectrum, false);
    // The legend takes a row a trace above the picture: on a small screen it folds away.
    showLegend = make(QStringLiteral("Show Legend"), {Qt::SHIFT | Qt::Key_L}, [] {});
    showLegend->setCheckable(true);
    // Restored before the connection is made, so reading the setting does not write it straight
    // back.
    showLegend->setChecked(QSettings().value(LEGEND_KEY, true).toBool());
    connect(showLegend, &QAction::toggled, this, [this](bool on) {
        QSettings().setValue(LEGEND_KEY, on);
        // With a single trace the legend stays hidden even when checked. layersChanged applies the
        // same rule, so the two must be kept alike.
        legend->setVisible(on && layers_.size() > 1);
    });

    // Cursors
    using Cursor = WaveformCanvas::Cursor;
    setA = make(QStringLiteral("Set Cursor A"), {Qt::Key_A},
                [this] { canvas->placeCursorAtPointer(Cursor::A); });
    setB = make(QStringLiteral("Set Cursor B"), {Qt::Key_B},
                [this] { canvas->placeCursorAtPointer(Cursor::B); });
    clearCursors =
        make(QStringLiteral("Clear cursors"), {Qt::Key_Escape}, [this] { canvas->clearCursors(); });
    zoomToCursors =
        make(QStringLiteral("Zoom to cursors"), {Qt::Key_Z}, [this] { canvas->zoomToCursors(); });
    nudgeLeft = make(QStringLiteral("Move Cursor Back a Sample"), {Qt::SHIFT | Qt::Key_Left},
                     [this] { canvas->nudgeCursor(-1); });
    nudgeRight = make(QStringLiteral("Move Cursor On a Sample"), {Qt::SHIFT | Qt::Key_Right},
                      [this] { canvas->nudgeCursor(1); });
    nudgeColumnLeft = make(QStringLiteral("Move Cursor Back a Pixel Column"),
                           {Qt::CTRL | Qt::Key_Left}, [this] { canvas->nudgeCursorByColumns(-1); });
    nudgeColumnRight =
        make(QStringLiteral("Move Cursor On a Pixel Column"), {Qt::CTRL | Qt::Key_Right},
             [this] { canvas->nudgeCursorByColumns(1); });
    // An empty key sequence means the action is reached through menus alone, and keysText leaves
    // it out. updateDifferenceAction enables or disables it after each change of the traces.
    differenceAction = make(QStringLiteral("Difference of the Two Shown Traces"), {QKeySequence()},
                            [this] { addDifference(); });

    // Derived traces
    filterAction =
        make(QStringLiteral("Filter..."), {QKeySequence()}, [this] { openFilterDialog(); });
    filterAction->setStatusTip(QStringLiteral(
        "The current trace filtered, beside it; on a filtered trace, its filter changed"));
    expressionAction = make(QStringLiteral("New from Expression..."), {QKeySequence()},
                            [this] { openExpressionDialog(); });
    expressionAction->setStatusTip(
        QStringLiteral("A trace computed from the shown traces, A, B, … as the legend names them"));
    checkAction = make(QStringLiteral("Check..."), {QKeySequence()}, [this] { openCheckDialog(); });
    checkAction->setStatusTip(QStringLiteral(
        "Pass or fail of the current trace: a limits file, a shown trace as a mask's reference"));
    showResponse = make(QStringLiteral("Show Filter Response"), {QKeySequence()}, [] {});
    showResponse->setCheckable(true);
    showResponse->setStatusTip(
        QStringLiteral("The filter's magnitude response over the spectrum of a filtered trace"));
    // The flag is kept even while the spectrum is hidden. updatePanel redraws the pane when its
    // action is checked; otherwise the flag takes effect the next time the pane is shown.
    connect(showResponse, &QAction::toggled, this, [this](bool on) {
        spectrum->showResponse = on;
        updatePanel();
    });

    // Play
    playAction = make(QStringLiteral("Play"), {Qt::Key_Space}, [this] { togglePlay(); });
    slower = make(QStringLiteral("Slower"), {Qt::Key_BracketLeft}, [this] { changeSpeed(-1); });
    faster = make(QStringLiteral("Faster"), {Qt::Key_BracketRight}, [this] { changeSpeed(1); });
    // The slider does the rest: its range clamps the value, so 95 goes to 100, and its
    // valueChanged slot stores the setting and passes the volume to the player.
    louder = make(QStringLiteral("Louder"), {Qt::CTRL | Qt::Key_Up},
                  [this] { volume->setValue(volume->value() + 10); });
    quieter = make(QStringLiteral("Quieter"), {Qt::CTRL | Qt::Key_Down},
                   [this] { volume->setValue(volume->value() - 10); });

    // Help
    keysHelp = make(QStringLiteral("Keys"), {QKeySequence::HelpContents}, [this] {
        auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Keys"), keysText(),
                                    QMessageBox::Close, this);
        box->setObjectName(QStringLiteral("keysHelp"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setTextFormat(Qt::PlainText);
        box->open();
    });
}

// Called when the spectrum is switched on. For a window 480 high and a size hint below 200 the
// wanted height is 680; on a screen with 600 available and a frame of 40 it is cut to 560.
void WaveformWindow::growForSpectrum() {
    // The pane takes room below the trace: the window grows taller as far as its
    // screen allows, never wider.
    const QScreen* screen = this->screen();
    // A maximised or full-screen window has no room to grow into, so the splitter shares out the
    // height there is.
    if (!screen || isMaximized() || isFullScreen())
        return;
    const QRect available = screen->availableGeometry();
    // resize() sets the size without the title bar and borders, while the screen's limit applies
    // to the whole frame, so their height is taken off.
    const int frame = frameGeometry().height() - geometry().height();
    const int want = std::min(available.height() - frame,
                              height() + std::max(spectrum->sizeHint().height(), 200));
    // The window is already as tall as the screen allows, or taller; going on would shrink it.
    if (want <= height())
        return;
    resize(width(), want);
    // Growing extends the window downwards. If the frame now passes the bottom by 80 and y is 300,
    // the window moves up to 220, but no higher than the top of the available area, so the title
    // bar stays in reach.
    const int overflow = frameGeometry().bottom() - available.bottom();
    if (overflow > 0)
        move(x(), std::max(available.top(), y() - overflow));
}

// Runs after makeActions and after markers is constructed, because it adds their actions by
// pointer. The menus share these action objects with the context menu, so a changed text, check
// mark or enabled state shows in both. An action with a key must be in one of the seven menus to
// be listed by keysText.
void WaveformWindow::makeMenus() {
    fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    fileMenu->addAction(addAction_);
    recentMenu = fileMenu->addMenu(QStringLiteral("Open &Recent"));
    // Filled each time it opens, so it shows the list as stored at that moment.
    connect(recentMenu, &QMenu::aboutToShow, this, [this] { fillRecentMenu(); });
    fileMenu->addAction(QStringLiteral("&Archive..."), this, [this] {
        // showArchive is an optional callback; while it is not set the entry does nothing.
        if (showArchive)
            showArchive();
    });
    fileMenu->addSeparator();
    fileMenu->addAction(openSessionAction);
    fileMenu->addAction(saveSessionAction);
    fileMenu->addSeparator();
    fileMenu->addAction(saveReport);
    for (QAction* action : {exportPng, exportSvg, exportCsv, exportWav})
        fileMenu->addAction(action);
    fileMenu->addAction(markers->exportMarkers);
    fileMenu->addSeparator();
    fileMenu->addAction(closeAction);

    viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    for (QAction* action : {zoomIn, zoomOut, zoomAll, goToEnd, panLeft, panRight, fitVertical})
        viewMenu->addAction(action);
    viewMenu->addSeparator();
    viewMenu->addAction(viewBack);
    viewMenu->addAction(viewForward);
    viewMenu->addSeparator();
    viewMenu->addAction(lanesAction);
    viewMenu->addAction(nextTrace);
    viewMenu->addAction(previousTrace);
    viewMenu->addSeparator();
    viewMenu->addAction(copyPicture);
    viewMenu->addSeparator();
    viewMenu->addAction(showLegend);
    viewMenu->addAction(showPanel);
    viewMenu->addAction(showSpectrum);
    viewMenu->addAction(showResponse);
    viewMenu->addSeparator();
    viewMenu->addAction(filterAction);

    traceMenu = menuBar()->addMenu(QStringLiteral("&Trace"));
    traceMenu->addAction(expressionAction);
    traceMenu->addAction(checkAction);

    cursorsMenu = menuBar()->addMenu(QStringLiteral("&Cursors"));
    for (QAction* action : {setA, setB, clearCursors, zoomToCursors})
        cursorsMenu->addAction(action);
    cursorsMenu->addSeparator();
    for (QAction* action : {nudgeLeft, nudgeRight, nudgeColumnLeft, nudgeColumnRight})
        cursorsMenu->addAction(action);
    cursorsMenu->addSeparator();
    cursorsMenu->addAction(differenceAction);

    markersMenu = menuBar()->addMenu(QStringLiteral("&Markers"));
    for (QAction* action : {markers->next, markers->previous, markers->addPoint, markers->addSpan,
                            markers->editText, markers->find, markers->undo})
        markersMenu->addAction(action);

    playMenu = menuBar()->addMenu(QStringLiteral("&Play"));
    for (QAction* action : {playAction, slower, faster, louder, quieter})
        playMenu->addAction(action);

    helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    helpMenu->addAction(keysHelp);
}

// Goes through the menus in the order of the menu bar. Separators, the recent-files submenu and
// actions without a key produce no line. A menu whose actions all lack keys, as those in the Trace
// menu do, gets no heading either.
QString WaveformWindow::keysText() const {
    QString text;
    for (const QMenu* menu :
         {fileMenu, viewMenu, traceMenu, cursorsMenu, markersMenu, playMenu, helpMenu}) {
        QString lines;
        for (const QAction* action : menu->actions()) {
            QString name = action->text();
            QString key = action->shortcut().toString(QKeySequence::NativeText);
            // "Next Trace\tTab" is split into the name "Next Trace" and the key "Tab", since such
            // an action has no shortcut of its own to ask for.
            if (const qsizetype tab = name.indexOf(u'\t'); tab >= 0) { // a key the focus decides
                key = name.mid(tab + 1);
                name = name.left(tab);
            }
            if (!key.isEmpty())
                lines += QStringLiteral("%1\t%2\n").arg(key, -12).arg(name);
        }
        if (!lines.isEmpty())
            text += QString(menu->title()).remove(u'&') + u'\n' + lines + u'\n';
    }
    text += QStringLiteral("Mouse\n"
                           "Wheel\tzoom around the pointer\n"
                           "Drag\tzoom to the rectangle; on a cursor's line, move the cursor\n"
                           "Middle drag\tpan\n"
                           "Double-click\tshow all\n");
    return text;
}

// Newest first. A key that was never stored gives an empty list, which fillRecentMenu handles.
QStringList WaveformWindow::recentFiles() {
    return QSettings().value(RECENT_KEY).toStringList();
}

// Puts a file at the front without listing it twice: opening c with a, b, c stored gives c, a, b.
// The path is made absolute so that the entry still works from another working directory and
// matches one opened by its full path.
void WaveformWindow::rememberRecent(const QString& name) {
    const QString path = QFileInfo(name).absoluteFilePath();
    QStringList files = recentFiles();
    files.removeAll(path);
    files.prepend(path);
    // A loop, so a stored list that is longer than the limit by several entries is cut down in one
    // go.
    while (files.size() > RECENT_FILES)
        files.removeLast();
    QSettings().setValue(RECENT_KEY, files);
}

// clear() deletes the entries of the last opening, as the menu owns them; without it the list
// would grow each time the menu opens.
void WaveformWindow::fillRecentMenu() {
    recentMenu->clear();
    const QStringList files = recentFiles();
    for (const QString& path : files) {
        // The path is captured by value because the action outlives this loop. A file that has
        // since gone fails in addRecordings, which reports it.
        QAction* action = recentMenu->addAction(QFileInfo(path).fileName(), this,
                                                [this, path] { addRecordings({path}); });
        // The entry shows the bare file name, so the full path is what tells two files of the same
        // name apart.
        action->setToolTip(path);
        action->setStatusTip(path);
    }
    // A disabled entry stands in for the empty list, so the submenu has something to show.
    if (files.isEmpty())
        recentMenu->addAction(QStringLiteral("No recent files"))->setEnabled(false);
}

} // namespace kelvane
