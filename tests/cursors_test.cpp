// The waveform window's cursors and measurement panel, driven as a user would.
#include "support/cli_runner.h"
#include "support/window_fixture.h"
#include "tools/signal_shapes.h"
#include "waveform/painter.h"
#include "waveform/spectrum_painter.h"
#include "window/waveform/waveform_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QTableWidget>

namespace {

using namespace kelvane;
using Cursor = WaveformCanvas::Cursor;

// Shared by three suites: SpectrumPaneTest and SaveReport below are aliases of this class, so a
// change to the signal or window size here shifts the numbers expected in all of them.
class Cursors : public test::WindowTest {
protected:
    // Reads a 50 Hz sine of 4096 samples at 4096 per second and opens the window.
    WaveformWindow* open(const QString& name = QStringLiteral("sine.owf")) {
        tools::Shape sine;
        sine.kind = "sine";
        sine.frequency = 50;
        tools::OwfImage image;
        // A power of two, so the period is exact as a float and times such as 4095 / 4096 s come
        // out without rounding error. The recording lasts one second and holds 50 whole cycles.
        image.secondsPerSample = 1.0f / 4096;
        image.maxData = 4096;
        image.samples = tools::makeSignal(sine, 4096, 4096);
        readFile(dir.write(name, image.bytes()));
        QTest::mouseClick(form.btWaveform, Qt::LeftButton);
        WaveformWindow* view = form.waveformWindow();
        view->resize(1280, 480);
        // Lets the resize and layout take effect before a test works out pixel positions.
        QApplication::processEvents();
        return view;
    }

    // The panel's text in the row named `name`: its counts (or time) cell.
    static QString cell(const WaveformWindow* view, const QString& name, int column = 1) {
        const QTableWidget* table = view->panel->table;
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 0)->text() == name)
                return table->item(r, column)->text();
        // A missing row yields a text that names it, so the failed comparison explains itself
        // instead of dereferencing a null item.
        return QStringLiteral("(no row %1)").arg(name);
    }

    // Gives the widget column at which the cursor line of a sample is drawn, using the same
    // mapping as the painter's functions. It reads the current view, so a result is out of date
    // after a zoom or pan.
    static int xOf(const WaveformCanvas* canvas, std::size_t index) {
        const waveform::Mapping map(
            waveform::plotArea(canvas->rect(), *canvas->trace(), canvas->view()), canvas->view());
        return static_cast<int>(std::lround(waveform::cursorX(map, index)));
    }
};

TEST_F(Cursors, KeysPlaceThemAndThePanelMeasuresTheirSpan) {
    WaveformWindow* view = open();
    WaveformCanvas* canvas = view->canvas;
    EXPECT_TRUE(view->panel->title->text().startsWith("Visible range: samples 0 to 4095"));
    EXPECT_EQ(cell(view, "Samples"), "4096");

    // With the pointer away from the plot, a key places its cursor mid-view.
    QCursor::setPos(canvas->mapToGlobal(QPoint(-50, -50)));
    canvas->setFocus();
    QTest::keyClick(canvas, Qt::Key_A);
    // The middle of the view 0 to 4095 is 2047.5, which lands on sample 2048.
    EXPECT_EQ(canvas->cursors().a, 2048u);
    canvas->placeCursor(Cursor::A, 1024);
    canvas->placeCursor(Cursor::B, 1024 + 4095 / 2); // 2047 samples: 25 cycles minus a bit
    EXPECT_TRUE(view->panel->title->text().startsWith("Cursors A..B: samples 1024 to 3071"));
    EXPECT_EQ(cell(view, "A sample"), "1024");
    EXPECT_EQ(cell(view, "A time"), "250.0 ms"); // a sample is 0.244 ms
    // The time runs from sample to sample, 2047 / 4096 s, and the next row is its reciprocal, 4096
    // / 2047 Hz.
    EXPECT_EQ(cell(view, "\u0394t"), "499.8 ms");
    EXPECT_EQ(cell(view, "1/\u0394t"), "2.001 Hz");
    // The count takes in both end samples, 3071 - 1024 + 1, and so is one more than the steps
    // behind the time difference.
    EXPECT_EQ(cell(view, "Samples A..B"), "2048");
    EXPECT_EQ(cell(view, "Samples"), "2048");
    EXPECT_EQ(cell(view, "Frequency"), "50.00 Hz");
    EXPECT_EQ(cell(view, "Duty cycle"), "50.00 %");
    // Column 2 holds the value in volts; the sine's peak of 1000 counts is 1 V.
    EXPECT_EQ(cell(view, "Max", 2), "1.000 V");

    // Zoom and pan keep them on their samples; Esc clears both.
    QTest::keyClick(canvas, Qt::Key_Plus);
    QTest::keyClick(canvas, Qt::Key_Left);
    EXPECT_EQ(canvas->cursors().a, 1024u);
    EXPECT_EQ(canvas->cursors().b, 3071u);
    QTest::keyClick(canvas, Qt::Key_Escape);
    // These test whether the optionals hold a cursor, not its position, so one on sample 0 would
    // still count as set.
    EXPECT_FALSE(canvas->cursors().a || canvas->cursors().b);
    EXPECT_TRUE(view->panel->title->text().startsWith("Visible range"));
    // Without cursors the row stays in the table and shows a dash.
    EXPECT_EQ(cell(view, "\u0394t"), "\u2014");

    // M hides and shows the panel.
    view->showPanel->trigger();
    EXPECT_FALSE(view->panel->isVisible());
    view->showPanel->trigger();
    EXPECT_TRUE(view->panel->isVisible());
}

TEST_F(Cursors, ADragOnALineMovesTheCursorAndElsewhereZooms) {
    WaveformWindow* view = open();
    WaveformCanvas* canvas = view->canvas;
    canvas->placeCursor(Cursor::A, 1000);
    const int y = canvas->height() / 2;
    const int from = xOf(canvas, 1000) + 2; // within the grab distance
    const int to = xOf(canvas, 3000);
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(from, y));
    // The move itself reports no button but lists the left one as held, which is what marks it as
    // part of a drag.
    QMouseEvent drag(QEvent::MouseMove, QPointF(to, y), canvas->mapToGlobal(QPointF(to, y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &drag);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(to, y));
    ASSERT_TRUE(canvas->cursors().a.has_value());
    const QRect plot = waveform::plotArea(canvas->rect(), *canvas->trace(), canvas->view());
    const double perColumn = 4095.0 / (plot.width() - 1); // samples from one column to the next
    // A pixel column stands for several samples, so the drop cannot hit 3000 exactly. With a plot
    // 1000 columns wide, a column would be about 4.1 samples and the error at most about 2.
    EXPECT_NEAR(static_cast<double>(*canvas->cursors().a), 3000, perColumn / 2)
        << "the sample nearest the column's time";
    // Had the press missed the line, the same drag would have zoomed and narrowed this span.
    EXPECT_DOUBLE_EQ(canvas->view().last - canvas->view().first, 4095) << "no zoom";

    // Placed, zoomed to, and a new read that is shorter clears what lies beyond.
    canvas->placeCursor(Cursor::B, 3500);
    canvas->zoomToCursors();
    // The drag left A only near 3000, so the expected start is read back from the cursor.
    EXPECT_DOUBLE_EQ(canvas->view().first, std::min<double>(*canvas->cursors().a, 3500));
    EXPECT_DOUBLE_EQ(canvas->view().last, 3500);
    // The new recording ends at sample 3199: A, near 3000, is still inside it, while B at 3500 is
    // not.
    readFile(dir.write("short.owf", test::owfRecording(3200, 3200).bytes()));
    EXPECT_TRUE(canvas->cursors().a.has_value());
    EXPECT_FALSE(canvas->cursors().b.has_value()) << "beyond the new end";
}

TEST_F(Cursors, TheContextMenuSetsClearsAndZooms) {
    WaveformWindow* view = open();
    WaveformCanvas* canvas = view->canvas;
    const QPoint at(xOf(canvas, 2000), canvas->height() / 2);
    // Opens the context menu at the fixed point and triggers the entry with the given text. The
    // timer has to be queued before the event is sent, because it fires while the menu is up,
    // inside sendEvent; the effect is therefore in place when this returns.
    auto choose = [&](const QString& text) {
        // The text is captured by value, so the callback has its own copy.
        QTimer::singleShot(0, [text] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // Leaves only the callback when it fails, not the test around it.
            ASSERT_TRUE(menu);
            for (QAction* action : menu->actions())
                if (action->text() == text)
                    action->trigger();
            // Closing the menu ends its hold on the event handling, so that sendEvent can return.
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, canvas->mapToGlobal(at));
        QApplication::sendEvent(canvas, &event);
    };
    choose("Set cursor A here");
    // At most 1280 columns show 4096 samples, at least 3.2 each, so a click can be a few samples
    // off.
    EXPECT_NEAR(static_cast<double>(canvas->cursors().a.value_or(0)), 2000, 4);
    canvas->placeCursor(Cursor::B, 2400);
    choose("Zoom to cursors");
    EXPECT_DOUBLE_EQ(canvas->view().last, 2400);
    choose("Clear cursors");
    EXPECT_FALSE(canvas->cursors().a || canvas->cursors().b);
    choose("Show Measurements");
    EXPECT_FALSE(view->panel->isVisible());
}

TEST_F(Cursors, CtrlCCopiesTheRowsAsNumbersASpreadsheetTakes) {
    WaveformWindow* view = open();
    // The cursors sit on the first and last samples, so the span is the whole recording and A's
    // row must show a real 0 rather than an empty cell.
    view->canvas->placeCursor(Cursor::A, 0);
    view->canvas->placeCursor(Cursor::B, 4095);
    view->panel->table->setFocus();
    QTest::keyClick(view->panel->table, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    // A header, plain numbers in base units with their units beside them: no
    // prefixes, no U+2212, every digit a double needs; section titles left out.
    EXPECT_TRUE(copied.startsWith("Measure\tCounts or time\tUnit\tValue\tUnit\nA sample\t0\t"
                                  "samples\t\t\nA time\t0\ts\t\t\n"))
        << copied.toStdString();
    EXPECT_FALSE(copied.contains("\nCursors\t"));
    // The frequency is measured and copied in full precision, so digits slightly off 50 are
    // accepted.
    EXPECT_TRUE(
        copied.contains(QRegularExpression("\nFrequency\t(50|49\\.9\\d+|50\\.0\\d+)\tHz\t\t\n")))
        << copied.toStdString();
    EXPECT_TRUE(copied.contains("\nB time\t0.999755859375\ts\t\t\n")) << "4095 / 4096 exactly";
    EXPECT_TRUE(copied.contains(QRegularExpression("\nMin\t-1000\tcounts\t-1(\\.0+\\d*)?\tV\n")))
        << copied.toStdString();
    EXPECT_FALSE(copied.contains(QChar(0x2212)));

    // With rows selected, those rows alone.
    QTableWidget* table = view->panel->table;
    // Drops any selection left over, so that exactly the two rows picked below are copied. They
    // are found by name, which keeps the test independent of their positions.
    table->clearSelection();
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 0)->text() == "Max" || table->item(r, 0)->text() == "Samples")
            table->selectionModel()->select(table->model()->index(r, 0),
                                            QItemSelectionModel::Select |
                                                QItemSelectionModel::Rows);
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
    // The header and the two rows; the rows follow the table's order, Samples before Max.
    ASSERT_EQ(lines.size(), 3) << QApplication::clipboard()->text().toStdString();
    EXPECT_EQ(lines[1], "Samples\t4096\tsamples\t\t");
    EXPECT_TRUE(lines[2].startsWith("Max\t1000\tcounts\t1")) << lines[2].toStdString();
}

} // namespace

namespace {

using SpectrumPaneTest = Cursors;

TEST_F(SpectrumPaneTest, FollowsTheSpanAndItsControls) {
    WaveformWindow* view = open();
    EXPECT_FALSE(view->spectrum->isVisible()) << "hidden until asked for";
    QTest::keyClick(view->canvas, Qt::Key_S);
    ASSERT_TRUE(view->spectrum->isVisible());
    SpectrumCanvas* canvas = view->spectrum->canvas;
    ASSERT_TRUE(canvas->spectrum().has_value());
    EXPECT_EQ(canvas->spectrum()->size, 4096u) << "the visible range: the whole recording";
    const std::vector<analysis::Peak> peaks = analysis::peaksOf(*canvas->spectrum(), 1);
    ASSERT_EQ(peaks.size(), 1u);
    // 4096 samples at 4096 per second put the bins 1 Hz apart, so a peak in a neighbouring bin
    // would miss by far more than the tolerance.
    EXPECT_NEAR(canvas->spectrum()->frequency(peaks[0].bin), 50, 0.05);

    // The cursors' span, then a segment size and the spectrogram.
    view->canvas->placeCursor(WaveformCanvas::Cursor::A, 1000);
    view->canvas->placeCursor(WaveformCanvas::Cursor::B, 2999);
    // Both cursor samples belong to the span: 2999 - 1000 + 1.
    EXPECT_EQ(canvas->spectrum()->size, 2000u);
    view->spectrum->sizeBox->setCurrentIndex(view->spectrum->sizeBox->findText("256"));
    EXPECT_EQ(canvas->spectrum()->size, 256u);
    // Segments start every 128 samples, half their size. The division drops its fraction: 1744 /
    // 128 gives 13, plus the first segment, and the last 80 samples fill no further one.
    EXPECT_EQ(canvas->spectrum()->segments, 14u) << "(2000 - 256) / 128 + 1";
    // Index 1 is the spectrogram and index 0 the spectrum; the segment size chosen above carries
    // over between them.
    view->spectrum->modeBox->setCurrentIndex(1);
    ASSERT_TRUE(canvas->spectrogram().has_value());
    EXPECT_EQ(canvas->spectrogram()->size, 256u);
    view->spectrum->modeBox->setCurrentIndex(0);

    // The readout names the frequency and level under the pointer; the wheel
    // zooms the frequency axis and a double-click shows it all.
    const QRect plot = waveform::spectrumPlotArea(canvas->rect());
    // The axis runs to half the rate, 2048 Hz, so the middle of the plot reads 1.024 kHz.
    const QPointF at(plot.left() + plot.width() / 2.0, plot.center().y());
    QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    EXPECT_TRUE(view->spectrum->readout->text().startsWith("Frequency 1.024 kHz    Level "))
        << view->spectrum->readout->text().toStdString();
    const auto whole = canvas->range();
    // A delta of 240 is two standard wheel steps of 120, and each narrows the range by a factor of
    // 1.25.
    QWheelEvent wheel(at, canvas->mapToGlobal(at), {}, {0, 240}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &wheel);
    EXPECT_NEAR(canvas->range().second - canvas->range().first,
                (whole.second - whole.first) / (1.25 * 1.25), 1e-6);
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, at.toPoint());
    EXPECT_EQ(canvas->range(), whole);

    // The context menu's action hides it again.
    view->showSpectrum->trigger();
    EXPECT_FALSE(view->spectrum->isVisible());
}

} // namespace

namespace {

using SaveReport = Cursors;

TEST_F(SaveReport, WritesThePageOfWhatIsInViewWithTheCursorsSpan) {
    WaveformWindow* view = open();
    view->canvas->placeCursor(WaveformCanvas::Cursor::A, 1000);
    view->canvas->placeCursor(WaveformCanvas::Cursor::B, 2999);
    const QString out = dir.path("chosen.pdf");
    // The answer is queued before the action is triggered, since the dialog asks for it while the
    // action runs.
    dialogs.fileAnswers.push_back(out);
    view->saveReport->trigger();
    // The first of the two comes from reading the recording in open().
    ASSERT_EQ(dialogs.fileDialogs.size(), 2u) << "Select File, then Save Report";
    EXPECT_EQ(dialogs.fileDialogs.back().fileName, "sine.pdf") << "proposed beside the recording";
    EXPECT_EQ(dialogs.fileDialogs.back().initialDir,
              QFileInfo(dir.path("sine.owf")).absolutePath());
    EXPECT_TRUE(dialogs.errors.empty());
    const QString page = test::pdfText(out);
    EXPECT_TRUE(page.contains("Measurements of cursors A..B, samples 1000 to 2999"))
        << page.toStdString();
    EXPECT_TRUE(page.contains(QRegularExpression("Samples +2000\n"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QRegularExpression("Frequency +50.00 Hz")));
    EXPECT_TRUE(page.contains("Page 1 of 1"));

    // A failure to write is reported in the usual error dialog.
    dialogs.fileAnswers.push_back(dir.path("no such folder/report.pdf"));
    // The cursors and the recording are unchanged, so only the target differs from the report that
    // succeeded; its folder does not exist.
    view->saveReport->trigger();
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], dir.path("no such folder/report.pdf") +
                                     " cannot be written: No such file or directory");
}

TEST_F(SaveReport, ALongFileNameIsShortenedInTheHeadingToFitThePage) {
    // 201 characters, too wide for the heading yet within the 255 bytes that common file systems
    // allow for a name.
    const QString name = "start of " + QString(180, u'x') + " the end.owf";
    WaveformWindow* view = open(name);
    const QString out = dir.path("long.pdf");
    dialogs.fileAnswers.push_back(out);
    view->saveReport->trigger();
    // The streamed message is evaluated only when the assertion fails, so errors[0] is not touched
    // while the list is empty.
    ASSERT_TRUE(dialogs.errors.empty()) << dialogs.errors[0].toStdString();
    const QString heading = test::pdfText(out).section(u'\n', 0, 0);
    // Both ends of the name must survive with the cut somewhere in the run of x; the pattern
    // leaves open what marks it.
    EXPECT_TRUE(
        heading.contains(QRegularExpression("^\\s*start of x+.*x+ the end\\.owf +\u2014 +OWF")))
        << heading.toStdString();
    EXPECT_FALSE(heading.contains(name)) << "the whole name runs off the page";
}

} // namespace
