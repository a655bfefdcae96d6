// A session of the waveform window in a real X server with a window manager:
// saved from the File menu, and opened again as `Kelvane FILE.kelvane` opens
// it, the window comes back as it was.
#include "support/gui_window.h"
#include "support/window_fixture.h"
#include "window/start.h"
#include "window/waveform/waveform_window.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>

namespace {

using namespace kelvane;
using Cursor = WaveformCanvas::Cursor;

// Adds nothing to WindowTest, whose form, scripted dialogs and scratch folder the test works with;
// it only gives the test its own group name.
class Session : public test::WindowTest {};

TEST_F(Session, SavedAndOpenedFromTheCommandLineGivesTheSameWindow) {
    readFile(dir.write("first.owf", test::owfRecording(8192, 8192).bytes()));
    WaveformWindow* view = test::openActive(form);
    ASSERT_TRUE(view);
    ASSERT_TRUE(QDir(dir.path("")).mkpath("Messung ü 2"));
    // The folder has a space and a non-ASCII letter on purpose, as this path must survive the
    // session file. addRecording gives back something false when it succeeds, hence ASSERT_FALSE.
    ASSERT_FALSE(view->addRecording(
        dir.write("Messung ü 2/zweite Spur.owf", test::owfRecording(4096, 4096).bytes())));
    ASSERT_FALSE(
        view->addRecording(dir.write("third.owf", test::owfRecording(2048, 2048).bytes())));
    // Both offsets are sums of powers of two, exact in binary and short in decimal, so they can be
    // compared with plain equality after the round trip.
    view->setOffset(1, 0.25);
    view->setOffset(2, -0.125);
    view->setShown(2, false);
    view->setCurrent(1);
    view->setLanes(true);
    // In samples 500 to 3000 and from -2000 to 6000 upward; both cursors placed below lie inside
    // this span.
    view->canvas->setView({500, 3000, -2000, 6000});
    view->canvas->placeCursor(Cursor::A, 700);
    view->canvas->placeCursor(Cursor::B, 1900);
    view->showSpectrum->setChecked(true);
    view->spectrum->sizeBox->setCurrentIndex(view->spectrum->sizeBox->findText("1024"));
    view->spectrum->axisBox->setCurrentIndex(1);
    // Copied before the window closes. Each layer holds its trace by shared pointer, so the
    // samples and paths can still be compared afterwards.
    const std::vector<waveform::Layer> layers = view->layers();
    const waveform::ViewRange shown = view->canvas->view();

    ASSERT_TRUE(QDir(dir.path("")).mkpath("sessions"));
    const QString name = dir.path("sessions/bench 7.kelvane");
    // The answer has to be queued before the action is triggered, because saving asks for the file
    // name at once.
    dialogs.fileAnswers.push_back(name);
    view->saveSessionAction->trigger();
    ASSERT_TRUE(dialogs.errors.empty()) << dialogs.errors[0].toStdString();
    // The session is in "sessions", the recording in a folder beside it, so the stored path climbs
    // one level and keeps its letters unescaped.
    EXPECT_TRUE(test::readBytes(name).contains("\"../Messung ü 2/zweite Spur.owf\""));
    view->close();

    // The program started again with the session as its FILE.
    test::ScriptedDialogs otherDialogs;
    // The second form has its own dialogs, so an error on opening cannot be confused with one from
    // saving. They are declared first and thus outlive the form.
    TForm1 other(otherDialogs);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    StartOptions options;
    ASSERT_EQ(parseStart({"Kelvane", name}, options), std::nullopt);
    openStartFile(other, options.file);
    WaveformWindow* again = other.waveformWindow();
    ASSERT_TRUE(again);
    EXPECT_TRUE(otherDialogs.errors.empty()) << otherDialogs.errors[0].toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again));

    // Must stop the test on a mismatch: the loop indexes the new layers by the old count.
    ASSERT_EQ(again->layers().size(), layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(again->layers()[i].trace->path,
                  QFileInfo(layers[i].trace->path).absoluteFilePath());
        EXPECT_EQ(again->layers()[i].trace->samples, layers[i].trace->samples);
        EXPECT_EQ(again->layers()[i].offset, layers[i].offset);
        EXPECT_EQ(again->layers()[i].shown, layers[i].shown);
        EXPECT_EQ(again->layers()[i].rgb, layers[i].rgb);
    }
    EXPECT_EQ(again->canvas->current(), 1u);
    EXPECT_TRUE(again->lanes());
    EXPECT_DOUBLE_EQ(again->canvas->view().first, shown.first);
    EXPECT_DOUBLE_EQ(again->canvas->view().last, shown.last);
    EXPECT_DOUBLE_EQ(again->canvas->view().low, shown.low);
    EXPECT_DOUBLE_EQ(again->canvas->view().high, shown.high);
    EXPECT_EQ(again->canvas->cursors().a, 700u);
    EXPECT_EQ(again->canvas->cursors().b, 1900u);
    EXPECT_TRUE(again->spectrum->isVisible());
    EXPECT_EQ(again->spectrum->sizeBox->currentText(), "1024");
    EXPECT_EQ(again->spectrum->axisBox->currentIndex(), 1);
    EXPECT_TRUE(again->message->text().contains("bench 7.kelvane"));
    again->close();
}

} // namespace
