// Miscellaneous operators: timing, dates, diagnostics and the EPS box.
#include "ops_fixture.h"

#include <thread>

#include "engine/device.h"
#include "engine/frame.h"
#include "engine/gstate.h"
#include "interp/exec.h"
#include "support/recording_device.h"

namespace {

using MiscopsTest = OpsTest;
using MiscopsProgramTest = OpsProgramTest;

TEST_F(MiscopsTest, UsertimeCountsMillisecondsOnASteadyClock)
{
    // The operator leaves its result on the operand stack, from where pop takes it for the
    // comparison.
    ASSERT_EQ(0, op("usertime"));
    int32_t a = pop().value.i;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(0, op("usertime"));
    int32_t b = pop().value.i;
    // sleep_for waits at least the time asked, so 50 is a firm lower bound; the upper one is wide
    // to allow for a busy machine.
    EXPECT_GE(b - a, 50);
    EXPECT_LT(b - a, 5000);
}

TEST_F(MiscopsProgramTest, SimpleOperators)
{
    // Every row runs as a job of its own. In the rows that fail, the operands are still on the
    // stack afterwards. Byte 3 of the date is 32, the space after the weekday.
    check({
        {"Sable?", "true", 0},
        {"1 break", "1", 0},
        {"usertime type", "integertype", 0},
        {"date length", "24", 0},
        {"date 3 get", "32", 0},
        {"true sabletrace false sabletrace", "", 0},
        {"1 sabletrace", "1", SABLE_TYPECHECK},
        {"1 info", "1", SABLE_TYPECHECK},
        {"1 2 3 epsbbox", "1 2 3", SABLE_STACKUNDERFLOW},
    });
}

TEST_F(MiscopsProgramTest, DateHasCtimeForm)
{
    std::string d = ps("date").stack;
    // The date has 24 characters, and show_object adds a parenthesis on each side.
    ASSERT_EQ(26u, d.size()) << d;
    // Drops the parentheses, so that the indexes below count from the weekday: the month ends
    // before 7, and the colons of the time stand at 13 and 16.
    d = d.substr(1, 24);
    EXPECT_EQ(' ', d[7]);
    EXPECT_EQ(':', d[13]);
    EXPECT_EQ(':', d[16]);
    EXPECT_NE(std::string::npos, std::string("SunMonTueWedThuFriSat").find(d.substr(0, 3)));
    EXPECT_NE(std::string::npos, std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(d.substr(4, 3)));
}

TEST(MoonPhase, FollowsTheEpactOfTheYear)
{
    // Years count from 1900, so 100 is 2000. The golden number is the remainder by 19 plus one:
    // 100 % 19 is 5, which gives 6, and 126 % 19 is 12, which gives 13.
    struct {
        int year, day, phase;
    } cases[] = {
        {100, 0, 7},    // 2000: golden 6, epact 24 becomes 25
        {126, 0, 3},    // golden 13, epact 11
        {126, 100, 6},
        {111, 300, 0},  // golden 17: epact 25 becomes 26
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.phase, sable_moon_phase(c.year, c.day)) << c.year << " " << c.day;
}

TEST_F(MiscopsProgramTest, PhaseOfMoonNamesAPhase)
{
    std::string p = ps("phase-of-moon").stack;
    // The answer depends on the day the test runs, so any of the four names will do.
    EXPECT_TRUE(p == "(new)" || p == "(waxing)" || p == "(full)" || p == "(waning)") << p;
}

TEST_F(MiscopsTest, SabletraceSetsTheTraceSwitch)
{
    push(sable_bool(true));
    ASSERT_EQ(0, op("sabletrace"));
    EXPECT_EQ(1, sable_trace);
    push(sable_bool(false));
    ASSERT_EQ(0, op("sabletrace"));
    // Also leaves the global switch off for the tests that follow.
    EXPECT_EQ(0, sable_trace);
}

TEST_F(MiscopsProgramTest, InfoTopics)
{
    // The answers go to standard error and not to the program's output, so each call has a capture
    // of its own.
    testing::internal::CaptureStderr();
    ASSERT_EQ(0, ps("/files info").error);
    std::string files = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, files.find("0 (%stdin)")) << files;
    EXPECT_NE(std::string::npos, files.find("1 (%stdout)"));
    EXPECT_NE(std::string::npos, files.find("2 (%stderr)"));

    testing::internal::CaptureStderr();
    // A topic may be given as a string as well as a name.
    ASSERT_EQ(0, ps("(names) info").error);
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("Name hash: 1024 buckets"));

    testing::internal::CaptureStderr();
    // An unknown topic is no error: the operator lists the topics it knows.
    ASSERT_EQ(0, ps("/weather info").error);
    EXPECT_EQ("No info on <weather>\n"
              "    Information is available for the following topics:\n"
              "        files fonts memory names xalloc\n",
              testing::internal::GetCapturedStderr());
}

// The engine started with a recording device as the current device.
class EpsbboxTest : public MiscopsProgramTest {
protected:
    static inline RecordingDevice* dev = nullptr;
    void SetUp() override
    {
        dev = new RecordingDevice;
        SPS_set_allocator(nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(0, SPSstartup());
        SPS_setdevice(dev->device());
        // Forgets whatever was recorded while the device was being installed, so the counts in the
        // tests start from zero.
        dev->clear();
    }
    void TearDown() override
    {
        // The engine is moved to the null device and shut down before dev is deleted, so that it
        // holds no pointer to a deleted device.
        SPS_setdevice(&SPSnulldevice);
        SPSshutdown();
        delete dev;
    }
};

TEST_F(EpsbboxTest, HandsTheBoxToTheDevice)
{
    check({{"1 2.5 300 400 epsbbox", "", 0}});
    ASSERT_EQ(1, dev->count(kEpsBbox));
    // Integer and real operands mixed in one call all reach the device as reals, in the order
    // written.
    EXPECT_EQ((std::vector<double>{1, 2.5, 300, 400}), dev->log.back().reals);
    check({
        {"1 2 (x) 4 epsbbox", "1 2 (x) 4", SABLE_TYPECHECK},
        {"(x) 2 3 4 epsbbox", "(x) 2 3 4", SABLE_TYPECHECK},
    });
    // Still the one call from the first program: operands of the wrong type are refused before the
    // device is asked.
    EXPECT_EQ(1, dev->count(kEpsBbox));
}

TEST_F(EpsbboxTest, AFailingDeviceGivesUndefinedresult)
{
    // A negative result from the device becomes an error of the operator, and the four operands
    // stay on the stack.
    dev->result[kEpsBbox] = -1;
    check({{"0 0 10 10 epsbbox", "0 0 10 10", SABLE_UNDEFINEDRESULT}});
}

}  // namespace
