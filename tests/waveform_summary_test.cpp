// The waveform window with long recordings: shown and usable at once, their
// summaries and sums built in the background; and the main window's Waveform
// of a file of several channels.
#include "support/window_fixture.h"
#include "window/waveform/waveform_window.h"

#include <QApplication>
#include <QLabel>
#include <QTableWidget>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace {

using namespace kelvane;

// A 16-bit WAV file of `frames` frames of `channels` channels, written byte by
// byte: `value(frame, channel)` each (channel from 0).
QByteArray wav(int channels, std::size_t frames,
               const std::function<std::int16_t(std::size_t, int)>& value) {
    QByteArray out;
    auto le = [&out](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const auto align = 2 * static_cast<std::uint32_t>(channels);
    const auto data = align * static_cast<std::uint32_t>(frames);
    out.reserve(static_cast<qsizetype>(44 + data));
    out.append("RIFF");
    le(36 + data, 4);
    out.append("WAVEfmt ");
    le(16, 4);
    le(1, 2); // PCM
    le(static_cast<std::uint32_t>(channels), 2);
    le(48000, 4);
    le(48000 * align, 4);
    le(align, 2);
    le(16, 2);
    out.append("data");
    le(data, 4);
    for (std::size_t k = 0; k < frames; ++k)
        for (int c = 0; c < channels; ++c)
            le(static_cast<std::uint16_t>(value(k, c)), 2);
    return out;
}

// Six million samples: a small sawtooth, its extremes far apart near the end.
constexpr std::size_t LONG = 6'000'000;
constexpr std::int16_t HIGHEST = 12000, LOWEST = -9000;
QByteArray longWav() {
    return wav(1, LONG, [](std::size_t k, int) -> std::int16_t {
        if (k == LONG - 1000)
            return HIGHEST;
        if (k == LONG - 500'000)
            return LOWEST;
        return static_cast<std::int16_t>(static_cast<int>(k % 200) - 100);
    });
}

class LongTraces : public test::WindowTest {
protected:
    // The panel's counts in the row named `name`.
    static QString cell(const WaveformWindow& view, const QString& name) {
        const QTableWidget* table = view.panel->table;
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 0) && table->item(r, 0)->text() == name)
                return table->item(r, 1) ? table->item(r, 1)->text() : QString();
        return {};
    }
};

TEST_F(LongTraces, AreShownAtOnceThenWithTheirExtremesOnceSummarised) {
    const QString name = dir.write("long.wav", longWav());
    WaveformWindow view;
    view.resize(1280, 480);
    view.show();
    ASSERT_FALSE(view.addRecording(name));
    // Shown before its summary is built: the samples' full scale up the view,
    // and the window answers meanwhile.
    EXPECT_GE(view.canvas->view().high, 32767.0);
    EXPECT_LE(view.canvas->view().low, -32768.0);
    view.canvas->zoomIn();
    view.canvas->goBack();

    // Once built, the view fits the extremes, and every column shows its own.
    const auto [low, high] = waveform::withRoom(LOWEST, HIGHEST, 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(view.canvas->view().high, high, 20000);
    EXPECT_EQ(view.canvas->view().low, low);
    const waveform::Trace& trace = *view.layers().front().trace;
    ASSERT_EQ(trace.samples.size(), LONG);
    const std::vector<waveform::MinMax> columns =
        waveform::envelope(trace, view.canvas->traceView(), 1000);
    double seenLow = INFINITY, seenHigh = -INFINITY;
    for (const waveform::MinMax& column : columns) {
        ASSERT_LE(column.min, column.max) << "every column holds samples";
        seenLow = std::min(seenLow, column.min);
        seenHigh = std::max(seenHigh, column.max);
    }
    EXPECT_EQ(seenLow, LOWEST);
    EXPECT_EQ(seenHigh, HIGHEST);
    // The panel measures the whole view once the sums are made.
    QTRY_COMPARE_WITH_TIMEOUT(cell(view, "Max"), "12000", 20000);
    EXPECT_EQ(cell(view, "Min"), QStringLiteral("\u22129000")); // a minus sign
    EXPECT_TRUE(view.message->text().isEmpty()) << view.message->text().toStdString();
    // A short span between the cursors, exact at any zoom.
    view.canvas->placeCursor(WaveformCanvas::Cursor::A, LONG - 1001);
    view.canvas->placeCursor(WaveformCanvas::Cursor::B, LONG - 999);
    QTRY_COMPARE(cell(view, "Max"), "12000");
    EXPECT_EQ(cell(view, "Min"), QStringLiteral("\u221299"));
}

TEST_F(LongTraces, ClosingTheTraceOrTheWindowWhileSummarisingIsSafe) {
    const QString name = dir.write("long.wav", longWav());
    auto* view = new WaveformWindow;
    view->show();
    ASSERT_FALSE(view->addRecording(dir.write("short.wav", wav(1, 100, [](std::size_t k, int) {
                                                  return static_cast<std::int16_t>(k);
                                              }))));
    ASSERT_FALSE(view->addRecording(name));
    ASSERT_NE(view->summarising(), nullptr) << "summarised in the background";
    // The trace closed: its build stops; the window goes on with the other.
    view->removeLayer(1);
    QTRY_VERIFY_WITH_TIMEOUT(view->summarising() == nullptr, 20000);
    ASSERT_EQ(view->layers().size(), 1u);
    EXPECT_TRUE(view->canvas->summarised());
    // The long one again, and the window closed and gone while it is summarised.
    ASSERT_FALSE(view->addRecording(name));
    ASSERT_NE(view->summarising(), nullptr);
    view->close();
    delete view;
    QTest::qWait(50); // nothing is left to report to the window
    QApplication::processEvents();
}

TEST_F(LongTraces, TheMainWindowsWaveformShowsEveryChannel) {
    readFile(dir.write("stereo.wav", wav(2, 3000, [](std::size_t k, int c) {
                           return static_cast<std::int16_t>(c == 0 ? k : -static_cast<int>(k));
                       })));
    QTest::mouseClick(form.btWaveform, Qt::LeftButton);
    WaveformWindow* view = form.waveformWindow();
    ASSERT_NE(view, nullptr);
    // Its channels are decoded in the background, the window shown at once.
    EXPECT_TRUE(view->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(view->layers().size() == 2u, 20000);
    EXPECT_EQ(view->message->text(), "") << "the reading message goes with the read";
    EXPECT_EQ(view->layers()[0].trace->title, "stereo.wav [1]");
    EXPECT_EQ(view->layers()[1].trace->title, "stereo.wav [2]");
    EXPECT_EQ(view->layers()[1].trace->samples.size(), 3000u);
    EXPECT_EQ(view->layers()[1].trace->samples[2999], -2999);
    EXPECT_NE(view->layers()[0].rgb, view->layers()[1].rgb);
    EXPECT_EQ(view->windowTitle(), "Waveform - stereo.wav [1] + 1 more");

    // A trace added stays; the next read's one channel takes the place of both.
    ASSERT_FALSE(view->addRecording(
        dir.write("added.wav", wav(1, 10, [](std::size_t, int) { return std::int16_t{7}; }))));
    view->setCurrent(2);
    readFile(dir.write(
        "mono.wav", wav(1, 500, [](std::size_t k, int) { return static_cast<std::int16_t>(k); })));
    QTest::mouseClick(form.btWaveform, Qt::LeftButton);
    ASSERT_EQ(view->layers().size(), 2u) << "a mono 16-bit file is mapped, shown at once";
    EXPECT_EQ(view->layers()[0].trace->title, "mono.wav");
    EXPECT_EQ(view->layers()[1].trace->title, "added.wav");
    EXPECT_EQ(view->canvas->current(), 1u) << "the added trace stays the current one";

    // A read of a file to decode, then another before the first is shown: only
    // the last one's traces arrive.
    readFile(dir.write(
        "wide.wav", wav(2, 3000, [](std::size_t k, int) { return static_cast<std::int16_t>(k); })));
    EXPECT_TRUE(view->message->text().startsWith("Reading "))
        << view->message->text().toStdString();
    readFile(dir.write(
        "last.wav", wav(1, 50, [](std::size_t k, int) { return static_cast<std::int16_t>(k); })));
    EXPECT_EQ(view->layers()[0].trace->title, "last.wav");
    QTest::qWait(500); // time for the first one's channels to be decoded
    EXPECT_EQ(view->layers()[0].trace->title, "last.wav");
    EXPECT_EQ(view->layers().size(), 2u);
}

} // namespace
