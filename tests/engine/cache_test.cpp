// The character cache: its figures, sharing by UniqueID, entries per size,
// glyphs shared through the code map, the limits, eviction, the cache
// device's rows and the setcachedevice family outside a glyph.
#include <gtest/gtest.h>

#include "engine/shape.h"
#include "engine/upath.h"
#include "font_fixture.h"

namespace {

class CacheTest : public FontEngineTest {};

using Status = std::array<int32_t, 7>;
// Stands for no limit in the status figures and the cache parameters.
constexpr int32_t kMax = 0x7fffffff;

TEST_F(CacheTest, StatusAtStartUpAndAfterTwoShows)
{
    // Places 0, 2 and 4 hold what is in use: bytes, entries and glyphs. They start at zero, and
    // the limits start at the largest integer.
    EXPECT_EQ(status(), (Status{0, kMax, 0, kMax, 0, kMax, kMax}));
    ASSERT_TRUE(use_font());
    ASSERT_EQ(SPSmoveto(0, 0), 0);
    ASSERT_EQ(show("AB"), 0);
    ASSERT_EQ(show("AC"), 0);
    Status s = status();
    EXPECT_EQ(s[2], 1);  // one entry
    EXPECT_EQ(s[4], 3);  // A, B, C
    SPScachechar* a = SPS_lookupglyph(SPS_gstate.font, 'A');
    ASSERT_TRUE(a && a->shape);
    // A cached glyph costs 44 bytes plus 12 for each span of its shape. The three glyphs have
    // equal shapes, so one of them gives the total.
    EXPECT_EQ(s[0], 3 * (44 + 12 * static_cast<int32_t>(a->shape->count)));
    EXPECT_EQ(SPS_cache_validate(), 1);
}

// A UniqueID of -1 means none, so two such fonts never share. Each row uses ids of its own,
// because a glyph cached for an earlier row would otherwise be found again and lower the build
// count.
TEST_F(CacheTest, TypefacesWithOneUniqueIdShareGlyphsAndNoneWithoutOne)
{
    const struct {
        int uid1, uid2;
        int builds;
    } cases[] = {{11, 11, 1}, {12, 13, 2}, {-1, -1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uid1);
        GlyphScript::reset();
        ASSERT_TRUE(use_font(SPS_FONTTYPE_3, c.uid1));
        ASSERT_EQ(SPSmoveto(0, 0), 0);
        ASSERT_EQ(show("Q"), 0);
        ASSERT_TRUE(use_font(SPS_FONTTYPE_3, c.uid2));
        ASSERT_EQ(show("Q"), 0);
        EXPECT_EQ(GlyphScript::builds['Q'], c.builds);
    }
}

TEST_F(CacheTest, TwoSizesMakeTwoEntriesAndATranslationNone)
{
    SPStypeface* t = use_font();
    ASSERT_TRUE(t);
    ASSERT_EQ(SPSmoveto(0, 0), 0);
    ASSERT_EQ(show("A"), 0);
    // An entry is matched by the scaling part of the font matrix, not by its offset. The moved
    // font finds the glyph already built, while the size of 20 needs a second entry and a second
    // build.
    SPSmatrix moved = scale10;
    moved.tx = 3;
    SPS_setfont(t, &moved, 0, 0.0);
    ASSERT_EQ(show("A"), 0);
    EXPECT_EQ(status()[2], 1);
    SPSmatrix bigger{20, 0, 0, 20, 0, 0};
    SPS_setfont(t, &bigger, 0, 0.0);
    ASSERT_EQ(show("A"), 0);
    EXPECT_EQ(status()[2], 2);
    EXPECT_EQ(GlyphScript::builds['A'], 2);
}

TEST_F(CacheTest, CodesMappedToOneGlyphShareOneRecord)
{
    static int16_t map[256];
    for (int i = 0; i < 256; i++)
        map[i] = static_cast<int16_t>(i);
    // The map is the identity except that b leads to a. The lookup goes by the mapped code, so one
    // build under a serves both characters and none is asked for under b.
    map['b'] = 'a';
    SPSfontdesc d = test_desc();
    d.codemap = map;
    SPSfontinstance* i = SPSdefinefont(nullptr, &d);
    ASSERT_TRUE(i);
    SPS_setfont(i->typeface, &scale10, 0, 0.0);
    ASSERT_EQ(SPSmoveto(0, 0), 0);
    ASSERT_EQ(show("ab"), 0);
    EXPECT_EQ(GlyphScript::builds['a'], 1);
    EXPECT_EQ(GlyphScript::builds['b'], 0);
    EXPECT_EQ(SPS_lookupglyph(i->typeface, 'a'), SPS_lookupglyph(i->typeface, 'b'));
}

TEST_F(CacheTest, ALimitOfZeroCachesNothingAndTheGlyphIsPaintedDirectly)
{
    ASSERT_TRUE(use_font());
    ASSERT_EQ(SPSsetcachelimit(0), 0);
    ASSERT_EQ(SPSmoveto(10, 10), 0);
    ASSERT_EQ(show("AA"), 0);
    // With nothing kept, the second A is built again, and each build paints its own shape on the
    // device.
    EXPECT_EQ(GlyphScript::builds['A'], 2);
    EXPECT_EQ(status()[4], 0);
    EXPECT_EQ(dev.count(kFillShape), 2);
}

TEST_F(CacheTest, AGlyphWhoseCostEqualsTheLimitIsNotCached)
{
    ASSERT_TRUE(use_font());
    // The box 0 0 0.5 1 at 10 pixels a unit: x -1..6, y -1..11, so w = 8,
    // h = 13 and the estimate is (9 x 13 / 2) x 12 + 44 = 740.
    const struct {
        int limit;
        int cached;
    } cases[] = {{740, 0}, {741, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        // The third parameter is the ceiling for a single glyph. A cost has to lie below it to be
        // cached, so 740 is refused at 740 and accepted at 741. X and Y have not been shown
        // before, so neither lookup can find an older glyph.
        ASSERT_EQ(SPSsetcacheparams(kMax, 0, c.limit), 0);
        ASSERT_EQ(SPSmoveto(0, 0), 0);
        ASSERT_EQ(show(c.cached ? "Y" : "X"), 0);
        EXPECT_EQ(SPS_lookupglyph(SPS_gstate.font, c.cached ? 'Y' : 'X') != nullptr,
                  c.cached == 1);
    }
}

TEST_F(CacheTest, AGlyphTooLargeToCostIsPaintedAndNotCached)
{
    ASSERT_TRUE(use_font());
    // At this scale the estimated cost is far beyond an integer's range. The show must still
    // succeed, and nothing may be charged to the cache.
    SPSmatrix huge{1e30, 0, 0, 1e30, 0, 0};
    SPS_setfont(SPS_gstate.font, &huge, 0, 0.0);
    ASSERT_EQ(SPSmoveto(0, 0), 0);
    ASSERT_EQ(show("A"), 0);
    EXPECT_EQ(status()[4], 0);
    EXPECT_EQ(status()[0], 0);
}

TEST_F(CacheTest, ACachedGlyphRowIsAsWideAsTheSameRowPaintedDirectly)
{
    ASSERT_TRUE(use_font());
    ASSERT_EQ(SPSmoveto(20, 30), 0);
    ASSERT_EQ(show("A"), 0);
    std::vector<SPSspan> cached = placed().at(0);
    ASSERT_EQ(SPSsetcachelimit(0), 0);
    // Clearing the log makes the direct B the first glyph placed. The comparison relies on A and B
    // having the same outline and being shown at the same point.
    dev.clear();
    ASSERT_EQ(SPSmoveto(20, 30), 0);
    ASSERT_EQ(show("B"), 0);
    std::vector<SPSspan> direct = placed().at(0);
    EXPECT_EQ(cached, direct);
}

TEST_F(CacheTest, SmallerParamsEmptySharedFontsAndTheCurrentFontWorksOn)
{
    ASSERT_TRUE(use_font(SPS_FONTTYPE_3, 1));
    ASSERT_EQ(SPSmoveto(0, 0), 0);
    ASSERT_EQ(show("AB"), 0);
    ASSERT_TRUE(use_font(SPS_FONTTYPE_3, 2));
    ASSERT_EQ(show("AB"), 0);
    int32_t before = status()[0];
    // Two fonts hold two glyphs of equal cost each. A limit just above half the total forces one
    // font out and leaves room for the other.
    ASSERT_EQ(SPSsetcacheparams(before / 2 + 1, 0, kMax), 0);
    Status s = status();
    EXPECT_LE(s[0], before / 2 + 1);
    EXPECT_EQ(s[1], before / 2 + 1);
    EXPECT_EQ(SPS_cache_validate(), 1);
    // The newest font (head of the shared list) went first; it is current
    // again and builds anew.
    EXPECT_EQ(SPS_lookupglyph(SPS_gstate.font, 'A'), nullptr);
    ASSERT_EQ(show("A"), 0);
    // One build for each of the two fonts and one more after the eviction.
    EXPECT_EQ(GlyphScript::builds['A'], 3);
}

TEST_F(CacheTest, NegativeParametersAreARangeError)
{
    EXPECT_EQ(SPSsetcachelimit(-1), -1);
    EXPECT_EQ(SPS_errorcode, SPS_ERANGECHECK);
    EXPECT_EQ(SPSsetcacheparams(1, -1, 1), -1);
    int32_t size, lower, upper;
    // The refused calls must not change anything, so the start-up values are still in force.
    SPScurrentcacheparams(&size, &lower, &upper);
    EXPECT_EQ(size, kMax);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, kMax);
}

TEST_F(CacheTest, TheCacheDeviceFamilyOutsideAGlyphIsUndefined)
{
    EXPECT_EQ(SPSsetcachedevice(1, 0, 0, 0, 1, 1), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINED);
    // Cleared so that the last check shows a code set by the calls below, not the one left from
    // above.
    SPS_errorcode = 0;
    EXPECT_EQ(SPSsetcachedevice2(1, 0, 0, 0, 1, 1, 1, 0, 0, 0), -1);
    EXPECT_EQ(SPSsetcharwidth(1, 0), -1);
    EXPECT_EQ(SPS_type1cachedevice(1, 0, 0, 0), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINED);
}

TEST_F(CacheTest, AMaskRowCoversExactlyItsSetBits)
{
    SPScollectdevice d{};
    SPSshape* s = SPSnewshape();
    d.shape = s;
    const uint8_t bits[] = {0xE1, 0x80};  // 1110 0001 1
    // The row starts at x 10, y 4 and is 9 pixels wide, with the highest bit leftmost. Bits 0 to 2
    // give columns 10 to 12; bits 7 and 8 lie in different bytes but must end up as the single
    // span 17 to 18.
    ASSERT_EQ(SPS_cachedevice_maskrow(&d.base, 10, 4, 9, bits), 0);
    SPS_normalizeshape(s);
    ASSERT_EQ(s->count, 2u);
    EXPECT_EQ(s->spans[0], (SPSspan{4, 10, 12}));
    EXPECT_EQ(s->spans[1], (SPSspan{4, 17, 18}));
    SPSdeleteshape(s);
}

TEST_F(CacheTest, DumpcacheNamesEveryEntry)
{
    SPStypeface* t = use_font(SPS_FONTTYPE_3, 9);
    ASSERT_TRUE(t);
    testing::internal::CaptureStderr();
    // The first dump comes before any glyph is shown, and the second after one has been cached.
    // Both go into the same captured text.
    SPS_dumpcache(t);
    ASSERT_EQ(SPSmoveto(0, 0), 0);
    ASSERT_EQ(show("A"), 0);
    SPS_dumpcache(t);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("  UniqueID: 9\n    (no cache)\n"), std::string::npos);
    EXPECT_NE(out.find("    [ 10 0 0 10 0 0 ]: \n    PaintType = 0;  StrokeWidth = 0\n1 character cached\n"),
              std::string::npos);
}

}  // namespace
