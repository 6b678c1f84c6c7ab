// The diagnostic writers: bounded writes to descriptor 2; fatal ends the job.
#include <gtest/gtest.h>

#include <string>

#include "interp/diag.h"
#include "interp/error.h"

namespace {

TEST(Diagnostics, LongMessagesAreCutTo1023Bytes)
{
    // The text goes in through %s, so the limit applies to the formatted result: 2000 bytes in,
    // the first 1023 out, with nothing added to show the cut.
    std::string long_text(2000, 'm');
    testing::internal::CaptureStderr();
    sable_eprintf("%s", long_text.c_str());
    EXPECT_EQ(std::string(1023, 'm'), testing::internal::GetCapturedStderr());
}

TEST(Diagnostics, FatalWritesThenEndsTheJob)
{
    testing::internal::CaptureStderr();
    // Stays false both when nothing is thrown and when the reason is something other than 1.
    bool ended = false;
    try {
        sable_fatal("x: %d\n", 7);
    } catch (const SableJobEnd& e) {
        ended = e.reason == 1;
    }
    EXPECT_EQ("x: 7\n", testing::internal::GetCapturedStderr());
    EXPECT_TRUE(ended);
}

}  // namespace
