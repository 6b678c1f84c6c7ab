// The show engine over fonts built in the test: placement and advances of
// the show family, kshow, cshow, stringwidth, charpath, xshow, clipping to
// the device, the device offer and the state after errors in callbacks.
#include <gtest/gtest.h>

#include "api/options.h"
#include "font_fixture.h"

namespace {

// Drives the show family with glyph procedures scripted through the GlyphScript statics, then
// compares the current point and the calls logged by a recording device with worked positions. A
// typical test selects a font with use_font, sets a point with SPSmoveto, shows a string and reads
// placed() and point(). At the usual size a glyph advances 10 pixels and its outline is 5 wide and
// 10 high, from which the expected numbers follow. The engine's device, the script switches, the
// options and the vectors filled by callbacks are global, so tests clear them or put them back.
// Error tests also check that state depth, show nesting and device suspension are balanced again.
class ShowTest : public FontEngineTest {};

// A starts at x = 10 and advances 10, so B starts at 20 and the point ends at 30.
TEST_F(ShowTest, ShowPlacesEachGlyphAtTheCurrentPointAndAdvances)
{
    ASSERT_TRUE(use_font());
    ASSERT_EQ(SPSmoveto(10, 20), 0);
    ASSERT_EQ(show("AB"), 0);
    auto shapes = placed();
    // The size must be asserted before the elements are indexed, since a missing shape would make
    // the next lines read past the vector.
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].front().x0, 10);
    EXPECT_EQ(shapes[0].front().y, 20);
    EXPECT_EQ(shapes[1].front().x0, 20);
    EXPECT_EQ(point(), (std::array<double, 2>{30, 20}));
}

// Building and painting are counted apart: one run of the glyph procedure has to serve three
// paints, and the third shape has as many spans as the first.
TEST_F(ShowTest, ARepeatedCharacterIsBuiltOnce)
{
    ASSERT_TRUE(use_font());
    ASSERT_EQ(SPSmoveto(0, 0), 0);
    ASSERT_EQ(show("AAA"), 0);
    EXPECT_EQ(GlyphScript::builds['A'], 1);
    EXPECT_EQ(dev.count(kFillShape), 3);
    EXPECT_EQ(placed()[2].size(), placed()[0].size());
}

TEST_F(ShowTest, AnEmptyStringPaintsNothingAndKeepsThePoint)
{
    ASSERT_TRUE(use_font());
    ASSERT_EQ(SPSmoveto(7, 8), 0);
    ASSERT_EQ(show(""), 0);
    EXPECT_EQ(dev.count(kFillShape), 0);
    EXPECT_EQ(point(), (std::array<double, 2>{7, 8}));
}

TEST_F(ShowTest, WidthshowAddsTheExtraOnlyAfterTheMarkedCharacter)
{
    ASSERT_TRUE(use_font());
    ASSERT_EQ(SPSmoveto(0, 0), 0);
    auto t = text("ABAB");
    // Four advances of 10 plus (3, 1) for each of the two B's give (46, 2).
    ASSERT_EQ(SPS_widthshow(3, 1, 'B', t.data(), 4), 0);
    EXPECT_EQ(point(), (std::array<double, 2>{46, 2}));
    ASSERT_EQ(SPSmoveto(0, 0), 0);
    // The extra of 3 for each B and 1 for each of the four glyphs gives 40 + 6 + 4 = 50.
    ASSERT_EQ(SPS_awidthshow(3, 0, 'B', 1, 0, t.data(), 4), 0);
    EXPECT_EQ(point(), (std::array<double, 2>{50, 0}));
}

// The callback type carries no context argument, so the pairs are collected in a global that each
// use has to clear first.
std::vector<std::pair<int, int>> kshow_pairs;
int record_pair(int a, int b)
{
    kshow_pairs.push_back({a, b});
    return 0;
}

TEST_F(ShowTest, KshowCallsItsProcedureBetweenEveryTwoGlyphs)
{
    ASSERT_TRUE(use_font());
    kshow_pairs.clear();
    ASSERT_EQ(SPSmoveto(0, 0), 0);
    auto t = text("ABC");
    ASSERT_EQ(SPS_kshow(t.data(), 3, record_pair), 0);
    EXPECT_EQ(kshow_pairs, (std::vector<std::pair<int, int>>{{'A', 'B'}, {'B', 'C'}}));
    EXPECT_EQ(dev.count(kFillShape), 3);
    EXPECT_EQ(point(), (std::array<double, 2>{30, 0}));
    kshow_pairs.clear();
    // A single glyph has no neighbour, so the procedure must not be called at all.
    ASSERT_EQ(SPS_kshow(t.data(), 1, record_pair), 0);
    EXPECT_TRUE(kshow_pairs.empty());
}

TEST_F(ShowTest, KshowOverACompositeFontIsAnInvalidFont)
{
    SPSfontinstance* base = SPSdefinefont(nullptr, [] {
        static SPSfontdesc d = test_desc();
        return &d;
    }());
    ASSERT_TRUE(base);
    static int16_t map[256] = {};
    SPSfontdesc c = test_desc(SPS_FONTTYPE_COMPOSITE);
    c.fmaptype = 2;
    c.codemap = map;
    c.descendants = &base;
    c.descendantcount = 1;
    SPSfontinstance* comp = SPSdefinefont(nullptr, &c);
    ASSERT_TRUE(comp);
    SPS_setfont(comp->typeface, &scale10, 0, 0.0);
    // A current point is set so that the call cannot fail with SPS_ENOCURRENTPOINT instead of the
    // font error under test.
    ASSERT_EQ(SPSmoveto(0, 0), 0);
    auto t = text("AB");
    EXPECT_EQ(SPS_kshow(t.data(), 2, record_pair), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EINVALIDFONT);
}

struct CshowCall {
    int code;
    double wx, wy;
};
// Global for the same reason as kshow_pairs, and likewise cleared before use.
std::vector<CshowCall> cshow_calls;
int record_cshow(int code, double wx, double wy)
{
    cshow_calls.push_back({code, wx, wy});
    return 0;
}

// Under the doubled scale the advance of A covers 20 device pixels, yet the procedure must receive
// 10. No glyph is painted and the device ends up not suspended.
TEST_F(ShowTest, CshowReportsEachGlyphWithItsWidthAndNeverMovesThePoint)
{
    ASSERT_TRUE(use_font());
    cshow_calls.clear();
    SPSscale(2, 2);  // the width reaches the procedure in user space
    ASSERT_EQ(SPSmoveto(5, 5), 0);
    auto t = text("AB");
    ASSERT_EQ(SPS_cshow(t.data(), 2, record_cshow), 0);
    ASSERT_EQ(cshow_calls.size(), 2u);
    EXPECT_EQ(cshow_calls[0].code, 'A');
    EXPECT_DOUBLE_EQ(cshow_calls[0].wx, 10.0);
    EXPECT_DOUBLE_EQ(cshow_calls[0].wy, 0.0);
    EXPECT_EQ(point(), (std::array<double, 2>{5, 5}));
    EXPECT_EQ(dev.count(kFillShape), 0);
    EXPECT_EQ(dev.device()->suspendcount, 0u);
}

TEST_F(ShowTest, StringwidthNeedsNoCurrentPointAndLeavesTheStateAsItWas)
{
    ASSERT_TRUE(use_font());
    int depth = SPS_gstate_depth();
    auto t = text("ABC");
    // Starting at -1 makes a result that was not written differ from the expected 30 and 0.
    double wx = -1, wy = -1;
    ASSERT_EQ(SPS_stringwidth(t.data(), 3, &wx, &wy), 0);
    EXPECT_DOUBLE_EQ(wx, 30.0);
    EXPECT_DOUBLE_EQ(wy, 0.0);
    EXPECT_EQ(SPSispathempty(), 1);
    EXPECT_EQ(SPS_gstate_depth(), depth);
    EXPECT_EQ(dev.count(kFillShape), 0);
    EXPECT_EQ(dev.device()->suspendcount, 0u);
}

// The glyph would reach past x = 100, while the last column of the device is 99. The cut spans are
// already in device coordinates, so they arrive with offset (0, 0) instead of the glyph's
// position.
TEST_F(ShowTest, AGlyphHalfOffTheDeviceIsClippedThroughTheWorkShape)
{
    ASSERT_TRUE(use_font());
    ASSERT_EQ(SPSmoveto(97, 10), 0);
    ASSERT_EQ(show("A"), 0);
    ASSERT_EQ(dev.count(kFillShape), 1);
    // The count of exactly one asserted above ensures that the loop sets this pointer before it is
    // dereferenced.
    const RecCall* call = nullptr;
    for (const RecCall& c : dev.log)
        if (c.slot == kFillShape)
            call = &c;
    EXPECT_EQ(call->ints, (std::vector<int64_t>{0, 0}));
    for (const SPSspan& s : call->spans) {
        EXPECT_GE(s.x0, 97);
        EXPECT_LE(s.x1, 99);
    }
    // One inside the device is handed over as cached, placed by offset.
    dev.clear();
    ASSERT_EQ(SPSmoveto(40, 10), 0);
    ASSERT_EQ(show("A"), 0);
    for (const RecCall& c : dev.log) {
        if (c.slot == kFillShape) {
            EXPECT_EQ(c.ints, (std::vector<int64_t>{40, 10}));
        }
    }
}

// The uncut glyph would run from x = 40 to about 45. Column 42 itself is still allowed, because
// the right edge of the clip lies on it.
TEST_F(ShowTest, AGlyphOutsideARectangularClipIsCutToIt)
{
    ASSERT_TRUE(use_font());
    ASSERT_EQ(SPS_rectclip(0, 0, 42, 100), 0);
    ASSERT_EQ(SPSmoveto(40, 10), 0);
    ASSERT_EQ(show("A"), 0);
    auto shapes = placed();
    ASSERT_EQ(shapes.size(), 1u);
    for (const SPSspan& s : shapes[0])
        EXPECT_LE(s.x1, 42);
}

TEST_F(ShowTest, ATypeThreeFontIsNeverOfferedToATextDeviceAndPaintsDirectly)
{
    RecordingDevice text_dev(100, 100, RecKind::kAll);
    text_dev.disable(kFill);
    // This device is local to the test, so the fixture's device is installed again at the end,
    // before this one is destroyed.
    ASSERT_EQ(SPS_setdevice(text_dev.device()), 0);
    ASSERT_TRUE(use_font());
    ASSERT_EQ(SPSmoveto(10, 10), 0);
    ASSERT_EQ(show("AA"), 0);
    EXPECT_EQ(text_dev.count(kShow), 0);
    EXPECT_EQ(text_dev.count(kFillShape), 2);
    EXPECT_EQ(GlyphScript::builds['A'], 2);  // caching is off for the walk
    EXPECT_EQ(status()[4], 0);
    EXPECT_EQ(status()[6], 0x7fffffff);      // and the limit is back
    SPS_setdevice(dev.device());
}

// The recorder's answer to the show call selects the path: 0 means the device took the text, a
// positive value makes the engine walk the glyphs itself, and a negative one fails the show with
// SPS_EDEVICEERROR.
TEST_F(ShowTest, AFontTheDeviceTakesMovesThePointByItsAdvanceOnly)
{
    RecordingDevice text_dev(100, 100, RecKind::kAll);
    ASSERT_EQ(SPS_setdevice(text_dev.device()), 0);
    ASSERT_TRUE(use_font(SPS_FONTTYPE_1));
    ASSERT_EQ(SPSmoveto(10, 10), 0);
    ASSERT_EQ(show("AB"), 0);
    ASSERT_EQ(text_dev.count(kShow), 1);
    EXPECT_EQ(text_dev.log.back().text, "AB");
    EXPECT_EQ(GlyphScript::builds['A'], 0);
    EXPECT_EQ(GlyphScript::prepares, 1);  // the font was prepared for the device
    // The device took the text but moved nothing, so the point stays; the engine must not add the
    // 20 pixels of AB on its own.
    EXPECT_EQ(point(), (std::array<double, 2>{10, 10}));
    // A positive answer makes the engine walk with the device suspended.
    text_dev.result[kShow] = 1;
    text_dev.clear();
    ASSERT_EQ(show("AB"), 0);
    EXPECT_EQ(text_dev.count(kFillShape), 0);
    // Now the engine walks the string: 10 + 2 * 10 = 30, still without painting.
    EXPECT_EQ(point(), (std::array<double, 2>{30, 10}));
    EXPECT_EQ(text_dev.device()->suspendcount, 0u);
    text_dev.result[kShow] = -1;
    EXPECT_EQ(show("AB"), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EDEVICEERROR);
    SPS_setdevice(dev.device());
}

TEST_F(ShowTest, TheCommonChecksComeFirst)
{
    ASSERT_TRUE(use_font());
    EXPECT_EQ(show("A"), -1);
    EXPECT_EQ(SPS_errorcode, SPS_ENOCURRENTPOINT);
    // The point is set before the matrix is flattened, so the next show gets past the current
    // point check and fails on the matrix alone.
    ASSERT_EQ(SPSmoveto(0, 0), 0);
    // The determinant is 1 * 0 - 0 * 0 = 0, so this matrix has no inverse.
    SPSmatrix flat{1, 0, 0, 0, 0, 0};
    SPSsetmatrix(&flat);
    EXPECT_EQ(show("A"), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINEDRESULT);
}

// A is handled before B throws, so the exception unwinds from the middle of a walk. All that the
// walk had pushed, suspended or redirected must be undone on the way out.
TEST_F(ShowTest, AnErrorInABuildProcedureLeavesTheEngineConsistent)
{
    ASSERT_TRUE(use_font());
    ASSERT_EQ(SPSmoveto(10, 10), 0);
    int depth = SPS_gstate_depth();
    GlyphScript::throw_code = 'B';
    EXPECT_THROW(show("AB"), SableError);
    EXPECT_EQ(SPS_gstate_depth(), depth);
    EXPECT_EQ(SPS_show_nesting(), 0);
    EXPECT_EQ(SPS_charpathlevel, 0);
    EXPECT_EQ(SPS_gstate.device, dev.device());
    EXPECT_EQ(dev.device()->suspendcount, 0u);
    EXPECT_EQ(SPS_gstate.glyph, nullptr);
    EXPECT_EQ(SPS_gstate_validate(), 1);
    EXPECT_EQ(SPSsetcachedevice(1, 0, 0, 0, 1, 1), -1);  // no glyph procedure runs
    GlyphScript::throw_code = -1;
    // Drops what the interrupted show logged, so that the count of 2 below belongs to the repeated
    // show alone.
    dev.clear();
    ASSERT_EQ(SPSmoveto(10, 10), 0);
    ASSERT_EQ(show("AB"), 0);
    EXPECT_EQ(dev.count(kFillShape), 2);
    EXPECT_EQ(point(), (std::array<double, 2>{30, 10}));
}

// sable_error leaves by an exception, so neither callback reaches a return.
int throwing_kshow(int, int) { sable_error(SABLE_STACKUNDERFLOW); }
int throwing_cshow(int, double, double) { sable_error(SABLE_STACKUNDERFLOW); }

TEST_F(ShowTest, AnErrorInAKshowOrCshowProcedureLeavesTheEngineConsistent)
{
    ASSERT_TRUE(use_font());
    ASSERT_EQ(SPSmoveto(0, 0), 0);
    int depth = SPS_gstate_depth();
    auto t = text("AB");
    EXPECT_THROW(SPS_kshow(t.data(), 2, throwing_kshow), SableError);
    EXPECT_THROW(SPS_cshow(t.data(), 2, throwing_cshow), SableError);
    EXPECT_EQ(SPS_gstate_depth(), depth);
    EXPECT_EQ(dev.device()->suspendcount, 0u);
    dev.clear();
    // There is no new moveto here: the show succeeds only if the current point outlived both
    // exceptions.
    ASSERT_EQ(show("A"), 0);
    EXPECT_EQ(dev.count(kFillShape), 1);  // no cshow flag left behind
}

// While N is being built, its procedure runs another show with the same typeface. The outer N must
// still be filed under its own size, so that later shows find it.
TEST_F(ShowTest, ANestedShowAtAnotherSizeDoesNotTakeTheOuterGlyph)
{
    SPStypeface* t = use_font();
    ASSERT_TRUE(t);
    GlyphScript::nested_code = 'N';
    GlyphScript::nested_font = t;
    ASSERT_EQ(SPSmoveto(0, 0), 0);
    ASSERT_EQ(show("N"), 0);
    // Nesting is switched off, so the next show depends only on what the first one left in the
    // cache; a build count above 1 would mean that N was not found there.
    GlyphScript::nested_code = -1;
    ASSERT_EQ(show("NN"), 0);
    EXPECT_EQ(GlyphScript::builds['N'], 1);
}

// A's outline spans x = 10 to 15 and B's 20 to 25, with y from 20 to 30. The box ends at 25
// although the point has advanced to 30, so the final point does not widen it.
TEST_F(ShowTest, CharpathAppendsTheOutlinesAtTheCurrentPointAndPaintsNothing)
{
    ASSERT_TRUE(use_font());
    ASSERT_EQ(SPSmoveto(10, 20), 0);
    auto t = text("AB");
    ASSERT_EQ(SPS_charpath(t.data(), 2), 0);
    EXPECT_EQ(dev.count(kFillShape), 0);
    double x0, y0, x1, y1;
    ASSERT_EQ(SPSpathbbox(&x0, &y0, &x1, &y1), 0);
    EXPECT_DOUBLE_EQ(x0, 10);
    EXPECT_DOUBLE_EQ(y0, 20);
    EXPECT_DOUBLE_EQ(x1, 25);
    EXPECT_DOUBLE_EQ(y1, 30);
    EXPECT_EQ(point(), (std::array<double, 2>{30, 20}));
    EXPECT_EQ(SPS_charpathlevel, 0);
    EXPECT_EQ(dev.device()->suspendcount, 0u);
}

TEST_F(ShowTest, XshowTakesTheAdvancesFromItsNumbers)
{
    ASSERT_TRUE(use_font());
    ASSERT_EQ(SPSmoveto(0, 0), 0);
    auto t = text("ABC");
    const double adv[] = {3, 4};
    ASSERT_EQ(SPS_xshow(adv, 2, t.data(), 3), 0);
    // Too few numbers: the last glyph advances by 0.
    EXPECT_EQ(point(), (std::array<double, 2>{7, 0}));
    const double pairs[] = {1, 2, 3, 4, 5, 6};
    // Starts from the (7, 0) left by the xshow. The numbers are now x, y pairs: x gains 1 + 3 + 5
    // = 9 and y gains 2 + 4 + 6 = 12, giving (16, 12).
    ASSERT_EQ(SPS_xyshow_op(pairs, 6, t.data(), 3), 0);
    EXPECT_EQ(point(), (std::array<double, 2>{16, 12}));
}

// With the charwidth script the glyph is not kept: the repeated A runs its procedure twice, where
// ARepeatedCharacterIsBuiltOnce expects one build.
TEST_F(ShowTest, CharwidthGlyphsPaintStraightOntoThePageAtTheCurrentPoint)
{
    ASSERT_TRUE(use_font());
    GlyphScript::charwidth = true;
    ASSERT_EQ(SPSmoveto(30, 40), 0);
    ASSERT_EQ(show("AA"), 0);
    auto shapes = placed();
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].front().x0, 30);
    EXPECT_EQ(shapes[0].front().y, 40);
    EXPECT_EQ(shapes[1].front().x0, 40);
    EXPECT_EQ(GlyphScript::builds['A'], 2);
}

TEST_F(ShowTest, GsavesLeftOpenByAGlyphProcedureAreClosed)
{
    ASSERT_TRUE(use_font());
    // Each glyph procedure leaves three saves open, so the show has to return to the recorded
    // depth by itself, with the page device current again.
    GlyphScript::open_gsaves = 3;
    GlyphScript::twice = true;
    ASSERT_EQ(SPSmoveto(10, 10), 0);
    int depth = SPS_gstate_depth();
    ASSERT_EQ(show("AB"), 0);
    EXPECT_EQ(SPS_gstate_depth(), depth);
    EXPECT_EQ(SPS_gstate.device, dev.device());
    EXPECT_EQ(dev.count(kFillShape), 2);
    // The glyph kept only what was painted after its second cache device.
    SPScachechar* a = SPS_lookupglyph(SPS_gstate.font, 'A');
    ASSERT_TRUE(a && a->shape);
    EXPECT_EQ(a->shape->flags & SPS_SHAPE_NORMAL, SPS_SHAPE_NORMAL);
}

TEST_F(ShowTest, TheTypeOneCacheDeviceOffsetsTheGlyphByItsOrigin)
{
    ASSERT_TRUE(use_font());
    ASSERT_EQ(SPSmoveto(10, 10), 0);
    ASSERT_EQ(show("A"), 0);
    int32_t plain = placed().at(0).front().x0;
    GlyphScript::type1 = true;
    dev.clear();
    ASSERT_EQ(SPSmoveto(10, 10), 0);
    // Another letter is needed here: A is already cached with its plain placement and would not be
    // built under the new script.
    ASSERT_EQ(show("B"), 0);
    EXPECT_EQ(placed().at(0).front().x0, plain + 10);  // (1, 0) at 10 pixels a unit
}

// At this size the origin vector is (2.5, 5) pixels and is subtracted from the point. Each glyph
// then moves the point down by 10, so the second is placed from y = 40, starts at 35, and the
// point ends at 30 with x unchanged.
TEST_F(ShowTest, VerticalWritingPlacesByTheOriginVectorAndAdvancesByTheSecondWidth)
{
    SPSfontdesc d = test_desc();
    d.wmode = 1;
    SPSfontinstance* i = SPSdefinefont(nullptr, &d);
    ASSERT_TRUE(i);
    SPS_setfont(i->typeface, &scale10, 0, 0.0);
    GlyphScript::vertical = true;
    ASSERT_EQ(SPSmoveto(20, 50), 0);
    ASSERT_EQ(show("AA"), 0);
    auto shapes = placed();
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].front().x0, 17);  // floor(20 - 2.5)
    EXPECT_EQ(shapes[0].front().y, 45);   // floor(50 - 5)
    EXPECT_EQ(shapes[1].front().y, 35);
    EXPECT_EQ(point(), (std::array<double, 2>{20, 30}));
}

// A Type 1 font is normally offered to a device that has a show call; with chars2paths set, each
// glyph has to arrive as a fill with a path instead.
TEST_F(ShowTest, TextAsPathsFillsEachGlyphOutlineAndOffersNoShow)
{
    RecordingDevice vec(100, 100, RecKind::kVector);
    ASSERT_EQ(SPS_setdevice(vec.device()), 0);
    ASSERT_TRUE(use_font(SPS_FONTTYPE_1));
    opt_get_options()->chars2paths = 1;
    ASSERT_EQ(SPSmoveto(10, 10), 0);
    // The result is kept and the global option reset before anything is asserted, because a
    // failing ASSERT returns at once and would leave the option on for later tests.
    int rv = show("AB");
    opt_get_options()->chars2paths = 0;
    ASSERT_EQ(rv, 0);
    EXPECT_EQ(vec.count(kShow), 0);
    ASSERT_EQ(vec.count(kFill), 2);
    for (const RecCall& c : vec.log) {
        if (c.slot == kFill) {
            EXPECT_FALSE(c.path.empty());
        }
    }
    EXPECT_EQ(point(), (std::array<double, 2>{30, 10}));
    SPS_setdevice(dev.device());
}

// Moves the failing allocation one step further each round and requires balanced state and a valid
// cache after every show, whether it failed or not.
TEST_F(ShowTest, EachFailedAllocationEndsTheShowCleanly)
{
    ASSERT_TRUE(use_font());
    int depth = SPS_gstate_depth();
    for (long n = 1; n < 200; n++) {
        SCOPED_TRACE(n);
        SPStypeface* t = use_font(SPS_FONTTYPE_3, -1);
        ASSERT_TRUE(t);
        SPSnewpath();
        ASSERT_EQ(SPSmoveto(10, 10), 0);
        TestAlloc::fail_from_now(n);
        int rv = show("AB");
        // Allocation works again before the checks run, so they are not hit by the forced failure
        // themselves.
        TestAlloc::stop_failing();
        EXPECT_EQ(SPS_gstate_depth(), depth);
        EXPECT_EQ(SPS_show_nesting(), 0);
        EXPECT_EQ(SPS_gstate.device, dev.device());
        EXPECT_EQ(dev.device()->suspendcount, 0u);
        EXPECT_EQ(SPS_cache_validate(), 1);
        // The first show that succeeds ends the sweep; each one before it must have reported
        // SPS_EVMERROR.
        if (rv == 0)
            break;
        EXPECT_EQ(SPS_errorcode, SPS_EVMERROR);
    }
}

}  // namespace
