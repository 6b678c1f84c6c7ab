// MIF images and fill patterns: the stroke and fill classification, images
// placed as ImportObjects carrying a Sun raster inset in hexadecimal, the
// Frame that clips an image, and the known pattern bitmaps.
#include <cmath>
#include <cstring>

#include "api/options.h"
#include "model/bitmap.h"
#include "model/dl_clipstack.h"
#include "platform/c_locale.h"
#include "writers/mif/mif.h"
#include "writers/mif/mif_impl.h"

namespace {

// ===========================================================================
// Records

// Pattern bitmaps FrameMaker has fills for. The long texts are 32 x 32
// bitmaps, the short ones 16 x 16; a null text is a row whose bitmap is not
// known, which nothing matches.
struct PatternRow {
    const char* text;
    // Filled by long_fill for the long rows. The short patterns have no such field, and their
    // number comes from their position.
    int fill;
};

constexpr int kLongPatterns = 79;
constexpr int kShortPatterns = 5;

const char kZeros[] =
    "0000000000000000000000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000000000000000000000000000";
const char kDiagonal[] =
    "1111222244448888111122224444888811112222444488881111222244448888";

// Fill numbers by row; rows without a number fill with 15 (none).
constexpr int long_fill(int i) noexcept
{
    // Both runs are indexed from the first row they cover: row 4 reads kRun1[3] and gives 4, while
    // rows 17 and 30 both read kRun2[3] and also give 4. Row 13 lies in no run and gives 15.
    constexpr int kRun1[7] = {1, 2, 4, 4, 5, 5, 5};    // rows 1-7
    constexpr int kRun2[6] = {1, 2, 4, 4, 5, 6};       // rows 14-19 and 27-32
    if (i >= 1 && i <= 7)
        return kRun1[i - 1];
    if (i == 12)
        return 3;
    if (i >= 14 && i <= 19)
        return kRun2[i - 14];
    if (i >= 27 && i <= 32)
        return kRun2[i - 27];
    return 15;
}

struct PatternTable {
    PatternRow rows[kLongPatterns];
    // The empty rows() initialises the array before the loop fills it, which a constexpr
    // constructor may need. The table is therefore built at compile time and is ready before any
    // code runs.
    constexpr PatternTable() : rows()
    {
        for (int i = 0; i < kLongPatterns; ++i)
            rows[i] = {nullptr, long_fill(i)};
        rows[0].text = kZeros;
    }
};
constexpr PatternTable kLong;
// sizeof counts the closing null, hence the minus one. 32 rows of 32 bits are 1024 bits, and at
// four bits a digit that is 256 digits.
static_assert(sizeof kZeros - 1 == 256, "a 32 x 32 pattern is 256 digits");

// Position matters here: entry i stands for fill 8 + i, so the null entries hold their places and
// reordering the row would change the numbers returned.
const char* const kShort[kShortPatterns] = {kDiagonal, nullptr, nullptr, nullptr, nullptr};
static_assert(sizeof kDiagonal - 1 == 64, "a 16 x 16 pattern is 64 digits");

// Sun raster header words after the magic number.
constexpr unsigned kSunStandard = 1;
constexpr unsigned kSunEqualRgb = 1;
// 768 bytes, the three tables of 256 entries that mif_write_hex_rows_8bit writes ahead of the
// pixels. The two must change together.
constexpr unsigned kSunMapLength = 0x300;

// Bytes of hexadecimal data on one line.
constexpr int kHexPerLine = 35;

// ===========================================================================
// Hexadecimal data

// Writes bytes as data lines, a new line before every 36th byte of a line.
struct HexLines {
    FILE* f;
    // Bytes, not digits, on the current line; a full line thus holds 70 digits after its
    // ampersand.
    int on_line = 0;
    void begin() noexcept { std::fputc('&', f); }
    void byte(unsigned v) noexcept
    {
        static const char kDigits[] = "0123456789ABCDEF";
        // The break comes before the next byte, not after the 35th, so data that ends exactly on a
        // full line leaves no empty line behind it.
        if (on_line == kHexPerLine) {
            std::fputs("\n&", f);
            on_line = 0;
        }
        std::fputc(kDigits[(v >> 4) & 15], f);
        std::fputc(kDigits[v & 15], f);
        ++on_line;
    }
    // Starts a new line even when the current one is not full. The count must go back to zero with
    // it, or the next line would break early.
    void break_line() noexcept
    {
        std::fputs("\n&", f);
        on_line = 0;
    }
};

// The rows from row 0 on, each as many bytes as its pixels take and a pad
// byte to an even count; a short stored row is made up with zeros.
void put_rows(HexLines* out, const MrwBitmap* bm, std::uint32_t width, std::uint32_t height,
              unsigned bits) noexcept
{
    // Rounds up to whole bytes: 17 one-bit pixels give (17 + 7) / 8 = 3 bytes, and the pad below
    // makes 4. The product is taken in 64 bits so a large width cannot wrap.
    const std::uint64_t row = (static_cast<std::uint64_t>(width) * bits + 7) / 8;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Rows past the bitmap's own height, or all rows when there is no data, are written as
        // zeros. The byte count therefore always agrees with the width and height given in the
        // header.
        const std::uint8_t* data =
            bm && bm->data && y < bm->height
                ? bm->data + static_cast<std::size_t>(y) * bm->row_bytes : nullptr;
        for (std::uint64_t x = 0; x < row; ++x)
            out->byte(data && x < bm->row_bytes ? data[x] : 0);
        if (row & 1)
            out->byte(0);
    }
}

void put_word(FILE* f, unsigned v) noexcept
{
    c_fprintf(f, "&%08X\n", v);
}

bool image_writable(const MrwImageRecord* image) noexcept
{
    // Tests the depth in the image record, while mif_write_frame_image takes the depth from the
    // bitmap, so the two are expected to agree.
    return image && image->bitmap && image->bitmap->data && image->width > 0 &&
           image->height > 0 && (image->bits == 1 || image->bits == 8);
}

// ===========================================================================
// Image placement

struct Placement {
    // The box before rotation, in model coordinates with no origin subtracted; angle is 0, 90 or
    // 180 degrees.
    double left, top, w, h;
    int angle;
    int flip;
};

Placement place_image(const MrwPoint& c1, const MrwPoint& c2, const MrwPoint& c3) noexcept
{
    Placement p = {};
    // The edge from c1 to c2 gives the height when it runs vertically, and c3 gives the width.
    // With c1 (10, 50), c2 (10, 20) and c3 (40, 20) the result is left 10, top 20, width 30,
    // height 30, angle 0 and no flip.
    if (std::fabs(c1.y - c2.y) >= 0.0001) {
        p.h = std::fabs(c1.y - c2.y);
        p.top = c1.y < c2.y ? c1.y : c2.y;
        p.angle = c2.y <= c1.y ? 0 : 180;
        const bool from_c3 = p.angle == 0 ? c3.x < c2.x : c3.x <= c2.x;
        p.left = from_c3 ? c3.x : c2.x;
        p.w = from_c3 ? c2.x - c3.x : c3.x - c2.x;
        // A half turn already reverses left and right, so the side of c2 that counts as mirrored
        // is the opposite one at 180 degrees.
        p.flip = (p.angle == 0 && c3.x < c2.x) || (p.angle == 180 && c3.x > c2.x);
        return p;
    }
    // Here c1 and c2 are level, so the image lies on its side and its width is measured along y.
    p.angle = 90;
    p.w = c1.y - c3.y;
    p.h = std::fabs(c2.x - c1.x);
    p.flip = c2.x > c1.x;
    // The unrotated box is centred on the area covered. With c1 (10, 50), c2 (40, 50) and c3 (40,
    // 30), w is 20 and h is 30, so left is 15 and top is 25; the centre (25, 40) is also that of
    // the covered area, 10 to 40 by 30 to 50.
    p.left = (c1.x + c2.x - p.w) / 2;
    p.top = (c2.y + c3.y - p.h) / 2;
    return p;
}

void write_image(MrwRenderer* r, const MrwRenderAttrs* a) noexcept
{
    FILE* f = r->file;
    const MrwOptions* o = r->options ? r->options : opt_get_options();
    const Placement p = place_image(a->p0, a->p1, a->p2);
    MrwRect rect;
    mif_make_rect(p.left, p.top, p.w, p.h, &rect);
    const MrwImageRecord* image = a->image;
    // The pixel count must exceed the threshold, not just reach it, and a negative setting counts
    // as 0. The product is 64-bit so that large images do not wrap.
    const bool big = image && static_cast<std::uint64_t>(image->width) * image->height >
                                  static_cast<std::uint64_t>(o->minsize_image < 0 ? 0 : o->minsize_image);
    const bool write = big && image_writable(image);
    const MrwRect* clip = clipstack_top();
    if (clip && !rect_contains(clip, &rect)) {
        // Only the frame has the page origin subtracted; the object inside is placed relative to
        // the frame's corner. With origin 5, clip edge 20 and image left 12, the frame is at 15
        // and the object at -8, which is 7 on the page, the same as 12 - 5.
        mif_put_frame(f, clip->xmin - mif_origin_x(), clip->ymin - mif_origin_y(),
                      clip->xmax - clip->xmin, clip->ymax - clip->ymin);
        if (write)
            mif_write_import_object(f, image->decode, image->bitmap, image->width,
                                    image->height, p.left - clip->xmin, p.top - clip->ymin, p.w,
                                    p.h, p.flip, p.angle);
        // mif_put_frame leaves its statement open, so the close must follow the object. The frame
        // is written and closed even when the image itself is left out.
        mif_put_close(f);
        return;
    }
    if (write)
        mif_write_import_object(f, image->decode, image->bitmap, image->width, image->height,
                                p.left - mif_origin_x(), p.top - mif_origin_y(), p.w, p.h, p.flip,
                                p.angle);
}

}  // namespace

// ===========================================================================
// Entry points

int mif_put_bitmap_object(MrwRenderer* r, const MrwRenderAttrs* a, int, int* stroke,
                          int* fill) noexcept
{
    *stroke = mif_side_color(a->stroke, a->half_width);
    *fill = -1;
    // Text is judged by its stroke side alone and leaves *fill at -1. A plain colour stroke with
    // no pattern, or with a second-colour pattern whose second colour is -1, gives -1.
    if (a->flags & MRW_RENDER_TEXT) {
        const auto kind = a->stroke.pattern.kind;
        const bool none = kind == MrwPatternKind::none ||
                          (kind == MrwPatternKind::second_color && a->stroke.color2.packed == -1);
        return a->stroke.mode == MRW_PAINT_COLOR && none ? -1 : 0;
    }
    if (a->fill.mode == MRW_PAINT_COLOR) {
        *fill = mif_side_color(a->fill, a->half_width);
        return 0;
    }
    // The image goes to the file during this call, and *fill stays -1 so the caller sees no colour
    // to fill with.
    if (a->fill.mode == MRW_PAINT_IMAGE)
        write_image(r, a);
    return 0;
}

void mif_put_frame(FILE* f, double x, double y, double w, double h) noexcept
{
    std::fputs("<Frame\n<ID 1>\n<Pen 15>\n", f);
    // The next object takes the frame's pen unless it states its own.
    mif_cache.pen = 15;
    c_fprintf(f, "<ShapeRect %f %f %f %f>\n", c_finite(x), c_finite(y), c_finite(w),
              c_finite(h));
}

void mif_write_import_object(FILE* f, const MrwImageDecode* colors, const MrwBitmap* bitmap,
                             std::uint32_t width, std::uint32_t height, double x, double y,
                             double w, double h, int flip, int angle) noexcept
{
    std::fputs("<ImportObject\n<Overprint No >\n", f);
    // The colour statements are left out when the cache already holds index 1. Updating the cache
    // along with them keeps later objects from relying on a colour that is no longer current.
    if (mif_cached_color() != 1) {
        c_fprintf(f, "<Separation %d>\n", 1);
        std::fputs("<ObColor `White'>\n", f);
        mif_set_cached_color(1);
    }
    c_fprintf(f, "<ShapeRect %6.2f %6.2f %6.2f %6.2f>\n", c_finite(x), c_finite(y), c_finite(w),
              c_finite(h));
    std::fputs("<BitMapDpi 0>\n", f);
    c_fprintf(f, "<FlipLR %s>\n", flip ? "Yes" : "No");
    c_fprintf(f, "<Angle %d>\n", angle);
    mif_cache.angle = angle;  // a text line after it states its own angle
    mif_write_frame_image(f, colors, bitmap, width, height);
    std::fputs(">\n", f);
}

void mif_write_frame_image(FILE* f, const MrwImageDecode* colors, const MrwBitmap* bitmap,
                           std::uint32_t width, std::uint32_t height) noexcept
{
    // Any depth other than 1, and a null bitmap, is described as 8 bits, which also selects the
    // colour map and the row writer below.
    const unsigned bits = bitmap && bitmap->bits == 1 ? 1 : 8;
    std::fputs("=FrameImage\n&%v\n&\\x\n&59a66a95\n", f);
    put_word(f, width);
    put_word(f, height);
    c_fprintf(f, "&000000%02X\n", bits);
    std::fputs("&00000000\n", f);
    put_word(f, kSunStandard);
    // A one-bit raster is given map type 0 and map length 0, so its pixels follow the header
    // directly.
    if (bits == 1) {
        std::fputs("&00000000\n&00000000\n", f);
        mif_write_hex_rows_1bit(f, bitmap, width, height);
    } else {
        put_word(f, kSunEqualRgb);
        put_word(f, kSunMapLength);
        mif_write_hex_rows_8bit(f, colors, bitmap, width, height);
    }
    // The row writers leave their last line unended, so the leading newline finishes it before the
    // hexadecimal section is closed.
    std::fputs("\n&\\x\n=EndInset\n", f);
}

void mif_write_hex_rows_1bit(FILE* f, const MrwBitmap* bitmap, std::uint32_t width,
                             std::uint32_t height) noexcept
{
    HexLines out{f};
    out.begin();
    put_rows(&out, bitmap, width, height, 1);
}

void mif_write_hex_rows_8bit(FILE* f, const MrwImageDecode* colors, const MrwBitmap* bitmap,
                             std::uint32_t width, std::uint32_t height) noexcept
{
    HexLines out{f};
    out.begin();
    // Without decode tables the pixel values are grey levels.
    for (int c = 0; c < 3; ++c) {
        const std::uint8_t* table = colors ? colors->tables[c] : nullptr;
        for (unsigned v = 0; v < 256; ++v)
            out.byte(table ? table[v] : v);
        // Each table starts on its own line: 256 bytes fill seven lines of 35 and leave 11 on an
        // eighth. The break after the third table also opens the first line of pixels.
        out.break_line();
    }
    put_rows(&out, bitmap, width, height, 8);
}

int mif_fill_pattern(const char* pattern) noexcept
{
    if (!pattern)
        return 15;
    // Texts must match exactly, including the uppercase digits that mif_pattern_text produces.
    // Long and short texts differ in length, so neither table can match the other's patterns.
    for (const PatternRow& row : kLong.rows)
        if (row.text && std::strcmp(row.text, pattern) == 0)
            return row.fill;
    for (int i = 0; i < kShortPatterns; ++i)
        if (kShort[i] && std::strcmp(kShort[i], pattern) == 0)
            return 8 + i;
    return 15;
}

std::string mif_pattern_text(const MrwBitmap* bm)
{
    std::string text;
    if (!bm || !bm->data || bm->bits != 1 || bm->width != bm->height ||
        (bm->width != 32 && bm->width != 16))
        return text;
    static const char kDigits[] = "0123456789ABCDEF";
    const unsigned bytes = bm->width / 8;
    // A stored row shorter than its pixels would make the loop read into the next row; longer rows
    // are accepted and their padding is skipped.
    if (bm->row_bytes < bytes)
        return text;
    for (std::uint32_t y = 0; y < bm->height; ++y)
        for (unsigned x = 0; x < bytes; ++x) {
            const std::uint8_t v = bm->data[static_cast<std::size_t>(y) * bm->row_bytes + x];
            text += kDigits[v >> 4];
            text += kDigits[v & 15];
        }
    return text;
}
