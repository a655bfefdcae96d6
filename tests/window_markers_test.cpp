// Markers in the waveform window: found, added by key, edited, saved beside
// the recording as they change, read again on the next open.
#include "support/window_fixture.h"
#include "waveform/markers.h"
#include "window/waveform/markers_list.h"
#include "window/waveform/waveform_window.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>

namespace {

using namespace kelvane;
using labels::Marker;

class MarkersWindowTest : public test::WindowTest {
protected:
    // A 4 Hz sine of 1000 counts (1 V) for 2 s at 4096 samples a second, shown.
    WaveformWindow* open(const QString& name = "sine.owf") {
        tools::Shape sine;
        sine.kind = "sine";
        sine.frequency = 4;
        recording = dir.path(name);
        if (!QFile::exists(recording))
            dir.write(name, test::signalRecording(sine));
        readFile(recording);
        QTest::mouseClick(form.btWaveform, Qt::LeftButton);
        WaveformWindow* view = form.waveformWindow();
        EXPECT_NE(view, nullptr);
        QApplication::processEvents(); // shown and active: keys reach its actions
        return view;
    }
    std::vector<Marker> saved() const {
        QString why;
        const auto file = labels::read(labels::labelFileName(recording), why);
        EXPECT_TRUE(file.has_value()) << why.toStdString();
        return file ? file->markers : std::vector<Marker>{};
    }
    QString recording;
};

TEST_F(MarkersWindowTest, FindEventsAddsMarkersOfTheirKindSavedBesideTheRecording) {
    WaveformWindow* view = open();
    analysis::EventSettings settings;
    settings.above = 0.5; // volts: 500 counts
    const auto found = view->markers->findEvents(settings);
    ASSERT_TRUE(std::holds_alternative<std::size_t>(found))
        << std::get<QString>(found).toStdString();
    EXPECT_EQ(std::get<std::size_t>(found), 8u) << "once a cycle";
    const auto markers = saved();
    ASSERT_EQ(markers.size(), 8u);
    for (std::size_t k = 0; k < markers.size(); ++k) {
        EXPECT_EQ(markers[k].text, "above");
        EXPECT_NEAR(markers[k].start, (k + 1.0 / 12) / 4, 1e-4); // sin = 0.5
        EXPECT_NEAR(markers[k].end, (k + 5.0 / 12) / 4, 1e-4);
    }
    EXPECT_EQ(view->markers->list->rowCount(), 8);

    settings = {};
    EXPECT_TRUE(std::holds_alternative<QString>(view->markers->findEvents(settings)))
        << "no detector";
}

TEST_F(MarkersWindowTest, KeysAddAPointAtThePointerAndTheSpanAToB) {
    WaveformWindow* view = open();
    WaveformCanvas* canvas = view->canvas;
    canvas->setFocus();
    const QPointF at(canvas->width() / 2 + 7, canvas->height() / 2);
    QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    const long index = canvas->sampleAt(static_cast<int>(at.x()));
    ASSERT_GE(index, 0);
    QTest::keyClick(canvas, Qt::Key_K);
    canvas->placeCursor(WaveformCanvas::Cursor::A, 4096);
    canvas->placeCursor(WaveformCanvas::Cursor::B, 1024);
    QTest::keyClick(canvas, Qt::Key_K, Qt::ShiftModifier);
    const std::vector<Marker> want = {{0.25, 1, "A..B"},
                                      {index / 4096.0, index / 4096.0, "marker"}};
    EXPECT_EQ(saved(), want);

    // Edited in the list, deleted, and the deletion undone: each saved at once.
    MarkersList* list = view->markers->list;
    list->item(0, 2)->setText("overshoot");
    EXPECT_EQ(saved()[0].text, "overshoot");
    list->setFocus();
    list->setCurrentCell(1, 2);
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_EQ(saved().size(), 1u);
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(saved().size(), 2u);
    EXPECT_EQ(saved()[1].text, "marker");
}

TEST_F(MarkersWindowTest, NextAndPreviousMoveTheViewToTheMarkers) {
    labels::LabelFile file;
    file.markers = {{0.25, 0.25, "first"}, {1.5, 1.75, "second"}};
    recording = dir.path("sine.owf");
    ASSERT_FALSE(labels::write(labels::labelFileName(recording), file));
    WaveformWindow* view = open();
    WaveformCanvas* canvas = view->canvas;
    canvas->setFocus();
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(canvas, Qt::Key_Plus); // 0.5 s in view, around the middle
    auto middle = [canvas] { return (canvas->view().first + canvas->view().last) / 2; };
    auto seen = [canvas](double seconds) {
        const double at = waveform::markerPosition(seconds, 1 / 4096.0);
        return at >= canvas->view().first && at <= canvas->view().last;
    };
    ASSERT_FALSE(seen(0.25) || seen(1.5));
    QTest::keyClick(canvas, Qt::Key_N);
    EXPECT_TRUE(seen(1.5) && seen(1.75)) << "the next after the middle";
    EXPECT_NEAR(middle(), 1.625 * 4096 + 0.5, 1);
    QTest::keyClick(canvas, Qt::Key_P);
    EXPECT_TRUE(seen(0.25));
    EXPECT_NEAR(middle(), 0.25 * 4096 + 0.5, 1);
    QTest::keyClick(canvas, Qt::Key_P);
    EXPECT_TRUE(seen(0.25)) << "nothing before the first";
}

TEST_F(MarkersWindowTest, ALabelFileEditedOutsideIsReadOnTheNextOpen) {
    WaveformWindow* view = open();
    EXPECT_EQ(view->markers->list->rowCount(), 0);
    const QString name = labels::labelFileName(recording);
    dir.write("sine.owf.labels.txt", "0.5\t0.5\tfrom an editor\nbroken line\n");
    open();
    ASSERT_EQ(view->markers->store().markers().size(), 1u);
    EXPECT_EQ(view->markers->list->item(0, 2)->text(), "from an editor");
    EXPECT_TRUE(view->message->text().contains(name + ":2: ")) << "the broken line is said";

    // A change keeps the broken line in the file.
    view->markers->list->item(0, 2)->setText("renamed");
    EXPECT_EQ(test::readBytes(name), "0.5\t0.5\trenamed\nbroken line\n");
}

TEST_F(MarkersWindowTest, AFileThatCannotBeWrittenIsSaidAndTheMarkersCanBeExported) {
    recording = dir.path("sine.owf");
    ASSERT_TRUE(QDir().mkdir(labels::labelFileName(recording))); // a folder in its place
    WaveformWindow* view = open();
    view->setDialogs(dialogs);
    const QString exported = dir.path("elsewhere.txt");
    dialogs.confirmAnswers.push_back(true);
    dialogs.fileAnswers.push_back(exported);
    view->canvas->setFocus();
    QTest::keyClick(view->canvas, Qt::Key_K);
    ASSERT_EQ(dialogs.confirmations.size(), 1u);
    EXPECT_TRUE(dialogs.confirmations[0].contains("cannot be written"));
    EXPECT_TRUE(view->message->text().contains("cannot be written"));
    EXPECT_EQ(view->markers->store().markers().size(), 1u) << "the marker is kept";
    EXPECT_TRUE(test::readBytes(exported).endsWith("\tmarker\n"));
}

} // namespace
