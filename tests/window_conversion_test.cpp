// Convert in the window: the save dialog, the overwrite question, the file and its failures.
#include "records/byte_order.h"
#include "support/window_fixture.h"

#include <QFileInfo>
#include <QListWidget>

#include <sys/resource.h>

#include <csignal>

namespace {

using namespace kelvane;
using test::owfRecording;

// The tests drive the form's conversion to WAV from the button to the bytes on disk. They read a
// recording, queue the answers that the scripted dialogs will give and click Convert; the click
// runs the whole command, so the file, the memo's last lines and the dialogs that were recorded
// can be checked straight after it. An answer must be queued before the click that asks for it.
// The output is 44 header bytes and 60000 samples of two bytes, 120044 bytes in all, even when the
// recording has only 500 samples.
class WindowConversion : public test::WindowTest {
protected:
    // Reads a 500-sample recording at 2048 samples per second.
    void readRecording() {
        // Sample i holds i + 1 here, hence the 4 at index 3 and the 500 at index 499 in the
        // checks. The three values put in lie around the 16-bit limit: at multiplier 32, 1000
        // gives 32000 and fits while 1024 gives 32768 and is clipped; at 64 all three are clipped.
        auto owf = owfRecording(500, 500);
        owf.samples[0] = 1000;
        owf.samples[1] = 1024;
        owf.samples[2] = -600;
        input = dir.write("trace.OWF", owf.bytes());
        readFile(input);
        // An ASSERT needs a function returning void, and on failure it leaves this helper only,
        // not the test that called it.
        ASSERT_TRUE(form.btConvert->isEnabled());
    }
    // The answer is queued first because the dialog opens and is answered inside mouseClick.
    // std::nullopt is a cancelled dialog.
    void convertTo(std::optional<QString> answer) {
        dialogs.fileAnswers.push_back(std::move(answer));
        QTest::mouseClick(form.btConvert, Qt::LeftButton);
    }
    // The lines are held in one local vector so that both iterators belong to it. n must not
    // exceed the number of lines in the memo.
    std::vector<std::string> lastLines(std::size_t n) const {
        const auto lines = memoLines();
        return {lines.end() - static_cast<std::ptrdiff_t>(n), lines.end()};
    }
    QString input;
};

TEST_F(WindowConversion, WritesTheWholeFileWithTheSelectedMultiplier) {
    readRecording();
    form.lbADCmult->setCurrentRow(6); // 64
    const QString output = dir.path("out.wav");
    convertTo(output);

    // Two dialogs: the one that opened the recording, then the save dialog.
    ASSERT_EQ(dialogs.fileDialogs.size(), 2u);
    const auto& save = dialogs.fileDialogs.back();
    EXPECT_EQ(save.kind, platform::FileDialogKind::Save);
    EXPECT_EQ(save.fileName, "trace.wav");
    EXPECT_EQ(save.initialDir, QFileInfo(input).absolutePath());
    EXPECT_EQ(save.defaultExt, ".wav");
    EXPECT_EQ(save.filter, "Wave Files (RIFF)|*.wav");
    EXPECT_EQ(form.ebOutput->text(), output);
    EXPECT_EQ(SOUTPUTFILENAME, output);

    const QByteArray bytes = test::readBytes(output);
    ASSERT_EQ(bytes.size(), 120044);
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    EXPECT_EQ(le::u32(b + 24), 2048u);
    EXPECT_EQ(le::u32(b + 28), 4096u);
    EXPECT_EQ(le::i16(b + 44), 32767);  // 1000 x 64, clipped
    EXPECT_EQ(le::i16(b + 46), 32767);  // 1024 x 64, clipped
    EXPECT_EQ(le::i16(b + 48), -32768); // -600 x 64, clipped
    EXPECT_EQ(le::i16(b + 50), 4 * 64);
    // The recording's last sample becomes 32000, which still fits, so it does not add to the three
    // clipped.
    EXPECT_EQ(le::i16(b + 44 + 2 * 499), 500 * 64);
    EXPECT_EQ(le::i16(b + 44 + 2 * 500), 0) << "silence after the recording";
    EXPECT_EQ(WAV_HDR.DWSAMPPERSEC, 2048u);
    EXPECT_EQ(lastLines(2),
              (std::vector<std::string>{"Data points written: 60000", "Samples clipped: 3"}));
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(WindowConversion, AsksBeforeReplacingAFile) {
    readRecording();
    const QString output = dir.write("out.wav", QByteArray(200000, 'o'));

    dialogs.confirmAnswers = {false};
    convertTo(output);
    EXPECT_EQ(dialogs.confirmations, std::vector<QString>{output + " exists. Overwrite?"});
    EXPECT_EQ(test::readBytes(output), QByteArray(200000, 'o')) << "Cancel writes nothing";
    EXPECT_EQ(lastLines(1), std::vector<std::string>{"Data points read: 500"});

    dialogs.confirmAnswers = {true};
    convertTo(output);
    EXPECT_EQ(test::readBytes(output).size(), 120044) << "a longer old file is replaced whole";
    // No multiplier was chosen in this test; at the list's initial 32 only 1024 goes over the
    // limit, by one.
    EXPECT_EQ(lastLines(2),
              (std::vector<std::string>{"Data points written: 60000", "Samples clipped: 1"}));
}

TEST_F(WindowConversion, ACancelledSaveDialogEndsTheCommand) {
    readRecording();
    // The edit field and the global both hold the output's name, so both get a known value that a
    // cancelled dialog must leave alone.
    form.ebOutput->setText("earlier.wav");
    SOUTPUTFILENAME = "earlier.wav";
    convertTo(std::nullopt);
    EXPECT_EQ(form.ebOutput->text(), "earlier.wav");
    EXPECT_EQ(SOUTPUTFILENAME, "earlier.wav");
    EXPECT_EQ(lastLines(1), std::vector<std::string>{"Data points read: 500"});
    EXPECT_EQ(dir.entries(), QStringList{"trace.OWF"});
}

TEST_F(WindowConversion, RefusesAnInvalidSamplePeriodBeforeTheDialog) {
    auto owf = owfRecording(100, 100);
    owf.secondsPerSample = 0;
    const QString path = dir.write("zero.owf", owf.bytes());
    readFile(path);
    ASSERT_TRUE(form.btConvert->isEnabled()) << "the listing accepts it, with 2400";
    QTest::mouseClick(form.btConvert, Qt::LeftButton);
    EXPECT_EQ(dialogs.errors, std::vector<QString>{path + " has an invalid sample period"});
    EXPECT_EQ(dialogs.fileDialogs.size(), 1u) << "no save dialog";
}

TEST_F(WindowConversion, ReportsAnOutputThatCannotBeWritten) {
    readRecording();
    struct Case {
        QString output;
        const char* reason;
    };
    // Two kinds of failure: a folder that does not exist, and a device that can be opened but
    // answers writes with ENOSPC.
    for (const Case& c : {Case{dir.path("missing/out.wav"), "No such file or directory"},
                          Case{"/dev/full", "No space left on device"}}) {
        convertTo(c.output);
        ASSERT_FALSE(dialogs.errors.empty());
        EXPECT_EQ(dialogs.errors.back(), c.output + " cannot be written: " + c.reason);
        EXPECT_EQ(lastLines(1), std::vector<std::string>{"Data points read: 500"});
        dialogs.confirmAnswers = {true}; // /dev/full exists
    }
}

TEST_F(WindowConversion, AFailedOverwriteLeavesTheOldFileIntact) {
    readRecording();
    const QString output = dir.write("keep.wav", "precious");
    // SIGXFSZ ends the process by default when a write passes the size limit. Ignored, it lets the
    // write fail with EFBIG instead, which gives the "File too large" expected below.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered, so the process may raise it again without privileges. 10000
    // bytes is well short of the 120044 to be written.
    small.rlim_cur = 10000; // the device fills up half-way
    setrlimit(RLIMIT_FSIZE, &small);
    dialogs.confirmAnswers = {true};
    convertTo(output);
    // The limit holds for the whole process, so it is put back before anything else is written.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(dialogs.errors, std::vector<QString>{output + " cannot be written: File too large"});
    EXPECT_EQ(test::readBytes(output), "precious");
    EXPECT_EQ(dir.entries(), QStringList({"keep.wav", "trace.OWF"})) << "no temporary file left";
}

TEST_F(WindowConversion, ConvertDuringAListingWritesTheBufferAsItStands) {
    const QString path = dir.write("long.owf", owfRecording(60000, 60000).bytes());
    const QString output = dir.path("partial.wav");
    form.lbADCmult->setCurrentRow(0); // 1
    // The hook is set before readFile because the listing runs inside that call. Convert is
    // enabled by hand, since a click on a disabled button does nothing.
    whenSampleTaken(1000, [this, output] {
        form.btConvert->setEnabled(true);
        convertTo(output);
        QTest::mouseClick(form.Memo1->viewport(), Qt::LeftButton);
    });
    readFile(path);
    const QByteArray bytes = test::readBytes(output);
    ASSERT_EQ(bytes.size(), 120044);
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    EXPECT_EQ(le::i16(b + 44 + 2 * 1000), 1001) << "taken before the click";
    EXPECT_EQ(le::i16(b + 44 + 2 * 59999), 0) << "not yet taken";
    const auto lines = memoLines();
    // Looked for in the whole memo, as the read around the conversion can add lines after this
    // one.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Data points written: 60000"), lines.end());
}

TEST_F(WindowConversion, TheMultiplierListAlwaysKeepsOneSelectedItem) {
    readRecording();
    QListWidget* list = form.lbADCmult;
    auto click = [list](int row, Qt::KeyboardModifiers modifiers) {
        // The row is scrolled into view first, or its centre could lie outside the viewport and
        // the click would miss it.
        list->scrollToItem(list->item(row), QAbstractItemView::PositionAtTop);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                          list->visualItemRect(list->item(row)).center());
    };
    click(5, Qt::ControlModifier); // would deselect 32
    EXPECT_EQ(list->selectedItems(), QList<QListWidgetItem*>{list->item(5)});
    click(1, Qt::ControlModifier);
    // Row 1 is already selected by now, so this second Ctrl-click is the one that would empty the
    // selection.
    click(1, Qt::ControlModifier);
    ASSERT_EQ(list->selectedItems(), QList<QListWidgetItem*>{list->item(1)});

    const QString output = dir.path("two.wav");
    convertTo(output);
    const QByteArray bytes = test::readBytes(output);
    ASSERT_EQ(bytes.size(), 120044);
    EXPECT_EQ(le::i16(reinterpret_cast<const std::uint8_t*>(bytes.constData()) + 44 + 2 * 499),
              500 * 2)
        << "the selected multiplier, 2";
}

} // namespace
