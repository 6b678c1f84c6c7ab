// The threshold screens, the palette and the ordered RGB dither of the
// raster devices.
#include "devices/dither.h"

#include <cstring>

namespace {

// ---------------------------------------------------------------- screens

using Screen = int32_t[16][16];

// Bit-interleaved ordered matrices: the sum over the bits k of the row and
// column of weight(bit k of r, bit k of c) x 4^(bits - 1 - k).
constexpr int interleaved(int r, int c, int bits, const int (&weight)[2][2])
{
    int v = 0;
    for (int k = 0; k < bits; k++)
        v = v * 4 + weight[(r >> k) & 1][(c >> k) & 1];
    return v;
}

constexpr int kScreenWeight[2][2] = {{0, 3}, {2, 1}};  // the default screen
constexpr int kDitherWeight[2][2] = {{0, 2}, {3, 1}};  // the RGB dither

struct ScreenTable {
    Screen s;
};

// A screen from its value at each row and column.
template <class Value>
constexpr ScreenTable make_screen(Value value)
{
    ScreenTable t{};
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++)
            t.s[r][c] = value(r, c);
    return t;
}

constexpr ScreenTable default_screen()
{
    return make_screen([](int r, int c) {
        int v = interleaved(r, c, 4, kScreenWeight);
        return v == 0 ? 1 : v;
    });
}

constexpr ScreenTable tiled(const int (&tile)[8][8])
{
    return make_screen([&tile](int r, int c) { return tile[r % 8][c % 8]; });
}

constexpr int tile300[8][8] = {
    {15, 87, 209, 255, 201, 119, 71, 39},
    {95, 175, 169, 153, 145, 185, 103, 79},
    {223, 161, 129, 49, 57, 137, 191, 231},
    {247, 113, 65, 1, 25, 33, 215, 239},
    {199, 121, 73, 41, 17, 89, 207, 255},
    {143, 185, 105, 81, 97, 175, 167, 151},
    {55, 135, 193, 233, 225, 159, 127, 47},
    {23, 31, 217, 241, 247, 111, 63, 7},
};

constexpr int tile600[8][8] = {
    {7, 43, 79, 179, 135, 59, 35, 15},
    {47, 75, 115, 195, 163, 119, 51, 39},
    {111, 127, 207, 231, 235, 167, 123, 107},
    {175, 199, 233, 255, 247, 227, 191, 171},
    {155, 159, 223, 243, 251, 215, 147, 151},
    {91, 95, 203, 219, 211, 139, 103, 83},
    {23, 67, 99, 187, 143, 87, 63, 27},
    {11, 31, 71, 183, 131, 55, 19, 1},
};

// 180 dpi: a dispersed screen, a tone curve over the ordered matrix of the
// RGB dither. The curve runs through the thresholds of the first row (the
// matrix values 0 to 170 it shows) and stays at 254 above them.
constexpr int curve180[][2] = {
    {0, 1}, {2, 1}, {8, 10}, {10, 13}, {32, 37}, {34, 39}, {40, 44}, {42, 46},
    {128, 169}, {130, 172}, {136, 180}, {138, 183}, {160, 242}, {162, 244}, {168, 253},
    {170, 254}, {255, 254},
};

constexpr int curve_value(int m)
{
    int i = 0;
    while (curve180[i + 1][0] < m)
        i++;
    int m0 = curve180[i][0], v0 = curve180[i][1];
    int m1 = curve180[i + 1][0], v1 = curve180[i + 1][1];
    return v0 + (v1 - v0) * (m - m0) / (m1 - m0);
}

constexpr ScreenTable dispersed180()
{
    return make_screen([](int r, int c) { return curve_value(interleaved(r, c, 4, kDitherWeight)); });
}

// 1200 dpi: a clustered screen whose round dot grows from the cell's centre
// (cells nearer the centre turn black at lighter grays), its thresholds
// spread over 1 to 255 by rank; the first row is the cell's edge.
constexpr int clustered_row0[16] = {1, 10, 19, 42, 63, 109, 142, 173,
                                    157, 125, 84, 56, 33, 14, 8, 3};

constexpr int centre_distance(int r, int c) { return (2 * r - 15) * (2 * r - 15) + (2 * c - 15) * (2 * c - 15); }

constexpr ScreenTable clustered1200()
{
    ScreenTable t{};
    for (int r = 1; r < 16; r++)
        for (int c = 0; c < 16; c++) {
            // Rank among the cells of rows 1 to 15: farther cells, then
            // later cells, rank lower.
            int d = centre_distance(r, c), rank = 0;
            for (int r2 = 1; r2 < 16; r2++)
                for (int c2 = 0; c2 < 16; c2++) {
                    int d2 = centre_distance(r2, c2);
                    rank += d2 > d || (d2 == d && r2 * 16 + c2 > r * 16 + c);
                }
            t.s[r][c] = 1 + rank * 254 / 239;
        }
    for (int c = 0; c < 16; c++)
        t.s[0][c] = clustered_row0[c];
    return t;
}

constexpr ScreenTable screen_default = default_screen();
constexpr ScreenTable screen180 = dispersed180();
constexpr ScreenTable screen300 = tiled(tile300);
constexpr ScreenTable screen600 = tiled(tile600);
constexpr ScreenTable screen1200 = clustered1200();

static_assert(screen_default.s[0][1] == 192 && screen_default.s[0][15] == 255);
static_assert(screen180.s[0][3] == 242 && screen180.s[0][15] == 254);

// ---------------------------------------------------------------- palette dither

constexpr int kGreenLevels = 8, kRedBlueLevels = 4;

struct DitherMatrices {
    uint8_t t8[64];    // row * 8 + column
    uint8_t t16[256];  // row * 16 + column
};

constexpr DitherMatrices dither_matrices()
{
    DitherMatrices m{};
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            m.t8[r * 8 + c] = static_cast<uint8_t>(interleaved(r, c, 3, kDitherWeight) * 35 / 63);
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++)
            m.t16[r * 16 + c] = static_cast<uint8_t>(interleaved(r, c, 4, kDitherWeight) * 84 / 255);
    return m;
}

constexpr DitherMatrices matrices = dither_matrices();
static_assert(matrices.t8[1] == 17 && matrices.t8[7] == 23);
static_assert(matrices.t16[1] == 42 && matrices.t16[15] == 56);

// Level (0 = full intensity) of a sample and the cells that round it one
// step brighter.
uint8_t green_table[64][256];
uint8_t redblue_table[256][256];
// Whether the tables are built, and the module's spare state word.
int tables_built = 0;
int dither_spare = 0;

// The level of v among `levels` steps and the remainder above its boundary.
void level_of(int v, int levels, int& level, int& remainder)
{
    int steps = levels - 1;
    for (int k = steps; k >= 0; k--) {
        int t = k * 255 / steps;
        if (v >= t) {
            level = steps - k;
            remainder = v - t;
            return;
        }
    }
    level = steps;
    remainder = 0;
}

template <size_t Cells>
void build_table(uint8_t (&table)[Cells][256], const uint8_t (&cells)[Cells], int levels)
{
    for (int v = 0; v < 256; v++) {
        int level, remainder;
        level_of(v, levels, level, remainder);
        for (size_t c = 0; c < Cells; c++)
            table[c][v] = static_cast<uint8_t>(remainder > cells[c] ? level - 1 : level);
    }
}

int mod(int v, int m) { return ((v % m) + m) % m; }

// The row's samples are each byte XOR `flip`: 255 takes the complements
// that the RGB frame planes hold.
template <uint8_t flip>
void dither_rgb(uint8_t* target, const uint8_t* red, const uint8_t* green, const uint8_t* blue, int x,
                int y, int n) noexcept
{
    int row16 = mod(y, 16) * 16, row8 = mod(y + 1, 8) * 8;
    for (int i = 0; i < n; i++) {
        int r = redblue_table[row16 + mod(x + 1 + i, 16)][red[i] ^ flip];
        int g = green_table[row8 + mod(x + i, 8)][green[i] ^ flip];
        int b = redblue_table[row16 + mod(x + i, 16)][blue[i] ^ flip];
        target[i] = static_cast<uint8_t>(r * 32 + g * 4 + b);
    }
}

}  // namespace

// ---------------------------------------------------------------- entry points

SPSscreen SPS_threshold_screen(int dpi) noexcept
{
    switch (dpi) {
    case 180: return screen180.s;
    case 300: return screen300.s;
    case 600: return screen600.s;
    case 1200: return screen1200.s;
    default: return screen_default.s;
    }
}

void SPS_dither_row(uint8_t* target, const uint8_t* source, int n, int x, int y,
                    SPSscreen screen) noexcept
{
    const int32_t* row = screen[mod(y, 16)];
    int column = mod(x, 16);
    for (int i = 0; i < n; i += 8) {
        // All of a byte's pixels are read before the byte is written, so
        // the target may be the source.
        uint8_t bits = 0;
        for (int b = 0; b < 8 && i + b < n; b++)
            if (source[i + b] < row[(column + i + b) % 16])
                bits |= static_cast<uint8_t>(0x80 >> b);
        target[i / 8] = bits;
    }
}

void SPS_dither_pattern(int level, uint16_t pattern[16], SPSscreen screen) noexcept
{
    for (int r = 0; r < 16; r++) {
        uint16_t bits = 0;
        for (int c = 0; c < 16; c++)
            if (level < screen[r][c])
                bits |= static_cast<uint16_t>(0x8000 >> c);
        pattern[r] = bits;
    }
}

void SPS_init_rgbdither(uint8_t red[256], uint8_t green[256], uint8_t blue[256]) noexcept
{
    for (int i = 0; i < 128; i++) {
        int r = i / 32, g = (i / 4) % 8, b = i % 4;
        red[i] = static_cast<uint8_t>((3 - r) * 255 / 3);
        green[i] = static_cast<uint8_t>((7 - g) * 255 / 7);
        blue[i] = static_cast<uint8_t>((3 - b) * 255 / 3);
    }
    build_table(green_table, matrices.t8, kGreenLevels);
    build_table(redblue_table, matrices.t16, kRedBlueLevels);
    tables_built = 1;
}

void SPS_dither_rgbrow(uint8_t* target, const uint8_t* red, const uint8_t* green,
                       const uint8_t* blue, int x, int y, int n) noexcept
{
    dither_rgb<0>(target, red, green, blue, x, y, n);
}

void SPS_dither_rgbplanes(uint8_t* target, const uint8_t* red, const uint8_t* green,
                          const uint8_t* blue, int x, int y, int n) noexcept
{
    dither_rgb<255>(target, red, green, blue, x, y, n);
}

void SPS_clear_dither_tables() noexcept
{
    std::memset(green_table, 0, sizeof green_table);
    std::memset(redblue_table, 0, sizeof redblue_table);
    tables_built = 0;
    dither_spare = 0;
}
