// The label file: markers written and read back the same, lines of other
// tools read, lines that are not markers kept with their numbers.
#include "reading/labels.h"
#include "support/fixtures.h"

namespace kelvane::labels {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in Marker's namespace. The
// stream's default six digits apply: 12345.678901234567 prints as 12345.7, and two unequal markers
// can look alike in a failure message.
void PrintTo(const Marker& m, std::ostream* os) {
    *os << m.start << ".." << m.end << " \"" << m.text.toStdString() << '"';
}
} // namespace kelvane::labels

namespace {

using namespace kelvane;
using namespace kelvane::labels;

// Each marker goes through lineOf and then parse, and must come out equal. Where the case gives a
// line, the bytes in between are checked as well.
TEST(LabelFile, MarkersReadBackAsTheyWereWritten) {
    struct Case {
        const char* what;
        Marker marker;
        QByteArray line; // empty: only read back
    };
    // A tab, line feed or carriage return inside a text would end the field or the line, so each
    // is written as its three-byte control picture, and "\r\n" becomes two of them. The expected
    // literal is cut after each picture because a hex escape takes in every hex digit that
    // follows: "\x89b" would be read as one number.
    for (const Case& c : std::vector<Case>{
             {"a span", {0.1, 2.5, "overshoot"}, "0.1\t2.5\tovershoot"},
             {"a point", {3, 3, "start"}, "3\t3\tstart"},
             {"shortest times without an exponent",
              {1e-7, 12345.678901234567, "x"},
              "0.0000001\t12345.678901234567\tx"},
             {"a tab and line ends as control pictures",
              {1, 2, "a\tb\nc\r\nd"},
              "1\t2\ta\xE2\x90\x89"
              "b\xE2\x90\x8A"
              "c\xE2\x90\x8D\xE2\x90\x8A"
              "d"},
             {"backslashes as they are", {1, 2, "C:\\temp\\x\\n"}, "1\t2\tC:\\temp\\x\\n"},
             {"a backslash at the end", {1, 2, "ends with \\"}, "1\t2\tends with \\"},
             {"non-ASCII text", {0.25, 0.5, QString::fromUtf8("Überdruck – 温度 ✓")}, {}},
             {"no text", {4, 5, ""}, "4\t5\t"},
             {"a time that needs all its digits", {0.1 + 0.2, 1.0 / 3, "t"}, {}},
         }) {
        SCOPED_TRACE(c.what);
        const QByteArray line = lineOf(c.marker);
        if (!c.line.isEmpty()) {
            EXPECT_EQ(line.toStdString(), c.line.toStdString());
        }
        // lineOf leaves out the line end, and a text with line breaks must not bring one in, or
        // one marker would be read as two lines. The end is added by hand for parse.
        EXPECT_FALSE(line.contains('\n') || line.contains('\r'));
        const LabelFile back = parse(line + '\n');
        ASSERT_EQ(back.markers.size(), 1u);
        EXPECT_TRUE(back.broken.empty());
        EXPECT_EQ(back.markers[0], c.marker); // exact times: the shortest text reads back
    }
}

TEST(LabelFile, LinesOfOtherToolsAndBrokenLines) {
    const QByteArray bytes = "\xEF\xBB\xBF"
                             "1.5\t2.5\tfrom an editor\r\n"
                             "\n"
                             "3\t4\n"
                             "1,5\t2\tcomma decimal\n"
                             "just text\n"
                             "6\t5\tend before start\n"
                             "7\t8\ta\traw tab\n"
                             "9\t9\tnot UTF-8 \xFF\n"
                             "\\\t100\t200\n"
                             "10\t11\tlast line without an end";
    const LabelFile file = parse(bytes);
    const std::vector<Marker> markers = {{1.5, 2.5, "from an editor"},
                                         {3, 4, ""},
                                         {7, 8, "a\traw tab"},
                                         {10, 11, "last line without an end"}};
    EXPECT_EQ(file.markers, markers);
    struct Broken {
        int number;
        const char* bytes;
    };
    // The editor's frequency line belongs to the label before it: not broken.
    const std::vector<Broken> broken = {{4, "1,5\t2\tcomma decimal"},
                                        {5, "just text"},
                                        {6, "6\t5\tend before start"},
                                        {8, "9\t9\tnot UTF-8 \xFF"}};
    ASSERT_EQ(file.broken.size(), broken.size());
    for (std::size_t i = 0; i < broken.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(file.broken[i].number, broken[i].number);
        // The bytes are kept without their line end, and the invalid \xFF is kept as it is, since
        // decoding it would lose what has to be written back.
        EXPECT_EQ(file.broken[i].bytes, QByteArray(broken[i].bytes));
        EXPECT_FALSE(file.broken[i].why.isEmpty());
    }
    EXPECT_EQ(brokenLineMessage("a.owf.labels.txt", file.broken[1]),
              "a.owf.labels.txt:5: " + file.broken[1].why);

    // Written again, every line comes back where it was.
    EXPECT_EQ(bytesOf(file).toStdString(), bytes.toStdString());
}

// Backslashes have no special meaning in either direction. The fourth line holds a tab picture and
// reads as a real tab, as a raw tab does in the test above. The text alone cannot tell the two
// apart, yet each is written back in the form it was read.
TEST(LabelFile, AFileOfAnotherToolIsWrittenBackByteForByte) {
    const QByteArray bytes = "0.1\t0.2\tD:\\data\\run1\n"
                             "0.5\t0.5\tends with \\\n"
                             "1\t2\t\\t is not a tab, \\\\ not one backslash\n"
                             "3\t4\t\xE2\x90\x89 tab picture\n"
                             "5\t6\t\xC3\x9C"
                             "berdruck\n"
                             "broken line\n";
    const LabelFile file = parse(bytes);
    ASSERT_EQ(file.markers.size(), 5u);
    EXPECT_EQ(file.markers[0].text, "D:\\data\\run1");
    EXPECT_EQ(file.markers[1].text, "ends with \\");
    EXPECT_EQ(file.markers[2].text, "\\t is not a tab, \\\\ not one backslash");
    EXPECT_EQ(file.markers[3].text, "\t tab picture");
    EXPECT_EQ(bytesOf(file).toStdString(), bytes.toStdString());
}

TEST(LabelFile, IsBesideItsRecordingAndWrittenWhole) {
    test::Scratch scratch;
    const QString recording = scratch.path("a rec.owf");
    const QString name = labelFileName(recording);
    EXPECT_EQ(name, recording + ".labels.txt");

    QString why;
    // A label file that does not exist yet is an empty one, not a failure; only a failure gives no
    // value and its reason in `why`.
    const auto none = read(name, why);
    ASSERT_TRUE(none.has_value()) << why.toStdString();
    EXPECT_TRUE(none->markers.empty() && none->broken.empty());

    LabelFile file;
    file.markers = {{0.5, 0.5, "point"}, {1, 2, QString::fromUtf8("span ✓")}};
    // `after` holds what follows the marker's own line, with its line end. Without the "\n" the
    // text would not be a line of its own.
    file.markers[1].after = "kept\n"; // a line that is not a marker
    ASSERT_FALSE(write(name, file));
    const auto back = read(name, why);
    ASSERT_TRUE(back.has_value()) << why.toStdString();
    EXPECT_EQ(back->markers, file.markers);
    ASSERT_EQ(back->broken.size(), 1u);
    EXPECT_EQ(back->broken[0].bytes, "kept");
    EXPECT_EQ(back->broken[0].number, 3);
}

} // namespace
