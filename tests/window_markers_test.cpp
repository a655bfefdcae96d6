// Markers in the waveform window: found, added by key, edited, saved beside
// the recording as they change, read again on the next open.
#include "analysis/si_text.h"
#include "support/window_fixture.h"
#include "waveform/markers.h"
#include "window/waveform/find_events_dialog.h"
#include "window/waveform/marker_store.h"
#include "window/waveform/markers_list.h"
#include "window/waveform/waveform_window.h"

#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>
#include <functional>

namespace {

using namespace kelvane;
using labels::Marker;

// Exercises markers from key press to label file, partly through the waveform window and partly on
// MarkerStore alone. The window tests open a sine recording, act by key, list edit or event
// search, and read the label file back from disk, so a change that shows but is not saved fails. A
// label file a test starts from must be written before open(), because it is loaded when the
// recording is opened. The store tests rewrite the file behind the store's back, or start from
// another tool's layout, and compare markers and bytes. The last test covers the number fields of
// the event search form.
class MarkersWindowTest : public test::WindowTest {
protected:
    // A 4 Hz sine of 1000 counts (1 V) for 2 s at 4096 samples a second, shown.
    WaveformWindow* open(const QString& name = "sine.owf") {
        tools::Shape sine;
        sine.kind = "sine";
        sine.frequency = 4;
        // saved() finds the label file through this member, so it has to name the recording on
        // show; tests that prepare a label file set it before they call open().
        recording = dir.path(name);
        // A second open() of the same name shows the recording already on disk instead of writing
        // it again.
        if (!QFile::exists(recording))
            dir.write(name, test::signalRecording(sine));
        readFile(recording);
        QTest::mouseClick(form.btWaveform, Qt::LeftButton);
        WaveformWindow* view = form.waveformWindow();
        // An ASSERT returns without a value and so cannot be used in a function that returns a
        // pointer.
        EXPECT_NE(view, nullptr);
        QApplication::processEvents(); // shown and active: keys reach its actions
        return view;
    }
    // Goes to the disk and not to the window, in the order of the file. An unreadable file fails
    // the test and yields an empty list.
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
    // findEvents gives either a count or a message. The text streamed after the assertion is
    // evaluated only when it fails, which is when the variant holds the QString, so std::get does
    // not throw on success.
    ASSERT_TRUE(std::holds_alternative<std::size_t>(found))
        << std::get<QString>(found).toStdString();
    // 4 Hz for 2 s makes eight cycles, and a sine of 1 V rises above 0.5 V once in each.
    EXPECT_EQ(std::get<std::size_t>(found), 8u) << "once a cycle";
    const auto markers = saved();
    ASSERT_EQ(markers.size(), 8u);
    for (std::size_t k = 0; k < markers.size(); ++k) {
        EXPECT_EQ(markers[k].text, "above");
        // A sine passes 0.5 at 1/12 and 5/12 of its cycle, so the first marker runs from 0.0208 s
        // to 0.1042 s. That start lies at sample 85.33; the first whole sample above the level,
        // 86, would be 0.00016 s late and miss the tolerance, so the crossing has to be placed
        // between samples.
        EXPECT_NEAR(markers[k].start, (k + 1.0 / 12) / 4, 1e-4); // sin = 0.5
        EXPECT_NEAR(markers[k].end, (k + 5.0 / 12) / 4, 1e-4);
    }
    EXPECT_EQ(view->markers->list->rowCount(), 8);

    // Default settings switch no detector on, and the search must answer with a message instead of
    // a count of zero.
    settings = {};
    EXPECT_TRUE(std::holds_alternative<QString>(view->markers->findEvents(settings)))
        << "no detector";
}

TEST_F(MarkersWindowTest, KeysAddAPointAtThePointerAndTheSpanAToB) {
    WaveformWindow* view = open();
    WaveformCanvas* canvas = view->canvas;
    canvas->setFocus();
    // Seven pixels off the middle, so a marker put at the centre of the view instead of under the
    // pointer would not match.
    const QPointF at(canvas->width() / 2 + 7, canvas->height() / 2);
    // Sent straight to the canvas, so the test does not depend on where the real mouse pointer is.
    QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    const long index = canvas->sampleAt(static_cast<int>(at.x()));
    ASSERT_GE(index, 0);
    QTest::keyClick(canvas, Qt::Key_K);
    // A is placed after B, at 1 s against 0.25 s; the marker must still run from the earlier time
    // to the later.
    canvas->placeCursor(WaveformCanvas::Cursor::A, 4096);
    canvas->placeCursor(WaveformCanvas::Cursor::B, 1024);
    QTest::keyClick(canvas, Qt::Key_K, Qt::ShiftModifier);
    // The span comes first although it was added last, because it starts at 0.25 s and the point
    // lies near the middle of the 2 s trace. A point has equal start and end.
    const std::vector<Marker> want = {{0.25, 1, "A..B"},
                                      {index / 4096.0, index / 4096.0, "marker"}};
    EXPECT_EQ(saved(), want);

    // Edited in the list, deleted, and the deletion undone: each saved at once.
    MarkersList* list = view->markers->list;
    // Column 2 holds the text; columns 0 and 1 hold the times.
    list->model()->setData(list->model()->index(0, 2), "overshoot");
    EXPECT_EQ(saved()[0].text, "overshoot");
    list->setFocus();
    list->setCurrentIndex(list->model()->index(1, 2));
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_EQ(saved().size(), 1u);
    // One undo takes back the deletion alone; the row that returns is the point marker, again in
    // second place.
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(saved().size(), 2u);
    EXPECT_EQ(saved()[1].text, "marker");
}

TEST_F(MarkersWindowTest, NextAndPreviousMoveTheViewToTheMarkers) {
    labels::LabelFile file;
    file.markers = {{0.25, 0.25, "first"}, {1.5, 1.75, "second"}};
    recording = dir.path("sine.owf");
    // A result that tests false means that the file was written.
    ASSERT_FALSE(labels::write(labels::labelFileName(recording), file));
    WaveformWindow* view = open();
    WaveformCanvas* canvas = view->canvas;
    canvas->setFocus();
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(canvas, Qt::Key_Plus); // 0.5 s in view, around the middle
    auto middle = [canvas] { return (canvas->view().first + canvas->view().last) / 2; };
    auto seen = [canvas](double seconds) {
        // The view counts in samples, so seconds are converted with the sample interval, 1/4096 s,
        // before they are compared.
        const double at = waveform::markerPosition(seconds, 1 / 4096.0);
        return at >= canvas->view().first && at <= canvas->view().last;
    };
    // About 0.75 to 1.25 s is in view, so both markers are outside it; otherwise the checks below
    // could pass without the view having moved.
    ASSERT_FALSE(seen(0.25) || seen(1.5));
    // No marker is current yet, so the search starts from the middle of the view, at 1 s, and
    // finds 1.5 s.
    QTest::keyClick(canvas, Qt::Key_N);
    EXPECT_TRUE(seen(1.5) && seen(1.75)) << "the next after the middle";
    // A span is centred by its own middle: 1.5 to 1.75 s gives 1.625 s, sample 6656. With 2048
    // samples in view, both its ends are visible.
    EXPECT_NEAR(middle(), 1.625 * 4096, 1);
    QTest::keyClick(canvas, Qt::Key_P);
    EXPECT_TRUE(seen(0.25));
    // Sample 1024 with 1024 samples to each side just fits at the start of the trace, so the view
    // can be centred exactly.
    EXPECT_NEAR(middle(), 0.25 * 4096, 1);
    QTest::keyClick(canvas, Qt::Key_P);
    EXPECT_TRUE(seen(0.25)) << "nothing before the first";
}

TEST_F(MarkersWindowTest, ALabelFileEditedOutsideIsReadOnTheNextOpen) {
    WaveformWindow* view = open();
    EXPECT_EQ(view->markers->list->rowCount(), 0);
    const QString name = labels::labelFileName(recording);
    dir.write("sine.owf.labels.txt", "0.5\t0.5\tfrom an editor\nbroken line\n");
    // The checks below still use the pointer from the first open(), so they rely on the second
    // click showing the recording in the same window.
    open();
    ASSERT_EQ(view->markers->store().markers().size(), 1u);
    EXPECT_EQ(view->markers->list->model()->index(0, 2).data().toString(), "from an editor");
    EXPECT_TRUE(view->message->text().contains(name + ":2: ")) << "the broken line is said";

    // A change keeps the broken line in the file.
    view->markers->list->model()->setData(view->markers->list->model()->index(0, 2), "renamed");
    // The comparison is by bytes: the times keep their spelling and the unreadable second line
    // stays where it was.
    EXPECT_EQ(test::readBytes(name), "0.5\t0.5\trenamed\nbroken line\n");
}

TEST_F(MarkersWindowTest, AFileThatCannotBeWrittenIsSaidAndTheMarkersCanBeExported) {
    recording = dir.path("sine.owf");
    ASSERT_TRUE(QDir().mkdir(labels::labelFileName(recording))); // a folder in its place
    WaveformWindow* view = open();
    // The script has to be in place before the key press, because the failed save asks its
    // question while the key is handled.
    view->setDialogs(dialogs);
    const QString exported = dir.path("elsewhere.txt");
    // Two answers are queued: yes to the offer to export, then the file name for the dialog that
    // follows.
    dialogs.confirmAnswers.push_back(true);
    dialogs.fileAnswers.push_back(exported);
    view->canvas->setFocus();
    QTest::keyClick(view->canvas, Qt::Key_K);
    ASSERT_EQ(dialogs.confirmations.size(), 1u);
    EXPECT_TRUE(dialogs.confirmations[0].contains("cannot be written"));
    EXPECT_TRUE(view->message->text().contains("cannot be written"));
    EXPECT_EQ(view->markers->store().markers().size(), 1u) << "the marker is kept";
    // Only the end of the line is compared, since the time depends on where the key put the
    // marker.
    EXPECT_TRUE(test::readBytes(exported).endsWith("\tmarker\n"));
}

TEST_F(MarkersWindowTest, AChangeAfterAnEditOutsideKeepsBothSidesAndSaysSo) {
    recording = dir.path("rec one.owf");
    const QString name = labels::labelFileName(recording);
    dir.write("rec one.owf.labels.txt", "1\t1\tmine\n");
    WaveformWindow* view = open("rec one.owf");
    // Writes past the window, as another program would, while the window still holds the one
    // marker it loaded.
    QFile outside(name);
    ASSERT_TRUE(outside.open(QIODevice::Append));
    outside.write("1.5\t1.75\toutside edit\n");
    outside.close();
    view->canvas->setFocus();
    QTest::keyClick(view->canvas, Qt::Key_K);
    const auto markers = saved();
    // "mine", the new marker and "outside edit": the key press must merge with the file as it now
    // stands, not overwrite it with the two markers the window knew.
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(markers[0].text, "mine");
    EXPECT_EQ(markers[2].text, "outside edit");
    EXPECT_EQ(view->markers->list->rowCount(), 3);
    EXPECT_TRUE(view->message->text().contains("changed outside"))
        << view->message->text().toStdString();
}

TEST_F(MarkersWindowTest, BackspaceInTheListIsBackAndOnlyDeleteDeletes) {
    labels::LabelFile file;
    file.markers = {{0.25, 0.25, "first"}, {1.5, 1.75, "second"}};
    recording = dir.path("sine.owf");
    ASSERT_FALSE(labels::write(labels::labelFileName(recording), file));
    WaveformWindow* view = open();
    MarkersList* list = view->markers->list;
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 2));
    QTest::keyClick(list, Qt::Key_Backspace); // Back has nowhere to go yet
    EXPECT_EQ(saved().size(), 2u);
    view->canvas->setFocus();
    // Zooming gives Back a view to return to, so the next Backspace in the list has a visible
    // effect.
    QTest::keyClick(view->canvas, Qt::Key_Plus);
    const waveform::ViewRange zoomed = view->canvas->view();
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 2));
    QTest::keyClick(list, Qt::Key_Backspace);
    EXPECT_EQ(saved().size(), 2u);
    EXPECT_GT(view->canvas->view().last - view->canvas->view().first, zoomed.last - zoomed.first)
        << "went back to the whole trace";
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_EQ(saved().size(), 1u);
    EXPECT_EQ(saved()[0].text, "second");

    // A click on a row goes to its marker.
    ASSERT_EQ(list->rowCount(), 1);
    // Column 1 shows the end of a span, here 1.75 s.
    EXPECT_EQ(list->model()->index(0, 1).data().toString(), "1.7500 s");
    // Item views take mouse events on their viewport, and visualRect gives the cell in viewport
    // coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_EQ(view->markers->current(), std::optional<std::size_t>(0));
}

TEST_F(MarkersWindowTest, NextGoesOnFromTheCurrentMarkerAfterChangesAndStaysOnTheTrace) {
    labels::LabelFile file;
    // 1e300 is a finite time far beyond the 2 s of the trace, so going to it tests how the view is
    // limited.
    file.markers = {{1, 1, "one"}, {1.5, 1.5, "two"}, {1e300, 1e300, "far away"}};
    recording = dir.path("sine.owf");
    ASSERT_FALSE(labels::write(labels::labelFileName(recording), file));
    WaveformWindow* view = open();
    WaveformCanvas* canvas = view->canvas;
    canvas->setFocus();
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(canvas, Qt::Key_Plus);
    const double width = canvas->view().last - canvas->view().first;
    // Makes "one" current, so N no longer starts from the middle of the view.
    view->markers->goTo(0);
    // Markers put in before the current one leave it current: N goes to "two".
    ASSERT_FALSE(view->markers->store().add({{0.1, 0.1, "a"}, {0.2, 0.3, "b"}}));
    // The two added markers move "one" from index 0 to 2. A current index left at 0 would make N
    // go to "b"; following the marker leads to "two" at index 3.
    QTest::keyClick(canvas, Qt::Key_N);
    ASSERT_TRUE(view->markers->current());
    EXPECT_EQ(view->markers->store().markers()[*view->markers->current()].text, "two");
    // The far marker: the view goes to the trace's end and keeps its width.
    QTest::keyClick(canvas, Qt::Key_N);
    // Centring on 1e300 in doubles would swallow the width, as adding 1024 samples to such a
    // number changes nothing. The view must end at sample 8192, 2 s times 4096, as wide as before.
    EXPECT_NEAR(canvas->view().last - canvas->view().first, width, 1e-6);
    EXPECT_NEAR(canvas->view().last, 8192, 1);
}

TEST_F(MarkersWindowTest, F2EditsTheCurrentMarkersTextAndTheLettersTypedRunNoCommand) {
    labels::LabelFile file;
    file.markers = {{0.25, 0.25, "first"}, {1.5, 1.75, "second"}};
    recording = dir.path("sine.owf");
    ASSERT_FALSE(labels::write(labels::labelFileName(recording), file));
    WaveformWindow* view = open();
    WaveformCanvas* canvas = view->canvas;
    canvas->setFocus();
    QTest::keyClick(canvas, Qt::Key_N); // the first marker is the current one
    QTest::keyClick(canvas, Qt::Key_N);
    ASSERT_EQ(view->markers->current(), std::optional<std::size_t>(1));
    // Kept to show afterwards that the plus and the f typed into the text neither zoomed nor
    // fitted the view.
    const waveform::ViewRange before = canvas->view();

    QTest::keyClick(canvas, Qt::Key_F2);
    // The list creates the editor when editing starts, so it is found through the keyboard focus.
    QWidget* editor = QApplication::focusWidget();
    ASSERT_TRUE(editor && view->markers->list->isAncestorOf(editor)) << "the text is open";
    // Selects the old text, so the typed text replaces it instead of being added to it.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    // Cursors, lanes, playback, a new marker, zoom, fit: each a key of the window.
    QTest::keyClicks(editor, "ab lks +fz");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents(); // the text is taken once the key is handled
    ASSERT_EQ(saved().size(), 2u);
    EXPECT_EQ(saved()[1].text, "ab lks +fz");
    EXPECT_EQ(canvas->cursors().a, std::nullopt);
    EXPECT_EQ(canvas->cursors().b, std::nullopt);
    EXPECT_FALSE(view->lanes());
    EXPECT_FALSE(view->playing());
    EXPECT_FALSE(view->showSpectrum->isChecked());
    EXPECT_EQ(canvas->view().first, before.first);
    EXPECT_EQ(canvas->view().last, before.last);

    // Without a current marker, F2 takes the one chosen in the list; with none, it says so.
    view->markers->list->setCurrentIndex(view->markers->list->model()->index(0, 0));
    view->markers->editText->trigger();
    editor = QApplication::focusWidget();
    ASSERT_TRUE(editor && view->markers->list->isAncestorOf(editor));
    // Escape closes the editor without taking its text.
    QTest::keyClick(editor, Qt::Key_Escape);
}

TEST_F(MarkersWindowTest, TheListTellsMarkersLessThanASampleApart) {
    labels::LabelFile file;
    // 4096 samples a second: 0.13 ms is about half a sample.
    file.markers = {{2.54468, 2.54468, "a"}, {2.54481, 2.54481, "b"}, {0.0005, 0.25, "c"}};
    recording = dir.path("sine.owf");
    ASSERT_FALSE(labels::write(labels::labelFileName(recording), file));
    WaveformWindow* view = open();
    const QAbstractItemModel* rows = view->markers->list->model();
    ASSERT_EQ(rows->rowCount(), 3);
    QStringList times;
    for (int row = 0; row < 3; ++row)
        times << rows->index(row, 0).data().toString() + " " +
                     rows->index(row, 1).data().toString();
    // Rows are in order of start, so "c", last in the file, comes first. Four decimals keep
    // 2.54468 and 2.54481 apart, where three would show 2.545 for both. The end stays blank for a
    // point.
    EXPECT_EQ(times, QStringList({"500.0 µs 250.0 ms", "2.5447 s ", "2.5448 s "}));
}

// Changes made after another program (or another window) wrote the label
// file are made to what the file holds then; nothing of either side is lost.
TEST(MarkerStore, ChangesAfterTheFileChangedOutsideKeepBothSides) {
    using Store = kelvane::MarkerStore;
    // One case: a change made in the store after the file was rewritten, and the markers that both
    // the store and the file must then hold, in order of start.
    struct Case {
        const char* what;
        std::function<void(Store&)> before; // in the window, before the file changes
        QByteArray outside;                 // the file as then written by another program
        std::function<void(Store&)> change;
        std::vector<Marker> want;
    };
    const QByteArray appended = "1\t1\ta\n2\t2\tb\n4\t4.5\toutside edit\n";
    auto nothing = [](Store&) {};
    // The indices passed to the store count the markers it held before the outside write, 0 for
    // "a" and 1 for "b". The change must find the same marker in the new file: in the undo of a
    // delete, "a" returns between "first" at 0.5 s and "b" at 2 s.
    for (const Case& c : std::vector<Case>{
             {"add",
              nothing,
              appended,
              [](Store& s) {
                  s.add({{3, 3, "new"}});
              },
              {{1, 1, "a"}, {2, 2, "b"}, {3, 3, "new"}, {4, 4.5, "outside edit"}}},
             {"delete",
              nothing,
              appended,
              [](Store& s) { s.remove(1); },
              {{1, 1, "a"}, {4, 4.5, "outside edit"}}},
             {"edit",
              nothing,
              appended,
              [](Store& s) { s.setText(0, "A"); },
              {{1, 1, "A"}, {2, 2, "b"}, {4, 4.5, "outside edit"}}},
             {"undo of an add",
              [](Store& s) {
                  s.add({{3, 3, "new"}});
              },
              "1\t1\ta\n2\t2\tb\n3\t3\tnew\n4\t4.5\toutside edit\n",
              [](Store& s) { s.undo(); },
              {{1, 1, "a"}, {2, 2, "b"}, {4, 4.5, "outside edit"}}},
             {"undo of a delete",
              [](Store& s) { s.remove(0); },
              "2\t2\tb\n0.5\t0.5\tfirst\n",
              [](Store& s) { s.undo(); },
              {{0.5, 0.5, "first"}, {1, 1, "a"}, {2, 2, "b"}}},
             {"delete of a marker deleted outside",
              nothing,
              "2\t2\tb\n",
              [](Store& s) { s.remove(0); },
              {{2, 2, "b"}}},
             {"edit of a marker deleted outside: the edit is kept",
              nothing,
              "2\t2\tb\n",
              [](Store& s) { s.setText(0, "A"); },
              {{1, 1, "A"}, {2, 2, "b"}}},
         }) {
        SCOPED_TRACE(c.what);
        test::Scratch dir;
        const QString recording = dir.path("rec one.owf");
        const QString name = labels::labelFileName(recording);
        dir.write("rec one.owf.labels.txt", "1\t1\ta\n2\t2\tb\n");
        Store store;
        store.open(recording);
        c.before(store);
        // Saves made by the store itself must not be taken for a change from outside.
        EXPECT_TRUE(store.note().isEmpty()) << "no change outside yet";
        dir.write("rec one.owf.labels.txt", c.outside);
        c.change(store);
        EXPECT_TRUE(store.note().contains("changed outside")) << store.note().toStdString();
        EXPECT_EQ(store.markers(), c.want);
        QString why;
        std::vector<Marker> inFile = labels::read(name, why)->markers; // in the file's order
        // An outside program may leave the lines out of time order, as "first" after "b", while
        // the expected list is ordered by start.
        std::stable_sort(inFile.begin(), inFile.end(),
                         [](const Marker& a, const Marker& b) { return a.start < b.start; });
        EXPECT_EQ(inFile, c.want);
    }

    // Two windows on one file: each one's marker stays.
    test::Scratch dir;
    const QString recording = dir.path("rec.owf");
    // Both are opened before the label file exists, so the add in "two" already meets a file it
    // has not seen.
    Store one, two;
    one.open(recording);
    two.open(recording);
    one.add({{1, 1, "one"}});
    two.add({{2, 2, "two"}});
    one.add({{3, 3, "three"}});
    const std::vector<Marker> all = {{1, 1, "one"}, {2, 2, "two"}, {3, 3, "three"}};
    // "one" made the last change, so it must have taken in the marker of "two" and written all
    // three.
    EXPECT_EQ(one.markers(), all);
    QString why;
    EXPECT_EQ(labels::read(labels::labelFileName(recording), why)->markers, all);
}

// A label file of another tool stays its own: a change writes anew only the
// label it changes, with the file's line end; the lines after each label go
// with it, and Undo gives back the file's bytes.
TEST(MarkerStore, ALabelFileOfAnotherToolKeepsItsBytesWhereNothingChanged) {
    using Store = kelvane::MarkerStore;
    // Labels "first" (1..2 s), "second" (3 s) and "third" (5..6 s).
    struct Fixture {
        const char* what;
        QByteArray head;               // byte-order mark, lines before the first label
        std::vector<QByteArray> lines; // the labels', in the file's order
        std::vector<QByteArray> after; // the lines after each label
        QByteArray eol;                // the file's line end
        int notes;                     // lines said on opening as broken
    };
    const std::vector<Fixture> fixtures = {
        {"CRLF, a frequency line after each label",
         "",
         {"1\t2\tfirst\r\n", "3\t3\tsecond\r\n", "5\t6\tthird\r\n"},
         {"\\\t100\t200\r\n", "\\\t300\t300\r\n", "\\\t50\t60.5\r\n"},
         "\r\n",
         0},
        {"byte-order mark, times written by another tool",
         "\xEF\xBB\xBF",
         {"1.000000\t2.000000\tfirst\n", "3.000000\t3.000000\tsecond\n",
          "5.000000\t6.000000\tthird\n"},
         {"", "", ""},
         "\n",
         0},
        {"blank lines, a broken line, no end on the last line",
         "\n",
         {"1\t2\tfirst\n", "3\t3\tsecond\n", "5\t6\tthird"},
         {"\n", "not a marker\n\n", ""},
         "\n",
         1},
        {"out of time order",
         "",
         {"5\t6\tthird\n", "1\t2\tfirst\n", "3\t3\tsecond\n"},
         {"", "", ""},
         "\n",
         0},
    };
    // The file as `groups` (each label's line and the lines after it) make it:
    // a last line without its end gets one where more follows.
    auto fileOf = [](const Fixture& f, const std::vector<QByteArray>& groups) {
        QByteArray out = f.head;
        for (const QByteArray& group : groups) {
            // The size check keeps a line end from being put between a byte-order mark and the
            // first label. In the fixture whose last line has no end, a label added after "third"
            // needs one before it.
            if (out.size() > f.head.size() && !out.endsWith('\n'))
                out += f.eol;
            out += group;
        }
        return out;
    };
    struct Operation {
        const char* what;
        std::function<void(Store&)> apply;
        // Makes the groups of the file what the operation leaves; `second` and
        // `third` are those labels' places in the file.
        std::function<void(std::vector<QByteArray>&, const Fixture&, std::size_t second,
                           std::size_t third)>
            expect;
    };
    // Operations look the marker up by value because the store's order can differ from the file's.
    // 99 lies beyond the three markers, so one that is not found cannot pass for another.
    auto indexOf = [](const Store& s, const Marker& m) { return s.find(m).value_or(99); };
    const std::vector<Operation> operations = {
        {"add",
         [](Store& s) {
             s.add({{4, 4, "new"}});
         },
         [](auto& groups, const Fixture& f, std::size_t second, std::size_t) {
             // The new label at 4 s follows "second" at 3 s and goes behind the lines that belong
             // to it, so a frequency line stays with its own label.
             groups.insert(groups.begin() + second + 1, "4\t4\tnew" + f.eol);
         }},
        {"add after the last",
         [](Store& s) {
             s.add({{9, 9, "last"}});
         },
         [](auto& groups, const Fixture& f, std::size_t, std::size_t third) {
             // The place follows from time, not from the end of the file: in the fixture out of
             // time order "third" is the first line, so the new label becomes the second.
             groups.insert(groups.begin() + third + 1, "9\t9\tlast" + f.eol);
         }},
        {"edit one",
         [&](Store& s) {
             s.setText(indexOf(s, {3, 3, "second"}), "2nd");
         },
         [](auto& groups, const Fixture& f, std::size_t second, std::size_t) {
             // Only this line is spelled anew, so 3.000000 becomes 3; the lines after it are
             // carried over unchanged.
             groups[second] = "3\t3\t2nd" + f.eol + f.after[second];
         }},
        {"delete one",
         [&](Store& s) {
             s.remove(indexOf(s, {3, 3, "second"}));
         },
         [](auto& groups, const Fixture&, std::size_t second, std::size_t) {
             // The group holds the label and the lines after it, so all of them go together.
             groups.erase(groups.begin() + second);
         }},
    };
    for (const Fixture& f : fixtures) {
        std::vector<QByteArray> groups;
        std::size_t second = 0, third = 0;
        for (std::size_t i = 0; i < f.lines.size(); ++i) {
            groups.push_back(f.lines[i] + f.after[i]);
            // Finds where each label stands in the file; out of time order, "second" is at 2 and
            // "third" at 0.
            second = f.lines[i].contains("\tsecond") ? i : second;
            third = f.lines[i].contains("\tthird") ? i : third;
        }
        const QByteArray original = fileOf(f, groups);
        for (const Operation& op : operations) {
            SCOPED_TRACE(std::string(f.what) + ": " + op.what);
            test::Scratch dir;
            const QString recording = dir.path("rec.owf");
            const QString name = labels::labelFileName(recording);
            dir.write("rec.owf.labels.txt", original);
            Store store;
            // Opening returns one entry for each line it could not read. Blank lines and frequency
            // lines do not count.
            EXPECT_EQ(store.open(recording).size(), f.notes);
            ASSERT_EQ(store.markers().size(), 3u);
            op.apply(store);
            // Each operation works on a copy, since the groups serve all operations of the
            // fixture.
            std::vector<QByteArray> changed = groups;
            op.expect(changed, f, second, third);
            EXPECT_EQ(test::readBytes(name).toStdString(), fileOf(f, changed).toStdString());
            ASSERT_TRUE(store.canUndo());
            store.undo();
            // Rebuilding the file from parsed markers would not be enough here: the spelling
            // 1.000000, the CRLF ends and the missing last line end must all come back.
            EXPECT_EQ(test::readBytes(name).toStdString(), original.toStdString()) << "undone";
        }
    }
}

// The form takes every level the command line takes, exactly.
TEST(FindEventsForm, LevelsAreTakenAsTypedWithoutRounding) {
    // A plain QDoubleSpinBox keeps two decimals and a small range, which would lose all of these.
    // 0.30000000000000004 is the next double above 0.3, so dropping even its last digit gives
    // another number.
    for (const char* typed : {"5e-7", "0.30000000000000004", "-1e20", "1234.5678901234"}) {
        SCOPED_TRACE(typed);
        FindEventsDialog dialog;
        dialog.aboveLevel->selectAll();
        QTest::keyClicks(dialog.aboveLevel, typed);
        // Makes the field take the typed text without Enter or a change of focus.
        dialog.aboveLevel->interpretText();
        ASSERT_TRUE(dialog.settings().above);
        EXPECT_EQ(*dialog.settings().above, QString(typed).toDouble());

        // The other direction: values set by code pass through the text of the fields and must
        // come back as the same doubles.
        analysis::EventSettings settings;
        settings.below = QString(typed).toDouble();
        settings.hysteresis = 1e-9;
        dialog.setSettings(settings);
        EXPECT_EQ(dialog.settings().below, settings.below) << "shown and read back the same";
        EXPECT_EQ(dialog.settings().hysteresis, settings.hysteresis);
    }
}

} // namespace
