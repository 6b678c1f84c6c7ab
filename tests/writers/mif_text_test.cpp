// MIF text lines: text blocks made through the text model with the
// default font directory, written as TextLines and read back by the
// strict reader: words, escapes, the character map, angles, font
// statements and runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/options.h"
#include "model/displaylist.h"
#include "model/prim.h"
#include "model/text_block.h"
#include "model/text_family.h"
#include "model/text_fixture.h"
#include "writers/text_prim.h"
#include "writers/mif_page.h"

namespace {

using mif_page::count;

// Builds text blocks, writes them as MIF pages and compares the statements with the expected
// fonts, angles, escapes and runs. This initialiser runs before main, so the fonts are chosen
// before a test starts. The fixture's tests go through write(), which returns the tokens and, on
// request, the raw text for checks of statement order; the last test calls the statement writers
// directly. Options are shared by the process, so the fixture resets them before and after each
// test.
const bool fonts_env = text_fixture::use_default_fonts_for_all_tests();

class MifText : public ::testing::Test {
protected:
    void SetUp() override
    {
        opt_reset_defaults();
        opt_get_options()->insert_as = MRW_INSERT_PAGE;
        textrun_clear();
        ASSERT_FALSE(tmp_.dir.empty());
    }
    void TearDown() override { opt_reset_defaults(); }
    // The text pointer may be null. Each call overwrites text.mif, and the display list that takes
    // the blocks is freed after writing, so pass new blocks every time.
    mif_tokens::Result write(std::initializer_list<MemHandle> kids, std::string* text = nullptr)
    {
        const std::string t =
            mif_page::write_page(tmp_.path("text.mif"), kids, opt_get_options());
        if (text)
            *text = t;
        return mif_page::well_formed(t);
    }
    mif_page::TempDir tmp_;
};

TEST_F(MifText, TheStringsOfATextPageHoldItsWords)
{
    // The blocks differ in family and position, so merging must leave them apart and both settings
    // give the same result.
    for (int merge : {0, 1}) {
        SCOPED_TRACE(merge);
        opt_get_options()->chars2string = merge;
        std::string text;
        const mif_tokens::Result r = write({text_prim("Hello, World", "Helvetica", 12, {20, 30}),
                                            text_prim("Caf\xE9", "Times", 10, {20, 50})},
                                           &text);
        // After the catalog's eight tags; e acute (233) is FrameMaker's 142.
        ASSERT_GT(r.strings.size(), 8u);
        // The second block adds only its family and its word: weight, angle and colour are the
        // same as in the first, so they are not written again.
        EXPECT_EQ(std::vector<std::string>(r.strings.begin() + 8, r.strings.end()),
                  (std::vector<std::string>{"Helvetica", "Regular", "Regular",
                                                       "Black", "Hello, World", "Times",
                                                       "Caf\x8E"}))
            << text;
        EXPECT_EQ(count(text, "<TextLine\n"), 2u);
        EXPECT_NE(text.find("<TLOrigin  20.00  30.00>\n<TLAlignment Left>\n<Angle 360>\n"
                            "<Font\n<FFamily `Helvetica'>\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("<FSize 12.0>\n<FSeparation 0>\n<FColor `Black'>\n>\n"),
                  std::string::npos)
            << text;
    }
}

TEST_F(MifText, QuotesAreEscapedInEveryFamily)
{
    std::string text;
    const mif_tokens::Result r = write({text_prim("it's `x' > y\\z", "Helvetica", 12, {20, 30}),
                                        text_prim("a'b>", "Symbol", 12, {20, 60})},
                                       &text);
    // An apostrophe becomes \q and a backquote \Q, while > and the backslash get a backslash in
    // front. Left bare, the first apostrophe would end the string after "it".
    EXPECT_NE(text.find("<String `it\\qs \\Qx\\q \\> y\\\\z'>"), std::string::npos) << text;
    // A symbol font's codes are its own glyphs, unmapped, but an apostrophe
    // still may not end the string.
    EXPECT_NE(text.find("<String `a\\qb\\>'>"), std::string::npos) << text;
    ASSERT_GE(r.strings.size(), 2u);
    EXPECT_EQ(r.strings.back(), "a'b>");
}

TEST_F(MifText, LinesOfAParagraphEachAreATextLine)
{
    opt_get_options()->chars2string = 1;
    std::string text;
    const mif_tokens::Result r =
        write({text_prim("first line\nsecond line", "Helvetica", 12, {20, 30})}, &text);
    // The line break gives two TextLines even with merging on, but the unchanged size is written
    // for the first one only.
    EXPECT_EQ(count(text, "<TextLine\n"), 2u) << text;
    EXPECT_EQ(count(text, "<FSize 12.0>"), 1u) << text;
    EXPECT_NE(text.find("<String `first line'>"), std::string::npos);
    EXPECT_NE(text.find("<String `second line'>"), std::string::npos);
}

TEST_F(MifText, PiecesThatContinueEachOtherBecomeOneRun)
{
    // "Hello" in Helvetica at 12 points is 2278/1000 x 12 points wide.
    const double end = 20 + 2.278 * 12 / 72 * 25.4;
    // The second piece starts at 20 + 27.336 / 72 x 25.4, about 29.64 mm, just where the first
    // ends; that is what lets the two join when merging is on.
    for (int merge : {0, 1}) {
        SCOPED_TRACE(merge);
        opt_get_options()->chars2string = merge;
        std::string text;
        write({text_prim("Hello", "Helvetica", 12, {20, 30}),
               text_prim(" there", "Helvetica", 12, {end, 30})},
              &text);
        EXPECT_EQ(count(text, "<TextLine\n"), merge ? 1u : 2u) << text;
        if (merge) {
            EXPECT_NE(text.find("<String `Hello there'>"), std::string::npos) << text;
        }
    }
}

TEST_F(MifText, AnglesAreWrittenAsFrameMakerCountsThem)
{
    opt_get_options()->chars2string = 0;
    const MrwMatrix turn = {0, 1, -1, 0, 0, 0};  // a quarter turn up
    std::string text;
    write({text_prim("up", "Helvetica", 12, {20, 30}, &turn),
           text_prim("flat", "Helvetica", 12, {20, 60}),
           text_prim("flat again", "Helvetica", 12, {20, 90})},
          &text);
    // The matrix sends the x axis to (0, 1), hence 90. An unturned line has angle 0, which is
    // written as 360.
    const std::size_t up = text.find("<Angle 90>"), flat = text.find("<Angle 360>");
    ASSERT_NE(up, std::string::npos) << text;
    ASSERT_NE(flat, std::string::npos) << text;
    EXPECT_LT(up, flat);
    EXPECT_EQ(count(text, "<Angle 360>"), 1u) << text;  // the same angle 0 is not repeated
}

TEST(MifTextLine, TheCacheKeepsFontStatementsOnce)
{
    mif_page::MemFile m;
    FILE* f = m.f;
    // The cache is not tied to a stream, so settings kept from earlier writing could suppress
    // statements that are counted below.
    mif_reset_attr_cache();
    mif_init_color_catalog();
    mif_set_page_origin(0, 0);
    const struct {
        const char* family;
        std::uint32_t style;
        double points;
    } lines[] = {{"Times-Roman", 0, 12}, {"Times-Roman", 0, 12}, {"Times-Roman", 5, 10.5},
                 {"Times-Roman", 5, 10.5}};
    for (const auto& l : lines) {
        mif_put_textline_head(f);
        mif_put_textline(f, 10, 20, 2, l.style, 2, l.points, 0, l.family, "x");
        mif_put_close(f);
    }
    // text() closes the stream, which completes the buffer, so nothing may be written through f
    // from here on.
    const std::string text = m.text();
    mif_page::well_formed(text);
    EXPECT_EQ(count(text, "<FFamily `Times'>"), 1u) << text;
    EXPECT_EQ(count(text, "<TLAlignment Center>"), 1u);
    EXPECT_EQ(count(text, "<FSize 12.0>"), 1u);
    EXPECT_EQ(count(text, "<FSize 10.5>"), 2u);  // only whole points are kept
    // The style changes from 0 to 5 on the third line only; the fourth finds it kept and repeats
    // neither the weight nor the underline.
    EXPECT_EQ(count(text, "<FWeight `DemiBold'>\n<FAngle `Regular'>"), 1u);
    EXPECT_EQ(count(text, "<FUnderline Yes>"), 1u);
    EXPECT_EQ(count(text, "<FSeparation 2>\n<FColor `Red'>"), 1u);
}

}  // namespace
