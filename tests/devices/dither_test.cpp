// The threshold screens, the gray dither and the palette with its RGB dither.
#include "devices/dither.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

namespace {

// The thresholds expected at 300 dpi. The 8 by 8 tile fills the 16 by 16 screen by repeating twice
// each way, and a pixel turns black when its gray is below its cell.
const int tile300[8][8] = {
    {15, 87, 209, 255, 201, 119, 71, 39},   {95, 175, 169, 153, 145, 185, 103, 79},
    {223, 161, 129, 49, 57, 137, 191, 231}, {247, 113, 65, 1, 25, 33, 215, 239},
    {199, 121, 73, 41, 17, 89, 207, 255},   {143, 185, 105, 81, 97, 175, 167, 151},
    {55, 135, 193, 233, 225, 159, 127, 47}, {23, 31, 217, 241, 247, 111, 63, 7},
};
const int tile600[8][8] = {
    {7, 43, 79, 179, 135, 59, 35, 15},      {47, 75, 115, 195, 163, 119, 51, 39},
    {111, 127, 207, 231, 235, 167, 123, 107}, {175, 199, 233, 255, 247, 227, 191, 171},
    {155, 159, 223, 243, 251, 215, 147, 151}, {91, 95, 203, 219, 211, 139, 103, 83},
    {23, 67, 99, 187, 143, 87, 63, 27},     {11, 31, 71, 183, 131, 55, 19, 1},
};

// Sixteen numbers are enough to tell the screens apart, so the resolution test compares top rows
// where it has no full table.
std::array<int, 16> first_row(SPSscreen s)
{
    std::array<int, 16> a{};
    for (int c = 0; c < 16; c++)
        a[c] = s[0][c];
    return a;
}

TEST(Dither, ResolutionsSelectTheirScreens)
{
    using Row = std::array<int, 16>;
    EXPECT_EQ(first_row(SPS_threshold_screen(75)),
              (Row{1, 192, 48, 240, 12, 204, 60, 252, 3, 195, 51, 243, 15, 207, 63, 255}));
    // 72 dpi has no screen of its own and gets the same one as 75.
    EXPECT_EQ(SPS_threshold_screen(75), SPS_threshold_screen(72));
    EXPECT_EQ(first_row(SPS_threshold_screen(180)),
              (Row{1, 169, 37, 242, 10, 180, 44, 253, 1, 172, 39, 244, 13, 183, 46, 254}));
    EXPECT_EQ(first_row(SPS_threshold_screen(1200)),
              (Row{1, 10, 19, 42, 63, 109, 142, 173, 157, 125, 84, 56, 33, 14, 8, 3}));
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++) {
            EXPECT_EQ(SPS_threshold_screen(300)[r][c], tile300[r % 8][c % 8]) << r << "," << c;
            EXPECT_EQ(SPS_threshold_screen(600)[r][c], tile600[r % 8][c % 8]) << r << "," << c;
        }
}

TEST(Dither, DefaultScreenFollowsItsBitRule)
{
    const int d[2][2] = {{0, 3}, {2, 1}};
    SPSscreen s = SPS_threshold_screen(75);
    std::set<int> values;
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++) {
            int v = 0;
            // Each bit of the row and column picks a cell of d, and the lowest bit weighs most.
            // For r = 0, c = 1 the first step gives 3 << 6 = 192 and the others add 0, which is
            // the second threshold in the 75 dpi row above.
            for (int k = 0; k < 4; k++)
                v += d[(r >> k) & 1][(c >> k) & 1] << (2 * (3 - k));
            // Cell 0 is raised to 1. With a threshold of 0, gray 0 would not be below it and solid
            // black would show white dots.
            EXPECT_EQ(s[r][c], v ? v : 1) << r << "," << c;
            values.insert(s[r][c]);
        }
    EXPECT_EQ(values.size(), 255u);  // 0 and 1 share the value 1
}

TEST(Dither, BlackAndWhiteAtTheEndsOfEveryScreen)
{
    for (int dpi : {75, 180, 300, 600, 1200}) {
        SCOPED_TRACE(dpi);
        SPSscreen s = SPS_threshold_screen(dpi);
        uint16_t black[16], white[16];
        SPS_dither_pattern(0, black, s);
        SPS_dither_pattern(255, white, s);
        // Gray 0 is below every threshold and 255 is below none, so the two ends are solid. This
        // rests on the range 1 to 255 checked in the inner loop.
        for (int r = 0; r < 16; r++) {
            EXPECT_EQ(black[r], 0xFFFF);
            EXPECT_EQ(white[r], 0);
            for (int c = 0; c < 16; c++) {
                EXPECT_GE(s[r][c], 1);
                EXPECT_LE(s[r][c], 255);
            }
        }
    }
    uint16_t half[16];
    SPS_dither_pattern(128, half, SPS_threshold_screen(75));
    int black = 0;
    for (uint16_t row : half)
        black += __builtin_popcount(row);
    // In this screen each value from 2 to 255 occurs once. Gray 128 is below the thresholds 129 to
    // 255, which makes 127 black cells.
    EXPECT_EQ(black, 127);
}

TEST(Dither, RowsPackBitsFromTheTopAndMayDitherInPlace)
{
    SPSscreen s = SPS_threshold_screen(300);
    // The output starts as 0xAA to show that the row also clears the bits after its last pixel.
    std::vector<uint8_t> gray(10, 100), out(2, 0xAA);
    SPS_dither_row(out.data(), gray.data(), 10, 3, 9, s);
    // Row 9 is tile row 1; columns 3..12 are tile columns 3..7, 0..4.
    uint32_t want = 0;
    // The first sample ends up in the highest bit. Columns 3 to 7 hold 153, 145, 185, 103, 79 and
    // give 11110; columns 0 to 4 hold 95, 175, 169, 153, 145 and give 01111.
    for (int i = 0; i < 10; i++)
        want = want << 1 | (100 < tile300[1][(3 + i) % 8]);
    EXPECT_EQ(out[0], want >> 2);
    // Two pixels are left for the second byte. They sit at its top with zeros below, so the bytes
    // here are 0xF3 and 0xC0.
    EXPECT_EQ(out[1], (want & 3) << 6);
    std::vector<uint8_t> same = gray;
    // Source and target are the same buffer. This works only if the samples a byte covers, and
    // those its store overwrites, are read before it is written.
    SPS_dither_row(same.data(), same.data(), 10, 3, 9, s);
    EXPECT_EQ(same[0], out[0]);
    EXPECT_EQ(same[1], out[1]);
    // A gray ramp over one whole screen row equals the pattern's bits.
    std::vector<uint8_t> ramp(16, 77), bits(2);
    uint16_t pattern[16];
    SPS_dither_pattern(77, pattern, s);
    // Column 32 is a multiple of 16, so the row starts at screen column 0 and lines up with the
    // pattern word, whose top bit is column 0.
    SPS_dither_row(bits.data(), ramp.data(), 16, 32, 5, s);
    EXPECT_EQ(bits[0] << 8 | bits[1], pattern[5]);
}

TEST(Dither, PaletteHoldsTheLevelsOfItsIndex)
{
    // The 9s mark entries that were never written: three of them add up to the 27 checked for the
    // upper half.
    std::vector<uint8_t> red(256, 9), green(256, 9), blue(256, 9);
    SPS_init_rgbdither(red.data(), green.data(), blue.data());
    const int reds[] = {255, 170, 85, 0};
    const int greens[] = {255, 218, 182, 145, 109, 72, 36, 0};
    // An index is 32 * red + 4 * green + blue in levels, where level 0 is brightest. Index 99 is
    // 3, 0, 3: no red, full green, no blue.
    for (int i = 0; i < 128; i++) {
        EXPECT_EQ(red[i], reds[i / 32]) << i;
        EXPECT_EQ(green[i], greens[(i / 4) % 8]) << i;
        EXPECT_EQ(blue[i], reds[i % 4]) << i;
    }
    for (int i = 128; i < 256; i++)
        EXPECT_EQ(red[i] + green[i] + blue[i], 27) << i;  // left as they were
    EXPECT_EQ(red[0] + green[0] + blue[0], 3 * 255);
    EXPECT_EQ(red[127] + green[127] + blue[127], 0);
}

TEST(Dither, RgbSamplesBecomePaletteIndices)
{
    std::vector<uint8_t> pr(256), pg(256), pb(256);
    // The call also prepares the tables that the row functions use, so it must come before them
    // even though these tests ignore the palette.
    SPS_init_rgbdither(pr.data(), pg.data(), pb.data());
    struct Row {
        uint8_t r, g, b;
        int index;  // -1: see below
    } rows[] = {
        {255, 255, 255, 0}, {0, 0, 0, 127}, {255, 0, 0, 31}, {0, 255, 0, 99}, {0, 0, 255, 124},
    };
    for (const Row& row : rows) {
        // Samples of 0 and 255 fall exactly on a level, so the position must not matter. Sixteen
        // rows cover the matrix's full height.
        for (int y = 0; y < 16; y++) {
            std::vector<uint8_t> r(16, row.r), g(16, row.g), b(16, row.b), out(16);
            SPS_dither_rgbrow(out.data(), r.data(), g.data(), b.data(), 5, y, 16);
            for (uint8_t v : out)
                EXPECT_EQ(v, row.index) << int(row.r) << " " << int(row.g) << " " << int(row.b);
            // The frame planes' complements give the same indices.
            std::vector<uint8_t> cr(16, 255 - row.r), cg(16, 255 - row.g), cb(16, 255 - row.b);
            // The planes variant takes 255 minus each sample, the form in which a frame buffer
            // stores its colours.
            SPS_dither_rgbplanes(out.data(), cr.data(), cg.data(), cb.data(), 5, y, 16);
            for (uint8_t v : out)
                EXPECT_EQ(v, row.index) << "planes " << int(row.r) << " " << int(row.g) << " " << int(row.b);
        }
    }
    // Green 254 is always level 0: its remainder 36 exceeds every cell.
    std::vector<uint8_t> g(64, 254), zero(64, 255), out(64);
    for (int y = 0; y < 8; y++) {
        // Despite its name, zero holds samples of 255; they keep red and blue at level 0, so that
        // only green could vary.
        SPS_dither_rgbrow(out.data(), zero.data(), g.data(), zero.data(), 0, y, 64);
        for (uint8_t v : out)
            EXPECT_EQ((v / 4) % 8, 0);
    }
}

// A mid value mixes the two neighbouring levels in the proportion of its
// remainder, cell by cell of the ordered matrices.
TEST(Dither, MidValuesMixNeighbouringLevels)
{
    std::vector<uint8_t> pr(256), pg(256), pb(256);
    SPS_init_rgbdither(pr.data(), pg.data(), pb.data());
    // Blue 200: boundary 170 (level 1), remainder 30; cells with T16 < 30 go
    // one level brighter (0).
    int brighter = 0, total = 0;
    // Red and green stay at 255, level 0, so the index is the blue level alone. One 16 by 16 block
    // visits each matrix cell once.
    for (int y = 0; y < 16; y++) {
        std::vector<uint8_t> w(16, 255), b(16, 200), out(16);
        SPS_dither_rgbrow(out.data(), w.data(), w.data(), b.data(), 0, y, 16);
        for (uint8_t v : out) {
            EXPECT_TRUE(v % 4 == 0 || v % 4 == 1) << int(v);
            brighter += v % 4 == 0;
            total++;
        }
    }
    int t16_below = 0;
    const int e[2][2] = {{0, 2}, {3, 1}};
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++) {
            int m = 0;
            for (int k = 0; k < 4; k++)
                m = m * 4 + e[(r >> k) & 1][(c >> k) & 1];
            // m takes each value from 0 to 255 once and is scaled to 0 to 84, just under the blue
            // step of 85. The scaled value is below 30 for m up to 91, so 92 of the 256 cells go
            // brighter, close to 30/85.
            t16_below += 30 > m * 84 / 255;
        }
    // Only the number of brighter cells is compared, not their places.
    EXPECT_EQ(brighter, t16_below);
    EXPECT_EQ(total, 256);
}

TEST(Dither, ClearingEmptiesTheTables)
{
    std::vector<uint8_t> pr(256), pg(256), pb(256), w(4, 255), out(4, 9);
    SPS_init_rgbdither(pr.data(), pg.data(), pb.data());
    SPS_clear_dither_tables();
    // With the tables in place black would give index 127. After clearing it gives 0, and as out
    // began as 9, the zeros were really written.
    std::vector<uint8_t> k(4, 0);
    SPS_dither_rgbrow(out.data(), k.data(), k.data(), k.data(), 0, 0, 4);
    for (uint8_t v : out)
        EXPECT_EQ(v, 0);
}

}  // namespace
