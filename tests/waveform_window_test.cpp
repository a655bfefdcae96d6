// The waveform window as a daily tool: its menus and keys, the status line, the
// legend and difference after changes, and one measurement per change.
#include "report/report.h"
#include "support/window_fixture.h"
#include "window/waveform/waveform_window.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QStyleOptionComboBox>

#include <cmath>
#include <set>

namespace {

using namespace kelvane;
using Cursor = WaveformCanvas::Cursor;

// Drives the waveform window through the main form's button and through file dialogs whose answers
// are queued beforehand. A test pushes paths to dialogs.fileAnswers, or nullopt for a cancelled
// dialog, and then triggers the action that asks for them. What was asked and reported is read
// back from dialogs.fileDialogs and dialogs.errors.
class WaveformWindowParts : public test::WindowTest {
protected:
    void SetUp() override {
        test::WindowTest::SetUp();
        // The recent list lives in QSettings, which outlasts a window. One test compares the list
        // in full, so entries left by earlier tests have to go first.
        QSettings().remove(QStringLiteral("waveform/recentFiles"));
    }
    // Reads a recording in the main form and then clicks its button, in that order, so that the
    // window opens on what was read. owfRecording takes the number of samples the header announces
    // and then the number it holds; two equal counts make a whole recording.
    WaveformWindow* open(int count = 8192) {
        readFile(dir.write("first.owf", test::owfRecording(count, count).bytes()));
        QTest::mouseClick(form.btWaveform, Qt::LeftButton);
        return form.waveformWindow();
    }
    // Adds `name`, a ramp of `count` samples, through the menu's dialog.
    void add(WaveformWindow* view, const QString& name, int count) {
        // The answer has to be queued before the trigger: the dialog is asked for inside
        // trigger(), and callers look at the layers as soon as this returns.
        dialogs.fileAnswers.push_back(dir.write(name, test::owfRecording(count, count).bytes()));
        view->addAction_->trigger();
    }
};

TEST_F(WaveformWindowParts, EveryActionIsInTheMenusWithItsKeyAndHelpListsThem) {
    WaveformWindow* view = open();
    QStringList titles;
    // Menu texts carry an ampersand before their mnemonic letter; it is taken out so that the
    // titles compare as they are read.
    for (QAction* menu : view->menuBar()->actions())
        titles << menu->text().remove(u'&');
    EXPECT_EQ(titles, QStringList({"File", "View", "Trace", "Cursors", "Markers", "Play", "Help"}));

    // Each action of the window is in a menu; those with a key show it there.
    QList<QAction*> inMenus;
    // QMenu::actions() does not descend into submenus, so a window action found only in a submenu
    // would fail the check below.
    for (QMenu* menu : {view->fileMenu, view->viewMenu, view->traceMenu, view->cursorsMenu,
                        view->markersMenu, view->playMenu, view->helpMenu})
        inMenus += menu->actions();
    for (QAction* action : view->actions())
        EXPECT_TRUE(inMenus.contains(action)) << action->text().toStdString();
    struct Expected {
        QAction* action;
        const char* key;
    };
    for (const Expected& e : std::vector<Expected>{{view->addAction_, "Ctrl+O"},
                                                   {view->zoomAll, "Home"},
                                                   {view->goToEnd, "End"},
                                                   {view->viewBack, "Alt+Left"},
                                                   {view->viewForward, "Alt+Right"},
                                                   {view->setA, "A"},
                                                   {view->setB, "B"},
                                                   {view->clearCursors, "Esc"},
                                                   {view->nudgeLeft, "Shift+Left"},
                                                   {view->nudgeColumnRight, "Ctrl+Right"},
                                                   {view->playAction, "Space"},
                                                   {view->showSpectrum, "S"},
                                                   {view->lanesAction, "L"},
                                                   {view->fitVertical, "F"}}) {
        SCOPED_TRACE(e.action->text().toStdString());
        // toString() gives the portable form of a key by default, so the names in the table hold
        // whatever the language of the system.
        EXPECT_EQ(e.action->shortcut().toString(), e.key);
        // The help text has one line for an action: key, padding spaces, a tab, label. Both parts
        // are escaped because a key such as "Ctrl+O" holds a plus, which a regular expression
        // would take as a repeat count.
        EXPECT_TRUE(view->keysText().contains(
            QRegularExpression("\n" + QRegularExpression::escape(e.key) + " *\t" +
                               QRegularExpression::escape(e.action->text()) + "\n")))
            << view->keysText().toStdString();
    }
    EXPECT_TRUE(view->keysText().contains("Tab")) << "the keys the focus decides too";

    // The context menu shows the same keys, its own entries' too.
    const QPoint at(view->canvas->width() / 2, view->canvas->height() / 2);
    QStringList keys; // read while the menu is open: its own entries go with it
    // The timer is set before the event is sent because the menu is open only while sendEvent
    // runs; a zero timeout fires inside the menu's own event loop. A failed ASSERT in the lambda
    // leaves just the lambda, and the checks on the empty list then fail in the test itself.
    QTimer::singleShot(0, [&keys, view] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        // Separators and the five actions named here are passed over, so that every entry
        // collected is one expected to have a key.
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && action != view->differenceAction &&
                action != view->filterAction && action != view->expressionAction &&
                action != view->markers->find && action != view->markers->exportMarkers)
                keys << action->text() + "=" + action->shortcut().toString();
        // Closing the menu lets the sendEvent call below return; without it the test would wait in
        // the open menu.
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->canvas->mapToGlobal(at));
    QApplication::sendEvent(view->canvas, &event);
    for (const char* entry :
         {"Set cursor A here=A", "Set cursor B here=B", "Clear cursors=Esc", "Zoom to cursors=Z",
          "Play=Space", "Lanes=L", "Fit Vertical Range to View=F"})
        EXPECT_TRUE(keys.contains(entry)) << entry << " in " << keys.join(", ").toStdString();
    // An entry with no shortcut is collected as its text and a bare equals sign, such as "Play=",
    // which this pattern finds at the end of the string.
    EXPECT_FALSE(keys.filter(QRegularExpression("=$")).size())
        << "an entry without its key: " << keys.join(", ").toStdString();
}

TEST_F(WaveformWindowParts, AddRecordingsTakesSeveralFilesWithFiltersAndRemembersThem) {
    WaveformWindow* view = open();
    const QString b = dir.write("b.owf", test::owfRecording(500, 500).bytes());
    const QString c = dir.write("c with space.owf", test::owfRecording(600, 600).bytes());
    // One answer holds several paths, divided by newlines. The unreadable file stands between two
    // good ones, so the test also shows that a failure does not stop the files after it.
    dialogs.fileAnswers.push_back(b + "\n" + dir.write("junk.owf", "no recording") + "\n" + c);
    view->addAction_->trigger();
    ASSERT_EQ(view->layers().size(), 3u);
    EXPECT_EQ(view->layers()[1].trace->title, "b.owf");
    EXPECT_EQ(view->layers()[2].trace->title, "c with space.owf");
    ASSERT_EQ(dialogs.errors.size(), 1u) << "the one that failed, by its name";
    EXPECT_TRUE(dialogs.errors[0].startsWith(dir.path("junk.owf")));
    const QString filter = dialogs.fileDialogs.back().filter;
    EXPECT_EQ(filter, "OWF recordings|*.owf *.OWF||WAV files|*.wav *.WAV||All files|*");

    // Open Recent: the last added first, and a choice adds it again.
    EXPECT_EQ(WaveformWindow::recentFiles(), QStringList({c, b}));
    // The signal stands in for opening the submenu, so that its entries are brought up to date
    // before they are counted.
    emit view->recentMenu->aboutToShow();
    ASSERT_EQ(view->recentMenu->actions().size(), 2);
    EXPECT_EQ(view->recentMenu->actions()[0]->text(), "c with space.owf");
    // Entry 1 is b.owf, which is already a layer. Choosing it adds a second copy as the fourth
    // layer, while in the recent list it moves to the front instead of appearing twice.
    view->recentMenu->actions()[1]->trigger();
    EXPECT_EQ(view->layers().size(), 4u);
    EXPECT_EQ(WaveformWindow::recentFiles(), QStringList({b, c}));
}

TEST_F(WaveformWindowParts, TheReadoutFollowsKeyboardMovesAndMessagesStayInTheirPlace) {
    WaveformWindow* view = open(60000);
    WaveformCanvas* canvas = view->canvas;
    const QPointF at(canvas->width() / 2.0, canvas->height() / 2.0);
    // A move with no button held is a plain hover. The same event is sent again later, so the
    // pointer's column stays the same throughout the test.
    QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    const long before = canvas->sampleAt(static_cast<int>(at.x()));
    EXPECT_TRUE(view->readout->text().startsWith(QString("Sample %1 ").arg(before)));
    // The view moves under a resting pointer and no mouse event follows, so the readout has to be
    // renewed by the change of view itself.
    view->zoomIn->trigger();
    view->panRight->trigger();
    const long after = canvas->sampleAt(static_cast<int>(at.x()));
    // If the zoom and the pan happened to leave the same sample in that column, a stale readout
    // would pass the next check; this stops the test in that case.
    ASSERT_NE(after, before);
    EXPECT_TRUE(view->readout->text().startsWith(QString("Sample %1 ").arg(after)))
        << "the sample now under the pointer: " << view->readout->text().toStdString();

    // A message stays while the pointer moves, until the next message.
    view->faster->trigger();
    EXPECT_EQ(view->message->text(), "Speed 2x");
    QApplication::sendEvent(canvas, &move);
    EXPECT_EQ(view->message->text(), "Speed 2x");
    EXPECT_TRUE(view->readout->text().startsWith("Sample "));

    // Away from the picture, a keyboard move clears the readout of a sample.
    QEvent leave(QEvent::Leave);
    // Once the pointer has left there is no column to read a sample from, so the next move of the
    // view falls back to the trace's length.
    QApplication::sendEvent(canvas, &leave);
    view->panLeft->trigger();
    EXPECT_EQ(view->readout->text(), "60000 samples");
}

TEST_F(WaveformWindowParts, ADifferenceFollowsAnOffsetTypedInFullAndANewReadOfAnotherRate) {
    WaveformWindow* view = open(1000); // 1000 samples at 2048 Hz
    add(view, "second.owf", 1000);
    view->differenceAction->trigger();
    ASSERT_EQ(view->layers().size(), 3u);
    // Rows the legend has replaced wait for their deferred deletion and are still its children
    // until then. Deleting them now keeps their boxes out of the search below, which relies on
    // finding three.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The second's offset is taken when typed in full: "2" alone would leave
    // nothing in common and rebuild the rows under the typing.
    auto boxes = view->legend->findChildren<QDoubleSpinBox*>();
    ASSERT_EQ(boxes.size(), 3);
    // With the old value selected, the typed text replaces it instead of being inserted into it.
    boxes[1]->selectAll();
    QTest::keyClicks(boxes[1], "0.25");
    EXPECT_EQ(view->layers()[1].offset, 0) << "nothing taken while typing";
    QTest::keyClick(boxes[1], Qt::Key_Return);
    EXPECT_EQ(view->layers()[1].offset, 0.25);
    ASSERT_EQ(view->layers().size(), 3u);
    // The second trace now starts 0.25 × 2048 = 512 samples after the first. Both have 1000
    // samples, so they share samples 512 to 999 of the first, which is 488.
    EXPECT_EQ(view->layers()[2].trace->samples.size(), 1000u - 512u); // 0.25 s at 2048 Hz
    // The box found before the change is still in use here: an offset that leaves the traces
    // overlapping updates the rows in place, and the pointers in boxes stay good.
    EXPECT_EQ(boxes[2]->value(), 0.25) << "the difference's box shows where it lies now";
    // 1000 samples at 2048 Hz last about 0.488 s, so a shift of 2.5 s leaves no overlap, and the
    // difference goes with it.
    boxes[1]->selectAll();
    QTest::keyClicks(boxes[1], "2.5");
    QTest::keyClick(boxes[1], Qt::Key_Return);
    EXPECT_EQ(view->layers()[1].offset, 2.5);
    EXPECT_EQ(view->layers().size(), 2u);

    // Its report is named after the first trace's file, not its own empty one.
    view->setOffset(1, 0);
    view->differenceAction->trigger();
    // The report is of the current trace, so the difference, layer 2, is made current before it is
    // asked for.
    view->setCurrent(2);
    // The dialog is cancelled: what is checked is the name and the folder it proposed, and no
    // report has to be written.
    dialogs.fileAnswers.push_back(std::nullopt);
    view->saveReport->trigger();
    ASSERT_FALSE(dialogs.fileDialogs.empty());
    EXPECT_EQ(dialogs.fileDialogs.back().fileName, "first.pdf");
    // Comparing as QDir looks at the directory and not at the spelling, since dir.path(".") ends
    // in a dot.
    EXPECT_EQ(QDir(dialogs.fileDialogs.back().initialDir), QDir(dir.path(".")));

    // A new read of another rate takes the difference away, with that reason.
    tools::OwfImage other = test::owfRecording(1000, 1000);
    other.secondsPerSample = 1.0f / 500;
    // A new read in the main form replaces layer 0 of the open window without another click. The
    // first trace is then at 500 Hz and the second still at 2048 Hz.
    readFile(dir.write("other rate.owf", other.bytes()));
    EXPECT_EQ(view->layers().size(), 2u);
    EXPECT_EQ(view->message->text(),
              "The two shown traces differ in sample period: the difference was removed");
}

TEST_F(WaveformWindowParts, ShowingTheWindowAgainKeepsItsViewWhateverTraceIsCurrent) {
    WaveformWindow* view = open(1000);
    add(view, "second.owf", 1000);
    // The second trace is made current because a repeated click on the button must not go back to
    // the first one.
    view->setCurrent(1);
    waveform::ViewRange zoomed = view->canvas->view();
    // Keeps the left edge and a quarter of the width, a view that differs clearly from the full
    // one a reset would give.
    zoomed.last = zoomed.first + (zoomed.last - zoomed.first) / 4;
    view->canvas->setView(zoomed);
    // Read back from the canvas, so that the later comparison is with the view it took and not
    // with the one it was asked for.
    zoomed = view->canvas->view();
    QTest::mouseClick(form.btWaveform, Qt::LeftButton); // no new read
    EXPECT_EQ(view->canvas->view().first, zoomed.first);
    EXPECT_EQ(view->canvas->view().last, zoomed.last);
    EXPECT_EQ(view->canvas->current(), 1u);
    EXPECT_EQ(view->layers().size(), 2u);
}

TEST_F(WaveformWindowParts, TheLegendNamesANewReadAndAStaleDifferenceGoesWithItsReason) {
    WaveformWindow* view = open(1000);
    add(view, "second.owf", 1000);
    readFile(dir.write("new read.owf", test::owfRecording(1000, 1000).bytes()));
    QApplication::processEvents(); // the legend's new rows show, the old go
    QStringList names;
    // Labels of replaced rows can still be children of the legend, so hidden ones are skipped.
    // isVisibleTo asks about visibility within the legend, whether or not the legend itself is on
    // screen.
    for (QLabel* label : view->legend->findChildren<QLabel*>())
        if (label->isVisibleTo(view->legend))
            names << label->text();
    EXPECT_TRUE(names.contains("new read.owf")) << names.join(", ").toStdString();
    EXPECT_FALSE(names.contains("first.owf")) << names.join(", ").toStdString();

    // The difference: named by its recordings, on top, its offset shown only.
    ASSERT_TRUE(view->differenceAction->isEnabled())
        << view->differenceAction->toolTip().toStdString();
    view->differenceAction->trigger();
    ASSERT_EQ(view->layers().size(), 3u);
    // This reference is good only while the difference exists. Its last use comes before the
    // offset below removes the layer.
    const waveform::Layer& difference = view->layers()[2];
    EXPECT_EQ(difference.trace->title, "new read.owf \u2212 second.owf");
    EXPECT_TRUE(difference.onTop);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_NE(view->layers()[i].rgb, difference.rgb);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the old rows
    const auto boxes = view->legend->findChildren<QDoubleSpinBox*>();
    ASSERT_EQ(boxes.size(), 3);
    // The offset of a difference follows from its two recordings, so its box cannot be typed in,
    // while that of a recording can.
    EXPECT_TRUE(boxes[2]->isReadOnly());
    EXPECT_FALSE(boxes[1]->isReadOnly());
    // With a difference already among the layers, a second one cannot be taken.
    EXPECT_FALSE(view->differenceAction->isEnabled());

    // An offset that leaves nothing in common: it goes, and the status line says why.
    view->setOffset(1, 10.0);
    ASSERT_EQ(view->layers().size(), 2u);
    EXPECT_EQ(view->message->text(),
              "With their offsets the two shown traces have no samples in common: the "
              "difference was removed");

    // The action is off with its reason while it cannot be taken.
    EXPECT_FALSE(view->differenceAction->isEnabled());
    EXPECT_TRUE(view->differenceAction->toolTip().contains("no samples in common"))
        << view->differenceAction->toolTip().toStdString();
    tools::OwfImage other = test::owfRecording(1000, 1000);
    other.secondsPerSample = 1.0f / 1000;
    dialogs.fileAnswers.push_back(dir.write("other rate.owf", other.bytes()));
    view->addAction_->trigger();
    // Hiding the second trace leaves two shown: the first at 2048 Hz and the new one at 1000 Hz.
    // The reason in the tip therefore changes from the missing overlap to the sample period.
    view->setShown(1, false);
    EXPECT_FALSE(view->differenceAction->isEnabled());
    EXPECT_EQ(view->differenceAction->toolTip(), "The two shown traces differ in sample period");
}

TEST_F(WaveformWindowParts, ThePanelMeasuresOncePerChangeAndSlowMeasuresNeverPileUp) {
    WaveformWindow* view = open(8192);
    add(view, "second.owf", 4096);
    struct Change {
        const char* what;
        std::function<void()> make;
    };
    // The changes run in this order on one window, each on the state the last one left. Cursor A
    // is there before B, for instance, and trace 1 is current by the time trace 0 is hidden.
    for (const Change& change : std::vector<Change>{
             {"a key zoom", [view] { view->zoomIn->trigger(); }},
             {"a cursor", [view] { view->canvas->placeCursor(Cursor::A, 10); }},
             {"the second cursor", [view] { view->canvas->placeCursor(Cursor::B, 20); }},
             {"the current trace", [view] { view->setCurrent(1); }},
             {"a hidden trace", [view] { view->setShown(0, false); }},
             {"a new read",
              [this] { readFile(dir.write("later.owf", test::owfRecording(3000, 3000).bytes())); }},
             {"an added recording", [this, view] { add(view, "third.owf", 2000); }},
         }) {
        SCOPED_TRACE(change.what);
        const int before = view->measurements();
        change.make();
        // The count is read right after the change with no event processing between, so a quick
        // measurement has to happen inside the change itself. A count of two would mean that one
        // change had reached the panel by two paths.
        EXPECT_EQ(view->measurements(), before + 1);
    }

    // Where a measurement is slow, the changes that come meanwhile are measured once.
    view->quickMeasureMs = -1;    // every measurement counts as slow
    view->canvas->clearCursors(); // the view is the span
    view->zoomOut->trigger();
    // Taken after the cursors are cleared and the view is zoomed out, so that a measurement made
    // by those two steps is not counted below.
    const int before = view->measurements();
    for (int i = 0; i < 5; ++i)
        view->zoomIn->trigger();
    EXPECT_EQ(view->measurements(), before) << "not yet: the waiting input comes first";
    // Processing events lets the postponed measurement run. The five zooms then add one
    // measurement and not five.
    QApplication::processEvents();
    EXPECT_EQ(view->measurements(), before + 1);
    // The title names the first whole sample inside the view: a left edge at 812.3 gives 813.
    // lround turns it into an integer, because a large double could be printed with an exponent.
    EXPECT_TRUE(view->panel->title->text().contains(
        QString("samples %1 to").arg(std::lround(std::ceil(view->canvas->traceView().first)))))
        << "of the last view: " << view->panel->title->text().toStdString();
}

TEST_F(WaveformWindowParts, TheScrollBarStepsThroughTracesHoweverFarApart) {
    // 48000 samples a second and an offset of up to a million seconds: the
    // view's positions pass what the bar's whole numbers hold.
    tools::OwfImage fast = test::owfRecording(8192, 8192);
    fast.secondsPerSample = 1.0f / 48000;
    readFile(dir.write("fast.owf", fast.bytes()));
    QTest::mouseClick(form.btWaveform, Qt::LeftButton);
    WaveformWindow* view = form.waveformWindow();
    // addRecording returns the error text as an optional, so an empty result means that the file
    // was added.
    ASSERT_FALSE(view->addRecording(dir.write("far.owf", fast.bytes())));
    // In samples, 10 s is 480,000 and fits an int. 1e5 s is 4.8e9 and 1e6 s is 4.8e10, both past
    // 2,147,483,647. The negative offset puts the second trace before the first, so the positions
    // start below zero.
    for (const double offset : {10.0, 1e5, 1e6, -1e6}) {
        SCOPED_TRACE(offset);
        view->setOffset(1, offset);
        const waveform::ViewRange all = waveform::fullView(view->layers());
        // The view is put at the far left and then at the far right of everything shown, where a
        // wrong conversion to the bar's whole numbers would show most.
        for (const double at : {all.first, all.last - 8192}) {
            view->canvas->setView({at, at + 8192, -10, 10});
            QScrollBar* bar = view->scrollBar;
            EXPECT_LE(bar->minimum(), bar->value());
            EXPECT_LE(bar->value(), bar->maximum());
            // The step goes inwards from either end, since there is nothing further out to move
            // to.
            bar->triggerAction(at == all.first ? QAbstractSlider::SliderSingleStepAdd
                                               : QAbstractSlider::SliderSingleStepSub);
            const double moved = std::abs(view->canvas->view().first - at);
            EXPECT_GT(moved, 0) << "a step moves the view";
            EXPECT_LT(moved, 8192) << "by less than the view, not a jump";
        }
    }
}

TEST_F(WaveformWindowParts, ALongNameIsShortenedInItsMiddleAndManyRowsScroll) {
    // An 800-pixel screen leaves the trace column this much beside the panel at
    // its narrowest (200 pixels) and the window's margins.
    constexpr int NARROW = 560;
    WaveformWindow* view = open(1000);
    const QString title = "left main bearing, test stand 7, run of 17 December at 14.05 after "
                          "the grease change, second attempt.owf";
    // The header announces more samples than the file holds, so the row also carries the mark for
    // a partial read, and the shortening has to leave that mark alone.
    const QString path = dir.write(title, test::owfRecording(20480, 4970).bytes());
    dialogs.fileAnswers.push_back(path);
    view->addAction_->trigger();
    ASSERT_EQ(view->layers().size(), 2u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QLabel* name = nullptr;
    // The label's text is shortened, so the row is found by its tip, which holds the full title.
    for (QLabel* label : view->legend->findChildren<QLabel*>())
        if (label->toolTip().contains(title))
            name = label;
    ASSERT_TRUE(name) << "the whole name in a tip";
    EXPECT_TRUE(name->toolTip().contains(path)) << name->toolTip().toStdString();
    const QString shown = name->text();
    EXPECT_TRUE(shown.startsWith("left") && shown.contains(u'\u2026')) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(".owf (4970 of 20480 samples)")) << "the mark whole";
    // NAME_WIDTH bounds the shortened name alone; the width of the mark comes on top of it,
    // measured in the label's own font.
    EXPECT_LE(name->sizeHint().width(), Legend::NAME_WIDTH + name->fontMetrics().horizontalAdvance(
                                                                 " (4970 of 20480 samples)"));
    // The whole row: the name and the offset box, whose range is wide, are bounded.
    EXPECT_LE(view->legend->sizeHint().width(), NARROW);
    EXPECT_LE(view->legend->minimumSizeHint().width(), NARROW);

    // Past a few rows the legend scrolls rather than grows.
    const int twoRows = view->legend->sizeHint().height();
    // Fourteen more recordings make sixteen layers, as many as the window holds.
    for (int i = 2; i < 16; ++i)
        add(view, QString("more %1.owf").arg(i), 500);
    ASSERT_EQ(view->layers().size(), 16u);
    // The limit is ROWS_SHOWN rows with two pixels to spare. The multiplication comes before the
    // halving, so that an odd height is not rounded down once for each row. Sixteen rows at full
    // height would need eight times twoRows.
    EXPECT_LE(view->legend->sizeHint().height(), twoRows * Legend::ROWS_SHOWN / 2 + 2);
    EXPECT_LE(view->legend->sizeHint().width(), NARROW);
}

TEST_F(WaveformWindowParts, ARecordingReadInPartIsMarkedAndOneWithoutSamplesIsRefused) {
    WaveformWindow* view = open(1000);
    add(view, "short.owf", 4970); // announced 4970: whole
    EXPECT_EQ(view->message->text(), "") << "nothing missing, nothing said";
    dialogs.fileAnswers.push_back(dir.write("cut.owf", test::owfRecording(20480, 4970).bytes()));
    view->addAction_->trigger();
    ASSERT_EQ(view->layers().size(), 3u);
    EXPECT_EQ(view->message->text(), "cut.owf: 4970 of 20480 samples were read");
    // Lets the new rows of the legend show, as the search below skips labels that are not visible.
    QApplication::processEvents();
    QStringList names;
    for (QLabel* label : view->legend->findChildren<QLabel*>())
        if (label->isVisibleTo(view->legend))
            names << label->text();
    EXPECT_TRUE(names.contains("cut.owf (4970 of 20480 samples)"))
        << names.join(", ").toStdString();
    EXPECT_TRUE(names.contains("short.owf"));

    // The header announces 100 samples and none follow. That is refused with an error dialog,
    // whereas a recording cut short is added with a message in the status line.
    const QString empty = dir.write("header only.owf", test::owfRecording(100, 0).bytes());
    dialogs.fileAnswers.push_back(empty);
    view->addAction_->trigger();
    EXPECT_EQ(view->layers().size(), 3u);
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_TRUE(dialogs.errors[0].startsWith(empty)) << dialogs.errors[0].toStdString();
}

// A 16-bit WAV file written byte by byte: `frames` frames of `channels`
// channels, channel c (from 0) holding 100 (c + 1) + k at frame k; its data
// chunk announces `announced` frames.
QByteArray channelsWav(int channels, int frames, int announced) {
    QByteArray out;
    // Appends the low byte first, as WAV requires: 8000 is 0x1F40, so le(8000, 4) writes 40 1F 00
    // 00.
    auto le = [&out](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    // Bytes in one frame: 2 for a 16-bit sample times the channels, so 6 for three channels.
    const std::uint32_t align = 2 * static_cast<std::uint32_t>(channels);
    out.append("RIFF");
    // 36 is what comes after this field besides the samples: 4 bytes of "WAVE", 24 of the format
    // chunk and 8 of the data chunk's header. The size uses the frames really written: 36 + 6 × 50
    // = 336 for three channels and 50 frames.
    le(36 + align * static_cast<std::uint32_t>(frames), 4);
    out.append("WAVEfmt ");
    le(16, 4);
    le(1, 2); // PCM
    le(static_cast<std::uint32_t>(channels), 2);
    le(8000, 4);
    // Bytes a second: 8000 frames of 6 bytes make 48000 for three channels.
    le(8000 * align, 4);
    le(align, 2);
    le(16, 2);
    out.append("data");
    // Announcing more frames than follow makes a file that can be read only in part: 80 frames of
    // three channels are announced as 480 bytes, while 50 frames give 300.
    le(align * static_cast<std::uint32_t>(announced), 4);
    // Samples are interleaved: one of each channel for frame 0, then the same for frame 1. The
    // third channel at frame 49 holds 100 × 3 + 49 = 349, so a mix-up of channels or frames shows
    // in the value.
    for (int k = 0; k < frames; ++k)
        for (int c = 0; c < channels; ++c)
            le(static_cast<std::uint32_t>(100 * (c + 1) + k), 2);
    return out;
}

TEST_F(WaveformWindowParts, AFileOfSeveralChannelsOpensAsATraceEachAndASessionKeepsThem) {
    WaveformWindow* view = open(1000);
    // Three channels, 50 of the 80 frames its header announces.
    const QString three = dir.write("three.wav", channelsWav(3, 50, 80));
    ASSERT_FALSE(view->addRecording(three));
    ASSERT_EQ(view->layers().size(), 4u);
    for (int c = 1; c <= 3; ++c) {
        SCOPED_TRACE(c);
        // Layer 0 is first.owf, so layer c holds channel c; the channels of a trace are numbered
        // from 1.
        const waveform::Trace& trace = *view->layers()[static_cast<std::size_t>(c)].trace;
        EXPECT_EQ(trace.title, QStringLiteral("three.wav [%1]").arg(c));
        EXPECT_EQ(trace.channel, c);
        ASSERT_EQ(trace.samples.size(), 50u);
        EXPECT_EQ(trace.samples[0], 100 * c);
        EXPECT_EQ(trace.samples[49], 100 * c + 49);
    }
    EXPECT_EQ(view->windowTitle(), "Waveform - first.owf + 3 more");
    // Read in part: said once for the file, and marked on each of its traces.
    EXPECT_EQ(view->message->text(), "three.wav: 50 of 80 samples were read");
    QApplication::processEvents();
    QStringList names; // a long name shortened in its middle, whole in its tip
    for (QLabel* label : view->legend->findChildren<QLabel*>())
        if (label->isVisibleTo(view->legend) && label->toolTip().startsWith("three.wav [3]\n"))
            names << label->text();
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(names[0].endsWith("[3] (50 of 80 samples)")) << names[0].toStdString();
    // One channel: its file's name alone.
    ASSERT_FALSE(view->addRecording(dir.write("mono.wav", channelsWav(1, 20, 20))));
    EXPECT_EQ(view->layers().back().trace->title, "mono.wav");

    // A session keeps each trace's channel.
    view->removeLayer(4);
    view->setCurrent(3);
    const QString saved = dir.path("channels.kelvane");
    ASSERT_FALSE(view->saveSession(saved));
    // The higher index goes first, as removing layer 1 would move the later ones down. What is
    // left is first.owf and the second channel, so opening the session has to bring back both
    // other channels, in their places.
    view->removeLayer(3);
    view->removeLayer(1);
    ASSERT_FALSE(view->openSession(saved));
    // Four layers and not six: a session replaces what the window holds.
    ASSERT_EQ(view->layers().size(), 4u);
    QStringList titles;
    for (const waveform::Layer& layer : view->layers())
        titles << layer.trace->title;
    EXPECT_EQ(titles,
              QStringList({"first.owf", "three.wav [1]", "three.wav [2]", "three.wav [3]"}));
    EXPECT_EQ(view->layers()[3].trace->samples[0], 300);
    EXPECT_EQ(view->canvas->current(), 3u);
    // One saved before channels were: its first channel; a channel the file
    // does not have is left out and named.
    const QString older =
        dir.write("older.kelvane", R"({"version": 1, "recordings": [{"path": "three.wav"},
                             {"path": "three.wav", "channel": 5}]})");
    dialogs.fileAnswers.push_back(older);
    view->openSessionAction->trigger();
    // The first entry gives a trace and the second does not, and the failure of one entry does not
    // undo the other.
    ASSERT_EQ(view->layers().size(), 1u);
    EXPECT_EQ(view->layers()[0].trace->title, "three.wav [1]");
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_TRUE(dialogs.errors[0].contains(three + " has no channel 5 (it has 3)"))
        << dialogs.errors[0].toStdString();

    // All the channels or none: the window holds 16 traces.
    const auto refused = view->addRecording(dir.write("wide.wav", channelsWav(16, 10, 10)));
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, dir.path("wide.wav") +
                            " has 16 channels: the window holds 16 recordings at the most");
    EXPECT_EQ(view->layers().size(), 1u);
}

} // namespace

TEST_F(WaveformWindowParts, AddingATraceKeepsTheViewWhereItOverlapsAndBackStays) {
    struct Case {
        const char* what;
        int firstCount, secondCount;
        bool atEnd;      // the view zoomed in at the end of the first trace
        bool difference; // the added trace is the difference of the two
        bool kept;       // the view stays; else all is shown and Back returns
    };
    // In the last case the added recording covers samples 0 to 499 while the view lies at the end
    // of 4000, so the new trace would be out of sight if the view stayed.
    for (const Case& c :
         std::vector<Case>{{"a recording over the view", 1000, 1000, false, false, true},
                           {"the difference of two", 1000, 1000, false, true, true},
                           {"a recording beside the view", 4000, 500, true, false, false}}) {
        SCOPED_TRACE(c.what);
        WaveformWindow* view = open(c.firstCount);
        // For a difference the second recording has to be there before the zoom, so that the
        // difference is what gets added to the zoomed view.
        if (c.difference)
            add(view, "second.owf", c.secondCount);
        view->zoomIn->trigger();
        view->zoomIn->trigger();
        if (c.atEnd)
            view->goToEnd->trigger();
        const waveform::ViewRange zoomed = view->canvas->view();
        ASSERT_TRUE(view->canvas->canGoBack());
        if (c.difference)
            view->differenceAction->trigger();
        else
            add(view, "second.owf", c.secondCount);
        ASSERT_EQ(view->layers().size(), c.difference ? 3u : 2u);
        if (c.kept) {
            EXPECT_DOUBLE_EQ(view->canvas->view().first, zoomed.first);
            EXPECT_DOUBLE_EQ(view->canvas->view().last, zoomed.last);
        } else {
            EXPECT_DOUBLE_EQ(view->canvas->view().first, 0);
            EXPECT_GT(view->canvas->view().last - view->canvas->view().first,
                      zoomed.last - zoomed.first);
        }
        EXPECT_TRUE(view->viewBack->isEnabled()) << "the earlier views stay";
        if (!c.kept) {
            // A single step back has to return the zoomed view exactly, so showing everything
            // counts as one more view in the history and does not clear it.
            view->viewBack->trigger();
            EXPECT_DOUBLE_EQ(view->canvas->view().first, zoomed.first);
            EXPECT_DOUBLE_EQ(view->canvas->view().last, zoomed.last);
        }
        // Goes from the last layer down to layer 1, so that no removal shifts an index still to
        // come: with three layers it removes 2 and then 1. The first trace stays, and the next
        // case reads its own recording over it.
        for (std::size_t i = view->layers().size(); i-- > 1;)
            view->removeLayer(i);
    }
}

TEST_F(WaveformWindowParts, CursorsKeepTheirTimesWhenAnotherTraceBecomesCurrent) {
    WaveformWindow* view = open(1000); // 2048 /s
    tools::OwfImage half = test::owfRecording(400, 400);
    half.secondsPerSample = 1.0f / 1024;
    dialogs.fileAnswers.push_back(dir.write("half rate.owf", half.bytes()));
    view->addAction_->trigger();
    ASSERT_EQ(view->layers().size(), 2u);
    view->canvas->placeCursor(Cursor::A, 600);
    view->canvas->placeCursor(Cursor::B, 900);

    view->nextTrace->trigger(); // Tab
    ASSERT_EQ(view->canvas->current(), 1u);
    // Sample 600 at 2048 a second is at 0.293 s, which is sample 300 at 1024 a second. Cursor B at
    // 900 would become 450, but this trace ends at 399.
    EXPECT_EQ(view->canvas->cursors().a, std::optional<std::size_t>(300)) << "the same time";
    EXPECT_EQ(view->canvas->cursors().b, std::nullopt) << "past the end of the trace";

    // B is placed anew on the slower trace; on the way back, sample 350 becomes 350 × 2 = 700.
    view->canvas->placeCursor(Cursor::B, 350);
    view->previousTrace->trigger();
    ASSERT_EQ(view->canvas->current(), 0u);
    EXPECT_EQ(view->canvas->cursors().a, std::optional<std::size_t>(600));
    EXPECT_EQ(view->canvas->cursors().b, std::optional<std::size_t>(700));
    EXPECT_TRUE(view->panel->title->text().startsWith("Cursors A..B: samples 600 to 700"))
        << view->panel->title->text().toStdString();
}

TEST_F(WaveformWindowParts, EachFileDialogSaysWhatItDoes) {
    WaveformWindow* view = open(1000);
    // Export Markers, the last action in the table, needs a marker to export.
    view->markers->store().add({{0.1, 0.1, "marker"}});
    for (const auto& [action, title] : std::vector<std::pair<QAction*, QString>>{
             {view->addAction_, "Open Recordings"},
             {view->openSessionAction, "Open Session"},
             {view->saveSessionAction, "Save Session"},
             {view->saveReport, "Save Report"},
             {view->exportPng, "Export View as PNG"},
             {view->exportSvg, "Export View as SVG"},
             {view->exportCsv, "Export Span as CSV"},
             {view->exportWav, "Export Span as WAV"},
             {view->markers->exportMarkers, "Export Markers"}}) {
        SCOPED_TRACE(title.toStdString());
        const std::size_t before = dialogs.fileDialogs.size();
        // Cancelling leaves the window as it was, so one entry of the table does not affect the
        // next, and no file is written.
        dialogs.fileAnswers.push_back(std::nullopt); // cancelled
        action->trigger();
        ASSERT_EQ(dialogs.fileDialogs.size(), before + 1);
        EXPECT_EQ(dialogs.fileDialogs.back().title, title);
    }
}

TEST_F(WaveformWindowParts, TheStatusLineTellsNeighbouringSamplesApartInSiUnits) {
    tools::OwfImage owf = test::owfRecording(1000, 1000);
    owf.secondsPerSample = 1.0f / 33075;
    readFile(dir.write("fast.owf", owf.bytes()));
    QTest::mouseClick(form.btWaveform, Qt::LeftButton);
    WaveformWindow* view = form.waveformWindow();
    WaveformCanvas* canvas = view->canvas;
    // With four samples across the whole canvas, each covers many pixels, and the sweep in steps
    // of four pixels below comes upon all of them.
    waveform::ViewRange closest = canvas->view();
    closest.first = 0;
    closest.last = 4;
    canvas->setView(closest);
    // One sample lasts 1/33075 s = 30.234 µs; the times are 0 to 3 times that, rounded to two
    // decimals.
    const QStringList times{"0 s", "30.23 µs", "60.47 µs", "90.70 µs"};
    std::set<long> seen;
    for (int x = 0; x < canvas->width(); x += 4) {
        // Columns near the edges can fall outside samples 0 to 3. They are skipped, as the index
        // is also used to look up the expected time.
        const long index = canvas->sampleAt(x);
        if (index < 0 || index > 3)
            continue;
        const QPointF at(x, canvas->height() / 2.0);
        QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        EXPECT_TRUE(view->readout->text().startsWith(
            QString("Sample %1    Time %2    ").arg(index).arg(times[index])))
            << view->readout->text().toStdString();
        seen.insert(index);
    }
    // Makes sure that all four samples were checked, as a loop that skipped every column would
    // pass without testing anything.
    EXPECT_EQ(seen.size(), 4u);

    // Several traces: the pointer's time, in the same way.
    add(view, "second.owf", 1000);
    const QPointF at(canvas->width() / 2.0, canvas->height() / 2.0);
    QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    // Traces can differ in rate and offset, so the line starts with a time and not with a sample
    // number. The pattern accepts seconds, milliseconds or microseconds with two decimals.
    EXPECT_TRUE(view->readout->text().contains(QRegularExpression("^Time \\d+\\.\\d\\d [mµ]?s ")))
        << view->readout->text().toStdString();
}

TEST_F(WaveformWindowParts, ThePanelNamesTheTraceItMeasuresAndWhenItIsHidden) {
    WaveformWindow* view = open(1000);
    EXPECT_TRUE(view->panel->title->text().endsWith(" of first.owf"))
        << view->panel->title->text().toStdString();
    add(view, "second.owf", 1000);
    // Hiding the current trace does not make another one current: the panel goes on measuring it
    // and says that it is hidden.
    view->setShown(0, false);
    EXPECT_TRUE(view->panel->title->text().endsWith(" of first.owf (hidden)"))
        << view->panel->title->text().toStdString();
    // The mark belongs to the trace measured: the first is still hidden here, but the second is
    // shown, so its title ends in the plain name.
    view->setCurrent(1);
    EXPECT_TRUE(view->panel->title->text().endsWith(" of second.owf"))
        << view->panel->title->text().toStdString();
}

TEST_F(WaveformWindowParts, TheReportsSpectrumTitleStaysOnThePage) {
    WaveformWindow* view = open(8192);
    report::SpectrumSettings settings;
    settings.window = analysis::WindowKind::BlackmanHarris;
    settings.windowText = "Blackman-Harris";
    settings.segment = 4096;
    waveform::Cursors cursors;
    // Both ends count, so the span is 7167 - 1024 + 1 = 6144 samples, enough for a segment of
    // 4096.
    cursors.a = 1024;
    cursors.b = 7167;
    const report::Page page =
        report::pageFor(view->canvas->sharedTrace(), view->canvas->view(), cursors, {1024, 7167},
                        "cursors A..B, samples 1024 to 7167", settings);
    ASSERT_TRUE(page.spectrum);
    // The page in points, as the PDF has it, with room to its right for what runs off.
    QImage image(static_cast<int>(report::PAGE_WIDTH) + 400, static_cast<int>(report::PAGE_HEIGHT),
                 QImage::Format_ARGB32);
    // 2835 dots a metre × 0.0254 = 72.009 dots an inch, so one pixel is one point and fonts come
    // out at the size they have on the page.
    image.setDotsPerMeterX(2835); // 72 dots an inch
    image.setDotsPerMeterY(2835);
    // On a transparent ground, whatever is drawn can be told by its alpha alone, whatever its
    // colour.
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block, so that it has finished with the image before the
        // pixels are read.
        QPainter painter(&image);
        report::drawPage(painter, page, 1, 1);
    }
    int inkBeyond = 0;
    // Counting starts one column beyond the page's rounded-up width, which leaves room for a
    // smoothed edge that lies right on the border.
    for (int y = 0; y < image.height(); ++y)
        for (int x = static_cast<int>(std::ceil(report::PAGE_WIDTH)) + 1; x < image.width(); ++x)
            inkBeyond += qAlpha(image.pixel(x, y)) != 0;
    EXPECT_EQ(inkBeyond, 0) << "text runs off the page";
}

TEST_F(WaveformWindowParts, OnASmallScreenTheLegendAndPanelFoldAwayAndNoChoiceIsCut) {
    WaveformWindow* view = open(1000);
    add(view, "second.owf", 1000);
    add(view, "third.owf", 1000);
    add(view, "fourth.owf", 1000);
    view->showSpectrum->setChecked(true);
    view->resize(800, 480);
    // The layout follows the resize once events are processed; the height taken below would
    // otherwise be that of the old size.
    QApplication::processEvents();
    ASSERT_TRUE(view->legend->isVisible());
    const int unfolded = view->canvas->height();

    view->showLegend->trigger(); // Shift+L
    view->showPanel->trigger();  // M
    QApplication::processEvents();
    EXPECT_FALSE(view->legend->isVisible());
    EXPECT_FALSE(view->panel->isVisible());
    EXPECT_GT(view->canvas->height(), unfolded);
    EXPECT_GE(view->canvas->height(), 150) << "the trace's room at 800x480 with the spectrum";
    EXPECT_FALSE(QSettings().value("waveform/legend").toBool()) << "kept for the next run";
    add(view, "fifth.owf", 1000);
    EXPECT_FALSE(view->legend->isVisible()) << "a new trace leaves it folded";

    // Each of the spectrum pane's choices reads whole at this width once chosen.
    for (QComboBox* box : view->spectrum->findChildren<QComboBox*>()) {
        // Remembered and set again after the loop, so that the choices tried in one box do not
        // carry over to the check of the next.
        const int chosen = box->currentIndex();
        for (int i = 0; i < box->count(); ++i) {
            box->setCurrentIndex(i);
            QApplication::processEvents();
            QStyleOptionComboBox option;
            // The style works out the text field from the box's present size and font, which
            // leaves out the frame and the arrow. The full width of the box would let a cut text
            // pass.
            option.initFrom(box);
            const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                             QStyle::SC_ComboBoxEditField, box);
            EXPECT_LE(box->fontMetrics().horizontalAdvance(box->itemText(i)), field.width())
                << box->itemText(i).toStdString();
        }
        box->setCurrentIndex(chosen);
    }
    view->showLegend->trigger();
    EXPECT_TRUE(view->legend->isVisible());
}
