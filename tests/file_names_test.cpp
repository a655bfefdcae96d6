/*
 * Checks how file names are cut into folder, name and extension: one table drives upperExtension,
 * and a second test covers the names proposed for converted files.
 */
#include "reading/file_ext.h"

#include <gtest/gtest.h>

namespace {

struct ExtCase {
    const char* name;
    const char* extension;
};

class Extension : public ::testing::TestWithParam<ExtCase> {};

TEST_P(Extension, IsTheUpperCasedTailOfTheLastComponent) {
    EXPECT_EQ(kelvane::upperExtension(QString::fromUtf8(GetParam().name)),
              QString::fromUtf8(GetParam().extension));
}

// Slash, backslash and colon each end a folder part, so c:data has no extension. A dot that starts
// the name begins no extension either, but the second dot of ..owf does. Only ASCII letters are
// raised: the accented e stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, Extension,
    ::testing::Values(ExtCase{"data.owf", ".OWF"}, ExtCase{"DATA.OWF", ".OWF"},
                      ExtCase{"data.Owf", ".OWF"}, ExtCase{"data.owf.bak", ".BAK"},
                      ExtCase{"data", ""}, ExtCase{".owf", ""}, ExtCase{"/tmp/x/.wav", ""},
                      ExtCase{"..owf", ".OWF"}, ExtCase{"dir.d/data", ""},
                      ExtCase{"dir.d\\data", ""}, ExtCase{"c:data", ""}, ExtCase{"a.b:c", ""},
                      ExtCase{"trace.", "."},
                      ExtCase{"r\xC3\xA9sum\xC3\xA9.\xC3\xA9wf", ".\xC3\xA9WF"},
                      ExtCase{"/x/y.wAv", ".WAV"}));

TEST(ProposedName, IsTheLastComponentWithAWavExtension) {
    EXPECT_EQ(kelvane::proposedWavName("C:\\data\\run7.OWF"), "run7.wav");
    EXPECT_EQ(kelvane::proposedWavName("/home/u/trace.owf"), "trace.wav");
    EXPECT_EQ(kelvane::proposedWavName("/home/u/trace"), "trace.wav");
    EXPECT_EQ(kelvane::proposedWavName("/home/u.v/trace"), "trace.wav");
    EXPECT_EQ(kelvane::proposedWavName("a.b.owf"), "a.b.wav");
    // The leading dot belongs to the name, so nothing is cut and .wav is added.
    EXPECT_EQ(kelvane::proposedWavName("/x/.owf"), ".owf.wav");
    EXPECT_EQ(kelvane::withWavExtension("/home/u.v/trace.owf"), "/home/u.v/trace.wav");
}

} // namespace
