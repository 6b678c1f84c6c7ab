// Miscellaneous operators: timing, dates, diagnostics and the EPS box.
#include "ops_fixture.h"

#include <thread>

#include "engine/device.h"
#include "engine/frame.h"
#include "engine/gstate.h"
#include "interp/ops_seams.h"
#include "support/recording_device.h"

namespace {

using MiscopsTest = OpsTest;

TEST_F(MiscopsTest, UsertimeCountsMillisecondsOnASteadyClock)
{
    int32_t a = sable_usertime();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int32_t b = sable_usertime();
    EXPECT_GE(b - a, 50);
    EXPECT_LT(b - a, 5000);
    ASSERT_EQ(0, run("usertime"));
    EXPECT_TRUE(sable_is(sable_operand(0), SABLE_T_INTEGER));
}

TEST_F(MiscopsTest, SableQueryAndBreak)
{
    check({{"Sable?", "true", 0}, {"1 break", "1", 0}});
}

TEST_F(MiscopsTest, DateHasCtimeForm)
{
    ASSERT_EQ(0, run("date"));
    std::string d = text(pop());
    ASSERT_EQ(24u, d.size()) << d;
    EXPECT_EQ(' ', d[3]);
    EXPECT_EQ(' ', d[7]);
    EXPECT_EQ(':', d[13]);
    EXPECT_EQ(':', d[16]);
    EXPECT_NE(std::string::npos, std::string("SunMonTueWedThuFriSat").find(d.substr(0, 3)));
}

TEST_F(MiscopsTest, PhaseOfMoon)
{
    EXPECT_EQ(7, sable_moon_phase(100, 0));  // golden 6, epact 24 -> 25
    struct {
        int year, day, phase;
    } cases[] = {
        {126, 0, 3},    // golden 13, epact 11
        {126, 100, 6},
        {111, 300, 0},  // golden 17: epact 25 becomes 26
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.phase, sable_moon_phase(c.year, c.day)) << c.year << " " << c.day;
    ASSERT_EQ(0, run("phase-of-moon"));
    std::string p = text(pop());
    EXPECT_TRUE(p == "new" || p == "waxing" || p == "full" || p == "waning") << p;
}

TEST_F(MiscopsTest, SabletraceSetsTheTraceSwitch)
{
    check({{"true sabletrace", "", 0}, {"1 sabletrace", "1", SABLE_TYPECHECK}});
    EXPECT_EQ(1, sable_trace);
    ASSERT_EQ(0, run("false sabletrace"));
    EXPECT_EQ(0, sable_trace);
}

TEST_F(MiscopsTest, InfoTopics)
{
    testing::internal::CaptureStderr();
    ASSERT_EQ(0, run("/files info"));
    std::string files = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, files.find("0 (%stdin)")) << files;
    EXPECT_NE(std::string::npos, files.find("1 (%stdout)"));
    EXPECT_NE(std::string::npos, files.find("2 (%stderr)"));

    testing::internal::CaptureStderr();
    ASSERT_EQ(0, run("(names) info"));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("Name hash: 1024 buckets"));

    testing::internal::CaptureStderr();
    ASSERT_EQ(0, run("/weather info"));
    EXPECT_EQ("No info on <weather>\n"
              "    Information is available for the following topics:\n"
              "        files fonts memory names xalloc\n",
              testing::internal::GetCapturedStderr());
    EXPECT_EQ(SABLE_TYPECHECK, run("1 info"));
}

class EpsbboxTest : public MiscopsTest {
protected:
    RecordingDevice dev;
    void SetUp() override
    {
        MiscopsTest::SetUp();
        SPS_set_allocator(nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(0, SPSstartup());
        SPS_setdevice(dev.device());
        dev.clear();
    }
    void TearDown() override
    {
        SPS_setdevice(&SPSnulldevice);
        SPSshutdown();
        MiscopsTest::TearDown();
    }
};

TEST_F(EpsbboxTest, HandsTheBoxToTheDevice)
{
    ASSERT_EQ(0, run("1 2.5 300 400 epsbbox"));
    ASSERT_EQ(1, dev.count(kEpsBbox));
    EXPECT_EQ((std::vector<double>{1, 2.5, 300, 400}), dev.log.back().reals);
    EXPECT_EQ(SABLE_TYPECHECK, run("1 2 (x) 4 epsbbox"));
    EXPECT_EQ(SABLE_STACKUNDERFLOW, run("clear 1 2 3 epsbbox"));
    EXPECT_EQ(1, dev.count(kEpsBbox));
}

TEST_F(EpsbboxTest, AFailingDeviceGivesUndefinedresult)
{
    dev.result[kEpsBbox] = -1;
    EXPECT_EQ(SABLE_UNDEFINEDRESULT, run("0 0 10 10 epsbbox"));
}

}  // namespace
