// Colour spaces and the current colour: the conversions, the space objects
// and their lifetimes, the Separation hand-over and what the device gets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/color.h"
#include "engine/gstate.h"
#include "device_fixture.h"
#include "interp/error.h"
#include "support/recording_device.h"

namespace {

// The state keeps the colour as gray, RGB and CMYK at once, and a setter has to leave all eight
// numbers in agreement.
struct Block {
    double gray, red, green, blue, cyan, magenta, yellow, black;
};

Block block()
{
    const SPSgstate& g = SPS_gstate;
    return {g.gray, g.red, g.green, g.blue, g.cyan, g.magenta, g.yellow, g.black};
}

void expect_block(const Block& want)
{
    Block got = block();
    // The conversions use weighted sums that are not exact in binary, hence the small tolerance.
    EXPECT_NEAR(got.gray, want.gray, 1e-12);
    EXPECT_NEAR(got.red, want.red, 1e-12);
    EXPECT_NEAR(got.green, want.green, 1e-12);
    EXPECT_NEAR(got.blue, want.blue, 1e-12);
    EXPECT_NEAR(got.cyan, want.cyan, 1e-12);
    EXPECT_NEAR(got.magenta, want.magenta, 1e-12);
    EXPECT_NEAR(got.yellow, want.yellow, 1e-12);
    EXPECT_NEAR(got.black, want.black, 1e-12);
}

// Tint transforms the tests install: the alternate's components from a tint.
int tint_to_gray(SPScolorspace*, double tint, SPScolor* out)
{
    // Tint counts ink and gray counts light: tint 0 gives white and tint 1 gives black.
    out->gray = 1.0 - tint;
    return 0;
}

int tint_to_rgb(SPScolorspace*, double tint, SPScolor* out)
{
    // Just the red follows the tint. The fixed green of 0.5 marks a colour as the work of this
    // transform.
    out->red = tint;
    out->green = 0.5;
    out->blue = 0.0;
    return 0;
}

int tint_raises(SPScolorspace*, double, SPScolor*)
{
    // Leaves by exception instead of a return code, so whatever the caller changed for the
    // conversion has to be undone while the stack unwinds.
    throw SableError{SABLE_UNDEFINEDRESULT};
}

// A protocolor object whose destruction the test can see.
int destroyed;
// Counts instead of freeing, since the tests keep these objects on the stack.
void proto_destroy(SPSprotocolor*) { destroyed++; }
int proto_compute(SPSprotocolor*, SPScolor* out)
{
    // A fixed colour whose gray can be worked out by hand: 1 - (0.3 x 0.2 + 0.5) = 0.44.
    out->cyan = 0.2;
    out->magenta = 0.0;
    out->yellow = 0.0;
    out->black = 0.5;
    return 0;
}
const SPSprotocolorprocs kProtoProcs = {proto_destroy, proto_compute};

using ColorTest = DeviceEngineTest;

SPScolorspace separation_space(SPSseparation* sep)
{
    // The description merely points to the caller's object. SPSsetcolorspace makes a copy for the
    // state, so the object may live on the test's stack.
    return SPScolorspace{SPS_SEPARATION, nullptr, nullptr, sep, nullptr, nullptr};
}

SPScolorspace indexed_space(SPSindexed* idx)
{
    return SPScolorspace{SPS_INDEXED, nullptr, idx, nullptr, nullptr, nullptr};
}

// A device space needs no object, so all its pointers are null.
constexpr SPScolorspace kDevice(int32_t id) { return {id, nullptr, nullptr, nullptr, nullptr, nullptr}; }

char kSpot[] = "Spot";

// ---------------------------------------------------------------- converters

TEST_F(ColorTest, DeviceColoursFillAllThreeRepresentations)
{
    struct Case {
        const char* what;
        void (*set)();
        Block want;
    };
    // RGB turns into complementary inks with no black, so red gives 0 1 1 0. A gray puts all its
    // ink into black. CMYK gives gray as 1 minus the weighted inks and black, so all four inks at
    // full make 1 - (1 + 1) = -1, which the state keeps. Grays set directly are clamped to 0 and
    // 1.
    const Case cases[] = {
        {"rgb red", [] { SPSsetrgbcolor(1, 0, 0); }, {0.3, 1, 0, 0, 0, 1, 1, 0}},
        {"rgb white", [] { SPSsetrgbcolor(1, 1, 1); }, {1, 1, 1, 1, 0, 0, 0, 0}},
        {"cmyk black", [] { SPSsetcmykcolor(0, 0, 0, 1); }, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"cmyk rich black", [] { SPSsetcmykcolor(1, 1, 1, 1); }, {-1, 0, 0, 0, 1, 1, 1, 1}},
        {"cmyk cyan", [] { SPSsetcmykcolor(1, 0, 0, 0); }, {0.7, 0, 1, 1, 1, 0, 0, 0}},
        {"gray above 1", [] { SPSsetgray(1.5); }, {1, 1, 1, 1, 0, 0, 0, 0}},
        {"gray below 0", [] { SPSsetgray(-1); }, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"gray half", [] { SPSsetgray(0.5); }, {0.5, 0.5, 0.5, 0.5, 0, 0, 0, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases run on one state without a reset, so a component that a setter forgot would
        // still show the value of the case before.
        c.set();
        expect_block(c.want);
    }
}

TEST_F(ColorTest, HsbSectorsFollowTheHexcone)
{
    struct Case {
        double h, s, b;
        double r, g, bl;
    };
    // Each sixth of the hue circle leads from one pure or mixed colour to the next. A hue of 1/12
    // is half way through the first sixth, from red to yellow, so green is 0.5.
    const Case cases[] = {
        {0.0, 1, 1, 1, 0, 0},         {1.0 / 6, 1, 1, 1, 1, 0},  {2.0 / 6, 1, 1, 0, 1, 0},
        {3.0 / 6, 1, 1, 0, 1, 1},     {4.0 / 6, 1, 1, 0, 0, 1},  {5.0 / 6, 1, 1, 1, 0, 1},
        {1.0, 1, 1, 1, 0, 0},         // hue 1 is hue 0
        {0.25, 0, 0.4, 0.4, 0.4, 0.4},  // no saturation: the brightness
        {1.0 / 12, 1, 1, 1, 0.5, 0},  {-3, 2, 1, 1, 0, 0},  // clamped to 0, 1, 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << " " << c.s << " " << c.b);
        EXPECT_EQ(SPSsethsbcolor(c.h, c.s, c.b), 0);
        double r, g, b;
        SPScurrentrgbcolor(&r, &g, &b);
        EXPECT_NEAR(r, c.r, 1e-12);
        EXPECT_NEAR(g, c.g, 1e-12);
        EXPECT_NEAR(b, c.bl, 1e-12);
        // There is no space of its own for HSB: the setter converts and leaves the state in
        // DeviceRGB.
        EXPECT_EQ(SPS_gstate.colorspace.id, SPS_DEVICERGB);
    }
}

TEST_F(ColorTest, CurrentHsbOfAGrayIsHueAndSaturationZero)
{
    // The odd starting values prove that all three results are written, even where a gray has no
    // real hue.
    double h = -7, s = -7, b = -7;
    // The start-up colour is black.
    EXPECT_EQ(SPScurrenthsbcolor(&h, &s, &b), 0);
    EXPECT_EQ(h, 0.0);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(b, 0.0);
    SPSsetgray(0.6);
    EXPECT_EQ(SPScurrenthsbcolor(&h, &s, &b), 0);
    EXPECT_EQ(h, 0.0);
    EXPECT_EQ(s, 0.0);
    EXPECT_NEAR(b, 0.6, 1e-12);
}

TEST_F(ColorTest, CurrentHsbWrapsANegativeHueIntoTheUnitRange)
{
    double h, s, b;
    // Red is the largest part and green the smallest, with a difference of 1. The hue is (0 - 0.5)
    // / 6 = -1/12, and adding a full turn gives 11/12.
    SPSsetrgbcolor(1, 0, 0.5);
    EXPECT_EQ(SPScurrenthsbcolor(&h, &s, &b), 0);
    EXPECT_NEAR(h, 11.0 / 12, 1e-12);
    EXPECT_EQ(s, 1.0);
    EXPECT_EQ(b, 1.0);
    // Round trip through the setter.
    SPSsethsbcolor(h, s, b);
    double r, g, bl;
    SPScurrentrgbcolor(&r, &g, &bl);
    EXPECT_NEAR(r, 1, 1e-12);
    EXPECT_NEAR(g, 0, 1e-12);
    EXPECT_NEAR(bl, 0.5, 1e-12);
}

TEST_F(ColorTest, PatternPaintsBlackAndKeepsTheGray)
{
    SPSsetgray(0.25);
    SPSpattern pat{1};
    SPScolorspace d{SPS_PATTERN, nullptr, nullptr, nullptr, &pat, nullptr};
    ASSERT_EQ(SPSsetcolorspace(&d), 0);
    // Gray stays at the value set before, while RGB and CMYK turn to black, so here the three
    // forms do not describe one colour.
    expect_block({0.25, 0, 0, 0, 0, 0, 0, 1});
    // The gstate holds a copy of its own.
    EXPECT_NE(SPS_gstate.colorspace.pattern, &pat);
    // The copy has its own count, so the caller's object is not tied to the state.
    EXPECT_EQ(pat.refcount, 1u);
}

// --------------------------------------------------------------- Indexed

TEST_F(ColorTest, IndexedOverCmykClampsTheIndex)
{
    // Three entries of four bytes in the order cyan, magenta, yellow, black: black, cyan and
    // magenta. The 2 passed as hival is the highest index, not the number of entries. Magenta's
    // gray is 1 - 0.59 = 0.41.
    uint8_t table[] = {0, 0, 0, 255, 255, 0, 0, 0, 0, 255, 0, 0};
    SPSindexed idx{1, kDevice(SPS_DEVICECMYK), 2, table};
    SPScolorspace d = indexed_space(&idx);
    ASSERT_EQ(SPSsetcolorspace(&d), 0);
    // Set with index 0: black from the entry 0 0 0 255.
    expect_block({0, 0, 0, 0, 0, 0, 0, 1});
    struct Case {
        int index;
        Block want;
    };
    const Case cases[] = {
        {1, {0.7, 0, 1, 1, 1, 0, 0, 0}},
        {2, {0.41, 1, 0, 1, 0, 1, 0, 0}},
        {99, {0.41, 1, 0, 1, 0, 1, 0, 0}},  // above hival: entry hival
        {-4, {0, 0, 0, 0, 0, 0, 0, 1}},     // below 0: entry 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        SPScolor v{};
        v.index = c.index;
        EXPECT_EQ(SPSsetcolor(&v), 0);
        expect_block(c.want);
    }
    // The table was copied: changing the caller's leaves the space alone.
    table[4] = 0;
    SPScolor v{};
    v.index = 1;
    SPSsetcolor(&v);
    // Byte 4 is the cyan of entry 1. Had the state kept the caller's array, this would be 0.
    EXPECT_EQ(SPS_gstate.cyan, 1.0);
}

TEST_F(ColorTest, IndexedOverRgbAndGrayUseTheirConverters)
{
    uint8_t rgb[] = {255, 0, 0};
    SPSindexed over_rgb{1, kDevice(SPS_DEVICERGB), 0, rgb};
    SPScolorspace d = indexed_space(&over_rgb);
    ASSERT_EQ(SPSsetcolorspace(&d), 0);
    expect_block({0.3, 1, 0, 0, 0, 1, 1, 0});
    // A byte is divided by 255, so 51 is gray 0.2 and black 0.8. The new space also replaces an
    // Indexed one that is still current.
    uint8_t gray[] = {0, 51};
    SPSindexed over_gray{1, kDevice(SPS_DEVICEGRAY), 1, gray};
    d = indexed_space(&over_gray);
    ASSERT_EQ(SPSsetcolorspace(&d), 0);
    SPScolor v{};
    v.index = 1;
    SPSsetcolor(&v);
    expect_block({0.2, 0.2, 0.2, 0.2, 0, 0, 0, 0.8});
}

// -------------------------------------------------------- rejected spaces

TEST_F(ColorTest, RejectedSpacesLeaveTheCurrentSpaceIntact)
{
    uint8_t table[4] = {};
    SPSindexed idx{1, kDevice(SPS_DEVICEGRAY), 3, table};
    SPScolorspace current = indexed_space(&idx);
    ASSERT_EQ(SPSsetcolorspace(&current), 0);
    // The pointer is remembered so that the loop can tell the same object from an equal copy. A
    // space must be checked completely before the current one is released.
    SPSindexed* held = SPS_gstate.colorspace.indexed;

    SPSseparation bad_alt{1, kSpot, kDevice(SPS_INDEXED), tint_to_gray};
    SPSseparation no_tint{1, kSpot, kDevice(SPS_DEVICEGRAY), nullptr};
    // An index fits in a byte, so 255 is the highest hival and 256 the first refused. The table
    // has just four bytes, so the refusal has to come before any copying.
    SPSindexed bad_hival{1, kDevice(SPS_DEVICEGRAY), 256, table};
    SPSindexed bad_base{1, kDevice(SPS_PATTERN), 0, table};
    struct Case {
        const char* what;
        SPScolorspace d;
        int code;
    };
    // Unsuitable contents give a range error. A missing tint transform and a space the engine does
    // not support count as undefined.
    const Case cases[] = {
        {"separation over indexed", separation_space(&bad_alt), SPS_ERANGECHECK},
        {"separation without tint transform", separation_space(&no_tint), SPS_EUNDEFINED},
        {"hival 256", indexed_space(&bad_hival), SPS_ERANGECHECK},
        {"indexed over pattern", indexed_space(&bad_base), SPS_ERANGECHECK},
        {"CIEBasedABC", kDevice(SPS_CIEBASEDABC), SPS_EUNDEFINED},
        {"CIEBasedA", kDevice(SPS_CIEBASEDA), SPS_EUNDEFINED},
        {"id 0", kDevice(0), SPS_EUNDEFINED},
        {"id 10", kDevice(10), SPS_EUNDEFINED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SPS_errorcode = 0;
        EXPECT_EQ(SPSsetcolorspace(&c.d), -1);
        EXPECT_EQ(SPS_errorcode, c.code);
        EXPECT_EQ(SPS_gstate.colorspace.id, SPS_INDEXED);
        EXPECT_EQ(SPS_gstate.colorspace.indexed, held);
    }
}

TEST_F(ColorTest, EveryFailedAllocationWhileCopyingKeepsTheSpace)
{
    uint8_t table[3] = {1, 2, 3};
    SPSindexed idx{1, kDevice(SPS_DEVICERGB), 0, table};
    SPSseparation sep{1, kSpot, kDevice(SPS_DEVICERGB), tint_to_rgb};
    for (SPScolorspace d : {indexed_space(&idx), separation_space(&sep)}) {
        // Fails the first allocation, then the second, and so on until the call succeeds. This
        // covers each allocation made during the copy without the test knowing how many there are.
        for (long n = 1;; n++) {
            SCOPED_TRACE(n);
            // Puts back a known colour before each attempt, so the checks below can tell that a
            // failed call changed nothing.
            SPSsetrgbcolor(0, 1, 0);
            TestAlloc::fail_from_now(n);
            int rv = SPSsetcolorspace(&d);
            // Stopped before the checks, so that they do not run with failing memory.
            TestAlloc::stop_failing();
            if (rv == 0)
                break;
            EXPECT_EQ(SPS_errorcode, SPS_EVMERROR);
            EXPECT_EQ(SPS_gstate.colorspace.id, SPS_DEVICERGB);
            EXPECT_EQ(SPS_gstate.green, 1.0);
        }
        EXPECT_EQ(SPS_gstate.colorspace.id, d.id);
    }
}

// ------------------------------------------------------------ Separation

TEST_F(ColorTest, SeparationTheDeviceRendersKeepsBlackAndTheTint)
{
    // With 0 the device takes the named ink itself, and with 1 it leaves the conversion to the
    // engine.
    dev.result[kSetSeparation] = 0;
    SPSseparation sep{1, kSpot, kDevice(SPS_DEVICEGRAY), tint_to_gray};
    SPScolorspace d = separation_space(&sep);
    ASSERT_EQ(SPSsetcolorspace(&d), 0);
    SPScolor v{};
    v.tint = 0.4;
    EXPECT_EQ(SPSsetcolor(&v), 0);
    EXPECT_EQ(SPS_gstate.colorspace.id, SPS_SEPARATION);
    EXPECT_EQ(SPS_gstate.tint, 0.4);
    // The tint is not converted here: the state holds plain black and the tint stands beside it.
    EXPECT_EQ(SPS_gstate.black, 1.0);
    EXPECT_EQ(SPS_gstate.red, 0.0);
    // The same three calls appear twice, once for the initial colour set with the space and once
    // for the tint. The separation is announced before its paint value and colour.
    EXPECT_EQ(dev.names(), (std::vector<std::string>{"setseparation", "setpaintvalue",
                                                      "setcolor", "setseparation",
                                                      "setpaintvalue", "setcolor"}));
    EXPECT_EQ(dev.log[0].text, "Spot");
}

TEST_F(ColorTest, SeparationTheDeviceRefusesGoesThroughTheAlternate)
{
    dev.base.nativespace = SPS_DEVICERGB;
    dev.result[kSetSeparation] = 1;
    SPSseparation sep{1, kSpot, kDevice(SPS_DEVICERGB), tint_to_rgb};
    SPScolorspace d = separation_space(&sep);
    ASSERT_EQ(SPSsetcolorspace(&d), 0);
    // Drops the calls made while the space was set, so the list below covers SPSsetcolor alone.
    dev.clear();
    SPScolor v{};
    v.tint = 0.2;
    ASSERT_EQ(SPSsetcolor(&v), 0);
    // The space is still the Separation, the block the alternate's colour.
    EXPECT_EQ(SPS_gstate.colorspace.id, SPS_SEPARATION);
    // The hand-over makes the alternate space current for a while. Its converter must not stay
    // behind, or the next tint would be read as an RGB colour.
    EXPECT_EQ(SPS_gstate.converter, SPS_convert_separation);
    EXPECT_EQ(SPS_gstate.red, 0.2);
    EXPECT_EQ(SPS_gstate.green, 0.5);
    EXPECT_EQ(SPS_gstate.tint, 0.2);
    // The device sees the alternate's initial colour, then the right one
    // (twice: once from the hand-over, once from setcolor).
    std::vector<SPScolor> got = colors();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].red, 0.0);
    EXPECT_DOUBLE_EQ(got[1].red, 0.2 * 255);
    EXPECT_DOUBLE_EQ(got[1].green, 0.5 * 255);
    EXPECT_DOUBLE_EQ(got[2].red, 0.2 * 255);
    // The object survived its release inside the hand-over.
    EXPECT_EQ(SPS_gstate.colorspace.separation->refcount, 1u);
}

TEST_F(ColorTest, RaisingTintTransformLeavesTheSeparationInForce)
{
    dev.result[kSetSeparation] = 1;
    SPSseparation sep{1, kSpot, kDevice(SPS_DEVICEGRAY), tint_to_gray};
    SPScolorspace d = separation_space(&sep);
    ASSERT_EQ(SPSsetcolorspace(&d), 0);
    SPSseparation* held = SPS_gstate.colorspace.separation;
    // The transform is replaced on the state's own copy and only once the space is in force. The
    // caller's object would be no use, as the state no longer looks at it.
    held->tinttransform = tint_raises;
    SPScolor v{};
    v.tint = 0.5;
    EXPECT_THROW(SPSsetcolor(&v), SableError);
    EXPECT_EQ(SPS_gstate.colorspace.id, SPS_SEPARATION);
    EXPECT_EQ(SPS_gstate.colorspace.separation, held);
    EXPECT_EQ(held->refcount, 1u);
    // A suspension left behind by the exception would keep later colours from the device.
    EXPECT_EQ(dev.base.suspendcount, 0u);
    // The teardown finds no leaked block.
}

TEST_F(ColorTest, AllSeparationIsCopiedAndPaintsEveryInk)
{
    dev.base.nativespace = SPS_DEVICECMYK;
    dev.result[kSetSeparation] = 1;
    ASSERT_EQ(SPSsetcolorspace(&SPS_all_separation_space), 0);
    // This space is a shared global, so the state works on a copy. The count of 1 at the end shows
    // that neither setting nor replacing it touched the original.
    EXPECT_NE(SPS_gstate.colorspace.separation, SPS_all_separation_space.separation);
    SPScolor v{};
    v.tint = 0.0;
    SPSsetcolor(&v);
    EXPECT_EQ(SPS_gstate.colorspace.id, SPS_SEPARATION);
    // The tint of 0 means no ink on any plate, which is white in all three forms.
    expect_block({1, 1, 1, 1, 0, 0, 0, 0});
    SPSsetgray(0);
    EXPECT_EQ(SPS_all_separation_space.separation->refcount, 1u);
}

// ---------------------------------------------------------------- overprint

TEST_F(ColorTest, CmykOverprintTurnsOffTheNegativeInks)
{
    // A negative amount means that the ink is left alone. It is reported back as -1 but stored as
    // 0 in the colour.
    EXPECT_EQ(SPSsetcmykoverprint(-1, 0.5, 0.5, 0), 0);
    double c, m, y, k;
    SPScurrentcmykoverprint(&c, &m, &y, &k);
    EXPECT_EQ(c, -1.0);
    EXPECT_EQ(m, 0.5);
    EXPECT_EQ(y, 0.5);
    EXPECT_EQ(k, 0.0);
    EXPECT_EQ(SPS_gstate.cyan, 0.0);
    ASSERT_EQ(dev.names().back(), "setcmykoverprint");
    // One flag for each ink in the order cyan, magenta, yellow, black. Black has the amount 0 and
    // still gets 1, because an ink set to 0 is painted and clears what lies beneath it.
    EXPECT_EQ(dev.log.back().ints, (std::vector<int64_t>{0, 1, 1, 1}));
    // A failing device is recorded, the colour stands.
    dev.result[kSetCmykOverprint] = -1;
    // Returns 0 although the device failed, so a caller learns of it from the error code alone. A
    // plain colour setter returns -1 in that case.
    EXPECT_EQ(SPSsetcmykoverprint(0.1, 0, 0, 0), 0);
    EXPECT_EQ(SPS_errorcode, SPS_EDEVICEERROR);
    // Any other setter turns every ink back on.
    SPSsetgray(1);
    SPScurrentcmykoverprint(&c, &m, &y, &k);
    EXPECT_EQ(c, 0.0);
}

TEST_F(ColorTest, OverprintReachesTheDeviceWithTheColour)
{
    EXPECT_EQ(SPSsetoverprint(1), 0);
    int flag;
    SPScurrentoverprint(&flag);
    EXPECT_EQ(flag, 1);
    // The flag travels inside the colour, so changing it sends the colour again.
    EXPECT_EQ(colors().back().overprint, 1);
    SPScolor v{};
    SPScurrentcolor(&v);
    EXPECT_EQ(v.overprint, 1);
}

// ------------------------------------------------------------- device sync

TEST_F(ColorTest, DeviceGetsItsNativeSpaceScaledAndClamped)
{
    struct Case {
        const char* what;
        int32_t native;
        void (*set)();
        SPScolor want;  // only the fields compared below
    };
    // In the expected colours the second value is gray, followed by red, green, blue and the four
    // inks. Components are scaled from 0 to 1 up to 0 to 255, so gray 0.2 arrives as 51 and red 1
    // as 255.
    const Case cases[] = {
        {"rgb", SPS_DEVICERGB, [] { SPSsetrgbcolor(1, 0.5, 0); },
         {0, 0, 255, 127.5, 0, 0, 0, 0, 0, 0, nullptr, 0}},
        {"gray", SPS_DEVICEGRAY, [] { SPSsetgray(0.2); },
         {0, 51, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0}},
        // The state keeps the negative gray; the device gets 0.
        {"gray of a rich black", SPS_DEVICEGRAY, [] { SPSsetcmykcolor(1, 1, 1, 1); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0}},
        {"cmyk", SPS_DEVICECMYK, [] { SPSsetcmykcolor(0.2, 0.4, 0.6, 0.8); },
         {0, 0, 0, 0, 0, 0.2 * 255, 0.4 * 255, 0.6 * 255, 0.8 * 255, 0, nullptr, 0}},
        // From another space a CMYK device gets black only.
        {"cmyk from gray", SPS_DEVICECMYK, [] { SPSsetgray(0.25); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0.75 * 255, 0, nullptr, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The native space decides which components are filled in; the others stay 0.
        dev.base.nativespace = c.native;
        dev.clear();
        c.set();
        ASSERT_FALSE(colors().empty());
        // A setter may send more than one colour, and the last one counts.
        SPScolor got = colors().back();
        EXPECT_NEAR(got.gray, c.want.gray, 1e-9);
        EXPECT_NEAR(got.red, c.want.red, 1e-9);
        EXPECT_NEAR(got.green, c.want.green, 1e-9);
        EXPECT_NEAR(got.blue, c.want.blue, 1e-9);
        EXPECT_NEAR(got.cyan, c.want.cyan, 1e-9);
        EXPECT_NEAR(got.magenta, c.want.magenta, 1e-9);
        EXPECT_NEAR(got.yellow, c.want.yellow, 1e-9);
        EXPECT_NEAR(got.black, c.want.black, 1e-9);
    }
}

TEST_F(ColorTest, SuspendedDeviceGetsTheColourOnlyAfterResuming)
{
    SPS_suspend_device(dev.device());
    // Changes the state but sends nothing to the suspended device. The colour has to be fetched
    // later by a sync, and it arrives once.
    SPSsetgray(0.2);
    EXPECT_TRUE(dev.log.empty());
    SPS_resume_device(dev.device());
    EXPECT_EQ(SPS_sync_color(), 0);
    ASSERT_EQ(colors().size(), 1u);
    EXPECT_DOUBLE_EQ(colors()[0].gray, 51.0);
}

TEST_F(ColorTest, FailingDeviceIsADeviceError)
{
    dev.result[kSetColor] = -1;
    EXPECT_EQ(SPSsetgray(0.5), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EDEVICEERROR);
    dev.result[kSetColor] = 0;
    dev.result[kSetPaintValue] = -1;
    SPS_errorcode = 0;
    EXPECT_EQ(SPS_setpaintvalue(3.0), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EDEVICEERROR);
    // The value is clamped from 3 to 1 and stored even though the device refused it.
    EXPECT_EQ(SPS_gstate.paintvalue, 1.0);  // clamped
}

// ------------------------------------------------------------- protocolor

TEST_F(ColorTest, ProtocolorLivesAsLongAsAStateRefersToIt)
{
    destroyed = 0;
    // The count starts at 0 because nobody owns the object yet; the state takes the first
    // reference.
    SPSprotocolor obj{0, &kProtoProcs, nullptr};
    ASSERT_EQ(SPSsetprotocolor(&obj), 0);
    EXPECT_EQ(obj.refcount, 1);
    EXPECT_NEAR(SPS_gstate.cyan, 0.2, 1e-12);
    EXPECT_NEAR(SPS_gstate.gray, 1 - (0.3 * 0.2 + 0.5), 1e-12);
    EXPECT_EQ(SPS_gstate.protocolor, &obj);
    SPS_gsave();
    SPS_gsave();
    EXPECT_EQ(obj.refcount, 3);
    // The current state and two saved ones hold the object, which makes 3. Choosing a gray gives
    // up the current state's share and leaves 2.
    SPSsetgray(0);
    EXPECT_EQ(obj.refcount, 2);
    // Restoring hands the saved state's reference to the current one, so the object is in use
    // again without having been destroyed in between.
    SPS_grestore();
    EXPECT_EQ(SPS_gstate.colorspace.protocolor, &obj);
    SPS_grestore();
    EXPECT_EQ(destroyed, 0);
    // Both saved states are gone and the count is 1, so this setter drops the last reference and
    // the object is destroyed exactly once.
    SPSsetrgbcolor(0, 0, 1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(SPS_gstate.protocolor, nullptr);
    EXPECT_EQ(SPSsetprotocolor(nullptr), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINED);
}

TEST_F(ColorTest, SettingTheCurrentProtocolorAgainKeepsItAlive)
{
    destroyed = 0;
    SPSprotocolor obj{0, &kProtoProcs, nullptr};
    ASSERT_EQ(SPSsetprotocolor(&obj), 0);
    // The new reference must be taken before the old one is released. In the other order the count
    // would fall to 0 and the object would be destroyed while being set.
    ASSERT_EQ(SPSsetprotocolor(&obj), 0);
    SPScolorspace current;
    // Fills in the description without adding a reference. Setting it again is the same case by
    // way of the general setter, and the count must still be 1.
    SPScurrentcolorspace(&current);
    ASSERT_EQ(SPSsetcolorspace(&current), 0);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(obj.refcount, 1);
    EXPECT_EQ(SPS_gstate.colorspace.protocolor, &obj);
    SPSsetgray(0);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ColorTest, SeparationObjectIsSharedBySavedStates)
{
    SPSseparation sep{1, kSpot, kDevice(SPS_DEVICEGRAY), tint_to_gray};
    SPScolorspace d = separation_space(&sep);
    ASSERT_EQ(SPSsetcolorspace(&d), 0);
    SPSseparation* held = SPS_gstate.colorspace.separation;
    SPS_gsave();
    // Saving the state shares the object instead of copying it, so it is counted twice.
    EXPECT_EQ(held->refcount, 2u);
    SPSsetgray(1);
    // The remaining reference belongs to the saved state. Without it the restore below would bring
    // back a pointer to a freed object.
    EXPECT_EQ(held->refcount, 1u);
    SPS_grestore();
    EXPECT_EQ(SPS_gstate.colorspace.separation, held);
    EXPECT_EQ(SPS_gstate.colorspace.id, SPS_SEPARATION);
}

}  // namespace
