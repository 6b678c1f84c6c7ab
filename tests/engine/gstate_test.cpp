// The graphics state: the stack with its save levels, the hooks, line
// parameters, the device and clipping entries.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/gstate.h"
#include "engine/path.h"
#include "engine/shape.h"
#include "engine_fixture.h"
#include "support/recording_device.h"

namespace {

// Exercises the engine's global graphics state against a recording device: the tests push and pop
// levels, change parameters, paths and clips, then compare SPS_gstate, the device log and the hook
// log with what the nesting should give. The fixture installs the device and the hooks before a
// test, and validates the state before it takes them away. SPS_gstate, SPS_errorcode and hook_log
// outlive a single test, so logs are cleared just before the calls whose effects are counted.
double width()
{
    double w;
    SPS_currentlinewidth(&w);
    return w;
}

std::vector<std::string> hook_log;

class GstateTest : public EngineTest {
protected:
    RecordingDevice dev{100, 50};
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_EQ(SPS_setdevice(dev.device()), 0);
        // Drops whatever installing the device logged, so the counts in a test begin at zero.
        dev.clear();
        hook_log.clear();
        // The lambdas capture nothing, so they reach the log through namespace scope; their order
        // of entries is the order of the signals.
        SPS_gsave_hook = [] { hook_log.push_back("gsave"); };
        SPS_grestore_hook = [] { hook_log.push_back("grestore"); };
        SPS_grestoreall_hook = [] { hook_log.push_back("grestoreall"); };
    }
    void TearDown() override
    {
        // Validated first, while the hooks, the device and the stack are still as the test left
        // them.
        EXPECT_EQ(SPS_gstate_validate(), 1);
        SPS_gsave_hook = SPS_grestore_hook = SPS_grestoreall_hook = nullptr;
        // dev is a member and dies with the fixture, so the graphics state must let go of it here.
        SPS_setdevice(&SPSnulldevice);
        EngineTest::TearDown();
    }
};

TEST_F(GstateTest, GrestoreWithNothingSavedRestoresTheStartState)
{
    SPS_setlinewidth(3);
    // With no level to pop the call still succeeds and signals its hook once; depth stays 0 and
    // the values come from the start state, which predates SPS_setdevice.
    EXPECT_EQ(SPS_grestore(), 0);
    EXPECT_EQ(SPS_gstate_depth(), 0);
    EXPECT_EQ(width(), 1.0);
    // The start state is on the null device.
    EXPECT_EQ(SPS_gstate.device, &SPSnulldevice);
    EXPECT_EQ(hook_log, (std::vector<std::string>{"grestore"}));
}

TEST_F(GstateTest, GrestoreDoesNotPopTheRecordOfASave)
{
    SPS_gsave();
    SPS_setlinewidth(2);
    // Pushes a second level, this one marked as a save. A plain grestore may copy its values back
    // (width 3 becomes 2) but leaves the record in place; only SPS_grestore_level with the token
    // removes it, going from depth 2 to 1.
    SPSsavetoken t = SPS_gsave_level();
    ASSERT_GT(t, 0);
    SPS_setlinewidth(3);
    int depth = SPS_gstate_depth();
    EXPECT_EQ(SPS_grestore(), 0);
    EXPECT_EQ(width(), 2.0);
    EXPECT_EQ(SPS_gstate_depth(), depth);
    EXPECT_EQ(SPS_grestore_level(t), 0);
    EXPECT_EQ(SPS_gstate_depth(), 1);
}

TEST_F(GstateTest, SaveGsaveGsaveRestoreSignalsThreeGrestores)
{
    SPS_setlinewidth(4);
    SPSsavetoken t = SPS_gsave_level();
    // The token holds the depth after the push, 1, and the save level from before it, 0.
    EXPECT_EQ(SPS_token_depth(t), 1);
    EXPECT_EQ(SPS_token_savelevel(t), 0);
    SPS_setlinewidth(5);
    SPS_gsave();
    SPS_setlinewidth(6);
    SPS_gsave();
    SPS_setlinewidth(7);
    dev.clear();
    EXPECT_EQ(SPS_grestore_level(t), 0);
    EXPECT_EQ(SPS_gstate_depth(), 0);
    EXPECT_EQ(SPS_gstate_savelevel(), 0);
    EXPECT_EQ(width(), 4.0);
    // Two gsaves and the save record itself are unwound, and the device hears of each one.
    EXPECT_EQ(dev.count(kGrestore), 3);
    EXPECT_EQ(dev.base.refcount, 1u);  // only the current state holds it
}

TEST_F(GstateTest, GrestoreallAtDepthOneOfASaveChangesNothing)
{
    SPSsavetoken t = SPS_gsave_level();
    SPS_setlinewidth(9);
    // Empties the log after the save, so the check below sees only what grestoreall signals.
    hook_log.clear();
    EXPECT_EQ(SPS_grestoreall(), 0);
    // Unlike grestore, grestoreall does not reload the save's values when its record is already on
    // top: the width stays 9 rather than returning to the saved one.
    EXPECT_EQ(width(), 9.0);
    EXPECT_TRUE(hook_log.empty());
    SPS_grestore_level(t);
}

TEST_F(GstateTest, GrestoreallPopsToTheSaveLevelAndSignalsEachLevel)
{
    SPS_setlinewidth(2);
    SPSsavetoken t = SPS_gsave_level();
    SPS_gsave();
    SPS_gsave();
    SPS_gsave();
    SPS_setlinewidth(8);
    dev.clear();
    EXPECT_EQ(SPS_grestoreall(), 0);
    // Depth goes from 4 to 1: the three gsaves are popped and the save's record stays until its
    // token is used.
    EXPECT_EQ(SPS_gstate_depth(), 1);
    EXPECT_EQ(dev.count(kGrestore), 3);
    EXPECT_EQ(width(), 2.0);
    EXPECT_EQ(hook_log.back(), "grestoreall");
    SPS_grestore_level(t);
}

TEST_F(GstateTest, ThirtyThreeNestedGsavesGrowTheStackTo64)
{
    EXPECT_EQ(SPS_gstate_capacity(), 32);
    for (int i = 0; i < 33; i++)
        ASSERT_EQ(SPS_gsave(), 0);
    EXPECT_EQ(SPS_gstate_capacity(), 64);
    EXPECT_EQ(SPS_gstate_depth(), 33);
    // Each saved level holds a reference to the device: 33 saved states and the current one.
    EXPECT_EQ(dev.base.refcount, 34u);
    EXPECT_EQ(dev.count(kGsave), 33);
    SPS_grestoreall();
}

TEST_F(GstateTest, FailedGrowthLeavesBothStacksAsTheyWere)
{
    // At 31 levels the stack of capacity 32 is still unchanged, and the next push is the one that
    // has to grow it.
    for (int i = 0; i < 31; i++)
        ASSERT_EQ(SPS_gsave(), 0);
    hook_log.clear();
    TestAlloc::fail_from_now(1, true);
    EXPECT_EQ(SPS_gsave(), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EVMERROR);
    // A save level needs the same room, so it fails too and returns -1 instead of a token.
    EXPECT_EQ(SPS_gsave_level(), -1);
    EXPECT_EQ(SPS_gstate_depth(), 31);
    // The hook belongs to a completed gsave; a failed one must not signal.
    EXPECT_TRUE(hook_log.empty());
    TestAlloc::stop_failing();
    EXPECT_EQ(SPS_gsave(), 0);
    EXPECT_EQ(SPS_gstate_depth(), 32);
    SPS_grestoreall();
}

TEST_F(GstateTest, DeepNestingKeepsTheTokenExact)
{
    // Past 65535 levels a 16-bit depth field would wrap into the save level.
    for (int i = 0; i < 70000; i++)
        ASSERT_EQ(SPS_gsave(), 0);
    SPSsavetoken t = SPS_gsave_level();
    // 70000 gsaves and the save give 70001. Cut to 16 bits that would read 4465, with a carry of 1
    // landing in the neighbouring field.
    EXPECT_EQ(SPS_token_depth(t), 70001);
    EXPECT_EQ(SPS_token_savelevel(t), 0);
    // One more level above the save makes the restore pop two, from 70002 to 70000.
    SPS_gsave();
    EXPECT_EQ(SPS_grestore_level(t), 0);
    EXPECT_EQ(SPS_gstate_depth(), 70000);
    EXPECT_EQ(SPS_gstate_savelevel(), 0);
    SPS_grestoreall();
}

TEST_F(GstateTest, ForeignTokenIsRefused)
{
    // In order: the value a failed save returns, a depth beyond the stack, a depth that names no
    // record, and a depth that exists but with a save level that was never opened.
    const SPSsavetoken bad[] = {-1, SPS_make_token(5, 0), SPS_make_token(0, 0),
                                SPS_make_token(1, 1)};
    SPS_gsave();
    for (SPSsavetoken t : bad) {
        SCOPED_TRACE(t);
        EXPECT_EQ(SPS_grestore_level(t), -1);
        EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINEDRESULT);
        // A refused token must leave the stack alone, otherwise the next round would start from
        // another depth.
        EXPECT_EQ(SPS_gstate_depth(), 1);
    }
    SPS_grestoreall();
}

TEST_F(GstateTest, LineParametersAndTheirRanges)
{
    // Negative widths and flatness are not errors; their magnitude is stored.
    SPS_setlinewidth(-2);
    EXPECT_EQ(width(), 2.0);
    SPS_setflat(-0.5);
    double f;
    SPS_currentflat(&f);
    EXPECT_EQ(f, 0.5);
    // The setters run while the array is being initialised, so all five calls are over before the
    // loop starts. NaN is listed because it compares false with everything and slips past a plain
    // "less than 1" test.
    struct Case {
        const char* name;
        int rv;
    } cases[] = {
        {"miterlimit 0.5", SPS_setmiterlimit(0.5)}, {"miterlimit NaN", SPS_setmiterlimit(NAN)},
        {"linecap 3", SPS_setlinecap(3)},           {"linecap -1", SPS_setlinecap(-1)},
        {"linejoin 3", SPS_setlinejoin(3)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.rv, -1);
    }
    EXPECT_EQ(SPS_errorcode, SPS_ERANGECHECK);
    double m;
    SPS_currentmiterlimit(&m);
    // The refused limits left the default in place.
    EXPECT_EQ(m, 10.0);
    EXPECT_EQ(SPS_setlinejoin(2), 0);
    int j;
    SPS_currentlinejoin(&j);
    EXPECT_EQ(j, 2);
}

TEST_F(GstateTest, InitgraphicsKeepsFlatnessAndResetsTheRest)
{
    SPS_setflat(3);
    SPS_setstrokeadjust(1);
    SPS_setlinecap(2);
    SPStranslate(5, 5);
    SPS_moveto(SPS_gstate.path, &SPS_gstate.ctm, 1, 1);
    SPS_initgraphics();
    EXPECT_EQ(SPS_gstate.flatness, 3.0);
    // Stroke adjustment survives along with flatness; cap, matrix and path go back to their
    // initial values.
    EXPECT_EQ(SPS_gstate.strokeadjust, 1);
    EXPECT_EQ(SPS_gstate.linecap, 0);
    EXPECT_EQ(SPS_gstate.ctm.tx, 0.0);
    EXPECT_EQ(SPS_gstate.path->count, 0u);
}

TEST_F(GstateTest, SetdeviceDestroysTheOldDeviceAtItsLastReference)
{
    auto* other = new RecordingDevice(10, 10);
    SPS_gsave();  // the saved state also holds dev
    SPS_setdevice(other->device());
    EXPECT_FALSE(dev.destroyed);
    SPS_grestore();  // back on dev; other loses its last reference
    EXPECT_TRUE(other->destroyed);
    EXPECT_EQ(SPS_gstate.device, dev.device());
    // Losing the last reference marks the recorder as destroyed but does not free the C++ object,
    // so the test can read the flag and then delete it.
    delete other;
}

TEST_F(GstateTest, ClippathWithoutAClipOutlinesTheDevice)
{
    ASSERT_EQ(SPS_clippath(), 0);
    std::vector<RecSegment> got;
    for (SPSsegment* s = SPS_gstate.path->first; s; s = s->next)
        got.push_back({s->kind, s->x, s->y});
    // The outline runs through the last pixels, 99 and 49 on a 100 x 50 device, and ends with a
    // moveto back at the start point.
    EXPECT_EQ(got, (std::vector<RecSegment>{{SPS_MOVETO, 0, 0}, {SPS_LINETO, 0, 49},
                                            {SPS_LINETO, 99, 49}, {SPS_LINETO, 99, 0},
                                            {SPS_CLOSEPATH, 0, 0}, {SPS_MOVETO, 0, 0}}));
}

TEST_F(GstateTest, ClipWithAnEmptyPathChangesNothing)
{
    EXPECT_EQ(SPS_clip(), 0);
    EXPECT_EQ(SPS_eoclip(), 0);
    EXPECT_EQ(dev.count(kClip), 0);
    EXPECT_EQ(SPS_gstate.clip, nullptr);
}

TEST_F(GstateTest, DeviceThatClipsItselfKeepsTheEngineClip)
{
    SPS_moveto(SPS_gstate.path, &SPS_gstate.ctm, 1, 1);
    SPS_lineto(SPS_gstate.path, &SPS_gstate.ctm, 5, 5);
    EXPECT_EQ(SPS_clip(), 0);
    ASSERT_EQ(dev.count(kClip), 1);
    EXPECT_EQ(dev.log.back().path.size(), 2u);
    // The device took the clip, so the engine keeps no clip path of its own.
    EXPECT_EQ(SPS_gstate.clip, nullptr);
    EXPECT_EQ(SPS_gstate.path->count, 2u);  // the path is kept
    dev.result[kEoClip] = -1;
    EXPECT_EQ(SPS_eoclip(), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EDEVICEERROR);
    // A singular matrix is reported as an undefined result, which tells it apart from the device's
    // own refusal above.
    SPSmatrix z = {0, 0, 0, 0, 0, 0};
    SPSsetmatrix(&z);
    EXPECT_EQ(SPS_clip(), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINEDRESULT);
}

TEST_F(GstateTest, RectclipEmptiesThePathInEveryCase)
{
    SPS_moveto(SPS_gstate.path, &SPS_gstate.ctm, 1, 1);
    EXPECT_EQ(SPS_rectclip(10, 10, 20, 20), 0);
    ASSERT_EQ(dev.count(kClip), 1);
    EXPECT_EQ(dev.log.back().path.size(), 6u);
    EXPECT_EQ(SPS_gstate.path->count, 0u);
    // The path has to be emptied even when the device refuses the clip.
    dev.result[kClip] = -1;
    EXPECT_EQ(SPS_rectclip(10, 10, 20, 20), -1);
    EXPECT_EQ(SPS_gstate.path->count, 0u);
}

TEST_F(GstateTest, InitclipFailureIsADeviceError)
{
    dev.result[kInitClip] = -1;
    EXPECT_EQ(SPS_initclip(), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EDEVICEERROR);
    dev.result[kInitClip] = 0;
    EXPECT_EQ(SPS_initclip(), 0);
}

TEST_F(GstateTest, SharedCurrentPathIsCopiedBeforeItChanges)
{
    SPS_moveto(SPS_gstate.path, &SPS_gstate.ctm, 1, 1);
    SPS_gsave();
    SPSpath* shared = SPS_gstate.path;
    EXPECT_EQ(shared->refcount, 2);
    // gsave shares the path by reference count, so it must be made writable before it is changed.
    // Adding the line to the shared path would also change the saved state, and grestore would
    // bring back two segments instead of one.
    SPSpath* mine = SPS_gstate_writable_path();
    ASSERT_NE(mine, shared);
    SPS_lineto(mine, &SPS_gstate.ctm, 2, 2);
    EXPECT_EQ(shared->count, 1u);
    SPS_grestore();
    EXPECT_EQ(SPS_gstate.path, shared);
    EXPECT_EQ(SPS_gstate.path->count, 1u);
}

}  // namespace
