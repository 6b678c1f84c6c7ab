// The options block: defaults, page-size getters, clipping rectangle.
#include <gtest/gtest.h>

#include "api/options.h"

namespace {

// Checks the built-in option values and the getters that derive something from them. The tests
// write fields straight through the pointer from opt_get_options and then read them back through
// the getters. That pointer leads to the one live block, so the defaults are restored on both
// sides of each test.
class Options : public ::testing::Test {
protected:
    void SetUp() override { opt_reset_defaults(); }
    void TearDown() override { opt_reset_defaults(); }
};

TEST_F(Options, DefaultsAreTheBuiltInValues)
{
    const MrwOptions* o = opt_get_options();
    EXPECT_EQ(o->incl_images, 1);
    EXPECT_EQ(o->insert_as, 1);
    EXPECT_EQ(mrw_get_color_depth(), 1);
    EXPECT_EQ(opt_get_tiff_dpi(), 75);
    EXPECT_EQ(opt_get_tiff_compress(), 1);
    EXPECT_EQ(o->vdc_extent[2], 32000);
    EXPECT_EQ(o->vdc_extent[3], 32000);
    EXPECT_DOUBLE_EQ(opt_get_scaling_factor(), 20.0);
    EXPECT_EQ(opt_get_minsize_image(), 1000);
    EXPECT_EQ(opt_get_ignore_whiterects(), 1000);
    EXPECT_EQ(opt_get_officeversion(), 7);
    EXPECT_DOUBLE_EQ(opt_get_scaletext(), 1.0);
    EXPECT_DOUBLE_EQ(o->setflat, 0.05);
    EXPECT_EQ(opt_get_language_level(), 1);
    EXPECT_EQ(opt_get_eof_isendoffile(), 1);
    unsigned short rgb[3];
    opt_get_background_color(rgb);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[2], 255);
    // Starts at a value that is not the default, so a getter that left its output alone would
    // fail.
    double d = -1;
    opt_get_ctm_scale(&d);
    EXPECT_DOUBLE_EQ(d, 1.0);
    EXPECT_EQ(o->default_font, nullptr);
    EXPECT_EQ(opt_get_ignore_textobjects(), 0);
}

TEST_F(Options, PageSizeAndOffsetByCode)
{
    // The offset is the letter height minus the page height: 279.4 - 297.0 = -17.6 for A4, and
    // 279.4 - 150.0 = 129.4 for the custom page. The A3 row has a height of zero and expects an
    // offset of 0, not 279.4.
    struct {
        int code;
        double w, h;  // custom size set beforehand
        double want_w, want_h, want_offset;
    } cases[] = {
        {MRW_PAGE_LETTER, 0, 0, 215.9, 279.4, 0.0},
        {MRW_PAGE_A4, 0, 0, 210.0, 297.0, -17.6},
        {MRW_PAGE_A3, 0, 0, 0.0, 0.0, 0.0},  // A3 reads the custom size
        {MRW_PAGE_CUSTOM, 100, 150, 100.0, 150.0, 129.4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        MrwOptions* o = opt_get_options();
        o->page_size = {c.code, c.w, c.h};
        EXPECT_EQ(opt_get_page_size(), c.code);
        double w, h, off;
        opt_get_page_mm(&w, &h);
        opt_get_page_yoffset(&off);
        EXPECT_DOUBLE_EQ(w, c.want_w);
        EXPECT_DOUBLE_EQ(h, c.want_h);
        // The offset comes from a subtraction of decimal fractions, so it is compared with a small
        // tolerance.
        EXPECT_NEAR(off, c.want_offset, 1e-9);
    }
}

TEST_F(Options, ClippingRectangleIsNullUntilNotAllZero)
{
    EXPECT_EQ(opt_get_setclipping(), nullptr);
    // One non-zero entry is enough to make the rectangle count as set; the other three are still
    // zero.
    opt_get_options()->setclipping[2] = 10.0;
    const double* c = opt_get_setclipping();
    ASSERT_NE(c, nullptr);
    EXPECT_DOUBLE_EQ(c[2], 10.0);
}

TEST_F(Options, DefaultFontIsAnOwnedCopy)
{
    // The caller's array is changed after the call, which would show through if only its address
    // had been kept. Setting null then clears the name back to its default.
    char name[] = "Times-Bold";
    opt_set_default_font(name);
    name[0] = 'X';
    EXPECT_STREQ(opt_get_options()->default_font, "Times-Bold");
    opt_set_default_font(nullptr);
    EXPECT_EQ(opt_get_options()->default_font, nullptr);
}

}  // namespace
