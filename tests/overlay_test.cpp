// Several recordings at once: the overlay picture, the difference, the window's
// traces, and kelvane-cli plot --overlay and diff.
#include "support/cli_runner.h"
#include "support/window_fixture.h"
#include "waveform/overlay.h"
#include "window/waveform/waveform_window.h"

#include <QAction>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include <functional>

namespace {

using namespace kelvane;
using namespace kelvane::waveform;

// A unitsPerCount of 0 stands for a recording without a scale, which the test of the y axis uses.
std::shared_ptr<const Trace> traceOf(std::vector<std::int16_t> samples, double period,
                                     double unitsPerCount = 0, QString units = {}) {
    auto trace = std::make_shared<Trace>();
    trace->title = "t.owf";
    trace->samples = std::move(samples);
    trace->secondsPerSample = period;
    trace->unitsPerCount = unitsPerCount;
    trace->units = std::move(units);
    // The summary must be built from the trace's own samples, after they are in place: the
    // parameter has been moved from by now.
    trace->summary = Summary(trace->samples);
    return trace;
}

// A flat line of zeros with one sample of 1000. The index must be below count, since operator[]
// does not check it.
std::vector<std::int16_t> spikeAt(std::size_t index, std::size_t count = 1000) {
    std::vector<std::int16_t> samples(count, 0);
    samples[index] = 1000;
    return samples;
}

// The columns of `image` in `plot` holding `rgb` at the spike's height.
std::vector<int> columnsWith(const QImage& image, const QRect& plot, unsigned rgb, int row) {
    std::vector<int> columns;
    // QRect::right() is the last column inside the rectangle, so the loop includes it. The mask
    // drops the alpha byte, which pixel() returns along with the colour.
    for (int x = plot.left(); x <= plot.right(); ++x)
        if ((image.pixel(x, row) & 0xffffff) == rgb)
            columns.push_back(x);
    return columns;
}

TEST(Overlay, EachTraceShowsInItsColourWhereItsSamplesLie) {
    // 1000 samples at 1 ms; the second trace's spike 300 samples later, or
    // 200 ms earlier by its offset.
    std::vector<Layer> layers = {{traceOf(spikeAt(200), 0.001), 0, PALETTE[0], true},
                                 {traceOf(spikeAt(500), 0.001), 0, PALETTE[1], true}};
    // Captures layers by reference and works out the full view anew, so each later call draws the
    // offsets and visibility as they are at that moment.
    auto draw = [&](std::size_t current) {
        QImage image(1000 + 80, 400, QImage::Format_RGB32);
        QPainter painter(&image);
        paintOverlay(painter, image.rect(), layers, current, fullView(layers));
        return image;
    };
    const ViewRange view = fullView(layers);
    const QRect plot = overlayPlotArea(QRect(0, 0, 1080, 400), layers, view);
    const Mapping map(plot, view);
    // A row at 900 counts lies below the spike's tip at 1000 and well above the baseline at 0, so
    // a trace's colour is found there only where its spike passes.
    const int row = static_cast<int>(std::lround(map.y(900)));
    QImage image = draw(0);
    auto near = [&](unsigned rgb, double position) {
        const std::vector<int> columns = columnsWith(image, plot, rgb, row);
        // One column, or two where the sample straddles a column boundary.
        return !columns.empty() && columns.size() <= 2 &&
               std::all_of(columns.begin(), columns.end(),
                           [&](int c) { return std::abs(c - map.x(position)) <= 1.5; });
    };
    EXPECT_TRUE(near(PALETTE[0], 200));
    EXPECT_TRUE(near(PALETTE[1], 500));

    layers[1].offset = -0.2; // moves it 200 samples to the left
    image = draw(0);
    // The second trace now covers positions -200 to 800, so the full view widens to the left and
    // needs a new mapping. Its spike lies at 500 - 200 = 300. The row is kept, as an offset moves
    // a trace in time and not in height.
    const ViewRange moved = fullView(layers);
    const Mapping movedMap(overlayPlotArea(image.rect(), layers, moved), moved);
    const std::vector<int> second =
        columnsWith(image, overlayPlotArea(image.rect(), layers, moved), PALETTE[1], row);
    // Without this an empty list would pass the loop below unchecked.
    ASSERT_FALSE(second.empty());
    for (const int c : second)
        EXPECT_NEAR(c, movedMap.x(300), 1.5);

    layers[1].shown = false;
    image = draw(0);
    EXPECT_TRUE(
        columnsWith(image, overlayPlotArea(image.rect(), layers, fullView(layers)), PALETTE[1], row)
            .empty())
        << "a hidden trace is not drawn";
}

TEST(Overlay, NothingIsDrawnWhereATraceHasNoSamples) {
    // Two flat traces of 1 s at 1 ms, the second moved right: each colour lies
    // only over its own samples, however far the second one is moved.
    struct Case {
        double offset;
        double from, to; // where the second's samples lie, in the first's sample positions
    };
    // At 1 ms a sample, 0.5 s is 500 positions, so the second trace lies at 500 to 1500. With 1e15
    // s it starts at position 1e18, where neighbouring doubles are 128 apart and the whole view is
    // squeezed into about a thousand columns. Both traces must still be found, each at its own
    // end.
    for (const Case& c : std::vector<Case>{{0.5, 500, 1500}, {1e15, 1e18, 1e18 + 1000}}) {
        const std::vector<Layer> layers = {
            {traceOf(std::vector<std::int16_t>(1000, 500), 0.001), 0, PALETTE[0], true},
            {traceOf(std::vector<std::int16_t>(1000, -500), 0.001), c.offset, PALETTE[1], true}};
        QImage image(1080, 400, QImage::Format_RGB32);
        QPainter painter(&image);
        const ViewRange view = fullView(layers);
        paintOverlay(painter, image.rect(), layers, 0, view);
        // Painting must have ended before the pixels are read below.
        painter.end();
        const QRect plot = overlayPlotArea(image.rect(), layers, view);
        const Mapping map(plot, view);
        // Flat traces each lie on a single row, at 500 and -500 counts, so one row a colour is
        // enough. The bounds below allow one column on either side for rounding.
        for (const auto& [rgb, row, from, to] :
             {std::tuple(PALETTE[0], map.y(500), 0.0, 1000.0),
              std::tuple(PALETTE[1], map.y(-500), c.from, c.to)}) {
            const std::vector<int> columns =
                columnsWith(image, plot, rgb, static_cast<int>(std::lround(row)));
            ASSERT_FALSE(columns.empty()) << c.offset;
            EXPECT_GE(columns.front(), std::floor(map.x(from)) - 1) << c.offset;
            EXPECT_LE(columns.back(), std::ceil(map.x(to)) + 1) << c.offset;
        }
    }
}

TEST(Overlay, TheYAxisIsInUnitsOnlyWhereEveryShownTraceHasTheSame) {
    struct Case {
        double upcA, upcB;
        const char *unitsA, *unitsB;
        bool inUnits;
    };
    // Different scales in the same unit can share an axis, since both convert to volts. Differing
    // units cannot, and neither can a trace without a scale, even if it names the same unit.
    for (const Case& c : std::vector<Case>{{0.001, 0.002, "V", "V", true},
                                           {0.001, 0.001, "V", "mV", false},
                                           {0.001, 0, "V", "V", false}}) {
        const std::vector<Layer> layers = {
            {traceOf({1, 2}, 0.001, c.upcA, c.unitsA), 0, PALETTE[0], true},
            {traceOf({1, 2}, 0.001, c.upcB, c.unitsB), 0, PALETTE[1], true}};
        EXPECT_EQ(overlayAxes(layers).inUnits, c.inUnits) << c.unitsA << " " << c.unitsB;
    }
}

TEST(Overlay, EveryShownTraceIsNamedOnTheTitleLineEvenWhenTheNamesAreLong) {
    const QStringList names = {"first-of-the-recordings-taken-on-the-bench.owf",
                               "second-of-the-recordings-taken-on-the-bench.owf",
                               "third-of-the-recordings-taken-on-the-bench.owf",
                               "fourth-of-the-recordings-taken-on-the-bench.owf"};
    std::vector<Layer> layers;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // traceOf returns a const trace, so it is copied to be given a title of its own.
        auto trace = std::make_shared<Trace>(*traceOf(spikeAt(100), 0.001));
        trace->title = names[i];
        layers.push_back({trace, 0, PALETTE[static_cast<std::size_t>(i)], true});
    }
    // The names are over 40 characters long, so the four of them together are far too wide for the
    // narrowest picture and have to be shortened there.
    for (const int width : {600, 1200, 2400}) {
        SCOPED_TRACE(width);
        QString error;
        const QString svg = QString::fromUtf8(renderOverlaySvg(layers, QSize(width, 400), &error));
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        // Looks for just the part before the first hyphen, such as first or second. A name may
        // thus be cut, but its beginning must survive, as that is where the four differ.
        for (const QString& name : names)
            EXPECT_TRUE(svg.contains(name.left(name.indexOf(u'-')))) << name.toStdString();
    }
}

TEST(Overlay, TheDifferenceIsFirstMinusSecondAlignedByTheOffsets) {
    struct Case {
        const char* what;
        std::vector<std::int16_t> a, b;
        double offsetA, offsetB;
        double upcA, upcB;
        std::vector<std::int16_t> expected;
        double expectedUnitsPerCount, expectedOffset;
    };
    // Samples are paired by time and only the overlap is kept. With B 1 ms late, A's second sample
    // meets B's first: 20 - 1 = 19, 30 - 2 = 28, 40 - 3 = 37, starting at 0.001 s. With scales of
    // 1 and 0.5 the values are subtracted and stored in A's scale: 10 × 1 - 10 × 0.5 = 5.
    for (const Case& c : std::vector<Case>{
             {"aligned", {10, 20, 30}, {1, 2, 3}, 0, 0, 0.5, 0.5, {9, 18, 27}, 0.5, 0},
             {"B starts 1 ms later",
              {10, 20, 30, 40},
              {1, 2, 3},
              0,
              0.001,
              0.5,
              0.5,
              {19, 28, 37},
              0.5,
              0.001},
             {"A starts 2 ms later",
              {10, 20},
              {1, 2, 3, 4},
              0.002,
              0,
              0.5,
              0.5,
              {7, 16},
              0.5,
              0.002},
             {"different scales, in values", {10, 20}, {10, 20}, 0, 0, 1, 0.5, {5, 10}, 1, 0},
         }) {
        SCOPED_TRACE(c.what);
        const Layer a{traceOf(c.a, 0.001, c.upcA, "V"), c.offsetA, PALETTE[0], true};
        const Layer b{traceOf(c.b, 0.001, c.upcB, "V"), c.offsetB, PALETTE[1], true};
        // No case expects -1, so an offset that difference leaves unset is noticed.
        double offset = -1;
        const auto d = difference(a, b, offset);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->samples, c.expected);
        EXPECT_DOUBLE_EQ(d->unitsPerCount, c.expectedUnitsPerCount);
        EXPECT_NEAR(offset, c.expectedOffset, 1e-12);
        EXPECT_EQ(d->title, "t.owf \u2212 t.owf") << "named by its recordings";
    }
    double offset = 0;
    // Traces of different sample periods give no trace at all: they are not resampled to fit.
    EXPECT_FALSE(
        difference({traceOf({1}, 0.001), 0, 0, true}, {traceOf({1}, 0.002), 0, 0, true}, offset))
        << "different sample periods";
}

class Traces : public test::WindowTest {
protected:
    // The recording is read before the window is opened, so it is already there as the first
    // trace, at index 0, which the tests build on.
    WaveformWindow* open() {
        readFile(dir.write("first.owf", test::owfRecording(1000, 1000).bytes()));
        QTest::mouseClick(form.btWaveform, Qt::LeftButton);
        return form.waveformWindow();
    }
};

TEST_F(Traces, AddedByMenuAndDropShownInTheLegendHiddenRemovedAndChosen) {
    WaveformWindow* view = open();
    EXPECT_EQ(view->windowTitle(), "Waveform - first.owf");
    // A single trace needs no legend; it appears once a second one is added.
    EXPECT_FALSE(view->legend->isVisible());

    auto second = test::owfRecording(1000, 800);
    second.serialNumber = "UNIT-2";
    // The answer must be queued before the action is triggered, because the file dialog takes it
    // from there during the trigger.
    dialogs.fileAnswers.push_back(dir.write("second.owf", second.bytes()));
    view->addAction_->trigger();
    ASSERT_EQ(view->layers().size(), 2u);
    EXPECT_EQ(view->windowTitle(), "Waveform - first.owf + 1 more");
    EXPECT_TRUE(view->legend->isVisible());
    EXPECT_NE(view->layers()[0].rgb, view->layers()[1].rgb);
    EXPECT_EQ(view->layers()[1].trace->serial, "UNIT-2");

    // Two files dropped at once; one that is not a recording adds nothing.
    QMimeData data;
    data.setUrls(
        {QUrl::fromLocalFile(dir.write("third.owf", test::owfRecording(1000, 500).bytes())),
         QUrl::fromLocalFile(dir.write("junk.owf", "not a recording"))});
    // As in a real drag, the enter event goes first and must be accepted before the drop is sent.
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
    EXPECT_EQ(view->layers().size(), 3u);
    // The file that cannot be read costs one error message and does not keep the good one dropped
    // with it from being added.
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], dir.path("junk.owf") + " is Wrong File Type");
    EXPECT_EQ(view->windowTitle(), "Waveform - first.owf + 2 more");

    // The current trace is the one the cursors and the panel measure.
    view->setCurrent(1);
    EXPECT_EQ(view->canvas->trace()->samples.size(), 800u);
    EXPECT_TRUE(view->panel->title->text().contains("samples 0 to 799"))
        << view->panel->title->text().toStdString();
    view->canvas->setFocus();
    QTest::keyClick(view->canvas, Qt::Key_Tab);
    EXPECT_EQ(view->canvas->current(), 2u) << "Tab cycles";

    view->setShown(2, false);
    EXPECT_FALSE(view->canvas->layers()[2].shown);
    // Removing the second trace moves the third, still hidden, down to index 1, where the steps
    // below find it with its 500 samples.
    view->removeLayer(1);
    EXPECT_EQ(view->layers().size(), 2u);
    EXPECT_EQ(view->windowTitle(), "Waveform - first.owf + 1 more");
    view->removeLayer(0);
    EXPECT_EQ(view->layers().size(), 2u) << "the first, the last read, stays";

    // A later read changes the first trace and only that.
    readFile(dir.write("later.owf", test::owfRecording(1000, 300).bytes()));
    EXPECT_EQ(view->layers()[0].trace->samples.size(), 300u);
    EXPECT_EQ(view->layers()[1].trace->samples.size(), 500u);
    EXPECT_EQ(view->windowTitle(), "Waveform - later.owf + 1 more");

    // The difference of the two shown traces, following an offset.
    view->setShown(1, true);
    view->addDifference();
    ASSERT_EQ(view->layers().size(), 3u);
    EXPECT_EQ(view->layers()[2].trace->title, "later.owf \u2212 third.owf");
    // The later file has 300 samples and third.owf 500, both starting at 0, so their overlap is
    // 300.
    EXPECT_EQ(view->layers()[2].trace->samples.size(), 300u);
    // At 2048 samples a second this is 100 samples, which leaves 300 - 100 = 200 in common. The
    // difference is worked out again without another call of addDifference.
    view->setOffset(1, 100.0 / 2048); // the second 100 samples later
    EXPECT_EQ(view->layers()[2].trace->samples.size(), 200u);
}

TEST(Diff, ExitsAsCmpDoesWithTheNumbers) {
    test::Scratch dir;
    const QString a = dir.write("a.owf", test::owfRecording(100, 100).bytes());
    const QString same = dir.write("same.owf", test::owfRecording(100, 100).bytes());
    auto shifted = test::owfRecording(100, 100);
    // Every sample moves by the same 3 counts, so the largest difference and the RMS are both 3
    // and the correlation stays at 1. The cast is needed because adding an int widens the sample.
    for (auto& s : shifted.samples)
        s = static_cast<std::int16_t>(s + 3);
    const QString moved = dir.write("moved.owf", shifted.bytes());
    auto scaled = test::owfRecording(100, 100);
    scaled.unitsPerCount = 0.002f;
    const QString twice = dir.write("twice.owf", scaled.bytes());

    test::Outcome run = test::cli({"diff", a, same});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.contains("identical      yes"));
    run = test::cli({"diff", "--format", "json", a, moved});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains("\"largest_counts\":3,")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("\"rms_counts\":3,"));
    EXPECT_TRUE(run.out.contains("\"correlation\":1,"));
    run = test::cli({"diff", "--format", "csv", a, twice});
    EXPECT_EQ(run.exitCode, 1) << "the same counts; the values differ";
    // The counts agree, so their difference is 0, while the values differ by 100 × (0.002 - 0.001)
    // = 0.1 at the largest sample. The extra digits come from the scale being stored as a float.
    EXPECT_TRUE(run.out.contains(",0,0.10000000474974513,")) << run.out.toStdString();
    EXPECT_EQ(test::cli({"diff", a}).exitCode, 2);
    // A missing file gives 2, like a wrong command line, so that 1 is left to mean that the files
    // were compared and differ.
    EXPECT_EQ(test::cli({"diff", a, dir.path("none.owf")}).exitCode, 2);
}

TEST(Diff, SaysWhatDiffersAndIsIdenticalOnlyWhenNothingDoes) {
    test::Scratch dir;
    const auto base = test::owfRecording(100, 100); // 1/2048 s, 0.001 V a count
    const QString a = dir.write("a.owf", base.bytes());
    struct Case {
        const char* name;
        std::function<void(tools::OwfImage&)> change;
        const char* differs;
    };
    // The shortened file is reported for its number of samples and not for counts, since the part
    // both files share is equal. In the last case the names come in a fixed order, not in the
    // order in which the changes are made.
    for (const Case& c : std::vector<Case>{
             {"same.owf", [](tools::OwfImage&) {}, "[]"},
             {"counts.owf", [](tools::OwfImage& o) { o.samples[40] = 7; }, "[\"counts\"]"},
             {"short.owf", [](tools::OwfImage& o) { o.samples.resize(90); }, "[\"samples\"]"},
             {"period.owf", [](tools::OwfImage& o) { o.secondsPerSample = 1.0f / 4096; },
              "[\"sample_period\"]"},
             {"units.owf", [](tools::OwfImage& o) { o.units = "A"; }, "[\"units\"]"},
             {"scale.owf", [](tools::OwfImage& o) { o.unitsPerCount = -0.001f; },
              "[\"units_per_count\"]"},
             {"all.owf",
              [](tools::OwfImage& o) {
                  o.samples[0] = 9;
                  o.units = "mV";
                  o.secondsPerSample = 1;
              },
              "[\"counts\",\"sample_period\",\"units\"]"},
         }) {
        // Each case starts from a fresh copy, so changes do not add up from one to the next.
        auto other = base;
        c.change(other);
        const QString b = dir.write(c.name, other.bytes());
        const test::Outcome run = test::cli({"diff", "--format", "json", a, b});
        const bool same = std::string(c.differs) == "[]";
        EXPECT_EQ(run.exitCode, same ? 0 : 1) << c.name;
        // The closing brace in the pattern also holds identical to being the last key of the
        // object.
        EXPECT_TRUE(run.out.contains(QStringLiteral("\"differs\":%1,\"identical\":%2}")
                                         .arg(c.differs, same ? "true" : "false")))
            << c.name << ": " << run.out.toStdString();
    }

    // The largest difference in counts and in volts, each at its own sample.
    auto zeros = base;
    // With a single sample of 1000 the values are 1 V in one file and 2 V in the other, so the
    // largest difference in volts is 1 V at sample 16. The counts are equal everywhere, and their
    // largest difference, 0, is reported at sample 0.
    zeros.samples.assign(32, 0);
    zeros.samples[16] = 1000;
    const QString x = dir.write("x.owf", zeros.bytes());
    zeros.unitsPerCount = 0.002f;
    const QString y = dir.write("y.owf", zeros.bytes());
    const test::Outcome run = test::cli({"diff", x, y});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains("largest        0 counts at sample 0    1.000 V at sample 16\n"))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("differs        units per count\nidentical      no\n"));
}

TEST(Diff, PlotOverlayDrawsEveryFileInOnePicture) {
    test::Scratch dir;
    const QString a = dir.write("a.owf", test::owfRecording(1000, 1000).bytes());
    const QString b = dir.write("b.owf", test::owfRecording(1000, 500).bytes());
    const test::Outcome run =
        test::cli({"plot", "--overlay", "--offset", "0", a, "--offset", "0.1", b});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The picture covers both files but takes its name from the first.
    EXPECT_EQ(run.out, dir.path("a.png") + "\n");
    const QImage image(dir.path("a.png"));
    ASSERT_EQ(image.size(), QSize(1200, 400));
    bool first = false, second = false;
    // Looks over the whole picture for a pixel of each exact palette colour, so it holds wherever
    // the traces are placed.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            first = first || (image.pixel(x, y) & 0xffffff) == PALETTE[0];
            second = second || (image.pixel(x, y) & 0xffffff) == PALETTE[1];
        }
    EXPECT_TRUE(first && second) << "both traces in their colours";
    // An offset has a meaning between traces, so plot refuses it without --overlay.
    EXPECT_EQ(test::cli({"plot", "--offset", "1", a}).exitCode, 2);
}

} // namespace
