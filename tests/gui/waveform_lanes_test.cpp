// Lanes in the waveform window under a window manager: two traces of very
// different sizes each fill a lane of their own on their own axis, F fits
// each lane to the samples in view and Home goes back to the whole traces,
// the readout follows the lane under the pointer, the cursors cross every
// lane, and Save Report draws the lanes.
#include "support/cli_runner.h"
#include "support/gui_window.h"
#include "support/window_fixture.h"
#include "window/waveform/waveform_window.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>

namespace {

using namespace kelvane;
using Cursor = WaveformCanvas::Cursor;

class Lanes : public test::WindowTest {
protected:
    // A 50 Hz sine of `amplitude` counts at 1 mV a count, 8192 samples at 4096 a second.
    QString sine(const QString& name, double amplitude) {
        tools::Shape shape;
        shape.kind = "sine";
        shape.frequency = 50;
        shape.amplitude = amplitude;
        return dir.write(name, test::signalRecording(shape));
    }

    static void press(int key) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        QTest::keyClick(focus, static_cast<Qt::Key>(key));
    }

    // The rows of the canvas's picture, in widget pixels, that show `rgb` inside `area`.
    static std::pair<int, int> rowsWith(WaveformCanvas* canvas, const QRect& area, unsigned rgb) {
        const QImage image = canvas->grab().toImage();
        const double ratio = image.devicePixelRatio();
        int top = INT_MAX, bottom = INT_MIN;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QPoint at(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
                if ((image.pixel(at) & 0xffffff) == rgb) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    break;
                }
            }
        return {top, bottom};
    }

    // Below the lane's name, whose swatch has the trace's colour.
    static QRect underName(const QRect& plot) { return plot.adjusted(0, 24, 0, 0); }

    QString pageText(const QString& pdf) { return test::pdfText(pdf); }
};

TEST_F(Lanes, EachTraceFillsItsLaneOnItsOwnAxisAndFitsTheView) {
    readFile(sine("alpha.owf", 8000));
    WaveformWindow* view = test::openActive(form);
    ASSERT_EQ(QApplication::activeWindow(), view);
    dialogs.fileAnswers.push_back(sine("beta.owf", 400));
    view->addAction_->trigger();
    ASSERT_EQ(view->layers().size(), 2u);
    WaveformCanvas* canvas = view->canvas;
    canvas->setFocus();
    const unsigned alpha = view->layers()[0].rgb, beta = view->layers()[1].rgb;

    // Overlaid, the small trace is a band in the middle of the plot.
    const QRect overlay =
        waveform::overlayPlotArea(canvas->rect(), canvas->layers(), canvas->view());
    const auto [overlayTop, overlayBottom] = rowsWith(canvas, overlay, beta);
    EXPECT_LT(overlayBottom - overlayTop, overlay.height() / 5);

    press(Qt::Key_L);
    ASSERT_TRUE(view->lanes());
    ASSERT_TRUE(view->lanesAction->isChecked());
    QApplication::processEvents();
    waveform::LanesLayout layout = canvas->laneLayout();
    ASSERT_EQ(layout.lanes.size(), 2u);
    std::printf("canvas %d px tall, lanes %d and %d px\n", canvas->height(),
                layout.lanes[0].plot.height(), layout.lanes[1].plot.height());
    for (const waveform::Lane& lane : layout.lanes) {
        SCOPED_TRACE(lane.layer);
        const auto [top, bottom] =
            rowsWith(canvas, underName(lane.plot), lane.layer == 0 ? alpha : beta);
        EXPECT_GE(bottom - top, (lane.plot.height() - 24) * 7 / 10) << "fills its own lane";
        EXPECT_EQ(lane.quantity, lane.layer == 0 ? "V" : "mV") << "its own axis";
    }
    const waveform::Range whole = layout.lanes[1].range;

    // The readout names the trace of the lane under the pointer.
    const QPoint overBeta = layout.lanes[1].plot.center();
    QMouseEvent move(QEvent::MouseMove, overBeta, canvas->mapToGlobal(overBeta), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move); // not the real pointer, which may be anywhere
    EXPECT_TRUE(view->readout->text().contains("beta.owf")) << view->readout->text().toStdString();
    EXPECT_FALSE(view->readout->text().contains("alpha.owf"));

    // The rising quarter of a period: F fits each lane to it, the traces still fill them.
    waveform::ViewRange rising = canvas->view();
    rising.first = 0;
    rising.last = 20;
    canvas->setView(rising);
    press(Qt::Key_F);
    layout = canvas->laneLayout();
    const waveform::Range fitted = layout.lanes[1].range;
    EXPECT_LT(fitted.high - fitted.low, (whole.high - whole.low) * 0.6);
    EXPECT_GT(fitted.low, whole.low) << "the falling half is out of view";
    for (const waveform::Lane& lane : layout.lanes) {
        SCOPED_TRACE(lane.layer);
        const auto [top, bottom] = rowsWith(canvas, lane.plot, lane.layer == 0 ? alpha : beta);
        EXPECT_GE(bottom - top, lane.plot.height() * 7 / 10);
    }
    press(Qt::Key_Backspace); // back to before the fit: the range as it was
    EXPECT_EQ(canvas->laneLayout().lanes[1].range, whole);
    press(Qt::Key_F);
    press(Qt::Key_Home); // the whole recording, each lane autoscaled again
    EXPECT_EQ(canvas->laneLayout().lanes[1].range, whole);

    // The cursors run through every lane.
    canvas->placeCursor(Cursor::A, 4096);
    QApplication::processEvents();
    layout = canvas->laneLayout();
    const QImage image = canvas->grab().toImage();
    const double ratio = image.devicePixelRatio();
    const int x = static_cast<int>(
        std::round(waveform::cursorX(waveform::Mapping(layout.area, canvas->view()), 4096)));
    for (const waveform::Lane& lane : layout.lanes) {
        bool found = false;
        for (int dx = -1; dx <= 1 && !found; ++dx) {
            const QPoint at(static_cast<int>((x + dx) * ratio),
                            static_cast<int>(lane.plot.bottom() * ratio) - 2);
            found = (image.pixel(at) & 0xffffff) == waveform::CURSOR_A_RGB;
        }
        EXPECT_TRUE(found) << "cursor A at the foot of lane " << lane.layer;
    }

    // The report draws the lanes: the small trace on its own axis, in millivolts.
    const QString out = dir.path("lanes.pdf");
    dialogs.fileAnswers.push_back(out);
    view->saveReport->trigger();
    ASSERT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().toStdString();
    const QString page = pageText(out);
    EXPECT_TRUE(page.contains("alpha.owf") && page.contains("beta.owf")) << page.toStdString();
    EXPECT_TRUE(page.contains(QRegularExpression("200 ?mV"))) << page.toStdString();

    // L again: overlaid as before.
    press(Qt::Key_L);
    EXPECT_FALSE(view->lanes());
    EXPECT_TRUE(canvas->laneLayout().lanes.empty());
}

} // namespace
