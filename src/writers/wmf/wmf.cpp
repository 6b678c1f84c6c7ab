// The Windows Metafile writer: page frame, object table, outlines, text and
// device-independent bitmaps.
#include "writers/wmf/wmf.h"
#include "writers/common/renderer_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "api/fontmap.h"
#include "api/options.h"
#include "model/bitmap.h"
#include "model/clipper.h"
#include "model/displaylist.h"
#include "model/dl_clipstack.h"
#include "model/path_convert.h"
#include "model/prim.h"
#include "model/text_block.h"
#include "platform/saturate.h"
#include "writers/common/binout.h"
#include "writers/common/paint_choice.h"
#include "writers/common/charmap.h"
#include "writers/common/text_angle.h"
#include "writers/common/text_lines.h"
#include "writers/common/writer_clip.h"

namespace {

// ===========================================================================
// Records and state

constexpr double kTwipsPerMm = 1440.0 / 25.4;

// Function words fixed by the Windows Metafile format; record() writes them after the size.
enum : int {
    kSetBkMode = 0x0102,
    kSetWindowOrg = 0x020B,
    kSetWindowExt = 0x020C,
    kCreatePen = 0x02FA,
    kCreateBrush = 0x02FC,
    kDibPatternBrush = 0x0142,
    kSelectObject = 0x012D,
    kDeleteObject = 0x01F0,
    kPolygon = 0x0324,
    kPolyline = 0x0325,
    kPolyPolygon = 0x0538,
    kSetTextColor = 0x0209,
    kSetTextAlign = 0x012E,
    kCreateFont = 0x02FB,
    kTextOut = 0x0521,
    kStretchDib = 0x0F43,
};

enum : int { kPenNull = 5, kBrushSolid = 0, kBrushNull = 1 };
// kSlotFree has to be 0, because reset_state frees the slots by zeroing the state.
enum : unsigned char { kSlotFree = 0, kSlotPen = 1, kSlotBrush = 2, kSlotFont = 3 };
constexpr int kSlots = 6;
// A player gives objects the lowest free index; at most one pen, brush and
// font plus the newcomer live at once, so four indices suffice.
constexpr int kHeaderObjects = 4;
// The record counter starts with the 9-word header and the 3-word end record.
constexpr std::uint32_t kBaseWords = 12;
// In bytes. An odd length is padded in put_text, so a full line goes out as 1024.
constexpr int kMaxLine = 1023;

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// State of the one metafile being written, shared by every function here, so two files cannot be
// written at once. Next to the size counters it remembers the pen, brush and font last created,
// which lets an unchanged one be used again without new records.
struct WmfState {
    // Both counters are in 16-bit words and are patched into the header at the end.
    std::uint32_t words;
    std::uint32_t largest;
    // Millimetres, subtracted from each position before it is turned into twips.
    double ox, oy;
    // The width is in twips, as written. A style of -1 matches no request, so the first pen is
    // created.
    int pen_style, pen_width;
    Rgb pen_rgb;
    int brush_style;
    Rgb brush_rgb;
    // Set while brush_style and brush_rgb do not describe the selected brush: at the start and
    // after a pattern brush. The next wmf_use_brush then writes its record even if the values
    // match.
    bool brush_force;
    bool brush_filled;  // the brush last passed to the cache is not the null brush
    double font_size;
    // The escapement is in tenths of a degree.
    int font_escapement, font_style;
    // Wider than a family number, so that -1 can mean none without equalling any 32-bit value.
    std::int64_t font_family;
    // Mirrors the player's object table; it must change in step with the create and delete
    // records.
    unsigned char slots[kSlots];
    bool failed;  // a write fell short
    const MrwOptions* options;
};

WmfState st;

// The options of the page being written, or the process-wide block between
// pages.
const MrwOptions* opts()
{
    return st.options ? st.options : opt_get_options();
}

// Zeroes the origin along with the rest, so wmf_set_origin has to be called after this and not
// before.
void reset_state(const MrwOptions* options)
{
    st = {};
    st.words = kBaseWords;
    st.pen_style = st.pen_width = -1;
    st.brush_style = -1;
    st.brush_force = true;
    st.font_escapement = st.font_style = -1;
    st.font_family = -1;
    st.options = options ? options : opt_get_options();
}

// ===========================================================================
// Words

void le16(FILE* f, int v)
{
    // The failure flag sticks: later writes go on, and wmf_render_file reports the result once at
    // the end.
    st.failed |= put_le16(f, v) < 0;
}
void le32(FILE* f, std::uint32_t v)
{
    st.failed |= put_le32(f, static_cast<int>(v)) < 0;
}
void byte(FILE* f, int v)
{
    st.failed |= put_byte(f, v) < 0;
}
void bytes(FILE* f, const void* data, size_t n)
{
    st.failed |= put_bytes(f, data, n) < 0;
}

// Opens a record of `size` words and counts it.
void record(FILE* f, std::uint32_t size, int function)
{
    // The size includes these three words themselves, two for the size and one for the function.
    // The caller must follow with exactly size - 3 words, or a player loses its place: selecting
    // an object is 4 words, one of them the slot.
    le32(f, size);
    le16(f, function);
    st.words += size;
    if (size > st.largest)
        st.largest = size;
}

int coord_x(double x)
{
    return wmf_twips(x - st.ox);
}
int coord_y(double y)
{
    return wmf_twips(y - st.oy);
}

// Red is the lowest byte: 0x00336699 becomes 0x99, 0x66, 0x33.
Rgb rgb_of(std::int32_t packed)
{
    const auto p = static_cast<std::uint32_t>(packed);
    return {std::uint8_t(p & 0xff), std::uint8_t((p >> 8) & 0xff), std::uint8_t((p >> 16) & 0xff)};
}

void put_rgb0(FILE* f, Rgb c)
{
    byte(f, c.r);
    byte(f, c.g);
    byte(f, c.b);
    byte(f, 0);
}

// ===========================================================================
// Objects

// Marks the lowest free slot with `kind`, selects it and deletes every
// other object of that kind.
void select_new(FILE* f, unsigned char kind)
{
    // Must directly follow the record that creates the object, because the slot found here has to
    // be the index the player picks. With a pen in 0 and a brush in 1, a new pen takes 2 and slot
    // 0 is deleted, so the next object gets 0.
    int slot = 0;
    while (slot < kSlots - 1 && st.slots[slot] != kSlotFree)
        slot++;
    st.slots[slot] = kind;
    // The new object is selected before the old one is deleted, so that the object deleted is no
    // longer in use.
    record(f, 4, kSelectObject);
    le16(f, slot);
    for (int i = 0; i < kSlots; i++) {
        if (i != slot && st.slots[i] == kind) {
            record(f, 4, kDeleteObject);
            le16(f, i);
            st.slots[i] = kSlotFree;
        }
    }
}

// Widths are compared in twips, so two that convert to the same number share a pen.
void wmf_use_pen(FILE* f, int style, double width, Rgb c)
{
    const int twips = wmf_twips(width);
    if (style == st.pen_style && twips == st.pen_width && c == st.pen_rgb)
        return;
    st.pen_style = style;
    st.pen_width = twips;
    st.pen_rgb = c;
    // Eight words: three of record head, the style, the width as an x and y pair, and two of
    // colour.
    record(f, 8, kCreatePen);
    le16(f, style);
    le16(f, twips);
    le16(f, 0);
    put_rgb0(f, c);
    select_new(f, kSlotPen);
}

void wmf_use_brush(FILE* f, int style, Rgb c)
{
    // Set before the early return, so that put_poly sees the right answer when the cached brush is
    // kept too.
    st.brush_filled = style != kBrushNull;
    if (!st.brush_force && style == st.brush_style && c == st.brush_rgb)
        return;
    st.brush_style = style;
    st.brush_rgb = c;
    st.brush_force = false;
    // Seven words: three of record head, the style, two of colour and the hatch word, which is 0.
    record(f, 7, kCreateBrush);
    le16(f, style);
    put_rgb0(f, c);
    le16(f, 0);
    select_new(f, kSlotBrush);
}

// ===========================================================================
// Device-independent bitmaps

struct Dib {
    // Layout worked out by plan_dib and then written by wmf_put_dib. The record's size goes out
    // before the bitmap, so both must agree to the byte.
    std::uint32_t width, height, bits;
    // Padded to a multiple of four bytes, as a DIB requires.
    std::uint64_t row_bytes;
    // Pixel value to palette index; filled for 8-bit bitmaps and not read for 1-bit ones.
    std::uint8_t map[256];
    Rgb palette[256];
    int colours;
    std::uint64_t size;  // bytes
};

// Gives each distinct colour of the table the index of its first
// occurrence.
void wmf_build_palette(Dib* dib, std::uint8_t* const tables[3])
{
    // If table entries 0 and 5 are the same colour, map[5] is 0 and the palette holds that colour
    // once. At most one colour is added per step, so 256 entries are enough and each index fits a
    // byte.
    dib->colours = 0;
    for (int i = 0; i < 256; i++) {
        const Rgb c = {tables[0][i], tables[1][i], tables[2][i]};
        int k = 0;
        while (k < dib->colours && !(dib->palette[k] == c))
            k++;
        if (k == dib->colours)
            dib->palette[dib->colours++] = c;
        dib->map[i] = std::uint8_t(k);
    }
}

// The DIB's layout, or false when the bitmap cannot be written (no pixels,
// a depth other than 1 and 8, or a size a record cannot hold).
bool plan_dib(Dib* dib, std::uint8_t* const* tables, const MrwBitmap* bm, std::uint32_t width,
              std::uint32_t height)
{
    // An 8-bit bitmap needs the three colour tables to build its palette; a 1-bit one does
    // without.
    if (!bm || !bm->data || (bm->bits != 1 && bm->bits != 8) || (bm->bits == 8 && !tables))
        return false;
    if (bm->bits == 8 && (!tables[0] || !tables[1] || !tables[2]))
        return false;
    dib->width = width;
    dib->height = height;
    dib->bits = bm->bits;
    // Bits rounded up to whole 32-bit units: 33 pixels of 1 bit take two units, 8 bytes. The
    // arithmetic is 64-bit so that a large width does not wrap.
    dib->row_bytes = ((std::uint64_t(dib->bits) * width + 31) / 32) * 4;
    if (dib->bits == 8) {
        wmf_build_palette(dib, tables);
    } else {
        dib->colours = 2;
        // A 0 bit is white and a 1 bit black.
        dib->palette[0] = {255, 255, 255};
        dib->palette[1] = {0, 0, 0};
    }
    // Header, four bytes per colour and the rows: 33 by 10 pixels of 1 bit give 40 + 8 + 80 = 128.
    // Each part is a multiple of four, so halving the size into words loses nothing.
    dib->size = 40 + 4 * std::uint64_t(dib->colours) + dib->row_bytes * height;
    // The record's 32-bit word count must hold the DIB and its parameters.
    return dib->size / 2 + 14 <= 0xFFFFFFFFull && width <= 0x7FFFFFFF && height <= 0x7FFFFFFF;
}

void wmf_put_dib_le16(FILE* f, unsigned v)
{
    byte(f, v & 0xff);
    byte(f, (v >> 8) & 0xff);
}
void wmf_put_dib_le32(FILE* f, std::uint32_t v)
{
    wmf_put_dib_le16(f, v & 0xffff);
    wmf_put_dib_le16(f, v >> 16);
}

void wmf_put_dib(FILE* f, const Dib& dib, const MrwBitmap* bm)
{
    // The 40-byte bitmap information header. The height is positive, which tells a reader that the
    // first row stored is the bottom one.
    wmf_put_dib_le32(f, 40);
    wmf_put_dib_le32(f, dib.width);
    wmf_put_dib_le32(f, dib.height);
    wmf_put_dib_le16(f, 1);
    wmf_put_dib_le16(f, dib.bits);
    wmf_put_dib_le32(f, 0);
    wmf_put_dib_le32(f, std::uint32_t(dib.row_bytes * dib.height));
    wmf_put_dib_le32(f, 2808);
    wmf_put_dib_le32(f, 2808);
    wmf_put_dib_le32(f, std::uint32_t(dib.colours));
    wmf_put_dib_le32(f, std::uint32_t(dib.colours));
    for (int i = 0; i < dib.colours; i++) {
        // Palette entries are stored blue first, the reverse of put_rgb0.
        byte(f, dib.palette[i].b);
        byte(f, dib.palette[i].g);
        byte(f, dib.palette[i].r);
        byte(f, 0);
    }
    std::string row(size_t(dib.row_bytes), '\0');
    for (std::uint32_t n = 0; n < dib.height; n++) {
        // Cleared for each row so that padding, and pixels the bitmap does not have, come out as 0
        // and not as the previous row's bytes.
        std::fill(row.begin(), row.end(), '\0');
        if (dib.bits == 8) {
            // First row first: the flip of the destination puts it on top.
            const std::uint32_t y = n;
            for (std::uint32_t x = 0; x < dib.width; x++) {
                // The planned size comes from the image record and can exceed the bitmap itself;
                // pixels beyond it keep index 0.
                if (y < bm->height && x < bm->width && x < bm->row_bytes)
                    row[x] = char(dib.map[bm->data[size_t(y) * bm->row_bytes + x]]);
            }
        } else {
            // Last row first: with a height of 3, the first pass writes row 2.
            const std::uint32_t y = dib.height - 1 - n;
            if (y < bm->height) {
                // The bitmap's own stride may be longer or shorter than the padded DIB row, so the
                // shorter of the two is copied.
                const size_t take = std::min<size_t>(bm->row_bytes, row.size());
                std::memcpy(row.data(), bm->data + size_t(y) * bm->row_bytes, take);
            }
        }
        bytes(f, row.data(), row.size());
    }
}

void wmf_put_pattern_brush(FILE* f, const MrwBitmap* bm)
{
    // A pattern that cannot be planned, or is not 1 bit deep, leaves the shape with the null
    // brush.
    Dib dib;
    if (!plan_dib(&dib, nullptr, bm, bm ? bm->width : 0, bm ? bm->height : 0) || dib.bits != 1) {
        wmf_use_brush(f, kBrushNull, {0, 0, 0});
        return;
    }
    // Three words of record head and the two parameters below, followed by the DIB.
    record(f, std::uint32_t(5 + dib.size / 2), kDibPatternBrush);
    le16(f, 5);
    le16(f, 0);
    wmf_put_dib(f, dib, bm);
    select_new(f, kSlotBrush);
    st.brush_filled = true;
    // The cached style and colour still describe the brush before the pattern. Without this,
    // asking for that same solid brush next would write nothing and leave the pattern selected.
    st.brush_force = true;
}

// ===========================================================================
// Images

void draw_image(FILE* f, const MrwRenderAttrs* a)
{
    const MrwImageRecord* im = a->image;
    if (!im)
        return;
    Dib dib;
    if (!plan_dib(&dib, im->decode ? im->decode->tables : nullptr, im->bitmap, im->width, im->height))
        return;
    const double x0 = a->p0.x, y0 = a->p0.y, x1 = a->p1.x, y1 = a->p1.y, x2 = a->p2.x, y2 = a->p2.y;
    double x, y, w, h;
    bool flipped = false;
    // Finds the upright rectangle spanned by the three corners. When p0 to p1 is level, that side
    // gives the width and p2 the height; otherwise p0 to p1 gives the height and p1 to p2 the
    // width. Corners (0,10), (20,10), (20,0) give x 0, y 0, w 20, h 10.
    if (std::fabs(y0 - y1) < 0.0001) {
        y = y2;
        h = y0 - y2;
        if (x0 < x1) { x = x0; w = x1 - x0; } else { x = x1; w = x0 - x1; flipped = true; }
    } else if (y0 < y1) {
        y = y0;
        h = y1 - y0;
        if (x1 < x2) { x = x1; w = x2 - x1; } else { x = x2; w = x1 - x2; flipped = true; }
    } else {
        y = y1;
        h = y0 - y1;
        if (x1 > x2) { x = x2; w = x1 - x2; } else { x = x1; w = x2 - x1; flipped = true; }
    }
    // The same rectangle measured from its other edge: y 0 and h 10 become y 10 and h -10. A
    // negative height makes the player turn the picture over.
    if (flipped && !opts()->donotflip) {
        y += h;
        h = -h;
    }
    // Fourteen words come before the DIB: three of record head, two for the 32-bit operation and
    // nine parameters. Metafile parameters run in reverse order, so heights precede widths and y
    // precedes x.
    record(f, std::uint32_t(14 + dib.size / 2), kStretchDib);
    le32(f, 0x00CC0020);
    le16(f, 0);
    le16(f, int(im->height));
    le16(f, int(im->width));
    le16(f, 0);
    le16(f, 0);
    // Extents are converted without the origin; only the position below is moved by it.
    le16(f, wmf_twips(h));
    le16(f, wmf_twips(w));
    le16(f, coord_y(y));
    le16(f, coord_x(x));
    wmf_put_dib(f, dib, im->bitmap);
}

// ===========================================================================
// Styles

enum class Paint { null, colour, bitmap };

// Which paint a stroke or fill block asks for, by its pattern word.
Paint choose_paint(const MrwPaint& p, Rgb* out, bool pen, double half_width)
{
    // `out` is written for a colour alone; for the other answers it keeps the caller's value.
    std::int32_t packed = -1;
    switch (writer_pick_paint(p, &packed, pen, half_width)) {
    case WriterPaint::colour:
        *out = rgb_of(packed);
        return Paint::colour;
    case WriterPaint::bitmap:
        return Paint::bitmap;
    default:
        return Paint::null;
    }
}

// Brings pen and brush in line with the attributes, and must run before put_poly, which looks at
// the brush. A negative result means an image was drawn in place of the shape, so the caller must
// not write an outline.
int wmf_select_style(MrwRenderer* r, const MrwRenderAttrs* a)
{
    FILE* f = r->file;
    Rgb c = {0, 0, 0};
    // A stroke that does not resolve to a plain colour, a bitmap pattern included, gets the null
    // pen.
    if (a->stroke.mode == MRW_PAINT_COLOR &&
        choose_paint(a->stroke, &c, true, a->half_width) == Paint::colour)
        wmf_use_pen(f, (a->flags & MRW_RENDER_DASH) ? wmf_pen_style(writer_dash_text(a)) : 0,
                2 * a->half_width, c);
    else
        wmf_use_pen(f, kPenNull, 2 * a->half_width, {0, 0, 0});
    // For a text block the brush stays as the shape before it left it.
    if (a->flags & MRW_RENDER_TEXT)
        return 0;
    if (a->fill.mode == MRW_PAINT_IMAGE) {
        draw_image(f, a);
        return -1;
    }
    c = {0, 0, 0};
    const Paint fill =
        a->fill.mode == MRW_PAINT_COLOR ? choose_paint(a->fill, &c, false, a->half_width) : Paint::null;
    if (fill == Paint::bitmap)
        wmf_put_pattern_brush(f, a->fill.pattern.bitmap);
    else if (fill == Paint::colour)
        wmf_use_brush(f, kBrushSolid, c);
    else
        wmf_use_brush(f, kBrushNull, {0, 0, 0});
    return 0;
}

// ===========================================================================
// Outlines

// POLYGON or POLYLINE of n points, x and y alternating in pts.
void put_poly(FILE* f, const double* pts, unsigned n, bool closed)
{
    // POLYLINE does not fill, so an open outline is written as POLYGON while a filled brush is
    // selected.
    const bool polygon = closed || st.brush_filled;
    // Three words of record head, the point count and two words per point: a triangle takes 10.
    record(f, 4 + 2 * n, polygon ? kPolygon : kPolyline);
    le16(f, int(n));
    for (unsigned i = 0; i < n; i++) {
        le16(f, coord_x(pts[2 * i]));
        le16(f, coord_y(pts[2 * i + 1]));
    }
}

// Collects an outline's points, curves flattened, into the point buffer.
unsigned collect_points(const MrwContour* c, bool closed)
{
    // The buffer is shared by the writers' code, so the points have to be used before anything
    // else fills it.
    double* buf = writer_point_buffer();
    unsigned n = 0;
    auto add = [&](const MrwPoint& p) {
        // Points that no longer fit are dropped and n stays at what was stored, so the record's
        // count still matches its data.
        if (2 * n + 2 <= WRITER_POINT_DOUBLES) {
            buf[2 * n] = p.x;
            buf[2 * n + 1] = p.y;
            n++;
        }
    };
    const std::uint32_t count = c->count;
    for (std::uint32_t i = 0; i < count; i++) {
        const MrwSegment& s = c->segs[i];
        if (!(s.flags & MRW_SEG_CURVE)) {
            add(s.point);
            continue;
        }
        const bool last = i + 1 == count;
        // In an open contour nothing follows the last segment, so its curve flag has no end point
        // and the point is taken alone.
        if (last && !closed) {
            add(s.point);
            break;
        }
        int k = 0;
        // In a closed contour the last curve runs back to segment 0. The flattened points stand in
        // for the segment's own point, which is not added separately.
        const MrwPoint* curve = bez_flatten(s.point, s.ctrl1, s.ctrl2, c->segs[last ? 0 : i + 1].point, &k);
        for (int j = 0; j < k; j++)
            add(curve[j]);
        // An open contour's curve into its last point ends it.
        if (!closed && i + 2 == count)
            break;
    }
    return n;
}

void write_contour(FILE* f, const MrwContour* c, bool closed)
{
    // A contour without segments still yields a record, with a count of 0.
    const unsigned n = c->count && c->segs ? collect_points(c, closed) : 0;
    put_poly(f, writer_point_buffer(), n, closed);
}

// Carried through path_apply_contours as its untyped user pointer.
struct ContourJob {
    MrwRenderer* renderer;
    MrwRenderAttrs* attrs;
};

int wmf_render_contour(MrwContour* contour, void* user, int)
{
    auto* job = static_cast<ContourJob*>(user);
    FILE* f = job->renderer->file;
    const bool closed = contour->flags & MRW_CONTOUR_CLOSED;
    // Clipping is done on the outline itself, and only where it is needed: the bounds reach
    // outside the clip rectangle, cropping is off and the contour has no curves. Any other contour
    // is written whole.
    const MrwRect* clip = clipstack_top();
    if (clip && !rect_contains(clip, &job->attrs->stroke_bounds) && !opts()->cropping &&
        contour->count && !contour_has_curves(contour)) {
        // Clip a copy: the page's own geometry stays as it is.
        MrwContour single = *contour;
        // Unlinked so that just this contour is copied and not those after it.
        single.next = nullptr;
        MrwContour cut = {contour->flags, 0, nullptr, nullptr};
        // When copying or clipping fails, this contour is left out and 0 lets the path's others go
        // on.
        if (path_copy(&cut, &single) < 0 || clip_contour(&cut, clip, closed) < 0) {
            path_free(&cut);
            return 0;
        }
        int result = 0;
        // The style is selected only if something is left, so a shape wholly outside adds no pen
        // or brush records.
        if (cut.count) {
            result = wmf_select_style(job->renderer, job->attrs);
            // Clipping may leave several pieces, each written as an outline of its own.
            for (MrwContour* c = &cut; result >= 0 && c && c->segs; c = c->next)
                write_contour(f, c, closed);
        }
        path_free(&cut);
        return result < 0 ? result : 0;
    }
    const int style = wmf_select_style(job->renderer, job->attrs);
    if (style < 0)
        return style;
    write_contour(f, contour, closed);
    return 0;
}

int render_polypolygon(MrwRenderer* r, MrwRenderAttrs* a, const MrwContour* path, unsigned p)
{
    FILE* f = r->file;
    const int style = wmf_select_style(r, a);
    if (style < 0)
        return style;
    // The record starts with its size and all the point counts, so each contour is flattened
    // twice: once to count, then again to write. Both passes must yield the same number of points,
    // or the size would be wrong.
    std::uint64_t total = 0;
    double* buf = writer_point_buffer();
    std::vector<unsigned> n(p);
    unsigned i = 0;
    for (const MrwContour* c = path; i < p; c = c->next, i++) {
        path_flatten_points(c, buf, &n[i]);
        total += n[i];
    }
    // Two contours of 4 and 3 points take 4 + 2 + 14 = 20 words.
    record(f, std::uint32_t(4 + p + 2 * total), kPolyPolygon);
    le16(f, int(p));
    for (unsigned k : n)
        le16(f, int(k));
    i = 0;
    for (const MrwContour* c = path; i < p; c = c->next, i++) {
        unsigned k = 0;
        path_flatten_points(c, buf, &k);
        for (unsigned j = 0; j < k; j++) {
            le16(f, coord_x(buf[2 * j]));
            le16(f, coord_y(buf[2 * j + 1]));
        }
    }
    return 0;
}

// ===========================================================================
// Text

struct FaceName {
    // Maps a model family name to the Windows face name and the pitch-and-family byte of the font
    // record. A name not listed is used as it stands.
    const char* name;
    const char* face;
    int pitch_family;
};
constexpr FaceName kFaces[] = {
    {"Times Roman", "Times New Roman", 0x12},
    {"Helvetica", "Helvetica", 0x22},
    {"Courier", "Courier New", 0x12},
};

void put_text(FILE* f, double x, double y, const char* text, double size_pt, int angle, int style,
              std::uint32_t family, const std::uint8_t rgb[3])
{
    // Cut to the longest line, then padded with a blank when odd, because records are made of
    // whole words: "abc" goes out as four characters in an 8-word record.
    std::string s(text, strnlen(text, kMaxLine));
    if (s.size() % 2)
        s.push_back(' ');
    // The font comes first, and writes nothing if it is already current. Colour and alignment are
    // not cached and are written for each text.
    wmf_put_font(f, size_pt, angle, style, family);
    record(f, 5, kSetTextColor);
    put_rgb0(f, {rgb[0], rgb[1], rgb[2]});
    record(f, 4, kSetTextAlign);
    le16(f, 24);
    record(f, std::uint32_t(6 + s.size() / 2), kTextOut);
    le16(f, int(s.size()));
    bytes(f, s.data(), s.size());
    // y before x, as in the other records.
    le16(f, coord_y(y));
    le16(f, coord_x(x));
}

// ===========================================================================
// Dash strings

struct DashStyle {
    int style;
    bool runs;  // `text` is run lengths: d '-', s '*', b blank
    const char* text;
};
// Matched against the model's dash string by wmf_pen_style, which takes the first equal entry.
constexpr DashStyle kDashes[] = {
    {2, false, "- - "}, {2, false, " "}, {2, false, "*  "}, {2, false, "    "},
    {2, true, "6d20b"}, {2, false, "---   "}, {2, true, "4d1s10b"}, {2, false, " --- "},
    {2, true, "3d12b"}, {2, true, "12d48b"}, {2, true, "120d120b"}, {2, true, "60d120b"},
    {2, true, "68d51b"}, {2, false, "-*  "},
    {3, false, "* * "}, {3, true, "37d1s20b8d20b"}, {3, true, "2d9b"}, {3, true, "4b1d1s4b"},
    {3, false, " - "}, {3, false, "-  "}, {3, false, "* "}, {3, true, "4d8b"},
    {3, false, "*     "}, {3, true, "2d8b"}, {3, true, "126d1s118b"}, {3, true, "7d40b"},
    {3, true, "15d120b"},
    {4, false, "- * "}, {4, false, "* - "}, {4, true, "3d48b36d48b"}, {4, true, "22d1s5b2d5b"},
    {4, true, "8d5b1s5b"}, {4, true, "9d5b1s5b"}, {4, true, "9d1s4b1s4b"}, {4, true, "9d1s5b1s4b"},
    {4, true, "9d1s3b1s1b1s3b"},
};

// A number sets how often the next letter's character is repeated: 4d1s10b becomes four hyphens,
// an asterisk and ten blanks. The count returns to 0 after each letter, so a letter without a
// number adds nothing.
std::string expand_runs(const char* runs)
{
    std::string out;
    int n = 0;
    for (const char* p = runs; *p; p++) {
        if (*p >= '0' && *p <= '9') {
            n = 10 * n + (*p - '0');
            continue;
        }
        out.append(size_t(n), *p == 'd' ? '-' : *p == 's' ? '*' : ' ');
        n = 0;
    }
    return out;
}

// ===========================================================================
// Page

void put_placeable(FILE* f, const MrwRect& box, int version)
{
    // Version 6 keeps the box at its place on the page; otherwise it starts at 0, 0, matching the
    // origin that wmf_render_file sets for each case.
    int l = 0, t = 0, r, b;
    if (version == 6) {
        l = wmf_twips(box.xmin);
        t = wmf_twips(box.ymin);
        r = wmf_twips(box.xmax);
        b = wmf_twips(box.ymax);
    } else {
        r = wmf_twips(box.xmax - box.xmin);
        b = wmf_twips(box.ymax - box.ymin);
    }
    // Masked to 16 bits so that the sum is made from what is really written. 1440 is the units per
    // inch, which agrees with twips.
    const int words[10] = {0xCDD7, 0x9AC6, 0, l & 0xffff, t & 0xffff, r & 0xffff, b & 0xffff, 1440,
                           0, 0};
    // The header closes with the exclusive-or of its ten words. The eleven words, 22 bytes, are
    // not counted in st.words.
    int sum = 0;
    for (int w : words) {
        le16(f, w);
        sum ^= w;
    }
    le16(f, sum);
}

void put_header(FILE* f)
{
    // Nine words in all. The zeros for file size, object count and largest record are placeholders
    // that wmf_render_file fills in once the records are written.
    le16(f, 1);
    le16(f, 9);
    le16(f, 0x0300);
    le32(f, 0);
    le16(f, 0);
    le32(f, 0);
    le16(f, 0);
}

void put_window(FILE* f, const MrwRect& box, int version, int insert_as)
{
    // Version 6 gets the background mode and no window records.
    record(f, 4, kSetBkMode);
    le16(f, 1);
    if (version == 6)
        return;
    // The window is the box when anchoring and the page otherwise.
    double w = box.xmax - box.xmin, h = box.ymax - box.ymin;
    if (insert_as != MRW_INSERT_ANCHOR)
        opt_get_page_mm(&w, &h);
    record(f, 5, kSetWindowOrg);
    le16(f, 0);
    le16(f, 0);
    record(f, 5, kSetWindowExt);
    // Height before width, in the metafile's parameter order.
    le16(f, wmf_twips(h));
    le16(f, wmf_twips(w));
}

} // namespace

// ===========================================================================
// Entry points

std::int32_t wmf_twips(double mm) noexcept
{
    // An inch, 25.4 mm, is 1440 twips. Values too large for 32 bits are held at the limit.
    return platform_saturate_i32(mm * kTwipsPerMm);
}

void wmf_set_origin(double x, double y) noexcept
{
    st.ox = x;
    st.oy = y;
}

// No dash string means a solid line, 0. A string the table does not know falls back to style 1
// instead of losing its dashes: " - " gives 3, an unlisted one 1.
int wmf_pen_style(const char* dash) noexcept
{
    if (!dash)
        return 0;
    if (!*dash)
        return 0;
    for (const DashStyle& d : kDashes) {
        if (d.runs ? expand_runs(d.text) == dash : std::strcmp(d.text, dash) == 0)
            return d.style;
    }
    return 1;
}

// Size is in points and angle in whole degrees. A font record is written only when size,
// escapement, mapped style or family changed, or when the font map gave another name.
void wmf_put_font(FILE* f, double size, int angle, int style, std::uint32_t family) noexcept
{
    const char* name = writer_family_name(family);
    const char* target = nullptr;
    int mapped_style = style;
    bool renamed = false;
    if (name && fontmap_lookup(name, style, &target, &mapped_style) && target) {
        renamed = std::strcmp(target, name) != 0;
        name = target;
    }
    // Tenths of a degree, as the font record has it: 45 becomes 450.
    const int escapement = angle * 10;
    if (size == st.font_size && escapement == st.font_escapement && mapped_style == st.font_style &&
        std::int64_t(family) == st.font_family && !renamed)
        return;
    st.font_size = size;
    st.font_escapement = escapement;
    st.font_style = mapped_style;
    st.font_family = family;
    const char* face = name ? name : "";
    int pitch = 0x12;
    for (const FaceName& fn : kFaces) {
        if (std::strcmp(fn.name, face) == 0) {
            face = fn.face;
            pitch = fn.pitch_family;
            break;
        }
    }
    // 31 bytes at most, so that the field keeps its terminating NUL.
    char field[32] = {};
    std::memcpy(field, face, strnlen(face, sizeof field - 1));
    // 28 words: three of record head, five for height, width, angles and weight, four for the
    // eight single bytes, and sixteen for the face name.
    record(f, 28, kCreateFont);
    // A point is 20 twips and half a point is added: 12 points give 250.
    le16(f, platform_saturate_i32((size + 0.5) * 20.0));
    le16(f, 0);
    le16(f, escapement);
    le16(f, 0);
    le16(f, (mapped_style & 1) ? 700 : 400);
    byte(f, mapped_style & 2);
    byte(f, mapped_style & 4);
    for (int i = 0; i < 5; i++)  // strike-out, character set, precisions, quality
        byte(f, 0);
    byte(f, pitch);
    bytes(f, field, sizeof field);
    select_new(f, kSlotFont);
}

// Writes the run collected by wmf_write_line, if there is one. It is cleared last, since put_text
// reads the run's own text.
void wmf_flush_text(FILE* f) noexcept
{
    TextRunAttrs run = {};
    const char* text = textrun_get(&run, nullptr);
    if (!text)
        return;
    // Millimetres to points: 25.4 gives 72.
    put_text(f, run.x, run.y, text, run.size / 25.4 * 72.0, run.angle, int(run.style), run.family,
             run.rgb);
    textrun_clear();
}

// Writes the line at once, or with chars2string adds it to the pending run. In the second case it
// may stay unwritten until a later wmf_flush_text.
void wmf_write_line(FILE* f, const WmfTextLine* line) noexcept
{
    if (!opts()->chars2string) {
        put_text(f, line->x, line->y, line->text, line->size / 25.4 * 72.0, line->angle,
                 int(line->style), line->family, line->rgb);
        return;
    }
    TextRunAttrs a = {};
    a.x = line->x;
    a.y = line->y;
    a.end_x = line->end_x;
    a.end_y = line->end_y;
    a.alignment = line->alignment;
    a.style = line->style;
    std::memcpy(a.rgb, line->rgb, 3);
    a.size = line->size;
    a.angle = line->angle;
    a.family = line->family;
    a.box = line->box;
    // A nonzero result means the line was not taken: the pending run is written and the line then
    // starts a new one.
    if (textrun_add_char(&a, line->text, nullptr)) {
        wmf_flush_text(f);
        textrun_add_char(&a, line->text, nullptr);
    }
}

int wmf_render_text(MrwRenderer* r, MrwRenderAttrs* attrs, const MrwTextPlacement* text, int,
                    int) noexcept
{
    if (!text || !text->block)
        return 0;
    try {
        const WriterTextPlace place = writer_text_place(text->block);
        const MrwMatrix& m = place.matrix;
        const int angle = place.angle;
        const double factor = place.size_factor;
        const std::uint32_t alignment = place.alignment;
        for (const WriterTextLine& l : writer_text_lines(text->block)) {
            if (l.codes.empty())
                continue;
            std::string bytes_of_line;
            for (int code : l.codes) {
                // Codes past the 1023rd are dropped; each one makes a single byte.
                if (bytes_of_line.size() >= static_cast<std::size_t>(kMaxLine))
                    break;
                bytes_of_line.push_back(static_cast<char>(mrw_mapchar(code) & 0xFF));
            }
            MrwPoint advance;
            mat_transform_vector(&l.advance, &m, &advance);
            WmfTextLine line = {};
            line.x = text->origin.x;
            line.y = text->origin.y + l.y;
            line.end_x = text->origin.x + advance.x;
            line.end_y = text->origin.y + advance.y;
            // Borrowed from the string above, which must stay unchanged until wmf_write_line
            // returns.
            line.text = bytes_of_line.c_str();
            line.size = opts()->scaletext * l.size * factor;
            line.family = l.family;
            line.style = l.style;
            // An absent colour is drawn black.
            const std::int32_t c = l.color == -1 ? 0 : l.color;
            line.rgb[0] = static_cast<std::uint8_t>(c & 0xFF);
            line.rgb[1] = static_cast<std::uint8_t>(c >> 8 & 0xFF);
            line.rgb[2] = static_cast<std::uint8_t>(c >> 16 & 0xFF);
            line.angle = angle;
            line.alignment = alignment;
            line.box = attrs ? attrs->stroke_bounds : MrwRect{};
            wmf_write_line(r->file, &line);
        }
    } catch (...) {
        // No memory for a line: the rest of the block is left out.
    }
    return 0;
}

int wmf_render_poly(MrwRenderer* r, MrwRenderAttrs* a, const MrwPointList* points, int closed) noexcept
{
    // Selected first, because put_poly uses the brush to decide between polygon and polyline; an
    // image ends the work here.
    const int style = wmf_select_style(r, a);
    if (style < 0)
        return style;
    double* buf = writer_point_buffer();
    unsigned n = 0;
    for (std::uint32_t i = 0; points && points->points && i < points->count; i++) {
        // Points beyond the shared buffer's capacity are left out.
        if (2 * n + 2 > WRITER_POINT_DOUBLES)
            break;
        buf[2 * n] = points->points[i].x;
        buf[2 * n + 1] = points->points[i].y;
        n++;
    }
    put_poly(r->file, buf, n, closed);
    return 0;
}

int wmf_render_path(MrwRenderer* r, MrwRenderAttrs* a, const MrwContour* path) noexcept
{
    // Several filled contours go into one record so that they are filled together and holes can
    // stay open. If the bounds leave the clip rectangle, each contour must be written alone, since
    // the clipping is done in wmf_render_contour.
    const unsigned p = path && path->segs ? unsigned(contour_count(path)) : 0;
    const MrwRect* clip = clipstack_top();
    // The record counts its polygons in one 16-bit word; a path of more
    // contours goes contour by contour.
    if (p > 1 && p <= 0x7FFF && a->fill.mode != MRW_PAINT_NONE &&
        (a->fill.mode != MRW_PAINT_COLOR || a->fill.color.packed != -1) &&
        (!clip || rect_contains(clip, &a->stroke_bounds)))
        return render_polypolygon(r, a, path, p);
    ContourJob job = {r, a};
    // The cast is for the callback's signature; wmf_render_contour clips a copy and leaves the
    // path alone.
    return path_apply_contours(const_cast<MrwContour*>(path), wmf_render_contour, &job, 0);
}

MrwRenderer wmf_renderer_new(FILE* file, const MrwRect* page_box, const MrwMatrix*,
                             const MrwOptions* options) noexcept
{
    MrwRenderer r = {};
    writer_renderer_frame(&r, MRW_RENDER_WMF, file, options, page_box);
    r.clip = writer_clip_push;
    r.path = wmf_render_path;
    r.polygon = wmf_render_poly;
    r.text = wmf_render_text;
    renderer_init(&r, nullptr);
    return r;
}

// Returns 1 when the whole file was written and -1 otherwise. If writing fails partway, the
// incomplete file stays on disk.
int wmf_render_file(const char* file_name, MemHandle list, int placeable,
                    const MrwOptions* options) noexcept
{
    MrwDisplayList* dl = dl_record(list);
    if (!dl || !file_name)
        return -1;
    FILE* f = std::fopen(file_name, "wb");
    if (!f)
        return -1;
    // Comes before the origin is set, because it clears it.
    reset_state(options);
    const MrwOptions* o = st.options;
    const MrwRect page = {0, 0, dl->width, dl->height};
    MrwRenderer r = wmf_renderer_new(f, &page, nullptr, o);
    MrwRect box = page;
    // A list whose bounds cannot be found falls back to the whole page.
    if (o->insert_as == MRW_INSERT_ANCHOR && dl_bbox(dl->root, &box, nullptr) < 0)
        box = page;
    if (o->officeversion != 6) {
        if (o->insert_as == MRW_INSERT_ANCHOR)
            rect_inflate(&box, o->bboxmargin);
        // Puts the box's corner at 0, 0. Version 6 leaves page coordinates as they are, to agree
        // with the box in its placeable header.
        wmf_set_origin(box.xmin, box.ymin);
    } else {
        wmf_set_origin(0, 0);
    }
    if (placeable)
        put_placeable(f, box, o->officeversion);
    put_header(f);
    put_window(f, box, o->officeversion, o->insert_as);
    prim_apply(dl->root, 0, prim_filter_accept, prim_filter_accept, prim_filter_reject,
               prim_render_default, &r, nullptr);
    // The last run is still pending here. It must be written before the counters go into the
    // header, or its words would be missing from them.
    wmf_flush_text(f);
    // The size field lies 6 bytes into the header; a placeable file has 22 bytes before that,
    // which makes 28.
    st.failed |= std::fseek(f, placeable ? 28 : 6, SEEK_SET) != 0;
    le32(f, st.words);
    le16(f, kHeaderObjects);
    le32(f, st.largest);
    st.failed |= std::fseek(f, 0, SEEK_END) != 0;
    // The end record is written directly and not through record(), because kBaseWords already
    // counts its three words.
    le32(f, 3);
    le16(f, 0);
    st.failed |= std::ferror(f) != 0;
    // Closing writes out what is still buffered and can fail too. The `|=` evaluates the call even
    // after an earlier failure, so the file is closed in either case.
    st.failed |= std::fclose(f) != 0;
    return st.failed ? -1 : 1;
}
