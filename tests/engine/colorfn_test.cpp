// Colour functions and halftones: sampling, identity bits, copy on write,
// failing procedures, and their use by the conversions and the device sync.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/color.h"
#include "engine/colorfn.h"
#include "engine/gstate.h"
#include "device_fixture.h"
#include "interp/error.h"
#include "support/recording_device.h"

namespace {

// Checks the colour function record of the graphics state: four transfer functions, black
// generation and undercolour removal, each with its procedure pointer and a table of 256 samples.
// The small procedures here are handed to the SPSset... calls, and the tests then read the result
// through fns(), the device log or the current colour. Because gsave shares the record by raising
// its lock count, several tests hold a raw pointer to the old record and check that a setter gave
// the current state a new one. Two procedures keep global state, `calls` and `order`, which a test
// must reset before the step it measures.
double inverse(double x) { return 1.0 - x; }
double two(double) { return 2.0; }
double minus_half(double) { return -0.5; }
double almost(double x) { return 0.999 * x; }
double half(double x) { return x / 2; }

// Raises on its 100th call, as a PostScript procedure that fails half-way.
int calls;
double raises_late(double x)
{
    // The test is for equality, so once the counter has passed 100 this never throws again. Set
    // `calls` to 0 before each use.
    if (++calls == 100)
        throw SableError{SABLE_TYPECHECK};
    return 1.0 - x;
}

// Shared by both logging procedures, so it shows their order relative to each other and not just
// that they ran.
std::vector<std::string> order;
double logged_bg(double x)
{
    order.push_back("bg");
    return x;
}
double logged_ucr(double x)
{
    order.push_back("ucr");
    return x;
}

// Looks the record up afresh at every call, since a setter may put another record in the state.
// Don't keep the reference across a setter if the current record is meant.
const SPScolorfunctions& fns() { return *SPS_gstate.colorfunctions; }

using ColorFnTest = DeviceEngineTest;

TEST_F(ColorFnTest, StartUpHasIdentityTransfersAndZeroInkFunctions)
{
    ASSERT_NE(SPS_gstate.colorfunctions, nullptr);
    ASSERT_NE(SPS_gstate.halftone, nullptr);
    // One bit for each of the four transfer functions, all set while they are the identity.
    EXPECT_EQ(fns().identity, 0xF);
    for (int t = SPS_TABLE_RED; t <= SPS_TABLE_GRAY; t++)
        for (int i = 0; i < 256; i++)
            ASSERT_EQ(fns().tables[t][i], i) << t << " " << i;
    for (int t : {SPS_TABLE_BLACKGENERATION, SPS_TABLE_UNDERCOLORREMOVAL})
        for (int i = 0; i < 256; i++)
            ASSERT_EQ(fns().tables[t][i], 0);
    EXPECT_EQ(fns().blackgeneration, SPS_zero_function);
    EXPECT_EQ(fns().undercolorremoval, SPS_zero_function);
    EXPECT_EQ(SPS_gstate.paintvalue, 1.0);
    EXPECT_EQ(SPS_gstate.colorspace.id, SPS_DEVICEGRAY);
    EXPECT_EQ(SPS_gstate.gray, 0.0);
}

// Entry i holds f(i / 255) * 255 with the fraction dropped and the result held to 0..255. For
// 0.999 x, entry 128 is 127.872 and becomes 127, and entry 255 is 254.745 and becomes 254;
// rounding would give 128 and 255. The constants 2 and -0.5 check the two limits.
TEST_F(ColorFnTest, TransferFunctionsAreSampledByTruncation)
{
    struct Case {
        const char* what;
        SPScolorfn f;
        int at0, at128, at255;
        bool identity;
    };
    const Case cases[] = {
        {"1 - x", inverse, 255, 127, 0, false},
        {"2", two, 255, 255, 255, false},
        {"-0.5", minus_half, 0, 0, 0, false},
        {"0.999 x", almost, 0, 127, 254, false},
        {"identity", SPS_identity_transfer, 0, 128, 255, true},
    };
    // The identity comes last on purpose: green has had other functions by then, so its bit has to
    // come back and not merely stay set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(SPSsetcolortransfer(SPS_identity_transfer, c.f, SPS_identity_transfer,
                                      SPS_identity_transfer),
                  0);
        const uint8_t* t = fns().tables[SPS_TABLE_GREEN];
        EXPECT_EQ(t[0], c.at0);
        EXPECT_EQ(t[128], c.at128);
        EXPECT_EQ(t[255], c.at255);
        EXPECT_EQ((fns().identity & SPS_IDENTITY_GREEN) != 0, c.identity);
        // Changing green alone must leave the other three bits as they were.
        EXPECT_EQ(fns().identity & ~SPS_IDENTITY_GREEN, 0xF & ~SPS_IDENTITY_GREEN);
    }
    SPSsetcolortransfer(SPS_identity_transfer, inverse, SPS_identity_transfer,
                        SPS_identity_transfer);
    // Every entry is checked because a product that lands a hair under a whole number would be
    // truncated to one too few.
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(fns().tables[SPS_TABLE_GREEN][i], 255 - i);
}

TEST_F(ColorFnTest, SettransferSetsAllFour)
{
    ASSERT_EQ(SPSsettransfer(inverse), 0);
    SPScolorfn r, g, b, k, one;
    SPScurrentcolortransfer(&r, &g, &b, &k);
    SPScurrenttransfer(&one);
    EXPECT_EQ(r, inverse);
    EXPECT_EQ(g, inverse);
    EXPECT_EQ(b, inverse);
    EXPECT_EQ(k, inverse);
    EXPECT_EQ(one, inverse);
    EXPECT_EQ(fns().identity, 0);
    for (int t = SPS_TABLE_RED; t <= SPS_TABLE_GRAY; t++)
        EXPECT_EQ(fns().tables[t][10], 245);
}

TEST_F(ColorFnTest, GrestoreBringsBackTheSharedRecordUnchanged)
{
    SPScolorfunctions* before = SPS_gstate.colorfunctions;
    SPScolorfunctions snapshot;
    std::memcpy(&snapshot, before, sizeof snapshot);
    ASSERT_EQ(SPS_gsave(), 0);
    // The saved state holds the same record, so this only adds a lock. That lock also keeps
    // `before` valid after the setter below replaces the current record.
    EXPECT_EQ(before->lockcount, snapshot.lockcount + 1);
    ASSERT_EQ(SPSsettransfer(inverse), 0);
    EXPECT_NE(SPS_gstate.colorfunctions, before);
    EXPECT_EQ(SPS_gstate.colorfunctions->lockcount, 1);
    EXPECT_EQ(std::memcmp(before->tables, snapshot.tables, sizeof snapshot.tables), 0);
    EXPECT_EQ(before->graytransfer, SPS_identity_transfer);
    ASSERT_EQ(SPS_grestore(), 0);
    EXPECT_EQ(SPS_gstate.colorfunctions, before);
    EXPECT_EQ(before->lockcount, snapshot.lockcount);
    EXPECT_EQ(fns().identity, 0xF);
    // The restored record must still not be written in place: the new samples appear in the
    // current record while `before` keeps its zeros. Entry 255 is 0.5 * 255 = 127.5, cut to 127.
    ASSERT_EQ(SPSsetblackgeneration(half), 0);
    EXPECT_EQ(fns().tables[SPS_TABLE_BLACKGENERATION][255], 127);
    EXPECT_EQ(before->tables[SPS_TABLE_BLACKGENERATION][255], 0);
}

TEST_F(ColorFnTest, ProcedureFailingWhileSampledLeavesTheOldFunctions)
{
    SPSsetcolortransfer(half, half, half, half);
    SPScolorfunctions snapshot;
    // A byte copy takes any padding along too, so the memcmp below can compare whole records,
    // including pointers, identity bits and lock count.
    std::memcpy(&snapshot, &fns(), sizeof snapshot);
    calls = 0;
    // Emptied so that any device call made by the failing setter would show up in the log.
    dev.clear();
    EXPECT_THROW(SPSsettransfer(raises_late), SableError);
    EXPECT_EQ(std::memcmp(&snapshot, &fns(), sizeof snapshot), 0);
    // The exception passes through the setter, so a suspend begun there has to be undone on that
    // way out as well.
    EXPECT_EQ(dev.base.suspendcount, 0u);
    EXPECT_TRUE(dev.log.empty());
    // The same with the record shared by a saved state: the copy is the
    // current state's, the saved one untouched, and nothing leaks.
    SPS_gsave();
    calls = 0;
    EXPECT_THROW(SPSsetundercolorremoval(raises_late), SableError);
    // The last throw left the counter at 100; without this reset the next call would be number 101
    // and nothing would be raised.
    calls = 0;
    // Only blue fails here, while its three neighbours are valid. None of the four may be taken
    // over unless all can be sampled.
    EXPECT_THROW(SPSsetcolortransfer(half, half, raises_late, half), SableError);
    EXPECT_EQ(fns().bluetransfer, half);
    EXPECT_EQ(fns().undercolorremoval, SPS_zero_function);
    EXPECT_EQ(dev.base.suspendcount, 0u);
    SPS_grestore();
}

TEST_F(ColorFnTest, CopyThatCannotBeMadeIsAVMError)
{
    SPScolorfunctions* before = SPS_gstate.colorfunctions;
    int locks = before->lockcount;
    // Sharing the record is what forces the setter to allocate a copy. It is done before
    // allocations start to fail, so that only the setter meets the failure.
    SPS_gsave();
    TestAlloc::fail_from_now(1);
    EXPECT_EQ(SPSsettransfer(inverse), -1);
    TestAlloc::stop_failing();
    EXPECT_EQ(SPS_errorcode, SPS_EVMERROR);
    EXPECT_EQ(SPS_gstate.colorfunctions, before);
    // The failed setter must not give up the current state's lock, or the grestore below would
    // leave the count one too low.
    EXPECT_EQ(before->lockcount, locks + 1);
    EXPECT_EQ(before->graytransfer, SPS_identity_transfer);
    SPS_grestore();
}

TEST_F(ColorFnTest, DeviceGetsTheColourThroughTheTransfer)
{
    SPSsetgray(0.2);
    ASSERT_EQ(SPSsettransfer(inverse), 0);
    // The setter syncs the colour through the new functions.
    ASSERT_EQ(dev.names().back(), "setcolor");
    // Gray 0.2 goes through 1 - x to 0.8, which is 204 on the device's scale of 255.
    EXPECT_DOUBLE_EQ(dev.log.back().color.gray, 0.8 * 255);
    // Changed before the colour is set, so that the inks reach the device as CMYK. Cyan 0.1
    // becomes 1 - T(0.9) = 0.9.
    dev.base.nativespace = SPS_DEVICECMYK;
    SPSsetcmykcolor(0.1, 0.2, 0.3, 0.4);
    const SPScolor& c = dev.log.back().color;
    // 1 - T(1 - ink) with T = 1 - x is 1 - ink.
    EXPECT_NEAR(c.cyan, 0.9 * 255, 1e-9);
    EXPECT_NEAR(c.black, 0.6 * 255, 1e-9);
}

TEST_F(ColorFnTest, RgbConversionRunsUndercolourRemovalBeforeBlackGeneration)
{
    ASSERT_EQ(SPSsetblackgeneration(logged_bg), 0);
    ASSERT_EQ(SPSsetundercolorremoval(logged_ucr), 0);
    // Sampling the functions in the setters has already logged many calls; only those of the
    // conversion should count.
    order.clear();
    SPSsetrgbcolor(0.2, 0.3, 0.4);
    EXPECT_EQ(order, (std::vector<std::string>{"ucr", "bg"}));
    // The inks start as 0.8, 0.7 and 0.6, and their minimum, 0.6, is passed to both procedures.
    // Undercolour removal returns 0.6, which is taken off each ink, leaving 0.2, 0.1 and 0; black
    // generation returns 0.6 as black.
    EXPECT_NEAR(SPS_gstate.cyan, 0.2, 1e-12);
    EXPECT_NEAR(SPS_gstate.magenta, 0.1, 1e-12);
    EXPECT_NEAR(SPS_gstate.yellow, 0.0, 1e-12);
    EXPECT_NEAR(SPS_gstate.black, 0.6, 1e-12);
    EXPECT_EQ(fns().tables[SPS_TABLE_UNDERCOLORREMOVAL][200], 200);
}

TEST_F(ColorFnTest, HalftoneIsSharedBySavedStates)
{
    SPShalftone* ht = SPS_gstate.halftone;
    int base = ht->lockcount;
    SPS_gsave();
    SPS_gsave();
    EXPECT_EQ(ht->lockcount, base + 2);
    // Undoes both saves at once, so both locks have to be released.
    SPS_grestoreall();
    EXPECT_EQ(ht->lockcount, base);
    EXPECT_EQ(SPS_gstate.halftone, ht);
}

}  // namespace
