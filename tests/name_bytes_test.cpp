// Names as bytes, and text made safe for a terminal.
#include "platform/file_names.h"

#include <gtest/gtest.h>

namespace {

using namespace kelvane::platform;

TEST(NameBytes, EveryNameSurvivesTheRoundTripAndShowsReadably) {
    struct Case {
        std::string bytes;
        std::string shown;
    };
    // Valid UTF-8 is shown as it stands, and a byte outside it as \x with two hex digits. The last
    // case gives its length, since a literal alone would end at the zero byte.
    for (const Case& c : std::vector<Case>{
             {"plain.owf", "plain.owf"},
             {"r\xC3\xA9sum\xC3\xA9 \xE6\xB3\xA2.owf", "r\xC3\xA9sum\xC3\xA9 \xE6\xB3\xA2.owf"},
             {"caf\xE9.owf", "caf\\xe9.owf"},                  // Latin-1 from a FAT stick
             {"\xF0\x9F\x8E\xB5.owf", "\xF0\x9F\x8E\xB5.owf"}, // outside the BMP
             {"\xC3(\x80\xFF", "\\xc3(\\x80\\xff"},            // broken sequences
             {"\xED\xA0\x80", "\\xed\\xa0\\x80"},              // an encoded surrogate
             {"\xC0\xAF", "\\xc0\\xaf"},                       // an overlong '/'
             {std::string("a\0b", 3), std::string("a\0b", 3)}}) {
        const QString name = decodeName(c.bytes);
        // The bytes must come back exactly, even where the shown text differs from them.
        EXPECT_EQ(encodeName(name).toStdString(), c.bytes);
        EXPECT_EQ(displayText(name), c.shown);
    }
}

TEST(TerminalText, ControlCharactersAreShownEscapedAndLineEndsKept) {
    EXPECT_EQ(terminalSafe("WAVEFORM\nSerial Number: \x1b]0;owned\x07\n"),
              "WAVEFORM\nSerial Number: \\x1b]0;owned\\x07\n");
    EXPECT_EQ(terminalSafe("tab\there\rdel\x7f"), "tab\\x09here\\x0ddel\\x7f");
    // The literal is split because a hex escape would take in the digits 31 after it. U+009B is
    // two bytes in UTF-8 but is shown by its code point, as \x9b.
    EXPECT_EQ(terminalSafe("C1 \xC2\x9B"
                           "31m, not C1: \xC2\xA0\xC3\xA9"),
              "C1 \\x9b31m, not C1: \xC2\xA0\xC3\xA9");
}

} // namespace
