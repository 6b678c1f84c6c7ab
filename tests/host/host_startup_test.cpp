// A host whose library could not start: every call reports 8 and the message
// says what to set up. SABLEX_EXPECT names the configuration under test.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "sablex/mrw.h"

namespace {

// Calls the public API in a process where start-up has failed, first checking the return codes and
// then looking in the stored message for the phrase that fits the configuration. The two
// enumeration callbacks do nothing, while done_cb fails the test when run, so a refused mrwConvert
// must not call back either.
int format_cb(int, const char*, const char*, void*) { return 0; }
int font_cb(const char*, const char*, const char*, const char*, const char*, void*) { return 0; }
void done_cb(int, void*) { ADD_FAILURE() << "a library that did not start ran a job"; }

TEST(Startup, EveryCallReportsEight)
{
    const int extent[4] = {0, 0, 1, 1};
    // Asked before the other calls, so this 8 comes from start-up itself and not from a call that
    // failed earlier in the test.
    EXPECT_EQ(mrwLastError(), 8);
    EXPECT_EQ(mrwConvert("in.ps", "out.svg", 22, done_cb, nullptr), 8);
    EXPECT_EQ(mrwCancel(), 8);
    EXPECT_EQ(mrwEnumOutputFormats(format_cb, nullptr), 8);
    EXPECT_EQ(mrwEnumFonts(font_cb, nullptr), 8);
    EXPECT_EQ(mrwLoadOptionsFromFile("x"), 8);
    EXPECT_EQ(mrwMapFont("a", 0, "b", 0), 8);
    EXPECT_EQ(mrwRemoveFontMappings(), 8);
    EXPECT_EQ(mrwIgnoreImages(1), 8);
    EXPECT_EQ(mrwSetVdcExtent(extent), 8);
    EXPECT_EQ(mrwSetPageSize(1, 1), 8);
    EXPECT_EQ(mrwSetDPI(300), 8);
    EXPECT_EQ(mrwSetBaseDelta(1), 8);
}

TEST(Startup, TheMessageSaysWhatToSetUp)
{
    const char* expect = std::getenv("SABLEX_EXPECT");
    ASSERT_NE(expect, nullptr);
    int n = mrwLastErrorMessageLength();
    ASSERT_GT(n, 0);
    std::string text(static_cast<size_t>(n) + 1, '\0');
    ASSERT_EQ(mrwLastErrorMessage(text.data(), static_cast<unsigned>(text.size())), 0);
    // A value other than the first two falls through to the last phrase.
    std::string want = std::string(expect) == "no-file"        ? "no registry file"
                       : std::string(expect) == "no-fontpath" ? "has no \"FontPath\" value"
                                                              : "names no directory";
    EXPECT_NE(text.find(want), std::string::npos) << text;
}

}  // namespace
