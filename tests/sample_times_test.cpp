// Where a sample is drawn: sample i at time i x period, in the pixel column of
// the time axis's tick at that time, in every picture of a recording; the
// pointer over a drawn sample picks that sample.
#include "report/report.h"
#include "support/cli_runner.h"
#include "support/window_fixture.h"
#include "waveform/axes.h"
#include "waveform/cursors.h"
#include "waveform/lanes.h"
#include "waveform/markers.h"
#include "waveform/painter.h"
#include "window/waveform/waveform_window.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

#include <functional>

namespace {

using namespace kelvane;
using namespace kelvane::waveform;

// 8 samples at 1000 a second, all 0 but sample 0 at +1000 and sample 4 at -1000.
QByteArray zeroWithTwoSpikes() {
    tools::OwfImage owf;
    owf.secondsPerSample = 1.0f / 1000;
    owf.maxData = 8;
    owf.samples = std::vector<std::int16_t>(8, 0);
    owf.samples[0] = 1000;
    owf.samples[4] = -1000;
    return owf.bytes();
}

int distance(QRgb pixel, unsigned rgb) {
    return std::abs(qRed(pixel) - static_cast<int>((rgb >> 16) & 0xff)) +
           std::abs(qGreen(pixel) - static_cast<int>((rgb >> 8) & 0xff)) +
           std::abs(qBlue(pixel) - static_cast<int>(rgb & 0xff));
}

constexpr int NEAR = 120; // a pixel this near a colour is drawn in it (smoothed edges too)

// A picture of the recording, as one face of the program draws it.
struct Drawn {
    explicit Drawn(QImage picture, QRect area = {}) : image(std::move(picture)), plot(area) {}
    QImage image;
    QRect plot;                  // the ticks of the time axis stand under it
    std::vector<double> ticks;   // their times, in seconds
    unsigned rgb = TRACE_RGB;    // of the trace
    std::optional<unsigned> at2; // the colour of a line drawn at 2 ms (a marker, a cursor)
    bool firstUnderName = false; // sample 0 lies under the trace's name (lanes)
};

// The columns of the time axis's ticks, left to right.
std::vector<int> tickColumns(const Drawn& d) {
    std::vector<int> columns;
    const int row = d.plot.bottom() + 1 + TICK / 2; // under the plot's frame
    for (int x = d.plot.left() - 1; x <= d.plot.right() + 1; ++x)
        if (distance(d.image.pixel(x, row), AXIS.rgb()) < NEAR &&
            (columns.empty() || columns.back() != x - 1))
            columns.push_back(x);
    return columns;
}

// The column of the tick at `seconds`.
int tickAt(const Drawn& d, double seconds) {
    const std::vector<int> columns = tickColumns(d);
    EXPECT_EQ(columns.size(), d.ticks.size()) << "a tick for each label";
    for (std::size_t i = 0; i < d.ticks.size() && i < columns.size(); ++i)
        if (std::abs(d.ticks[i] - seconds) < 1e-9)
            return columns[i];
    ADD_FAILURE() << "no tick at " << seconds;
    return -1;
}

// The column where the trace reaches furthest up (or down): in the row of its
// extreme and the two next to it, the column most in the trace's colour.
int extremeColumn(const Drawn& d, bool up) {
    const QRect& plot = d.plot;
    int edge = -1;
    for (int k = 0; k < plot.height() && edge < 0; ++k) {
        const int y = up ? plot.top() + k : plot.bottom() - k;
        for (int x = plot.left(); x <= plot.right() && edge < 0; ++x)
            if (distance(d.image.pixel(x, y), d.rgb) < NEAR)
                edge = y;
    }
    int best = -1, strongest = -1;
    for (int x = plot.left(); x <= plot.right(); ++x) {
        int strength = 0;
        for (int k = 0; k < 3; ++k)
            strength +=
                std::max(0, 765 - distance(d.image.pixel(x, up ? edge + k : edge - k), d.rgb));
        if (strength > strongest) {
            strongest = strength;
            best = x;
        }
    }
    return best;
}

// The column of the line in `rgb` across the plot, a third down (clear of the
// tags at its top and of the trace at 0 and -1000); -1 when none.
int lineColumn(const Drawn& d, unsigned rgb) {
    const int row = d.plot.top() + d.plot.height() / 3;
    int best = -1, nearest = NEAR;
    for (int x = d.plot.left(); x <= d.plot.right(); ++x)
        if (const int far = distance(d.image.pixel(x, row), rgb); far < nearest) {
            nearest = far;
            best = x;
        }
    return best;
}

using Faces = test::WindowTest;

TEST_F(Faces, EachDrawsSampleIAtTheTickOfITimesThePeriod) {
    const QString file = dir.write("z.owf", zeroWithTwoSpikes());
    dir.write("z.owf.labels.txt", "0.002\t0.002\ttwo\n");
    const auto state = std::make_unique<ReadState>();
    QString error;
    const std::optional<Recording> read = readWhole(file, *state, error);
    ASSERT_TRUE(read) << error.toStdString();
    const auto trace = std::make_shared<const Trace>(Trace::of(*read));
    ASSERT_EQ(trace->samples.size(), 8u);
    const ViewRange whole = fullView(*trace);
    auto timeTicks = [](const AxisLabels& axis) { return axis.ticks.values; }; // in seconds
    const QRect bounds(0, 0, 1200, 400);
    const std::vector<Layer> layers = {{trace, 0, PALETTE[0], true}, {trace, 0, PALETTE[1], false}};
    const ViewRange all = fullView(layers);
    struct Face {
        const char* name;
        std::function<Drawn()> draw;
    };
    const std::vector<Face> faces = {
        {"kelvane-cli plot --format svg",
         [&] {
             const test::Outcome run = test::cli({"plot", "--format", "svg", file});
             EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
             QSvgRenderer svg(dir.path("z.svg"));
             Drawn d(QImage(1200, 400, QImage::Format_RGB32), plotArea(bounds, *trace, whole));
             d.image.fill(Qt::white);
             QPainter painter(&d.image);
             svg.render(&painter, QRectF(bounds));
             painter.end();
             d.ticks = timeTicks(layoutFor(bounds, *trace, whole).x);
             d.at2 = MARKER_RGB;
             return d;
         }},
        {"the picture as a PNG",
         [&] {
             Drawn d(QImage::fromData(
                         renderPng(*trace, bounds.size(), nullptr, {{0.002, 0.002, "two"}}), "png"),
                     plotArea(bounds, *trace, whole));
             d.ticks = timeTicks(layoutFor(bounds, *trace, whole).x);
             d.at2 = MARKER_RGB;
             return d;
         }},
        {"lanes",
         [&] {
             std::vector<Layer> two = layers;
             two[1].shown = true;
             const ViewRange view = fullView(two);
             Drawn d(QImage(bounds.size(), QImage::Format_RGB32));
             QPainter painter(&d.image);
             paintLanes(painter, bounds, two, 0, view);
             painter.end();
             const LanesLayout layout = lanesLayout(bounds, two, view);
             d.plot = layout.lanes.back().plot; // the ticks under it
             d.ticks = timeTicks(layout.x);
             d.rgb = PALETTE[1];
             d.firstUnderName = true;
             return d;
         }},
        {"overlay",
         [&] {
             Drawn d(QImage(bounds.size(), QImage::Format_RGB32),
                     overlayPlotArea(bounds, layers, all));
             QPainter painter(&d.image);
             paintOverlay(painter, bounds, layers, 0, all);
             painter.end();
             d.ticks = timeTicks(sharedTimeLabels(layers, all, d.plot.width()));
             return d;
         }},
        {"report",
         [&] {
             QString why;
             const std::optional<report::Page> page = report::pageOf(file, why);
             EXPECT_TRUE(page) << why.toStdString();
             Drawn d(QImage(static_cast<int>(report::PAGE_WIDTH) + 1,
                            static_cast<int>(report::PAGE_HEIGHT) + 1, QImage::Format_RGB32));
             QPainter painter(&d.image);
             report::drawPage(painter, *page, 1, 1);
             painter.end();
             const QRect wave(294, 50, 519, 270); // where a page draws its waveform
             d.plot = plotArea(wave, *trace, page->view);
             d.ticks = timeTicks(layoutFor(wave, *trace, page->view).x);
             d.at2 = MARKER_RGB;
             return d;
         }},
        {"the window, with cursor A on sample 2",
         [&] {
             readFile(file);
             QTest::mouseClick(form.btWaveform, Qt::LeftButton);
             WaveformCanvas* canvas = form.waveformWindow()->canvas;
             form.waveformWindow()->resize(1280, 480);
             QApplication::processEvents();
             canvas->placeCursor(WaveformCanvas::Cursor::A, 2);
             Drawn d(canvas->grab().toImage(), plotArea(canvas->rect(), *trace, canvas->view()));
             d.ticks = timeTicks(layoutFor(canvas->rect(), *trace, canvas->view()).x);
             d.at2 = CURSOR_A_RGB;
             return d;
         }},
    };
    for (const Face& face : faces) {
        SCOPED_TRACE(face.name);
        const Drawn d = face.draw();
        ASSERT_FALSE(d.image.isNull());
        if (!d.firstUnderName) {
            EXPECT_EQ(extremeColumn(d, true), tickAt(d, 0)) << "sample 0 at 0 ms";
        }
        EXPECT_EQ(extremeColumn(d, false), tickAt(d, 0.004)) << "sample 4 at 4 ms";
        EXPECT_NEAR(d.ticks.back(), 0.007, 1e-9) << "the view ends at the last sample";
        if (d.at2) {
            EXPECT_EQ(lineColumn(d, *d.at2), tickAt(d, 0.002)) << "the line at 2 ms";
        }
    }
}

// Zoomed out, each pixel column a span of samples: the column holding sample
// 20000 of 60001 (at 20 s) is that of the tick at 20 s, in raster and vector
// pictures. (Sample 30000 would sit on the line between two columns, and the
// tick at 30 s, 1.4 ms before it with this float period, just left of it.)
TEST_F(Faces, ZoomedOutTheColumnOfASampleIsTheTickOfItsTime) {
    tools::OwfImage owf;
    owf.secondsPerSample = 1.0f / 1000;
    owf.maxData = 60001;
    owf.samples = std::vector<std::int16_t>(60001, 0);
    owf.samples[20000] = -1000;
    const QString file = dir.write("long.owf", owf.bytes());
    const auto state = std::make_unique<ReadState>();
    QString error;
    const std::optional<Recording> read = readWhole(file, *state, error);
    ASSERT_TRUE(read) << error.toStdString();
    const Trace trace = Trace::of(*read);
    const ViewRange whole = fullView(trace);
    const QRect bounds(0, 0, 1200, 400);
    ASSERT_GE(Mapping(plotArea(bounds, trace, whole), whole).density(), 1) << "zoomed out";
    struct Face {
        const char* name;
        std::function<QImage()> draw;
    };
    const std::vector<Face> faces = {
        {"PNG", [&] { return QImage::fromData(renderPng(trace, bounds.size()), "png"); }},
        {"SVG",
         [&] {
             QSvgRenderer svg(renderSvg(trace, bounds.size()));
             QImage image(bounds.size(), QImage::Format_RGB32);
             image.fill(Qt::white);
             QPainter painter(&image);
             svg.render(&painter, QRectF(bounds));
             return image;
         }},
    };
    for (const Face& face : faces) {
        SCOPED_TRACE(face.name);
        Drawn d(face.draw(), plotArea(bounds, trace, whole));
        ASSERT_FALSE(d.image.isNull());
        d.ticks = layoutFor(bounds, trace, whole).x.ticks.values;
        EXPECT_EQ(extremeColumn(d, false), tickAt(d, 20)) << "sample 20000 at 20 s";
    }
}

TEST_F(Faces, ThePointerNearestASampleReadsAndDragsACursorToIt) {
    readFile(dir.write("z.owf", zeroWithTwoSpikes()));
    QTest::mouseClick(form.btWaveform, Qt::LeftButton);
    WaveformWindow* view = form.waveformWindow();
    view->resize(1280, 480);
    QApplication::processEvents();
    WaveformCanvas* canvas = view->canvas;
    Drawn d(canvas->grab().toImage(), plotArea(canvas->rect(), *canvas->trace(), canvas->view()));
    d.ticks = layoutFor(canvas->rect(), *canvas->trace(), canvas->view()).x.ticks.values;
    const int four = tickAt(d, 0.004);
    const double apart = (four - tickAt(d, 0)) / 4.0; // pixels from one sample to the next
    ASSERT_GT(apart, 20);
    const int y = d.plot.center().y();
    struct Case {
        double off; // samples from sample 4's tick
        long sample;
    };
    for (const Case& c :
         std::vector<Case>{{0, 4}, {-0.4, 4}, {0.4, 4}, {-0.6, 3}, {0.6, 5}, {-4, 0}, {3, 7}}) {
        SCOPED_TRACE(c.off);
        const int x = four + static_cast<int>(std::lround(c.off * apart));
        const QPointF at(x, y);
        QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        EXPECT_TRUE(view->readout->text().startsWith(QString("Sample %1    ").arg(c.sample)))
            << view->readout->text().toStdString();
        // Cursor A from sample 0, dragged by its line to here.
        canvas->placeCursor(WaveformCanvas::Cursor::A, 0);
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(tickAt(d, 0), y));
        QMouseEvent drag(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &drag);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(x, y));
        EXPECT_EQ(canvas->cursors().a, static_cast<std::size_t>(c.sample));
    }
}

} // namespace
