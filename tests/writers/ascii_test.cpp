// The plain-text writer's layout: lines by baseline, columns by the width
// table, pages closed by form feeds; and the clip callback the writers share.
#include "writers/ascii/ascii.h"

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "api/options.h"
#include "model/displaylist.h"
#include "model/dl_clipstack.h"
#include "writers/common/writer_clip.h"

namespace {

class AsciiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        opt_reset_defaults();
        clipstack_reset();
        path = ::testing::TempDir() + "sablex_ascii_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
        std::remove(path.c_str());
    }
    void TearDown() override { opt_reset_defaults(); }

    // Writes what was collected to a fresh file and reads it back.
    std::string lines()
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        EXPECT_EQ(ascii_write_lines(f), 0);
        std::fclose(f);
        return contents();
    }
    std::string contents() const
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string path;
};

TEST_F(AsciiTest, APageIsLaidOutByBaselineAndColumn)
{
    // Arriving out of order: the lower line first, its right piece first.
    ascii_add_piece(10, 20, 20, "right");
    ascii_add_piece(10, 0, 20.0005, "left");  // within 0.001 mm: the same line
    ascii_add_piece(12, 0, 10, "Title");
    ascii_add_piece(10, 3.5, 20.2, "below");  // 0.2 mm lower: a line of its own
    // "left" ends at 4 x 1.06598 = 4.26 mm; 14 spaces reach 19.19 mm, one
    // more would pass 20 - 1.06598.
    EXPECT_EQ(lines(), "Title\nleft" + std::string(14, ' ') + "right\n   below\n\f\n");
}

TEST_F(AsciiTest, LeadingAddsBlankLinesDownToEachBaseline)
{
    opt_get_options()->leading = 6;  // steps of 2 x 6 pt = 4.233 mm
    ascii_add_piece(10, 0, 10, "a");
    ascii_add_piece(10, 0, 20, "b");
    // From 0: 4.23 and 8.47 lie above 10; from 10: 14.23 and 18.47 above 20.
    EXPECT_EQ(lines(), "\n\na\n\n\nb\n\f\n");
}

TEST_F(AsciiTest, SpacesComeFromTheWidthTable)
{
    struct Case {
        double points, x;
        size_t spaces;
    };
    const Case cases[] = {
        {12, 14.78, 9},   // 9 x 1.4788732 = 13.31; 10 x = 14.79 does not fit
        {12, 14.8, 10},
        {9, 3.1, 2},      // below 10 points: 1.06598
        {20, 8.9, 2},     // above 14 points: 3.0
        {13.8, 5.2, 2},   // 13.8 + 0.25 counts as 14: 1.9266055
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        ascii_add_piece(c.points, c.x, 10, "x");
        EXPECT_EQ(lines(), std::string(c.spaces, ' ') + "x\n\f\n");
    }
    EXPECT_DOUBLE_EQ(ascii_char_width(9), 1.06598);
    EXPECT_DOUBLE_EQ(ascii_char_width(20), 3.0);
    opt_get_options()->kerning = 0.5;
    EXPECT_DOUBLE_EQ(ascii_char_width(11), 1.2352941 + 0.5);
}

TEST_F(AsciiTest, PiecesWithKnownEndsAreSetOffByTheirGaps)
{
    // A word shown in pieces: each piece at 10 points (1.06598 mm by the
    // table), its font's space 0.9 mm wide. The first piece of the line
    // still takes its column from the width table.
    struct Case {
        const char* what;
        double gap;  // from the end of "ab" to the next piece, mm
        const char* want;
    };
    const Case cases[] = {
        {"touching", 0.0, "  abcd\n"},
        {"kerned back", -0.1, "  abcd\n"},
        {"letter-spaced by ashow", 0.6, "  abcd\n"},
        {"a word space", 0.9, "  ab cd\n"},
        {"a stretched word space", 1.3, "  ab cd\n"},
        {"two spaces wide", 1.8, "  ab  cd\n"},
        {"a column away", 9.0, "  ab          cd\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ascii_add_piece(10, 5.0 + 3.0 + c.gap, 10, "cd", 5.0 + 3.0 + c.gap + 3.0, 0.9);
        ascii_add_piece(10, 2.5, 10, "ab", 5.0 + 3.0, 0.9);  // arrives second, goes first
        EXPECT_EQ(lines(), std::string(c.want) + "\f\n");
    }
    // After a piece whose end is not known the width table places the next.
    ascii_add_piece(10, 0, 10, "ab");
    ascii_add_piece(10, 4.0, 10, "cd", 6.0, 0.9);
    EXPECT_EQ(lines(), "ab cd\n\f\n");
}

TEST_F(AsciiTest, PointSizesFollowTheOptions)
{
    EXPECT_DOUBLE_EQ(ascii_piece_points(25.4), 72.0);
    opt_get_options()->decr_pointsize = -2;
    EXPECT_DOUBLE_EQ(ascii_piece_points(25.4), 70.0);
    opt_get_options()->abs_pointsize = 11;
    EXPECT_DOUBLE_EQ(ascii_piece_points(25.4), 11.0);
}

TEST_F(AsciiTest, LinesAndTextGrowPastTheirUsualRoom)
{
    const std::string wide(1500, 'w');
    ascii_add_piece(10, 0, 1, wide.c_str());
    for (int i = 0; i < 250; i++)
        ascii_add_piece(10, 0, 2 + i, "n");
    const std::string out = lines();
    EXPECT_EQ(out.substr(0, 1501), wide + "\n");
    std::string rest;
    for (int i = 0; i < 250; i++)
        rest += "n\n";
    EXPECT_EQ(out.substr(1501), rest + "\f\n");
}

TEST_F(AsciiTest, HostileCoordinatesKeepTheLoopsBounded)
{
    opt_get_options()->kerning = -5;  // no width: no spaces at all
    ascii_add_piece(10, 1e300, 10, "k");
    EXPECT_EQ(lines(), "k\n\f\n");
    opt_get_options()->kerning = 0;
    ascii_add_piece(10, 1e300, 10, "far");
    const std::string out = lines();
    EXPECT_EQ(out.size(), 100000u + 3u + 3u);
}

TEST_F(AsciiTest, PagesAreAppendedEachWithAFormFeed)
{
    MemHandle page = dl_new(nullptr, 100, 80);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ascii_render_file(path.c_str(), page), 1);
    EXPECT_EQ(contents(), "\f\n");
    EXPECT_EQ(ascii_render_file(path.c_str(), page), 1);
    EXPECT_EQ(contents(), "\f\n\f\n");
    EXPECT_EQ(ascii_render_file("/nonexistent-dir/page.txt", page), -1);
    EXPECT_EQ(ascii_render_file("/dev/full", page), -1);
    dl_free(page);
}

TEST_F(AsciiTest, TheClipCallbackFollowsTheClippingOption)
{
    MrwSegment segs[2] = {};
    segs[0].point = {10, 10};
    segs[1].point = {30, 40};
    MrwClipAttr clip = {{MRW_CONTOUR_CLOSED, 2, segs, nullptr}, 0};
    const MrwRect box = {0, 0, 50, 50};
    MrwRenderer r = ascii_renderer_new(nullptr, &box, nullptr);
    EXPECT_EQ(r.kind, MRW_RENDER_ASCII);
    EXPECT_EQ(r.clip, writer_clip_push);

    EXPECT_EQ(writer_clip_push(&r, &clip, &box, nullptr), 0);
    ASSERT_NE(clipstack_top(), nullptr);
    EXPECT_EQ(clipstack_top()->xmax, 30);
    EXPECT_EQ(writer_clip_push(&r, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(clipstack_top(), nullptr);

    opt_get_options()->clipping = 0;
    EXPECT_EQ(writer_clip_push(&r, &clip, &box, nullptr), 0);
    EXPECT_EQ(clipstack_top(), nullptr);
}

} // namespace
