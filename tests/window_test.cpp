// The window at start, file selection, the stop handlers and the failure report.
#include "platform/error_report.h"
#include "support/window_fixture.h"
#include "window/placement.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

using kelvane::test::ScriptedDialogs;

using Window = kelvane::test::WindowTest;

// Checks the form without reading a recording: its layout at the start, file selection, the global
// stop flag READBREAK and what happens when a handler throws. Clicks and keys are sent with QTest,
// and answers for the dialogs are queued before the click that opens them. The last tests cover
// window placement, first as plain arithmetic on rectangles and then on the real screen. Positions
// and texts are compared exactly, so a change to the layout has to be made here too.
TEST_F(Window, StartsWithItsLayoutAndOnlySelectFileUsable) {
    EXPECT_EQ(form.windowTitle(), "Kelvane");
    EXPECT_EQ(form.size(), QSize(591, 390));
    struct Control {
        QWidget* widget;
        QRect geometry;
        // Null for the list of multipliers, which has no single text and is checked item by item
        // further down.
        const char* text;
    };
    for (const Control& c : {Control{form.btFileSelect, {16, 8, 75, 25}, "Select File"},
                             Control{form.btRead, {120, 8, 75, 25}, "Read"},
                             Control{form.ebInput, {16, 56, 560, 23}, ""},
                             Control{form.btConvert, {224, 8, 75, 25}, "Convert"},
                             Control{form.Memo1, {16, 128, 560, 246}, "Memo1"},
                             Control{form.ebOutput, {16, 96, 560, 23}, ""},
                             Control{form.lbADCmult, {496, 8, 76, 20}, nullptr},
                             Control{form.Label1, {16, 40, 49, 15}, "Input File"},
                             Control{form.Label2, {16, 80, 59, 15}, "Output File"},
                             Control{form.Label3, {413, 10, 78, 15}, "ADC multiplier"}}) {
        EXPECT_EQ(c.widget->geometry(), c.geometry) << c.widget->metaObject()->className();
        if (!c.text)
            continue;
        QString text;
        // QWidget has no text of its own, so each kind of control is asked through its own class.
        if (auto* b = qobject_cast<QPushButton*>(c.widget))
            text = b->text();
        else if (auto* e = qobject_cast<QLineEdit*>(c.widget))
            text = e->text();
        else if (auto* m = qobject_cast<QPlainTextEdit*>(c.widget))
            text = m->toPlainText();
        else if (auto* l = qobject_cast<QLabel*>(c.widget))
            text = l->text();
        EXPECT_EQ(text, c.text);
    }
    EXPECT_TRUE(form.btFileSelect->isEnabled());
    EXPECT_FALSE(form.btRead->isEnabled());
    EXPECT_FALSE(form.btConvert->isEnabled());

    QStringList items;
    for (int i = 0; i < form.lbADCmult->count(); ++i)
        items << form.lbADCmult->item(i)->text();
    EXPECT_EQ(items, QStringList({"1", "2", "4", "8", "16", "32", "64"}));
    EXPECT_EQ(form.lbADCmult->currentItem()->text(), "32");
    // Being selected is not enough: the list must also be scrolled so that the row at index 5 lies
    // under a point near its top left corner.
    EXPECT_EQ(form.lbADCmult->itemAt(5, 5), form.lbADCmult->item(5))
        << "32 is the top visible item";

    EXPECT_EQ(form.Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_FALSE(form.Memo1->isReadOnly());
    EXPECT_EQ(form.Memo1->toolTip(), "Press any key or click to stop");
    EXPECT_TRUE(form.OpenDialog1.options.filter.isEmpty());
    EXPECT_EQ(form.SaveDialog1.options.defaultExt, ".wav");
    EXPECT_EQ(form.SaveDialog1.options.filter, "Wave Files (RIFF)|*.wav");

    // Tab order: each control hands the focus to the next.
    const std::vector<QWidget*> order = {form.btFileSelect, form.btRead, form.ebInput,
                                         form.btConvert,    form.Memo1,  form.ebOutput,
                                         form.lbADCmult};
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        QWidget* next = order[i]->nextInFocusChain();
        // The focus chain also holds widgets that Tab does not stop at, such as labels, so they
        // are passed over before the comparison.
        while (!(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        EXPECT_EQ(next, order[i + 1]) << i;
    }
    // By default a QPlainTextEdit takes Tab as a character, which would end the tab order at the
    // listing.
    EXPECT_TRUE(form.Memo1->tabChangesFocus());
}

TEST_F(Window, TheListingGrowsWithTheWindow) {
    form.resize(800, 600);
    // The margins of the designed size are kept, 15 at the right and 16 at the bottom: 591 - 16 -
    // 15 = 560 wide there, 769 wide at 800.
    EXPECT_EQ(form.Memo1->geometry(), QRect(16, 128, 800 - 16 - 15, 600 - 128 - 16));
    EXPECT_EQ(form.btConvert->geometry(), QRect(224, 8, 75, 25));
}

TEST_F(Window, SelectFilePutsTheChosenNameInTheInputBox) {
    // An empty optional stands for a cancelled dialog.
    dialogs.fileAnswers = {std::nullopt};
    QTest::mouseClick(form.btFileSelect, Qt::LeftButton);
    EXPECT_EQ(form.ebInput->text(), "");
    EXPECT_FALSE(form.btRead->isEnabled()) << "a cancelled first dialog leaves Read disabled";

    // Selecting only fills in the name and enables Read, so the file need not exist.
    dialogs.fileAnswers = {QStringLiteral("/data/run7.owf")};
    QTest::mouseClick(form.btFileSelect, Qt::LeftButton);
    EXPECT_EQ(form.ebInput->text(), "/data/run7.owf");
    EXPECT_TRUE(form.btRead->isEnabled());
    EXPECT_EQ(dialogs.fileDialogs.back().kind, kelvane::platform::FileDialogKind::Open);

    dialogs.fileAnswers = {std::nullopt};
    QTest::mouseClick(form.btFileSelect, Qt::LeftButton);
    EXPECT_EQ(form.ebInput->text(), "/data/run7.owf") << "Cancel keeps the name";
    EXPECT_TRUE(form.btRead->isEnabled());
}

TEST_F(Window, ClicksAndKeysSetTheStopFlagAndKeysStillEditTheListing) {
    QTest::mouseClick(form.Memo1->viewport(), Qt::LeftButton);
    EXPECT_TRUE(READBREAK);
    // Cleared by hand after each event; otherwise the flag left by one would make the check of the
    // next pass.
    READBREAK = false;
    // This point lies on the bare form, between Convert, which ends at x = 299, and the label that
    // starts at 413.
    QTest::mouseClick(&form, Qt::LeftButton, {}, QPoint(350, 30));
    EXPECT_TRUE(READBREAK);
    READBREAK = false;

    form.Memo1->setFocus();
    // With the cursor at the end, the typed x must give "Memo1x": the key sets the flag and still
    // reaches the text.
    form.Memo1->moveCursor(QTextCursor::End);
    QTest::keyClick(form.Memo1, Qt::Key_X);
    EXPECT_TRUE(READBREAK);
    EXPECT_EQ(form.Memo1->toPlainText(), "Memo1x");
    READBREAK = false;

    // A key that a focused control leaves unhandled is not the window's.
    form.btFileSelect->setFocus();
    // Qt offers a key event that a widget ignores to its parent, so the form has to tell such a
    // key from one typed into the listing.
    QTest::keyClick(form.btFileSelect, Qt::Key_Q);
    EXPECT_FALSE(READBREAK);
    EXPECT_EQ(form.Memo1->toPlainText(), "Memo1x") << "nothing visible changed";
}

TEST_F(Window, AFailureInAHandlerIsReportedAndTheWindowCarriesOn) {
    // Throws from inside the click handler. Qt does not support exceptions passing through its
    // event loop, so the handler has to catch this one and report it.
    dialogs.duringFileDialog = [] { throw std::runtime_error("Out of memory"); };
    QTest::mouseClick(form.btFileSelect, Qt::LeftButton);
    EXPECT_EQ(dialogs.failures, std::vector<QString>{"Out of memory"});
    EXPECT_TRUE(form.isVisible());

    // The same button must work as usual after the failure.
    dialogs.fileAnswers = {QStringLiteral("x.owf")};
    QTest::mouseClick(form.btFileSelect, Qt::LeftButton);
    EXPECT_EQ(form.ebInput->text(), "x.owf");
}

TEST(FailureReport, CancelEndsTheProgram) {
    ScriptedDialogs dialogs;
    // False stands for choosing Cancel in the failure report, which must call the end callback
    // once.
    dialogs.failureAnswer = false;
    int ended = 0;
    kelvane::platform::runHandler(
        dialogs, nullptr, [&ended] { ++ended; }, [] { throw std::bad_alloc(); });
    // The report carries the exception's what(). For std::bad_alloc that text is chosen by the
    // standard library, so this value depends on the one in use.
    EXPECT_EQ(dialogs.failures, std::vector<QString>{"std::bad_alloc"});
    EXPECT_EQ(ended, 1);
    // The answer is still Cancel, so only the absence of a failure keeps the count at 1.
    kelvane::platform::runHandler(
        dialogs, nullptr, [&ended] { ++ended; }, [] {});
    EXPECT_EQ(ended, 1) << "a handler that succeeds reports nothing";
    EXPECT_EQ(dialogs.failures.size(), 1u);
}

TEST(Placement, KeepsTheDesignedPlaceWhenTheWindowFitsAndMovesItJustEnoughElse) {
    // The designed place: the right edge falls at 556 + 591 = 1147 and the bottom at 197 + 390 =
    // 587.
    const QRect window(556, 197, 591, 390);
    struct Case {
        QRect screen;
        QPoint expected;
    };
    // An overhang is taken back by just its size: on 960 by 540, x becomes 960 - 591 = 369 and y
    // becomes 540 - 390 = 150. Where the window is larger than the screen, the left and top edges
    // win, so 500 by 300 gives 0, 0 and not negative values.
    for (const Case& c : {
             Case{{0, 0, 1920, 1080}, {556, 197}},    // fits
             Case{{0, 0, 1147, 587}, {556, 197}},     // fits exactly
             Case{{0, 0, 960, 540}, {369, 150}},      // a laptop at 200 %
             Case{{0, 27, 800, 573}, {209, 197}},     // a panel at the top
             Case{{1920, 0, 1280, 720}, {1920, 197}}, // a second screen to the right
             Case{{0, 0, 500, 300}, {0, 0}},          // smaller than the window
             Case{{-1024, 100, 500, 1000}, {-1024, 197}},
         }) {
        EXPECT_EQ(kelvane::placeWithin(window, c.screen), c.expected)
            << c.screen.x() << "," << c.screen.y() << " " << c.screen.width() << "x"
            << c.screen.height();
    }
}

TEST_F(Window, OpensInsideTheAvailableAreaOfItsScreen) {
    // Placed by its frame, title bar and borders included, once it is shown.
    const QRect available = form.screen()->availableGeometry();
    EXPECT_EQ(form.size(), QSize(591, 390));
    const QRect frame = form.frameGeometry();
    ASSERT_GE(available.height(), 197 + frame.height()) << "the case needs a screen this high";
    EXPECT_EQ(form.geometry().top(), 197) << "the designed top, where the window fits";
    // QRect::right() is left + width - 1, so the 1 is added back to get the edge itself.
    if (556 + frame.width() > available.right() + 1) {
        EXPECT_EQ(frame.right(), available.right()) << "moved left just enough";
    }
    // A frame larger than the screen cannot be contained, so that case is let through.
    EXPECT_TRUE(available.contains(frame) || frame.width() > available.width() ||
                frame.height() > available.height())
        << available.x() << "," << available.y() << " " << available.width() << "x"
        << available.height() << " holds " << form.x() << "," << form.y();
}

} // namespace
