// Reading files in the window: the listing, its errors, and stopping it.
#include "reading/readers.h"
#include "support/window_fixture.h"

namespace {

using namespace kelvane;
using test::owfRecording;

// Reads generated recordings through the form and checks the listing, the error dialogs and
// globals such as DATABUFFER that the read leaves behind. Each test writes its files into the
// fixture's folder, starts the read and looks at the results once it has returned. Events that
// must fall inside a running read are handed to whenSampleTaken beforehand. Where a whole listing
// is expected, the reader is run on the same file without the window, so the expected lines are
// not spelled out here.
class WindowListing : public test::WindowTest {};

TEST_F(WindowListing, ShowsTheSameListingAsTheReader) {
    const QString path = dir.write("trace.owf", owfRecording(1000, 1000).bytes());
    readFile(path);
    auto state = std::make_unique<ReadState>();
    test::RecordingView reference;
    ASSERT_TRUE(kelvane::readFile(path, *state, reference));
    EXPECT_EQ(memoLines(), reference.lines);
    EXPECT_EQ(SINPUTFILENAME, path);
    EXPECT_TRUE(form.btConvert->isEnabled());
    EXPECT_EQ(MAXDATA, 1000);
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(WindowListing, ReportsWhatCannotBeRead) {
    const QString good = dir.write("good.owf", owfRecording(100, 100).bytes());
    readFile(good);
    ASSERT_TRUE(form.btConvert->isEnabled());
    const auto listing = memoLines();

    const QString missing = dir.path("gone.owf");
    readFile(missing);
    EXPECT_EQ(dialogs.errors.back(), "File: " + missing + " Not Found");
    EXPECT_EQ(memoLines(), listing) << "a missing file leaves the listing";
    EXPECT_TRUE(form.btConvert->isEnabled());

    const QString text = dir.write("notes.txt", "hello");
    readFile(text);
    EXPECT_EQ(dialogs.errors.back(), text + " is Wrong File Type");
    EXPECT_EQ(memoLines(), listing);

    // Twelve letters padded with zero bytes to 80. Unlike the five-byte file, this one gets far
    // enough to replace the listing with its first eight characters before it is refused.
    const QString wrong =
        dir.write("wrong.owf", QByteArray("NOTAWAVEFORM").leftJustified(80, '\0'));
    readFile(wrong);
    EXPECT_EQ(dialogs.errors.back(), wrong + " is Wrong File Type");
    EXPECT_EQ(memoLines(), std::vector<std::string>{"NOTAWAVE"});
    EXPECT_FALSE(form.btConvert->isEnabled())
        << "silence is never converted under a rejected header";
    EXPECT_EQ(DATABUFFER[0], 0);
}

TEST_F(WindowListing, TheInputCanVanishBetweenSelectAndRead) {
    const QString path = dir.write("brief.owf", owfRecording(100, 100).bytes());
    dialogs.fileAnswers = {path};
    QTest::mouseClick(form.btFileSelect, Qt::LeftButton);
    QFile::remove(path);
    QTest::mouseClick(form.btRead, Qt::LeftButton);
    // Comparing the whole list also shows that selecting the file raised no error and that Read
    // raised just one.
    EXPECT_EQ(dialogs.errors, std::vector<QString>{"File: " + path + " Not Found"});
}

struct StopCase {
    const char* what;
    std::function<void(TForm1&)> stop;
};

// WindowTest already brings the gtest test base, so WithParamInterface is added only for
// GetParam().
class StopListing : public test::WindowTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopListing, EndsAfterTheSampleInProgressWithEveryValueTakenListed) {
    const QString path = dir.write("long.owf", owfRecording(60000, 60000).bytes());
    // Has to be set before readFile, which returns only when the listing has ended.
    whenSampleTaken(1000, [this] { GetParam().stop(form); });
    readFile(path);
    const auto lines = memoLines();
    const auto values = test::valuesOf(test::valueLines(lines));
    ASSERT_GT(values.size(), 1000u);
    ASSERT_LT(values.size(), 60000u) << "the listing was not stopped";
    const int count = static_cast<int>(values.size());
    // With 1003 values listed, the last line says 1003, the last value is 1003, DATABUFFER[1002]
    // holds 1003 and DATABUFFER[1003] is still 0.
    EXPECT_EQ(lines.back(), "Data points read: " + std::to_string(count));
    EXPECT_EQ(values.back(), count);
    EXPECT_EQ(DATABUFFER[count - 1], count);
    EXPECT_EQ(DATABUFFER[count], 0) << "no sample past the stop was taken";
    EXPECT_FALSE(form.reading());
}

INSTANTIATE_TEST_SUITE_P(
    ByClickOrKey, StopListing,
    ::testing::Values(
        StopCase{"click in the listing",
                 [](TForm1& f) { QTest::mouseClick(f.Memo1->viewport(), Qt::LeftButton); }},
        StopCase{"key typed into the listing",
                 [](TForm1& f) {
                     // The listing accepts typing, so the x becomes part of its text; at the start
                     // it cannot spoil a value line or the closing count.
                     f.Memo1->setFocus();
                     f.Memo1->moveCursor(QTextCursor::Start);
                     QTest::keyClick(f.Memo1, Qt::Key_X); // lands before the signature
                 }},
        StopCase{"click on the window",
                 [](TForm1& f) { QTest::mouseClick(&f, Qt::LeftButton, {}, QPoint(350, 30)); }},
        StopCase{"closing the window", [](TForm1& f) { f.close(); }}),
    [](const auto& info) {
        // gtest allows no spaces in a test name, so "closing the window" becomes
        // "closing_the_window".
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST_F(WindowListing, ReadDuringAListingStopsItAndStartsTheNewRead) {
    const QString first = dir.write("first.owf", owfRecording(60000, 60000).bytes());
    auto secondRecording = owfRecording(200, 200);
    // Gives the second file a header of its own, so the two listings differ in more than their
    // length.
    secondRecording.serialNumber = "SECOND";
    const QString second = dir.write("second.owf", secondRecording.bytes());
    whenSampleTaken(1000, [this, second] {
        form.ebInput->setText(second);
        QTest::mouseClick(form.btRead, Qt::LeftButton);
    });
    readFile(first);

    auto state = std::make_unique<ReadState>();
    test::RecordingView reference;
    kelvane::readFile(second, *state, reference);
    EXPECT_EQ(memoLines(), reference.lines) << "only the new read shows";
    EXPECT_EQ(SINPUTFILENAME, second);
    EXPECT_EQ(DATABUFFER[199], 200);
    // The first read had taken about 1000 samples by then, so index 200 stays filled unless the
    // new read clears the buffer.
    EXPECT_EQ(DATABUFFER[200], 0) << "nothing of the first file is left in the buffer";
}

} // namespace
