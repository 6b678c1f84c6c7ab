// The glyph path store and glyph bitmaps: device points collected while a
// charstring runs, replayed at endchar to the outline callbacks and into a
// one-bit bitmap filled by edge parity and repaired by dropout control.
#include <algorithm>
#include <cstring>

#include "fonts/type1/t1_impl.h"

// Turns a glyph's path calls into stored device points, in sixteenths of a pixel, and then into
// outline callbacks and a one-bit bitmap. t1_path_begin empties the store, the moveto, lineto,
// curveto and close calls add points, and t1_path_emit sizes the bitmap from their box before it
// replays them. During the replay add_edge inverts row tails and notes crossings, which
// t1_bitmap_finish uses to restore lost pixels. All of this state is file-level, so one glyph must
// be emitted before the next one begins.
PipeGlyphBitmap t1_bitmap;

namespace {

// ---------------------------------------------------------------- records

constexpr int kMaxPoints = 500;
// Both crossing lists stop growing at this size. A full column list also turns column repair off,
// because its pairs may be cut.
constexpr int kMaxCrossings = 200;
constexpr int32_t kFlatness = 32;
// Glyphs below this many pixels on their larger side get dropout repair.
constexpr int32_t kSmallGlyph = 100;
// A bitmap side beyond this many pixels is refused: glyphs within the
// transform limit stay far below, so only runaway coordinates reach it.
constexpr int64_t kMaxBitmapSide = 1 << 15;
// The side limit alone would still admit 4096 bytes * 32768 rows = 2^27 bytes, twice this.
constexpr int64_t kMaxBitmapBytes = 1 << 26;
// Halving a curve this often brings any 32-bit span below the flatness.
constexpr int kMaxSplits = 32;

enum PointKind : unsigned char { kMove = 1, kLine = 2, kCurve = 3 };

// Parallel arrays: entry i holds a kind and a point. The second and third points of a curve carry
// kind 0.
unsigned char kinds[kMaxPoints];
int32_t xs[kMaxPoints];
int32_t ys[kMaxPoints];
int point_count;
bool points_dropped;
int32_t box[4];
int32_t start_x, start_y;

int32_t glyph_font_box[4];

bool want_bitmap;
bool small_glyph;
bool mirrored;
int32_t column_crossings[kMaxCrossings];
int column_count;
// The low 16 bits of a signed row and column; t1_bitmap_finish restores the sign.
uint16_t row_crossings[kMaxCrossings][2];
int row_count;
// In sixteenths, compared with row * 16. As -3000 is no multiple of 16 it matches no row, which
// makes it the value for "none".
int32_t top_zone_row = -3000;

// ---------------------------------------------------------------- helpers

void widen_box(int32_t x, int32_t y)
{
    box[0] = std::min(box[0], x);
    box[1] = std::min(box[1], y);
    box[2] = std::max(box[2], x);
    box[3] = std::max(box[3], y);
}

// A refused request leaves a mark for the whole glyph, which t1_path_emit turns into error 22.
bool room(int n)
{
    if (point_count + n <= kMaxPoints)
        return true;
    points_dropped = true;
    return false;
}

void store(unsigned char kind, int32_t x, int32_t y)
{
    kinds[point_count] = kind;
    xs[point_count] = x;
    ys[point_count] = y;
    point_count++;
}

void store_mapped(unsigned char kind, int32_t x, int32_t y)
{
    int32_t dx, dy;
    t1_map_point(x, y, &dx, &dy);
    widen_box(dx, dy);
    store(kind, dx, dy);
}

// Rows are stored top first: with y0 = -2 and height 10, pixel row 7 is stored row 0 and pixel row
// -2 is stored row 9. Rows outside the bitmap give null.
unsigned char* row_of(int32_t pixel_row)
{
    const PipeGlyphBitmap& b = t1_bitmap;
    int64_t r = static_cast<int64_t>(b.y0) + b.height - 1 - pixel_row;
    if (r < 0 || r >= b.height)
        return nullptr;
    return b.data + r * b.bytes_per_row;
}

void set_pixel(int32_t pixel_row, int32_t column)
{
    unsigned char* row = row_of(pixel_row);
    int64_t c = static_cast<int64_t>(column) - t1_bitmap.x0;
    if (!row || c < 0 || c >= t1_bitmap.width)
        return;
    row[c >> 3] |= static_cast<unsigned char>(0x80 >> (c & 7));
}

// Inverts a row from column i to its end: the 32-bit word holding i from
// that pixel on, every later word whole. Words are four bytes in row order,
// leftmost pixel in the high bit of the first byte.
void invert_from(unsigned char* row, int32_t i)
{
    int32_t word = i >> 5;
    // For i = 35 the word is 1 and the mask is 0xFFFFFFFF >> 3 = 0x1FFFFFFF, so the first three
    // pixels of that word keep their value.
    uint32_t mask = 0xFFFFFFFFu >> (i & 31);
    unsigned char* w = row + 4 * word;
    for (int k = 0; k < 4; k++)
        w[k] ^= static_cast<unsigned char>(mask >> (24 - 8 * k));
    for (unsigned char* p = w + 4; p < row + t1_bitmap.bytes_per_row; p++)
        *p ^= 0xFF;
}

// The coordinate along an edge at `at`, in fixed point with 12 fraction
// bits, 64-bit so that long edges cannot overflow.
int32_t interpolate(int32_t a0, int32_t b0, int32_t a1, int32_t b1, int32_t at)
{
    int64_t slope = ((static_cast<int64_t>(b1) - b0) << 12) / (static_cast<int64_t>(a1) - a0);
    return platform_clamp_i32(b0 + (((static_cast<int64_t>(at) - a0) * slope) >> 12));
}

// Pixel centres lie at 16 * n + 8. This gives the first one at or after v: 8 stays 8, 9 becomes
// 24. With the strict upper bound in the loops, an end point shared by two edges is counted once.
int32_t first_centre(int32_t v)
{
    return static_cast<int32_t>(((static_cast<int64_t>(v) + 7) & ~int64_t{15}) + 8);
}

void add_edge(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (small_glyph && x0 != x1) {
        int32_t lo = std::min(x0, x1), hi = std::max(x0, x1);
        for (int64_t cx = first_centre(lo); cx < hi && column_count < kMaxCrossings; cx += 16) {
            int32_t y = interpolate(x0, y0, x1, y1, static_cast<int32_t>(cx));
            // The column position goes in the high half and y, offset by 16384, in the low half,
            // so that sorting plain integers orders by column and then by y. For cx = 24 and y =
            // 40 the halves are 24 and 16424.
            column_crossings[column_count++] =
                static_cast<int32_t>(static_cast<uint32_t>(cx) << 16 | ((static_cast<uint32_t>(y) + 16384) & 0xFFFF));
        }
    }
    if (y0 == y1)
        return;
    bool down = y1 < y0;
    if (down) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    // Edges of one direction only are noted, which gives a thin stroke one repair pixel per row
    // instead of two. A mirroring transform reverses all directions, so the opposite one is
    // chosen.
    bool counts = small_glyph && (mirrored ? !down : down);
    for (int64_t cy = first_centre(y0); cy < y1; cy += 16) {
        int32_t x = interpolate(y0, x0, y1, x1, static_cast<int32_t>(cy));
        // The first pixel whose centre lies right of x. A stroke from x = 17 to x = 22 gives pixel
        // 1 for both edges, so the two inversions cancel; the crossing noted below brings that
        // pixel back.
        int32_t c = static_cast<int32_t>((static_cast<int64_t>(x) + 8) >> 4);
        int32_t row_index = static_cast<int32_t>(cy >> 4);
        if (t1_bitmap.data) {
            int64_t i = static_cast<int64_t>(c) - t1_bitmap.x0;
            // An edge left of the bitmap must still invert the whole row, or the parity of
            // everything to its right would be wrong.
            if (i < 0)
                i = 0;
            unsigned char* row = row_of(row_index);
            if (row && i < t1_bitmap.width)
                invert_from(row, static_cast<int32_t>(i));
        }
        if (counts && row_count < kMaxCrossings) {
            bool last = cy + 16 >= y1;
            // The topmost crossing of an edge is not noted when it falls in the top-zone row, so
            // no repair pixel is forced there.
            if (!(last && static_cast<int64_t>(row_index) * 16 == top_zone_row)) {
                row_crossings[row_count][0] = static_cast<uint16_t>(row_index);
                row_crossings[row_count][1] = static_cast<uint16_t>(c);
                row_count++;
            }
        }
    }
}

void flatten(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
             int depth)
{
    for (;;) {
        auto absd = [](int32_t a, int32_t b) { return std::abs(static_cast<int64_t>(a) - b); };
        // Flat means nearly vertical or nearly horizontal, with the compared points less than half
        // a pixel apart, or end points less than two pixels apart in |dx| + |dy|. The chord then
        // replaces the curve.
        bool flat = (absd(x3, x0) < 8 && absd(x1, x0) < 8 && absd(x3, x2) < 8) ||
                    (absd(y3, y0) < 8 && absd(y1, y0) < 8 && absd(y3, y2) < 8) ||
                    absd(x3, x0) + absd(y3, y0) < kFlatness;
        if (flat || depth >= kMaxSplits) {
            add_edge(x0, y0, x3, y3);
            return;
        }
        auto mid = [](int32_t a, int32_t b) {
            return static_cast<int32_t>((static_cast<int64_t>(a) + b) >> 1);
        };
        int32_t ax = mid(x0, x1), ay = mid(y0, y1);
        int32_t bx = mid(x1, x2), by = mid(y1, y2);
        int32_t cx = mid(x2, x3), cy = mid(y2, y3);
        int32_t abx = mid(ax, bx), aby = mid(ay, by);
        int32_t bcx = mid(bx, cx), bcy = mid(by, cy);
        int32_t mx = mid(abx, bcx), my = mid(aby, bcy);
        // Only the first half recurses; the loop goes on with the second. As both raise depth, the
        // stack stays within kMaxSplits levels.
        flatten(x0, y0, ax, ay, abx, aby, mx, my, depth + 1);
        x0 = mx;
        y0 = my;
        x1 = bcx;
        y1 = bcy;
        x2 = cx;
        y2 = cy;
        depth++;
    }
}

void outline_closepath()
{
    if (t1_outline_mode && t1_outline_procs.closepath)
        t1_outline_procs.closepath();
}

// Picks the zone that holds the glyph's top in font units, or else the last listed zone that
// starts below it. With no such zone the row stays at -3000.
void find_top_zone_row()
{
    top_zone_row = -3000;
    const PipeFontValues& v = t1_font.values;
    int32_t ury = glyph_font_box[3];
    for (int i = 0; i + 1 < v.top_count; i += 2) {
        if (v.top_zones[i] <= ury) {
            top_zone_row = t1_top_zone_position(i / 2);
            if (ury <= v.top_zones[i + 1])
                break;
        }
    }
}

// A move adds no edge to the bitmap, so the parity fill depends on the closing line that
// t1_path_close stores for each contour.
void replay()
{
    const PipeOutlineProcs& p = t1_outline_procs;
    bool outline = t1_outline_mode;
    int32_t px = 0, py = 0;
    for (int i = 0; i < point_count; i++) {
        switch (kinds[i]) {
        case kMove:
            outline_closepath();
            if (outline && p.moveto)
                p.moveto(xs[i] / 16.0, ys[i] / 16.0);
            break;
        case kLine:
            if (outline && p.lineto)
                p.lineto(xs[i] / 16.0, ys[i] / 16.0);
            if (want_bitmap)
                add_edge(px, py, xs[i], ys[i]);
            break;
        case kCurve:
            if (i + 2 >= point_count)
                return;
            if (outline && p.curveto)
                p.curveto(xs[i] / 16.0, ys[i] / 16.0, xs[i + 1] / 16.0, ys[i + 1] / 16.0, xs[i + 2] / 16.0,
                          ys[i + 2] / 16.0);
            if (want_bitmap)
                flatten(px, py, xs[i], ys[i], xs[i + 1], ys[i + 1], xs[i + 2], ys[i + 2], 0);
            // Steps to the curve's end point, which then becomes the current point below.
            i += 2;
            break;
        default:
            break;
        }
        px = xs[i];
        py = ys[i];
    }
}

void sort_column_crossings()
{
    int n = column_count;
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = gap; i < n; i++)
            for (int j = i - gap; j >= 0 && column_crossings[j] > column_crossings[j + gap]; j -= gap)
                std::swap(column_crossings[j], column_crossings[j + gap]);
}

// Every ink pixel also inks its left neighbour.
void embolden()
{
    const PipeGlyphBitmap& b = t1_bitmap;
    for (int32_t r = 0; r < b.height; r++) {
        unsigned char* row = b.data + static_cast<int64_t>(r) * b.bytes_per_row;
        for (int32_t k = 0; k < b.bytes_per_row; k++) {
            // The next byte is still unchanged at this point, so ink spreads by one pixel and not
            // across the whole row.
            unsigned char next = k + 1 < b.bytes_per_row ? row[k + 1] : 0;
            row[k] = static_cast<unsigned char>(row[k] | row[k] << 1 | next >> 7);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- the store

void t1_path_begin()
{
    point_count = 0;
    points_dropped = false;
    // Inverted limits, so that the first point sets both ends of each axis; t1_path_emit uses
    // zeros when no point came.
    box[0] = box[1] = 32000;
    box[2] = box[3] = -32000;
    t1_hints_begin_glyph();
}

void t1_path_moveto(int32_t x, int32_t y)
{
    // Sorting must come before store_mapped, so that the point is not mapped while the hints are
    // out of order.
    t1_sort_hints();
    if (!room(1))
        return;
    store_mapped(kMove, x, y);
    start_x = xs[point_count - 1];
    start_y = ys[point_count - 1];
}

void t1_path_lineto(int32_t x, int32_t y)
{
    t1_sort_hints();
    if (room(1))
        store_mapped(kLine, x, y);
}

void t1_path_curveto(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3)
{
    t1_sort_hints();
    // A curve is kept whole or not at all, so that the replay stays in step.
    if (!room(3))
        return;
    store_mapped(kCurve, x1, y1);
    store_mapped(0, x2, y2);
    store_mapped(0, x3, y3);
}

void t1_path_close()
{
    // The start point is already in device units and inside the box, so it is stored without
    // mapping.
    if (room(1))
        store(kLine, start_x, start_y);
}

void t1_set_glyph_box(const int32_t font_box[4])
{
    std::memcpy(glyph_font_box, font_box, sizeof glyph_font_box);
}

int t1_path_emit(int bitmap)
{
    // Must be set first: t1_bitmap_begin reads it to decide on limits and allocation, and replay
    // to decide whether edges are drawn.
    want_bitmap = bitmap != 0;
    int32_t b[4] = {box[0], box[1], box[2], box[3]};
    if (point_count == 0)
        b[0] = b[1] = b[2] = b[3] = 0;
    auto pixel = [](int32_t v, int32_t margin) {
        return static_cast<int32_t>((static_cast<int64_t>(v) + margin) >> 4);
    };
    // One pixel of margin on each side: x from 20 to 70 gives columns (20 - 16) >> 4 = 0 to (70 +
    // 16) >> 4 = 5.
    if (!t1_bitmap_begin(pixel(b[0], -16), pixel(b[1], -16), pixel(b[2], 16), pixel(b[3], 16)))
        return 0;
    if (point_count >= kMaxPoints || points_dropped || t1_control_overflow())
        type1_error(22);
    // Has to precede the replay, as add_edge compares its rows with the result.
    find_top_zone_row();
    replay();
    outline_closepath();
    if (want_bitmap)
        t1_bitmap_finish();
    return 1;
}

// ---------------------------------------------------------------- bitmaps

int t1_bitmap_begin(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    // The last bitmap left unfreed would be lost with its descriptor.
    t1_bitmap_free();
    int64_t width = static_cast<int64_t>(x1) - x0 + 1;
    int64_t height = static_cast<int64_t>(y1) - y0 + 1;
    // Only a bitmap that is to be made must fit the limits; an outline of
    // any size is still described.
    bool fits = width >= 1 && height >= 1 && width <= kMaxBitmapSide && height <= kMaxBitmapSide;
    if (!fits && want_bitmap)
        return 0;
    width = std::clamp<int64_t>(width, 1, kMaxBitmapSide);
    height = std::clamp<int64_t>(height, 1, kMaxBitmapSide);
    // Rows are padded to whole 32-bit words, as invert_from needs: 32 pixels take 4 bytes, 33 take
    // 8.
    int64_t bytes_per_row = ((width + 31) >> 3) & ~int64_t{3};
    int64_t size = bytes_per_row * height;
    if (size > kMaxBitmapBytes && want_bitmap)
        return 0;
    PipeGlyphBitmap& b = t1_bitmap;
    b.x0 = x0;
    b.y0 = y0;
    b.width = static_cast<int32_t>(width);
    b.height = static_cast<int32_t>(height);
    b.bytes_per_row = static_cast<int32_t>(bytes_per_row);
    b.y0_again = y0;
    b.data = nullptr;
    if (want_bitmap) {
        b.data = static_cast<unsigned char*>(t1_alloc(static_cast<size_t>(size)));
        if (!b.data)
            return 0;
        std::memset(b.data, 0, static_cast<size_t>(size));
    }
    small_glyph = std::max(width, height) < kSmallGlyph;
    const T1Transform& m = t1_transform;
    // True for a negative determinant a*d - b*c, that is, when the transform flips the direction
    // of contours.
    mirrored = static_cast<int64_t>(m.a) * m.d < static_cast<int64_t>(m.b) * m.c;
    column_count = 0;
    row_count = 0;
    return 1;
}

void t1_bitmap_finish()
{
    if (!want_bitmap || !t1_bitmap.data)
        return;
    for (int i = 0; i < row_count; i++)
        set_pixel(row_crossings[i][0] > 32767 ? row_crossings[i][0] - 65536 : row_crossings[i][0],
                  row_crossings[i][1] > 32767 ? row_crossings[i][1] - 65536 : row_crossings[i][1]);
    if (small_glyph && column_count < kMaxCrossings) {
        sort_column_crossings();
        // A closed contour crosses a column an even number of times, so sorted neighbours pair up
        // as the two sides of a stroke. Sides at y = 17 and y = 22 have no centre between them;
        // their middle, 19, inks row 1.
        for (int i = 0; i + 1 < column_count; i += 2) {
            int32_t column = column_crossings[i] >> 20;
            int32_t ya = static_cast<int32_t>(column_crossings[i] & 0xFFFF) - 16384;
            int32_t yb = static_cast<int32_t>(column_crossings[i + 1] & 0xFFFF) - 16384;
            set_pixel(((ya + yb) / 2) >> 4, column);
        }
    }
    if (t1_font.force_bold)
        embolden();
}

void t1_bitmap_free()
{
    t1_free(t1_bitmap.data);
    t1_bitmap.data = nullptr;
}

void t1_bitmap_reset()
{
    t1_bitmap_free();
    t1_bitmap = PipeGlyphBitmap{};
    column_count = 0;
    row_count = 0;
    small_glyph = false;
    mirrored = false;
}

void t1_path_reset()
{
    t1_hints_reset();
    point_count = 0;
    points_dropped = false;
    box[0] = box[1] = box[2] = box[3] = 0;
    start_x = start_y = 0;
}
