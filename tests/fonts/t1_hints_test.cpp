// Hints: stem rounding and snapping, blue zones, standard widths per size,
// emboldening, and the control-table lookup they feed.
#include <gtest/gtest.h>

#include "fonts/t1_fixture.h"
#include "fonts/type1/t1_impl.h"

namespace {

class Hints : public ::testing::Test {
protected:
    void SetUp() override
    {
        pipe_reset_library();
        t1_font.values = PipeFontValues{};
        t1_font.values.BlueShift = 7;
        t1_font.values.BlueScale = 1294;
        t1_font.values.BlueFuzz = 1;
        t1_font.values.StdHW = 88;
        t1_font.values.StdVW = 88;
        t1_font.bold = false;
    }
    // The device coordinate the X or Y table gives a font coordinate.
    static int32_t entry(const T1ControlTable& t, int32_t f)
    {
        for (int i = 0; i < t.count; i++)
            if (t.f[i] == f)
                return t.t[i];
        ADD_FAILURE() << "no control point at " << f;
        return 0;
    }
};

TEST_F(Hints, AVerticalStemSnapsToWholePixelsAndTheStandardWidth)
{
    ASSERT_EQ(pipe_set_transform_fixed(393, 0, 0, 393), 1);
    t1_path_begin();
    t1_vstem(100, 190, t1_std_vw());
    EXPECT_EQ(entry(t1_xtable, 100), 16);
    EXPECT_EQ(entry(t1_xtable, 190), 32);
    // Points between control points are stretched evenly.
    t1_sort_hints();
    int32_t x, y;
    t1_map_point(145, 0, &x, &y);
    EXPECT_EQ(x, 24);
}

TEST_F(Hints, ABaselineStemWithASmallOvershootSitsOnTheBaselineRow)
{
    const int32_t blues[] = {-15, 0, 721, 736};
    t1_set_bluevalues(blues, 4);
    ASSERT_EQ(pipe_set_transform_fixed(393, 0, 0, 393), 1);
    t1_path_begin();
    t1_hstem(-10, 80, t1_std_hw());
    // Both zone edges map to the zone's flat edge, rounded to a pixel.
    EXPECT_EQ(entry(t1_ytable, -16), 0);
    EXPECT_EQ(entry(t1_ytable, 1), 0);
    EXPECT_EQ(entry(t1_ytable, 80) % 16, 0);
    int32_t x, y;
    t1_sort_hints();
    t1_map_point(0, -10, &x, &y);
    EXPECT_EQ(y, 0) << "the overshoot is flattened";
}

TEST_F(Hints, StandardWidthsFollowTheSize)
{
    struct Case {
        int32_t stdhw, stdvw, scale;
        bool bold;
        int32_t want_h, want_v;
    } cases[] = {
        // StdHW StdVW scale bold: widths
        {80, 90, 393, false, 85, 85},    // less than half a pixel apart: averaged
        {80, 90, 3277, false, 80, 90},   // 100 ppem: kept apart
        {88, 88, 393, true, 88, 92},     // bold: vertical 5 percent wider
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.stdhw << " " << k.stdvw << " " << k.scale);
        t1_font.values.StdHW = k.stdhw;
        t1_font.values.StdVW = k.stdvw;
        t1_font.bold = k.bold;
        ASSERT_EQ(pipe_set_transform_fixed(k.scale, 0, 0, k.scale), 1);
        EXPECT_EQ(t1_std_hw(), k.want_h);
        EXPECT_EQ(t1_std_vw(), k.want_v);
    }
}

TEST_F(Hints, LargeGlyphsDropTheEmboldeningRequest)
{
    t1_font.force_bold = true;
    ASSERT_EQ(pipe_set_transform_fixed(200, 0, 0, 200), 1);
    EXPECT_EQ(pipe_get_force_bold(), 1);
    ASSERT_EQ(pipe_set_transform_fixed(491, 0, 0, 491), 1);
    EXPECT_EQ(pipe_get_force_bold(), 0);
}

TEST_F(Hints, RotatedTextIsHintedOnTheAxesThatStillQualify)
{
    // A quarter turn: device x from font y, device y from font x.
    ASSERT_EQ(pipe_set_transform_fixed(0, 393, -393, 0), 1);
    ASSERT_EQ(t1_transform.slot, 1);
    t1_path_begin();
    t1_vstem(100, 190, t1_std_vw());
    EXPECT_EQ(t1_xtable.count, 4) << "two default points and the stem's two";
    // A skewed transform hints neither axis: no stem reaches a table.
    ASSERT_EQ(pipe_set_transform_fixed(393, 50, 40, 393), 1);
    t1_path_begin();
    EXPECT_EQ(t1_xtable.count, 0);
    EXPECT_EQ(t1_ytable.count, 0);
}

TEST_F(Hints, AFullControlTableDropsNewPointsAndReportsAtEmission)
{
    ASSERT_EQ(pipe_set_transform_fixed(393, 0, 0, 393), 1);
    t1_path_begin();
    for (int i = 0; i < 40; i++)
        t1_vstem(i * 10, i * 10 + 5, 0);
    EXPECT_EQ(t1_xtable.count, t1_control_max);
    EXPECT_TRUE(t1_control_overflow());
    testing::internal::CaptureStderr();
    EXPECT_EQ(t1_path_emit(0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "type1: Error number 22 occurred!\n");
}

}  // namespace

