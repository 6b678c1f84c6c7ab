// The engine frame: start-up nesting, shut-down, allocator slots, showpage,
// panic.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/path.h"
#include "engine_fixture.h"
#include "interp/error.h"
#include "support/recording_device.h"

namespace {

// Written without the fixture because the test counts starts and stops itself and so must install
// the hooks before the first start. The second start raises the count to 2, the first shut-down
// lowers it to 1 and frees nothing, and the second tears down. The line width of 7 would be lost
// if the nested start reset the state.
TEST(Frame, NestedStartupOnlyCountsAndTheMatchingShutdownTearsDown)
{
    TestAlloc::install();
    ASSERT_EQ(SPSstartup(), 0);
    long blocks = TestAlloc::live;
    SPS_setlinewidth(7.0);
    EXPECT_EQ(SPSstartup(), 0);  // resets nothing
    double w;
    SPS_currentlinewidth(&w);
    EXPECT_EQ(w, 7.0);
    EXPECT_EQ(TestAlloc::live, blocks);
    EXPECT_EQ(SPSshutdown(), 0);  // frees nothing
    EXPECT_EQ(TestAlloc::live, blocks);
    EXPECT_EQ(SPSshutdown(), 0);
    EXPECT_EQ(TestAlloc::live, 0);
    EXPECT_EQ(SPS_startcount(), 0);
    TestAlloc::uninstall();
}

TEST(Frame, ShutdownOfAStoppedEngineFailsWithCode2)
{
    SPS_seterror(0);
    EXPECT_EQ(SPSshutdown(), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINEDRESULT);
    // The count stays at 0 instead of going negative, which would upset the next start.
    EXPECT_EQ(SPS_startcount(), 0);
}

TEST(Frame, TwoJobsInARowStartAndStopCleanly)
{
    TestAlloc::install();
    for (int job = 0; job < 2; job++) {
        SCOPED_TRACE(job);
        ASSERT_EQ(SPSstartup(), 0);
        // This gsave is left open on purpose: the shut-down has to unwind the stack of two states
        // and free both paths.
        ASSERT_EQ(SPS_gsave(), 0);
        SPS_moveto(SPS_gstate.path, &SPS_gstate.ctm, 1, 2);
        ASSERT_EQ(SPS_gsave_level() > 0, true);
        EXPECT_EQ(SPS_gstate_depth(), 2);
        ASSERT_EQ(SPSshutdown(), 0);
        EXPECT_EQ(SPS_live_paths(), 0);
        EXPECT_EQ(TestAlloc::live, 0);
        // The null device is static and outlives the engine, so a reference lost or left over in
        // one job would carry into the next.
        EXPECT_EQ(SPSnulldevice.refcount, 1u);
    }
    TestAlloc::uninstall();
}

// Every allocation of start-up fails in turn: start-up reports -1, and the
// shut-down that the job runner still performs gives everything back.
TEST(Frame, StartupSurvivesEachFailedAllocation)
{
    TestAlloc::install();
    ASSERT_EQ(SPSstartup(), 0);
    ASSERT_EQ(SPSshutdown(), 0);
    // The hooks count calls over start-up and shut-down together. The loop expects start-up to
    // fail for each of them, so the shut-down may not allocate.
    long needed = TestAlloc::calls;
    ASSERT_GT(needed, 0);
    for (long n = 1; n <= needed; n++) {
        SCOPED_TRACE(n);
        // Resets the call counter, so n counts from the first allocation of this start-up.
        TestAlloc::install();
        TestAlloc::fail_from_now(n);
        EXPECT_EQ(SPSstartup(), -1);
        TestAlloc::stop_failing();
        // The shut-down succeeds, so even a failed start-up has raised the start count.
        EXPECT_EQ(SPSshutdown(), 0);
        EXPECT_EQ(TestAlloc::live, 0);
        EXPECT_EQ(SPS_live_paths(), 0);
    }
    TestAlloc::uninstall();
}

TEST(Frame, ReallocOfNullAllocatesAndFreeOfNullDoesNothing)
{
    TestAlloc::install();
    void* p = SPS_REALLOC(nullptr, 16);
    ASSERT_NE(p, nullptr);
    // Only the allocate hook raises the live count, so 1 shows that the null case went there and
    // not to the reallocate hook.
    EXPECT_EQ(TestAlloc::live, 1);
    SPS_FREE(nullptr);
    // The release hook lowers the count even for null, so an unchanged 1 means it was not called.
    EXPECT_EQ(TestAlloc::live, 1);
    SPS_FREE(p);
    EXPECT_EQ(TestAlloc::live, 0);
    TestAlloc::uninstall();
}

TEST(Frame, PanicEndsTheJobInsteadOfTheProcess)
{
    EXPECT_THROW(panic("test %d\n", 1), SableJobEnd);
}

class ShowpageTest : public EngineTest {};

TEST_F(ShowpageTest, SuspendedDeviceIsNotCalledButInitgraphicsRuns)
{
    RecordingDevice dev(100, 100);
    ASSERT_EQ(SPS_setdevice(dev.device()), 0);
    SPS_setlinewidth(5.0);
    SPS_suspend_device(dev.device());
    dev.clear();
    EXPECT_EQ(SPS_showpage(1), 0);
    EXPECT_EQ(dev.count(kShowPage), 0);
    double w;
    SPS_currentlinewidth(&w);
    // The width is back from 5 to 1, so the graphics state is reset even though the device never
    // saw the page.
    EXPECT_EQ(w, 1.0);
    SPS_resume_device(dev.device());
    SPS_setdevice(&SPSnulldevice);
}

TEST_F(ShowpageTest, FailingDeviceLeavesTheStateUntouched)
{
    RecordingDevice dev(100, 100);
    ASSERT_EQ(SPS_setdevice(dev.device()), 0);
    SPStranslate(10, 20);
    SPS_moveto(path(), &SPS_gstate.ctm, 1, 1);
    dev.result[kShowPage] = -1;
    EXPECT_EQ(SPS_showpage(3), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EDEVICEERROR);
    EXPECT_EQ(SPS_gstate.ctm.tx, 10.0);
    // Neither the translation nor the point is lost, so the reset has to come after the device has
    // accepted the page.
    EXPECT_EQ(path()->count, 1u);
    dev.result[kShowPage] = 0;
    EXPECT_EQ(SPS_showpage(3), 0);
    // The failed call is logged too, which makes two.
    ASSERT_EQ(dev.count(kShowPage), 2);
    // initgraphics follows the page: its initclip is the device's next call
    // (its colour, black, comes after).
    std::vector<std::string> names = dev.names();
    // Searches from the end to find the second, successful page. In reverse order, last - 1 is the
    // call logged after it.
    auto last = std::find(names.rbegin(), names.rend(), "showpage");
    ASSERT_NE(last, names.rend());
    ASSERT_NE(last, names.rbegin());
    EXPECT_EQ(*(last - 1), "initclip");
    // Turns the reverse position into a forward index: with five calls and showpage second from
    // the end, rend - last is 4, giving index 3.
    EXPECT_EQ(dev.log[names.rend() - last - 1].ints, (std::vector<int64_t>{3}));
    EXPECT_EQ(SPS_gstate.ctm.tx, 0.0);
    EXPECT_EQ(path()->count, 0u);
    SPS_setdevice(&SPSnulldevice);
}

}  // namespace
