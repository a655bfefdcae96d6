// The waveform window's keys in a real X server with a window manager: they
// reach the picture wherever the focus sits, views are kept and remembered, and
// the cursors move by a sample or a pixel column.
#include "support/gui_window.h"
#include "support/window_fixture.h"
#include "window/waveform/waveform_window.h"

#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QTableWidget>

namespace {

using namespace kelvane;
using Cursor = WaveformCanvas::Cursor;

class Keys : public test::WindowTest {
protected:
    // Reads a ramp of `count` samples, opens the window and waits until it is
    // the active one.
    WaveformWindow* open(int count = 60000) {
        readFile(dir.write("first.owf", test::owfRecording(count, count).bytes()));
        WaveformWindow* view = test::openActive(form);
        EXPECT_EQ(QApplication::activeWindow(), view);
        return view;
    }

    // A key as the user types it: to the widget that has the focus.
    static void press(WaveformWindow* view, int key, Qt::KeyboardModifiers modifiers = {}) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : view, static_cast<Qt::Key>(key), modifiers);
    }

    static double span(const WaveformCanvas* canvas) {
        return canvas->view().last - canvas->view().first;
    }
};

TEST_F(Keys, ReachThePictureWhereverTheFocusIsExceptInAFieldBeingTyped) {
    WaveformWindow* view = open();
    WaveformCanvas* canvas = view->canvas;
    const int volume = view->volume->value();

    // The reported case: a click in the panel, M twice, then Home.
    QTest::mouseClick(view->panel->table->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_EQ(QApplication::focusWidget(), view->panel->table);
    press(view, Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(span(canvas), 59999 / 2.0) << "+ zooms with the panel focused";
    press(view, Qt::Key_M);
    press(view, Qt::Key_M);
    ASSERT_TRUE(view->panel->isVisible());
    press(view, Qt::Key_Home);
    EXPECT_DOUBLE_EQ(span(canvas), 59999) << "Home shows all";
    EXPECT_EQ(view->volume->value(), volume) << "the volume is not Home's";

    // Arrows, End and Esc with the table focused.
    QTest::mouseClick(view->panel->table->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    press(view, Qt::Key_Plus);
    const double first = canvas->view().first;
    press(view, Qt::Key_Right);
    EXPECT_NEAR(canvas->view().first, first + 59999 / 20.0, 1e-9) << "a tenth of the view";
    press(view, Qt::Key_End);
    EXPECT_DOUBLE_EQ(canvas->view().last, 59999);
    EXPECT_NEAR(span(canvas), 59999 / 2.0, 1e-9) << "End keeps the zoom";
    canvas->placeCursor(Cursor::A, 100);
    press(view, Qt::Key_Escape);
    EXPECT_FALSE(canvas->cursors().a.has_value());
    EXPECT_EQ(QApplication::focusWidget(), view->panel->table) << "the focus stays put";

    // A number being typed keeps its keys: Home in an offset box is the box's.
    dialogs.fileAnswers.push_back(dir.write("second.owf", test::owfRecording(800, 800).bytes()));
    view->addAction_->trigger();
    auto* offset = view->legend->findChildren<QDoubleSpinBox*>().value(1);
    ASSERT_TRUE(offset);
    QTest::mouseClick(offset, Qt::LeftButton, {}, QPoint(5, offset->height() / 2));
    ASSERT_TRUE(offset->hasFocus());
    press(view, Qt::Key_Plus);
    const waveform::ViewRange before = canvas->view();
    press(view, Qt::Key_Home);
    press(view, Qt::Key_A);
    EXPECT_DOUBLE_EQ(canvas->view().first, before.first);
    EXPECT_DOUBLE_EQ(canvas->view().last, before.last);
    EXPECT_FALSE(canvas->cursors().a.has_value()) << "A is typed, not a cursor";
}

TEST_F(Keys, TabKeepsTheTimeRangeAndVisitsTheShownTracesOnly) {
    WaveformWindow* view = open(8192);
    WaveformCanvas* canvas = view->canvas;
    for (const QString name : {"second.owf", "third.owf"}) {
        dialogs.fileAnswers.push_back(dir.write(name, test::owfRecording(8192, 8192).bytes()));
        view->addAction_->trigger();
    }
    ASSERT_EQ(view->layers().size(), 3u);
    view->setShown(1, false);
    canvas->setFocus();
    press(view, Qt::Key_Plus);
    press(view, Qt::Key_Right);
    const waveform::ViewRange zoomed = canvas->view();
    press(view, Qt::Key_Tab);
    EXPECT_EQ(canvas->current(), 2u) << "the hidden second is passed over";
    EXPECT_DOUBLE_EQ(canvas->view().first, zoomed.first);
    EXPECT_DOUBLE_EQ(canvas->view().last, zoomed.last);
    press(view, Qt::Key_Tab);
    EXPECT_EQ(canvas->current(), 0u);
    press(view, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(canvas->current(), 2u);

    // A click on a legend row's name chooses its trace and keeps the view too.
    QWidget* name = nullptr;
    for (QLabel* label : view->legend->findChildren<QLabel*>())
        if (label->text() == "first.owf")
            name = label;
    ASSERT_TRUE(name);
    QTest::mouseClick(view->legend, Qt::LeftButton, {},
                      name->geometry().center()); // the legend takes the click for its row
    EXPECT_EQ(canvas->current(), 0u);
    EXPECT_DOUBLE_EQ(canvas->view().first, zoomed.first);
    EXPECT_DOUBLE_EQ(canvas->view().last, zoomed.last);
}

TEST_F(Keys, BackAndForwardWalkThroughEarlierViews) {
    WaveformWindow* view = open();
    WaveformCanvas* canvas = view->canvas;
    canvas->setFocus();
    EXPECT_FALSE(view->viewBack->isEnabled());
    press(view, Qt::Key_Plus);  // 14999.75..44999.25
    press(view, Qt::Key_Right); // 17999.7..47999.2
    press(view, Qt::Key_Left, Qt::AltModifier);
    EXPECT_DOUBLE_EQ(canvas->view().first, 14999.75);
    press(view, Qt::Key_Left, Qt::AltModifier);
    EXPECT_DOUBLE_EQ(span(canvas), 59999);
    EXPECT_FALSE(view->viewBack->isEnabled()) << "the first view";
    press(view, Qt::Key_Right, Qt::AltModifier);
    press(view, Qt::Key_Right, Qt::AltModifier);
    EXPECT_NEAR(canvas->view().first, 17999.7, 1e-9);
    EXPECT_FALSE(view->viewForward->isEnabled());

    // A new step after going back forgets the views ahead; a new read all of them.
    press(view, Qt::Key_Backspace);
    press(view, Qt::Key_Minus);
    EXPECT_FALSE(view->viewForward->isEnabled());
    EXPECT_TRUE(view->viewBack->isEnabled());
    readFile(dir.write("later.owf", test::owfRecording(1000, 1000).bytes()));
    EXPECT_FALSE(view->viewBack->isEnabled());
}

TEST_F(Keys, MoveTheActiveCursorBySampleOrPixelColumn) {
    WaveformWindow* view = open();
    WaveformCanvas* canvas = view->canvas;
    canvas->setFocus();
    canvas->placeCursor(Cursor::A, 1000);
    canvas->placeCursor(Cursor::B, 2000); // B is the active one
    press(view, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(canvas->cursors().b, 2001u);
    EXPECT_EQ(canvas->cursors().a, 1000u);
    EXPECT_TRUE(view->panel->title->text().contains("1000 to 2001"))
        << "the panel follows: " << view->panel->title->text().toStdString();

    // A pixel column: the samples one column of the plot spans, here many.
    const double perColumn =
        span(canvas) / waveform::plotArea(canvas->rect(), *canvas->trace(), canvas->view()).width();
    ASSERT_GT(perColumn, 2);
    press(view, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(canvas->cursors().b, 2001u - static_cast<std::size_t>(std::lround(perColumn)));

    // The cursor placed last is the one that moves; it stops at the ends.
    canvas->placeCursor(Cursor::A, 0);
    press(view, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(canvas->cursors().a, 0u);
    press(view, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(canvas->cursors().a, 1u);
    canvas->placeCursor(Cursor::B, 59999);
    press(view, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(canvas->cursors().b, 59999u);
}

} // namespace
