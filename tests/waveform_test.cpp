// The picture of a recording: summary, envelope, ticks, the drawn image, and the
// window's waveform view.
#include "support/cli_runner.h"
#include "support/window_fixture.h"
#include "waveform/painter.h"
#include "waveform/ticks.h"
#include "window/waveform_view.h"

#include "conversion/wav_conversion.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QXmlStreamReader>

#include <random>

namespace {

using namespace kelvane;
using namespace kelvane::waveform;

Trace traceOf(std::vector<std::int16_t> samples, double secondsPerSample = 0) {
    Trace trace;
    trace.title = "t.owf";
    trace.samples = std::move(samples);
    trace.secondsPerSample = secondsPerSample;
    trace.summary = Summary(trace.samples);
    return trace;
}

TEST(WaveformSummary, GivesTheExtremesOfAnyRange) {
    std::mt19937 random(3);
    std::vector<std::int16_t> samples(60001);
    for (auto& s : samples)
        s = static_cast<std::int16_t>(std::uniform_int_distribution<int>(-32768, 32767)(random));
    const Summary summary(samples);
    for (int i = 0; i < 2000; ++i) {
        std::size_t a = std::uniform_int_distribution<std::size_t>(0, samples.size() - 1)(random);
        std::size_t b = std::uniform_int_distribution<std::size_t>(0, samples.size() - 1)(random);
        if (i % 3 == 0)
            b = a + std::min<std::size_t>(i % 7, samples.size() - 1 - a); // short ranges too
        std::tie(a, b) = std::minmax(a, b);
        ++b;
        const auto [lo, hi] = std::minmax_element(samples.begin() + static_cast<long>(a),
                                                  samples.begin() + static_cast<long>(b));
        const MinMax m = summary.range(a, b);
        ASSERT_EQ(m.min, *lo) << a << ".." << b;
        ASSERT_EQ(m.max, *hi) << a << ".." << b;
    }
}

TEST(WaveformEnvelope, ASquareWaveSpansExactlyItsTwoLevels) {
    std::vector<std::int16_t> square(60000);
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 333) % 2 == 0 ? 700 : -300;
    const Trace trace = traceOf(square);
    for (const int width : {97, 1200, 1920, 60000, 150000}) {
        const std::vector<MinMax> columns = envelope(trace, fullView(trace), width);
        ASSERT_EQ(columns.size(), static_cast<std::size_t>(width));
        int spanning = 0;
        for (const MinMax& m : columns) {
            ASSERT_TRUE(m.min == -300 || m.min == 700) << width;
            ASSERT_TRUE(m.max == -300 || m.max == 700) << width;
            spanning += m.min == -300 && m.max == 700;
        }
        // Edges fall between columns only where a column boundary meets one
        // exactly; each of the other 180 edges makes a column span both levels.
        if (width <= 1920) {
            EXPECT_GE(spanning, std::min(width, 170)) << width;
        }
    }
}

struct TickCase {
    double low, high;
    int maxTicks;
    double step;
    std::vector<const char*> labels;
};

TEST(WaveformTicks, FallOnRoundValues) {
    for (const TickCase& c : std::vector<TickCase>{
             {0,
              5,
              11,
              0.5,
              {"0.0", "0.5", "1.0", "1.5", "2.0", "2.5", "3.0", "3.5", "4.0", "4.5", "5.0"}},
             {-1050, 1050, 8, 500, {"-1000", "-500", "0", "500", "1000"}},
             {0.0001, 0.00042, 5, 0.0001, {"0.0001", "0.0002", "0.0003", "0.0004"}},
             {-7, 93, 3, 50, {"0", "50"}},
             {-0.3, 0.3, 4, 0.2, {"-0.2", "0.0", "0.2"}},
             {0, 60000, 10, 10000, {"0", "10000", "20000", "30000", "40000", "50000", "60000"}},
             {12.3, 12.3, 5, 0, {}},
         }) {
        const Ticks ticks = ticksFor(c.low, c.high, c.maxTicks);
        EXPECT_DOUBLE_EQ(ticks.step, c.step) << c.low << ".." << c.high;
        std::vector<std::string> labels;
        for (const double v : ticks.values)
            labels.push_back(tickLabel(v, ticks.step).toStdString());
        EXPECT_EQ(labels, std::vector<std::string>(c.labels.begin(), c.labels.end()))
            << c.low << ".." << c.high;
    }
}

bool isTrace(QRgb pixel) {
    return (pixel & 0xffffff) == TRACE_RGB;
}

TEST(WaveformImage, ASingleSampleSpikeReachesItsRowInItsColumn) {
    std::vector<std::int16_t> samples(60000, 0);
    samples[31234] = 1000;
    const QImage image = QImage::fromData(renderPng(traceOf(samples), {1200, 400}), "png");
    ASSERT_EQ(image.size(), QSize(1200, 400));
    // The plot is 1120 x 336 pixels from (64, 24); counts -50..1050 fill its height.
    const int column = 64 + 31234 * 1120 / 60000;                                          // 647
    const int spikeRow = 24 + static_cast<int>(std::lround((1050 - 1000) / 1100.0 * 335)); // 39
    const int baseRow = 24 + static_cast<int>(std::lround(1050 / 1100.0 * 335));           // 344
    EXPECT_TRUE(isTrace(image.pixel(column, spikeRow)));
    EXPECT_TRUE(isTrace(image.pixel(column, baseRow)));
    EXPECT_FALSE(isTrace(image.pixel(column, spikeRow - 2))) << "no higher than the sample";
    for (int x = 64; x < 64 + 1120; ++x) {
        if (std::abs(x - column) > 1) {
            ASSERT_FALSE(isTrace(image.pixel(x, spikeRow))) << "the spike is in column " << x;
        }
        ASSERT_TRUE(isTrace(image.pixel(x, baseRow))) << "the line at 0 has a gap at " << x;
    }
}

TEST(WaveformImage, ZoomedInDrawsALineThroughTheSamples) {
    const Trace trace = traceOf({0, 100, 0, 100, 0, 100, 0, 100}, 0.001);
    QImage image(800, 300, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        paint(painter, image.rect(), trace, fullView(trace));
    }
    // 100 pixels a sample: sample i is drawn at x = 64 + 90 * i + 45 (the plot is 720 wide).
    const Mapping map(plotArea(image.rect(), trace), fullView(trace));
    for (int i = 0; i < 8; ++i) {
        const QPoint at(
            static_cast<int>(map.x(i + 0.5)),
            static_cast<int>(std::lround(map.y(trace.samples[static_cast<std::size_t>(i)]))));
        EXPECT_EQ(at.x(), 64 + 90 * i + 45);
        EXPECT_TRUE(isTrace(image.pixel(at))) << "sample " << i;
    }
}

using WaveformWindowTest = test::WindowTest;

TEST_F(WaveformWindowTest, TheButtonFollowsReadsThatTookSamples) {
    EXPECT_FALSE(form.btWaveform->isEnabled());
    EXPECT_EQ(form.btWaveform->geometry(), QRect(320, 8, 75, 25));
    EXPECT_EQ(form.btWaveform->text(), "Waveform");
    QWidget* next = form.lbADCmult->nextInFocusChain();
    while (!(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    EXPECT_EQ(next, form.btWaveform) << "last in the tab order";
    dialogs.fileAnswers.push_back(dir.write("a.owf", test::owfRecording(300, 300).bytes()));
    QTest::mouseClick(form.btFileSelect, Qt::LeftButton);
    EXPECT_FALSE(form.btWaveform->isEnabled()) << "selecting reads nothing";
    QTest::mouseClick(form.btRead, Qt::LeftButton);
    EXPECT_TRUE(form.btWaveform->isEnabled());

    QTest::mouseClick(form.btWaveform, Qt::LeftButton);
    WaveformWindow* view = form.waveformWindow();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->windowTitle(), "Waveform - a.owf");
    EXPECT_EQ(view->canvas->trace()->samples.size(), 300u);

    // A read that fails keeps the last samples; a WAV read replaces them, and the open view
    // follows.
    readFile(dir.write("bad.owf", "not a recording"));
    EXPECT_TRUE(form.btWaveform->isEnabled());
    EXPECT_EQ(view->windowTitle(), "Waveform - a.owf");
    std::vector<std::int16_t> wav(60000, 5);
    readFile(dir.write("b.wav", conversion::buildWav(8000, wav.data(), 1).bytes));
    EXPECT_TRUE(form.btWaveform->isEnabled());
    EXPECT_EQ(view->windowTitle(), "Waveform - b.wav");
    EXPECT_EQ(view->canvas->trace()->samples.size(), 60000u);
    EXPECT_DOUBLE_EQ(view->canvas->trace()->secondsPerSample, 1.0 / 8000);
    QTest::mouseClick(form.btWaveform, Qt::LeftButton);
    EXPECT_EQ(form.waveformWindow(), view) << "one view, raised again";
}

TEST_F(WaveformWindowTest, AStoppedReadShowsExactlyTheSamplesTaken) {
    const QString path = dir.write("long.owf", test::owfRecording(60000, 60000).bytes());
    whenSampleTaken(1000, [this] { QTest::mouseClick(form.Memo1->viewport(), Qt::LeftButton); });
    readFile(path);
    const auto lines = memoLines();
    const auto count = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("Data points read: ", 0) == 0;
    });
    ASSERT_NE(count, lines.end());
    const std::size_t taken = std::stoul(count->substr(18));
    ASSERT_LT(taken, 60000u);
    QTest::mouseClick(form.btWaveform, Qt::LeftButton);
    const Trace* trace = form.waveformWindow()->canvas->trace();
    ASSERT_EQ(trace->samples.size(), taken);
    EXPECT_TRUE(trace->stopped);
    for (std::size_t i = 0; i < taken; ++i)
        ASSERT_EQ(trace->samples[i], static_cast<std::int16_t>(i + 1));
}

TEST_F(WaveformWindowTest, ZoomsPansAndReadsOutTheSampleUnderThePointer) {
    readFile(dir.write("a.owf", test::owfRecording(60000, 60000).bytes()));
    QTest::mouseClick(form.btWaveform, Qt::LeftButton);
    WaveformWindow* view = form.waveformWindow();
    WaveformCanvas* canvas = view->canvas;
    canvas->setFocus();
    auto span = [canvas] { return canvas->view().last - canvas->view().first; };
    EXPECT_DOUBLE_EQ(span(), 60000);
    QTest::keyClick(canvas, Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(span(), 30000);
    EXPECT_DOUBLE_EQ(canvas->view().first, 15000) << "around the middle";
    QTest::keyClick(canvas, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(canvas->view().first, 18000);
    EXPECT_EQ(view->scrollBar->value(), 18000);
    view->scrollBar->setValue(30000);
    EXPECT_DOUBLE_EQ(canvas->view().first, 30000);
    EXPECT_DOUBLE_EQ(canvas->view().last, 60000);
    QTest::keyClick(canvas, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(canvas->view().last, 60000) << "the view stays inside the recording";
    QTest::keyClick(canvas, Qt::Key_Home);
    EXPECT_DOUBLE_EQ(span(), 60000);

    // The wheel zooms around the pointer: the sample under it stays under it.
    const QPointF pointer(canvas->width() * 0.3, canvas->height() / 2.0);
    const long under = canvas->sampleAt(static_cast<int>(pointer.x()));
    QWheelEvent wheel(pointer, canvas->mapToGlobal(pointer), {}, {0, 3 * 120}, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &wheel);
    EXPECT_NEAR(span(), 60000 / std::pow(1.25, 3), 1e-6);
    EXPECT_NEAR(canvas->sampleAt(static_cast<int>(pointer.x())), under, span() / canvas->width())
        << "within the samples of one pixel";

    // A flat dragged rectangle zooms time to what it spans; the counts stay.
    QTest::keyClick(canvas, Qt::Key_Home);
    const double low = canvas->view().low;
    const int left = canvas->width() / 4, right = canvas->width() / 2;
    const long from = canvas->sampleAt(left), to = canvas->sampleAt(right);
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(left, 100));
    QMouseEvent drag(QEvent::MouseMove, QPointF(right, 102),
                     canvas->mapToGlobal(QPointF(right, 102)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(canvas, &drag);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(right, 102));
    EXPECT_NEAR(canvas->view().first, from, 40);
    EXPECT_NEAR(canvas->view().last, to, 40);
    EXPECT_DOUBLE_EQ(canvas->view().low, low);
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, QPoint(left, 100));
    EXPECT_DOUBLE_EQ(span(), 60000) << "a double-click shows it whole";

    // The readout names the sample under the pointer: a ramp from 1, 2048 samples a second.
    const long index = canvas->sampleAt(canvas->width() / 2);
    ASSERT_GE(index, 0);
    const QPointF at(canvas->width() / 2, canvas->height() / 2);
    QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    EXPECT_TRUE(view->readout->text().startsWith(QString("Sample %1    Time ").arg(index)))
        << view->readout->text().toStdString();
    EXPECT_TRUE(view->readout->text().contains(QString("Counts %1    Value ").arg(index + 1)));
}

TEST(Plot, WritesPngAndSvgAndReplacesOnlyWithForce) {
    test::Scratch dir;
    const QString in = dir.write("r.owf", test::owfRecording(60000, 60000).bytes());
    test::Outcome run = test::cli({"plot", in});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, dir.path("r.png") + "\n");
    EXPECT_EQ(QImage(dir.path("r.png")).size(), QSize(1200, 400));

    run = test::cli({"plot", "--size", "640x200", "-o", dir.path("r.svg"), in});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    QXmlStreamReader svg(test::readBytes(dir.path("r.svg")));
    int traceElements = 0;
    while (!svg.atEnd()) {
        if (svg.readNext() == QXmlStreamReader::StartElement &&
            svg.attributes().value("stroke") == QLatin1String("#1f5fbf"))
            ++traceElements;
    }
    EXPECT_FALSE(svg.hasError()) << svg.errorString().toStdString();
    EXPECT_GT(traceElements, 0) << "the trace is in the SVG";

    const QByteArray png = test::readBytes(dir.path("r.png"));
    run = test::cli({"plot", "--size", "300x100", in});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, dir.path("r.png") + " exists\n");
    EXPECT_EQ(test::readBytes(dir.path("r.png")), png);

    // A write that fails (files limited to 512 bytes) keeps the old image.
    run = test::shell("trap '' XFSZ; ulimit -f 1; \"$CLI\" plot -f --size 300x100 '" + in + "'");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, dir.path("r.png") + " cannot be written: File too large\n");
    EXPECT_EQ(test::readBytes(dir.path("r.png")), png);
    EXPECT_EQ(test::cli({"plot", "-f", "--size", "300x100", in}).exitCode, 0);
    EXPECT_EQ(QImage(dir.path("r.png")).size(), QSize(300, 100));
    EXPECT_EQ(test::cli({"plot", "--size", "12x1", in}).exitCode, 2);
}

} // namespace
