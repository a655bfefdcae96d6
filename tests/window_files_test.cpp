// The waveform window's files: the view exported as shown, the measured span
// exported byte for byte as kelvane-cli's export and convert write it, and a
// session whose recording is gone opened with that one left out and reported.
#include "support/cli_runner.h"
#include "support/window_fixture.h"
#include "window/waveform/waveform_window.h"

#include "conversion/wav_conversion.h"

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSvgRenderer>

namespace {

using namespace kelvane;
using Cursor = WaveformCanvas::Cursor;

// The tests work the waveform window through its actions and compare what reaches the disk, the
// error dialogs and the message line. Most start from open(), which reads a recording in the form
// and shows its waveform; then a file name is queued and an action triggered, and the result is
// checked as soon as trigger() returns. Errors pile up in dialogs unless a test clears them, so
// the counts checked are running totals. Two tests do without open(): one reads WAV files with no
// window at all, the other waits for a trace to be decoded.
class WindowFiles : public test::WindowTest {
protected:
    // The file gets count samples and is read through the form as a user would read it. The window
    // returned is the form's own, so a test must not delete it.
    WaveformWindow* open(const QString& name, int count) {
        readFile(dir.write(name, test::owfRecording(count, count).bytes()));
        QTest::mouseClick(form.btWaveform, Qt::LeftButton);
        return form.waveformWindow();
    }
    static QString lastSaid(const WaveformWindow* view) { return view->message->text(); }
};

TEST_F(WindowFiles, TheViewIsExportedAsShown) {
    WaveformWindow* view = open("run 1.owf", 4096);
    // Zoomed first, so that an export of the whole trace instead of the current view would not
    // match the canvas.
    view->canvas->zoomIn();
    dialogs.fileAnswers.push_back(dir.path("view ü.png"));
    view->exportPng->trigger();
    EXPECT_TRUE(dialogs.errors.empty());
    // The name offered is the recording's, with the extension of the format exported.
    EXPECT_EQ(dialogs.fileDialogs.back().fileName, "run 1.png");
    EXPECT_EQ(lastSaid(view), "View exported to " + dir.path("view ü.png"));
    const QImage image(dir.path("view ü.png"));
    ASSERT_FALSE(image.isNull());
    // The canvas size is in logical pixels and the image in device pixels, so the two differ by
    // the device pixel ratio on a scaled display.
    EXPECT_EQ(image.size(), view->canvas->size() * view->canvas->devicePixelRatio());
    // QImage's comparison also takes the format into account, so the grab is converted to the
    // format the PNG was loaded in.
    EXPECT_EQ(image, view->canvas->grab().toImage().convertToFormat(image.format()));

    dialogs.fileAnswers.push_back(dir.path("view.svg"));
    view->exportSvg->trigger();
    EXPECT_TRUE(dialogs.errors.empty());
    QSvgRenderer drawing(dir.path("view.svg"));
    ASSERT_TRUE(drawing.isValid());
    EXPECT_EQ(drawing.viewBox(), view->canvas->rect());
    EXPECT_TRUE(test::readBytes(dir.path("view.svg")).contains("<polyline") ||
                test::readBytes(dir.path("view.svg")).contains("<path"))
        << "the trace is drawn, not a picture of it";
}

TEST_F(WindowFiles, TheSpanIsExportedAsTheCommandLineWritesIt) {
    WaveformWindow* view = open("run 1.owf", 6000);
    const QString recording = dir.path("run 1.owf");
    // The window's own multiplier is passed to the command, otherwise the two WAV files would be
    // scaled differently.
    const QString m = QString::number(view->multiplier());
    struct Case {
        std::optional<std::size_t> a, b; // none: the view's samples
        WaveformWindow::SpanFormat format;
        QStringList command;
    };
    view->canvas->setView({1000, 1500, -10, 10});
    // Taken before any cursor is placed, so this is the span of the view. The third case gives its
    // ends to the command and expects the same bytes.
    const auto inView = view->measuredSpan();
    ASSERT_TRUE(inView);
    // The first case has cursor A after cursor B, 2999 and 120, yet the command runs from 120 to
    // 2999: the span must come out in ascending order whichever cursor is first.
    for (const Case& c : std::vector<Case>{
             {2999,
              120,
              WaveformWindow::SpanFormat::Csv,
              {"export", "--first", "120", "--last", "2999"}},
             {120,
              2999,
              WaveformWindow::SpanFormat::Wav,
              {"convert", "-m", m, "--first", "120", "--last", "2999"}},
             {std::nullopt,
              std::nullopt,
              WaveformWindow::SpanFormat::Csv,
              {"export", "--first", QString::number(inView->first), "--last",
               QString::number(inView->last)}},
         }) {
        SCOPED_TRACE(c.command.join(' ').toStdString());
        // Cursors of the case before are removed, so that a case with none really measures the
        // view.
        view->canvas->clearCursors();
        view->canvas->placeCursor(Cursor::A, c.a);
        view->canvas->placeCursor(Cursor::B, c.b);
        const bool csv = c.format == WaveformWindow::SpanFormat::Csv;
        const QString mine = dir.path(csv ? "span ü.csv" : "span ü.wav");
        const QString theirs = dir.path(csv ? "cli.csv" : "cli.wav");
        QFile::remove(mine); // a name that is free: replacing one asks first
        dialogs.fileAnswers.push_back(mine);
        (csv ? view->exportCsv : view->exportWav)->trigger();
        EXPECT_TRUE(dialogs.errors.empty());
        EXPECT_EQ(lastSaid(view), "Span exported to " + mine);
        // -f lets the command replace its own output: the first and third cases both write
        // cli.csv.
        const test::Outcome cli = test::cli(c.command + QStringList{"-f", "-o", theirs, recording});
        ASSERT_EQ(cli.exitCode, 0) << cli.err.toStdString();
        const QByteArray bytes = test::readBytes(mine);
        EXPECT_FALSE(bytes.isEmpty());
        EXPECT_EQ(bytes, test::readBytes(theirs));
        // Only the case with cursors has fixed indices; the ends of the view's span come from the
        // canvas.
        if (csv && c.a) {
            EXPECT_TRUE(bytes.split('\n').value(1).startsWith("120,")) << "its own indices";
            // One header line and 2880 samples, both ends included, make 2881 lines.
            EXPECT_EQ(bytes.count('\n'), 1 + 2999 - 120 + 1);
        }
        if (!csv) {
            // The 44 header bytes and 2880 samples of two bytes make 5804; a recording converted
            // whole would be longer.
            EXPECT_EQ(bytes.size(), 44 + 2 * (2999 - 120 + 1));
        }
    }

    // A write that fails names the file and the system's reason.
    dialogs.fileAnswers.push_back(dir.path("no folder/span.csv"));
    // The name does not exist, so no overwrite question comes first and the failure is that of the
    // write itself.
    view->exportCsv->trigger();
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0],
              dir.path("no folder/span.csv") + " cannot be written: No such file or directory");
}

TEST_F(WindowFiles, ASpanWithNoSampleInViewIsRefusedAndNothingIsWritten) {
    // The current trace starts 100 s later than the first: the view, on the
    // first's samples, holds none of its samples.
    WaveformWindow* view = open("run 1.owf", 6000);
    // The action asks for its file through the dialog, so the name is queued before it is
    // triggered.
    dialogs.fileAnswers.push_back(dir.write("later.owf", test::owfRecording(6000, 6000).bytes()));
    view->addAction_->trigger();
    ASSERT_EQ(view->layers().size(), 2u);
    // At 2048 samples per second, 100 s is 204800 samples. The view from 1000 to 1500 on the first
    // trace is then about -203800 to -203300 on this one, which is what the check of traceView()
    // below relies on.
    view->setOffset(1, 100);
    view->canvas->setView({1000, 1500, -10, 10});
    view->setCurrent(1);
    ASSERT_EQ(view->canvas->current(), 1u);
    ASSERT_LT(view->canvas->traceView().last, 0) << "the view lies before its first sample";
    // An empty result, not a span clamped to the nearest sample, is what makes the exports below
    // refuse.
    EXPECT_FALSE(view->measuredSpan());
    struct Case {
        QAction* action;
        const char* file;
        const char* why;
    };
    for (const Case& c :
         {Case{view->exportCsv, "nothing.csv", "there are no samples in view"},
          Case{view->exportWav, "nothing.wav", "there are no samples in view"},
          Case{view->saveReport, "nothing.pdf", "the current trace has no samples in view"}}) {
        SCOPED_TRACE(c.file);
        // Cleared in each round, so that the count of one below belongs to this action alone.
        dialogs.errors.clear();
        const QString name = dir.path(c.file);
        dialogs.fileAnswers.push_back(name);
        c.action->trigger();
        ASSERT_EQ(dialogs.errors.size(), 1u);
        EXPECT_EQ(dialogs.errors[0], name + " cannot be written: " + c.why);
        // The refusal must come before the file is created; not even an empty one may be left.
        EXPECT_FALSE(QFile::exists(name));
    }
}

TEST_F(WindowFiles, NoSaveReplacesAFileUnaskedNorARecordingOpenInTheWindow) {
    WaveformWindow* view = open("run 1.owf", 4096);
    const QString recording = dir.path("run 1.owf");
    // Kept from before the first save, so that each refusal can be compared with the untouched
    // bytes.
    const QByteArray original = test::readBytes(recording);
    const QString other = dir.write("taken.wav", QByteArray("kept"));
    struct Case {
        const char* what;
        QAction* action;
    };
    for (const Case& c :
         {Case{"span as WAV", view->exportWav}, Case{"span as CSV", view->exportCsv},
          Case{"view as PNG", view->exportPng}, Case{"session", view->saveSessionAction},
          Case{"report", view->saveReport}}) {
        SCOPED_TRACE(c.what);
        // The recording itself: refused, with the reason.
        dialogs.errors.clear();
        // The user picks the very file the window is showing. An answer in the dialog must not be
        // enough to write over it.
        dialogs.fileAnswers.push_back(recording);
        c.action->trigger();
        EXPECT_EQ(test::readBytes(recording), original);
        ASSERT_EQ(dialogs.errors.size(), 1u);
        EXPECT_TRUE(dialogs.errors[0].contains("open in this window"))
            << dialogs.errors[0].toStdString();
        // Another file: asked, and kept when the answer is Cancel.
        dialogs.confirmations.clear();
        dialogs.fileAnswers.push_back(other);
        // One answer for one question: the file exists, so each action has to ask before it
        // writes.
        dialogs.confirmAnswers.push_back(false);
        c.action->trigger();
        ASSERT_EQ(dialogs.confirmations.size(), 1u);
        EXPECT_EQ(dialogs.confirmations[0], other + " exists. Overwrite?");
        EXPECT_EQ(test::readBytes(other), "kept");
    }
    // The same file once more, now with consent, to show that it was the answer that kept it and
    // not a failure to write.
    dialogs.fileAnswers.push_back(other);
    dialogs.confirmAnswers.push_back(true);
    view->exportWav->trigger();
    EXPECT_TRUE(test::readBytes(other).startsWith("RIFF")) << "replaced when confirmed";
}

TEST_F(WindowFiles, ASessionWhoseRecordingIsGoneOpensWithoutItAndSaysSo) {
    WaveformWindow* view = open("first.owf", 4096);
    ASSERT_FALSE(
        view->addRecording(dir.write("second.owf", test::owfRecording(2048, 2048).bytes())));
    ASSERT_FALSE(
        view->addRecording(dir.write("third.owf", test::owfRecording(1024, 1024).bytes())));
    // Offset and current trace are set on the last layer, whose index moves from 2 to 1 when the
    // second recording is missing. State restored by its old index would land on no layer.
    view->setOffset(2, 0.125);
    view->setCurrent(2);
    view->canvas->placeCursor(Cursor::A, 10);
    view->spectrum->windowBox->setCurrentIndex(view->spectrum->windowBox->findText("Flat top"));
    dialogs.fileAnswers.push_back(dir.path("bench.kelvane"));
    view->saveSessionAction->trigger();
    ASSERT_TRUE(dialogs.errors.empty()) << dialogs.errors[0].toStdString();
    EXPECT_EQ(lastSaid(view), "Session saved to " + dir.path("bench.kelvane"));

    // The file goes only after the session is saved. The two changes to the window that follow
    // make it differ from the session, so the values checked after opening must come from the
    // file.
    ASSERT_TRUE(QFile::remove(dir.path("second.owf")));
    view->spectrum->windowBox->setCurrentIndex(0);
    view->removeLayer(2);
    dialogs.fileAnswers.push_back(dir.path("bench.kelvane"));
    view->openSessionAction->trigger();
    // One missing recording gives one error, and the rest of the session still opens.
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_TRUE(dialogs.errors[0].contains(dir.path("second.owf") +
                                           " cannot be opened: No such file or directory"))
        << dialogs.errors[0].toStdString();
    ASSERT_EQ(view->layers().size(), 2u);
    EXPECT_EQ(view->layers()[1].trace->title, "third.owf");
    EXPECT_EQ(view->layers()[1].offset, 0.125);
    EXPECT_EQ(view->canvas->current(), 1u) << "the current trace, where it now is";
    EXPECT_EQ(view->canvas->cursors().a, 10u);
    EXPECT_EQ(view->spectrum->windowBox->currentText(), "Flat top");
    EXPECT_TRUE(lastSaid(view).contains("1 of its recordings could not be read"));

    // A file that is not a session leaves the window as it was.
    dialogs.fileAnswers.push_back(dir.write("notes.kelvane", "three traces, zoomed"));
    view->openSessionAction->trigger();
    // The second error in all, the first being that of the missing recording.
    ASSERT_EQ(dialogs.errors.size(), 2u);
    EXPECT_TRUE(dialogs.errors[1].startsWith(dir.path("notes.kelvane") + ": not a session"));
    EXPECT_EQ(view->layers().size(), 2u);

    // Thirty recordings gone: the first twenty reasons, and a count of the rest.
    QJsonArray gone;
    // The paths are relative and none of the files exists, so all thirty recordings fail.
    for (int i = 0; i < 30; ++i)
        gone.append(QJsonObject{{"path", QStringLiteral("gone %1.owf").arg(i)}});
    dialogs.fileAnswers.push_back(dir.write(
        "gone.kelvane", QJsonDocument(QJsonObject{{"version", 1}, {"recordings", gone}}).toJson()));
    view->openSessionAction->trigger();
    ASSERT_EQ(dialogs.errors.size(), 3u);
    // 21 line breaks make 22 lines: twenty reasons, the closing count of the other ten, and one
    // line besides.
    EXPECT_EQ(dialogs.errors[2].count(u'\n'), 21) << dialogs.errors[2].toStdString();
    EXPECT_TRUE(dialogs.errors[2].endsWith("\nand 10 more"));
}

TEST_F(WindowFiles, ASessionMissingARecordingShowsTheWholeTracesNotItsSavedView) {
    WaveformWindow* view = open("first.owf", 4096);
    ASSERT_FALSE(
        view->addRecording(dir.write("second.owf", test::owfRecording(1024, 1024).bytes())));
    // Only the horizontal ends are changed; the vertical range stays as the canvas had it.
    waveform::ViewRange zoomed = view->canvas->view();
    zoomed.first = 1024;
    zoomed.last = 1536;
    view->canvas->setView(zoomed);
    dialogs.fileAnswers.push_back(dir.path("zoomed.kelvane"));
    view->saveSessionAction->trigger();
    ASSERT_TRUE(dialogs.errors.empty()) << dialogs.errors[0].toStdString();

    // All there: the saved view comes back.
    dialogs.fileAnswers.push_back(dir.path("zoomed.kelvane"));
    view->openSessionAction->trigger();
    EXPECT_EQ(view->canvas->view().first, 1024);
    EXPECT_EQ(view->canvas->view().last, 1536);

    // The first gone: its view would stretch the second's last half over the plot.
    ASSERT_TRUE(QFile::remove(dir.path("first.owf")));
    dialogs.fileAnswers.push_back(dir.path("zoomed.kelvane"));
    view->openSessionAction->trigger();
    ASSERT_EQ(view->layers().size(), 1u);
    // This is the check that a view kept from the session would fail, as it starts at 1024. Its
    // end, 1536, would pass the next one, since the trace's last index is 1023.
    EXPECT_LE(view->canvas->view().first, 0);
    EXPECT_GE(view->canvas->view().last, 1023) << "the whole of the trace left";
    EXPECT_TRUE(lastSaid(view).contains("the whole traces are shown"))
        << lastSaid(view).toStdString();
}

TEST_F(WindowFiles, ASessionWhoseDifferenceCannotBeTakenSaysWhy) {
    WaveformWindow* view = open("first.owf", 2048);
    ASSERT_FALSE(
        view->addRecording(dir.write("second.owf", test::owfRecording(2048, 2048).bytes())));
    // Triggering a disabled action does nothing, so this is settled first; otherwise the missing
    // third layer would be harder to explain.
    ASSERT_TRUE(view->differenceAction->isEnabled());
    view->differenceAction->trigger();
    ASSERT_EQ(view->layers().size(), 3u);
    dialogs.fileAnswers.push_back(dir.path("difference.kelvane"));
    view->saveSessionAction->trigger();
    ASSERT_TRUE(dialogs.errors.empty()) << dialogs.errors[0].toStdString();

    tools::OwfImage faster = test::owfRecording(2048, 2048);
    // Half the period of the 2048 samples per second it had, with the same number of samples: only
    // the period stands in the way of the difference.
    faster.secondsPerSample = 1.0f / 4096;
    // The file is replaced under the same name. The window still holds the old samples, and
    // opening the session is what reads the new ones.
    dir.write("second.owf", faster.bytes());
    dialogs.fileAnswers.push_back(dir.path("difference.kelvane"));
    view->openSessionAction->trigger();
    // Both recordings stay; only the trace computed from them is dropped.
    EXPECT_EQ(view->layers().size(), 2u);
    EXPECT_TRUE(lastSaid(view).startsWith("Session difference.kelvane opened"));
    EXPECT_TRUE(lastSaid(view).contains("differ in sample period: the difference was removed"))
        << lastSaid(view).toStdString();
}

// A WAV file whose data chunk announces more than the file holds is marked as
// a truncated OWF file is; sizes that announce nothing are passed over.
TEST(WavTruncation, AFileShorterThanItsDataChunkIsMarked) {
    // dataSize is in bytes, at two bytes a sample: 40960 announces 20480 samples, 400000 announces
    // 200000, and 9940 exactly the 4970 held. An empty text means that nothing is reported
    // missing.
    struct Case {
        std::uint32_t dataSize;
        int held; // samples in the file
        const char* missing;
    };
    test::Scratch dir;
    for (const Case& c : std::vector<Case>{{40960, 4970, "4970 of 20480 samples"},
                                           {9940, 4970, ""},
                                           {100, 4970, ""}, // chunks after the data
                                           {0, 4970, ""},   // written by a stream
                                           {0xFFFFFFFFu, 4970, ""},
                                           {400000, 60000, "60000 of 200000 samples"}}) {
        SCOPED_TRACE(c.dataSize);
        T_WAV_HEADER header = conversion::wavHeader(8000, 0);
        // Only the announced size is changed, after the header is made, so that it can disagree
        // with the samples that follow.
        header.DWDATASIZE = c.dataSize;
        const auto head = header.encode();
        QByteArray bytes(reinterpret_cast<const char*>(head.data()), 44);
        // Two bytes a sample; their value plays no part in the checks.
        bytes.append(QByteArray(2 * c.held, '\x01'));
        ReadState state;
        QString why;
        const auto recording = readWhole(dir.write("tone.wav", bytes), state, why);
        ASSERT_TRUE(recording) << why.toStdString();
        EXPECT_EQ(waveform::Trace::of(*recording).missingText(), c.missing);
    }
}

} // namespace

namespace {

TEST_F(WindowFiles, TheWaveformOfAReadShowsTheRecordingWholeWhileTheListingKeepsItsLimit) {
    // An OWF of 100000 samples and a stereo 24-bit WAV: the listing shows at
    // most 60000 16-bit values; the waveform window all the samples of the
    // first channel, at their stored values.
    struct Case {
        QString name;
        QByteArray bytes;
        std::size_t samples;
        double last;
        QString title;
    };
    tools::OwfImage owf = test::owfRecording(100000, 100000);
    // A value of its own in the last place, so that a trace cut short or shifted by one would
    // show.
    owf.samples.back() = 1234;
    std::vector<std::vector<double>> frames(70000, {0.0, 0.0});
    // -8388608 is the lowest 24-bit value and does not fit in 16 bits, so it comes through only if
    // samples keep their stored values. The 5 in the second channel would show if the channels
    // were mixed up.
    frames.back() = {-8388608.0, 5.0};
    for (const Case& c : std::vector<Case>{
             {"long.owf", owf.bytes(), 100000, 1234, "long.owf"},
             {"stereo.wav", test::wavFile(frames, 24), 70000, -8388608, "stereo.wav [1]"}}) {
        SCOPED_TRACE(c.name.toStdString());
        readFile(dir.write(c.name, c.bytes));
        // At most 60000 values, with room for thirty other lines.
        EXPECT_LE(memoLines().size(), 60030) << "the listing keeps its limit";
        QTest::mouseClick(form.btWaveform, Qt::LeftButton);
        WaveformWindow* view = form.waveformWindow();
        ASSERT_TRUE(view);
        // A file whose channels must be decoded is shown when they are.
        QTRY_VERIFY_WITH_TIMEOUT(view->layers().front().trace->title == c.title, 20000);
        // Taken after the wait, because the layer's trace may be a different one once the channels
        // are decoded.
        const waveform::Trace& trace = *view->layers().front().trace;
        EXPECT_EQ(trace.samples.size(), c.samples);
        EXPECT_EQ(trace.samples[c.samples - 1], c.last);
        EXPECT_EQ(trace.title, c.title);
    }
}

} // namespace
