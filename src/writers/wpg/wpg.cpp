// The WordPerfect Graphics writer: file frame, palette, styles, outlines,
// holes, text lines and bitmaps.
#include "writers/wpg/wpg.h"
#include "writers/common/renderer_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "model/bitmap.h"
#include "model/clipper.h"
#include "model/dl_bounds.h"
#include "model/dl_clipstack.h"
#include "model/displaylist.h"
#include "model/mem.h"
#include "model/path_convert.h"
#include "model/prim.h"
#include "model/text_block.h"
#include "model/text_family.h"
#include "platform/saturate.h"
#include "writers/common/binout.h"
#include "writers/common/paint_choice.h"
#include "writers/common/text_angle.h"
#include "writers/common/text_lines.h"
#include "writers/common/writer_clip.h"

namespace {

// Turns one display-list page into a WordPerfect Graphics stream. wpg_render_file writes the file
// header, the start record and the colour map, then hands the page's primitives to prim_apply with
// a renderer whose callbacks are the wpg_render_ functions here, and finishes with the end record.
// A callback puts out line, fill or text attributes before the object they apply to, since the
// object records carry geometry but no colours. Page height, last fill style and the failure flag
// live in the file-wide `st`, so it must be set before a y coordinate is converted, and pages have
// to be written one at a time.
constexpr double kUnitsPerMm = 1200.0 / 25.4;

enum : int {
    kFillAttributes = 0x01,
    kLineAttributes = 0x02,
    kPolyline = 0x06,
    kPolygon = 0x08,
    kEllipse = 0x09,
    kGraphicsText = 0x0C,
    kTextAttributes = 0x0D,
    kColormap = 0x0E,
    kStartWpg = 0x0F,
    kEndWpg = 0x10,
    kCurvedPolyline = 0x13,
    kBitmap = 0x14,
};

// Packed colours keep red in the low byte. The top byte must stay clear, because all bits set (-1)
// means "no colour" in the tests below.
constexpr std::int32_t kWhite = 0x00FFFFFF;
// Narrower images are left out.
constexpr std::uint32_t kMinImageWidth = 15;
// A literal run holds at most this many pixels.
constexpr std::uint32_t kRun = 127;
// The resolution written with a bitmap: the image record has none, and the
// placement box gives the size anyway.
constexpr int kBitmapDpi = 1200;

// Reset by wpg_render_file for each page; the helpers below reach it directly instead of through
// an argument.
struct WpgState {
    std::int32_t height;  // page height, units
    int fill_style;       // of the last FILL ATTRIBUTES record
    bool failed;          // a write fell short
};

WpgState st = {0, 1, false};

void le16(FILE* f, int v)
{
    // The flag is sticky: a later successful write cannot clear it, so callers need no check of
    // their own and wpg_render_file reads the outcome once at the end.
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

// The length must stay below 0xFF, because that byte value announces a long record.
void short_record(FILE* f, int type, int length)
{
    byte(f, type);
    byte(f, length);
}

// A long record's header: the 16-bit form below 32768 bytes unless
// `wide` asks for the 32-bit form.
void long_record(FILE* f, int type, std::uint32_t length, bool wide)
{
    byte(f, type);
    byte(f, 0xFF);
    if (!wide && length < 0x8000) {
        le16(f, int(length));
        return;
    }
    // The 32-bit form puts the high word first, with its top bit set to tell it from the 16-bit
    // form. A length of 100000 (0x186A0) goes out as 0x8001, then 0x86A0.
    le16(f, int(((length >> 16) & 0x7FFF) | 0x8000));
    le16(f, int(length & 0xFFFF));
}

int rgb_index(std::int32_t packed)
{
    const auto p = static_cast<std::uint32_t>(packed);
    return wpg_nearest_color(int(p & 0xff), int((p >> 8) & 0xff), int((p >> 16) & 0xff));
}

// Fill attributes should go out through here alone: put_filled relies on the remembered style to
// know whether an open outline needs a separate fill.
void put_fill(FILE* f, int style, int colour)
{
    short_record(f, kFillAttributes, 2);
    byte(f, style);
    byte(f, colour);
    st.fill_style = style;
}

void put_line(FILE* f, int style, int colour, int width)
{
    short_record(f, kLineAttributes, 4);
    byte(f, style);
    byte(f, colour);
    le16(f, width);
}

// ===========================================================================
// Images

// The BITMAP record of an 8-bit image with a colour table, at least
// kMinImageWidth pixels wide; anything else is left out.
void put_bitmap(FILE* f, const MrwRenderAttrs* a)
{
    const MrwImageRecord* im = a->image;
    // These checks come before the first byte, so an image that is left out leaves no partial
    // record behind.
    if (!im || im->bits != 8 || !im->bitmap || !im->bitmap->data || !im->decode)
        return;
    std::uint8_t* const* tables = im->decode->tables;
    if (!tables[0] || !tables[1] || !tables[2])
        return;
    const std::uint32_t w = im->width, h = im->height;
    if (w < kMinImageWidth || w > 0x7FFF || h > 0x7FFF)
        return;
    // Resolves the image's 256 colour-table entries to palette indices once, so that the pixel
    // loop needs only a lookup.
    std::uint8_t map[256];
    for (int i = 0; i < 256; i++)
        map[i] = std::uint8_t(wpg_nearest_color(tables[0][i], tables[1][i], tables[2][i]));
    // Twenty bytes of fixed fields (ten words), then for each row its pixels plus one count byte
    // for every started run of 127. A row 300 pixels wide takes 3 + 300 bytes. With both sides
    // capped at 0x7FFF the total stays within 31 bits, which the wide header can hold.
    const std::uint64_t length = 20 + std::uint64_t(h) * ((w + kRun - 1) / kRun + w);
    long_record(f, kBitmap, std::uint32_t(length), true);
    const MrwAngle angle = pt_angle(&a->p2, &a->p1);
    // The angle is truncated to whole degrees, so 90 up to just under 91 counts as turned; other
    // angles are written as upright.
    const bool turned = int(angle / MRW_ANGLE_PER_DEGREE) == 90;
    le16(f, turned ? 90 : 0);
    if (turned) {
        le16(f, wpg_units(a->p2.y));
        le16(f, wpg_y(a->p0.x));
        le16(f, wpg_units(a->p0.y));
        le16(f, wpg_y(a->p2.x));
    } else {
        le16(f, wpg_units(a->p2.x));
        le16(f, wpg_y(a->p2.y));
        le16(f, wpg_units(a->p0.x));
        le16(f, wpg_y(a->p0.y));
    }
    le16(f, int(w));
    le16(f, int(h));
    le16(f, 8);
    le16(f, kBitmapDpi);
    le16(f, kBitmapDpi);
    const MrwBitmap* bm = im->bitmap;
    for (std::uint32_t y = 0; y < h; y++) {
        for (std::uint32_t x = 0; x < w; x++) {
            // Runs restart with every row, and the last one is shorter: 300 pixels give counts of
            // 127, 127 and 46.
            if (x % kRun == 0)
                byte(f, int(std::min(w - x, kRun)));
            // Pixels the bitmap does not hold are written as colour-table entry 0. Skipping them
            // would make the data shorter than the length already written.
            const bool inside = y < bm->height && x < bm->width && x < bm->row_bytes;
            byte(f, map[inside ? bm->data[std::size_t(y) * bm->row_bytes + x] : 0]);
        }
    }
}

// ===========================================================================
// Styles

// The fill of a colour block: FILL ATTRIBUTES, and whether it fills.
bool put_colour_fill(FILE* f, const MrwPaint& p)
{
    // A packed value of -1 means that the colour is not set.
    const bool has1 = p.color.packed != -1, has2 = p.color2.packed != -1;
    int style = 1;
    std::int32_t colour = -1;
    switch (p.pattern.kind) {
    case MrwPatternKind::second_color:
        colour = p.color2.packed;
        break;
    case MrwPatternKind::color:
        colour = p.color.packed;
        break;
    case MrwPatternKind::bitmap: {
        char key[257];
        // A tile that cannot be turned into a key gets style 1, the same as a key that matches no
        // known pattern.
        style = wpg_pattern_key(p.pattern.bitmap, key) ? wpg_pattern_index(key) : 1;
        colour = has1 ? p.color.packed : p.color2.packed;
        // A negative style comes from the table entry with value 0, whose tile has no bits set:
        // only the second colour shows, so it becomes a plain fill in that colour.
        if (style < 0) {
            style = 1;
            colour = p.color2.packed;
        }
        break;
    }
    default:
        break;
    }
    // Pattern kinds without a case above leave `colour` at -1 and end up here too. The empty fill
    // is still written, or the previous object's fill would stay in force.
    if ((!has1 && !has2) || colour == -1) {
        put_fill(f, 0, 0);
        return false;
    }
    put_fill(f, style, rgb_index(colour));
    return true;
}

// Line and fill attributes before an object: 0 when something is drawn
// (a visible line or a fill, or a text object's line), -1 when neither,
// and after an image.
int wpg_put_style(MrwRenderer* r, const MrwRenderAttrs* a)
{
    FILE* f = r->file;
    std::int32_t colour = 0;
    // Starts as "something is drawn"; a missing line turns it to -1, and a colour fill that really
    // fills overrides that with 0.
    int result = 0;
    if (a->stroke.mode == MRW_PAINT_COLOR &&
        writer_pick_paint(a->stroke, &colour, true, a->half_width) == WriterPaint::colour) {
        const int style = (a->flags & MRW_RENDER_DASH) ? wpg_line_style(writer_dash_text(a)) : 1;
        put_line(f, style, rgb_index(colour), wpg_units(2 * a->half_width));
    } else {
        put_line(f, 0, 0, 0);
        result = -1;
    }
    // Text objects stop before the fill part, so neither the fill record nor st.fill_style changes
    // for them.
    if (a->flags & MRW_RENDER_TEXT)
        return 0;
    if (a->fill.mode == MRW_PAINT_COLOR)
        return put_colour_fill(f, a->fill) ? 0 : result;
    // The image itself is drawn here, during the style step. The -1 tells the caller not to draw
    // the outline on top of it.
    if (a->fill.mode == MRW_PAINT_IMAGE) {
        put_bitmap(f, a);
        return -1;
    }
    put_fill(f, 0, 0);
    return result;
}

// Decides how draw_contour writes an outline: true keeps its curves in a CURVED POLYLINE, false
// flattens it to straight points for a POLYGON or POLYLINE. It looks only at the paint, so it can
// be asked before any record is written.
bool unfilled(const MrwRenderAttrs* a)
{
    const MrwPaint& p = a->fill;
    if (p.mode != MRW_PAINT_COLOR && p.mode != MRW_PAINT_IMAGE)
        return true;
    const bool has1 = p.color.packed != -1, has2 = p.color2.packed != -1;
    return p.pattern.kind == MrwPatternKind::none || (!has1 && !has2) ||
           (p.pattern.kind == MrwPatternKind::color && !has1) ||
           (p.pattern.kind == MrwPatternKind::second_color && !has2);
}

// ===========================================================================
// Outlines

// POLYGON or POLYLINE of n points, x and y alternating in pts; the points
// stop at the first write that falls short.
void put_poly(FILE* f, const double* pts, unsigned n, bool polygon)
{
    // A count word plus two words for each point: five points make 22 bytes.
    long_record(f, polygon ? kPolygon : kPolyline, 2 + 4 * n, false);
    le16(f, int(n));
    for (unsigned i = 0; i < n && !st.failed; i++) {
        le16(f, wpg_units(pts[2 * i]));
        le16(f, wpg_y(pts[2 * i + 1]));
    }
}

// The points of a filled object: the fill of an open outline first (an
// open POLYLINE does not fill), then the outline itself.
void put_filled(MrwRenderer* r, const MrwRenderAttrs* a, const double* pts, unsigned n, bool closed)
{
    FILE* f = r->file;
    // st.fill_style must come from the wpg_put_style call for this same object. The fill goes out
    // as a POLYGON with the line switched off, so that no edge is drawn between the last point and
    // the first.
    if (st.fill_style != 0 && !closed) {
        put_line(f, 0, 0, 0);
        put_poly(f, pts, n, true);
        // Puts back the line attributes that were switched off for the fill; without this the
        // outline below would be written with line style 0.
        wpg_put_style(r, a);
    }
    put_poly(f, pts, n, closed);
}

// CURVED POLYLINE: the first point, then two control points and the end
// of every stretch (a straight one takes its end points as controls).
void put_curved(FILE* f, const MrwContour* c, bool closed)
{
    double* buf = writer_point_buffer();
    unsigned n = 0;
    auto add = [&](const MrwPoint& p) {
        buf[2 * n] = p.x;
        buf[2 * n + 1] = p.y;
        n++;
    };
    const std::uint32_t count = c->count;
    if (count && c->segs)
        add(c->segs[0].point);
    // A closed outline has one more stretch, from the last point back to the first. Four points
    // give 1 + 3 * 4 = 13 written points when closed and 1 + 3 * 3 = 10 when open.
    const std::uint32_t stretches = closed ? count : (count ? count - 1 : 0);
    for (std::uint32_t i = 0; i < stretches; i++) {
        // Checks room for all three points of a stretch at once, so an outline too long for the
        // buffer ends after a whole curve and not between its control points.
        if (2 * (n + 3) > WRITER_POINT_DOUBLES)
            break;
        const MrwSegment& s = c->segs[i];
        const MrwPoint& next = c->segs[i + 1 == count ? 0 : i + 1].point;
        if (s.flags & MRW_SEG_CURVE) {
            add(s.ctrl1);
            add(s.ctrl2);
        } else if (i + 1 == count) {
            add(s.point);  // the closing stretch: the last point twice
            add(s.point);
        } else {
            add(s.point);
            add(next);
        }
        add(next);
    }
    // Four bytes of zero and the count word make the 6; the count is known only now, which is why
    // the points are collected first.
    long_record(f, kCurvedPolyline, 6 + 4 * n, false);
    le32(f, 0);
    le16(f, int(n));
    for (unsigned i = 0; i < n && !st.failed; i++) {
        le16(f, wpg_units(buf[2 * i]));
        le16(f, wpg_y(buf[2 * i + 1]));
    }
}

// The clip callback: clip attributes do not reach this writer.
int stub_return_one(MrwRenderer*, const MrwClipAttr*, const MrwRect*, MrwRect*)
{
    return 1;
}

// Carries the renderer and attributes through the single `user` pointer of path_apply_contours.
struct ContourJob {
    MrwRenderer* renderer;
    MrwRenderAttrs* attrs;
};

int draw_contour(MrwRenderer* r, MrwRenderAttrs* a, const MrwContour* c, bool closed)
{
    FILE* f = r->file;
    if (unfilled(a)) {
        wpg_put_style(r, a);
        put_curved(f, c, closed);
        return 0;
    }
    const int style = wpg_put_style(r, a);
    // Only an image ends the drawing here. A -1 that means neither line nor fill still goes on to
    // write the points.
    if (style < 0 && a->fill.mode == MRW_PAINT_IMAGE)
        return style;
    double* buf = writer_point_buffer();
    unsigned n = 0;
    path_flatten_points(c, buf, &n);
    put_filled(r, a, buf, n, closed);
    return 0;
}

int wpg_render_contour(MrwContour* contour, void* user, int)
{
    auto* job = static_cast<ContourJob*>(user);
    const bool closed = contour->flags & MRW_CONTOUR_CLOSED;
    const MrwRect* clip = clipstack_top();
    // Without a clip, or with the object's stroke bounds wholly inside it, the contour is drawn
    // directly and the copy is saved.
    if (!clip || rect_contains(clip, &job->attrs->stroke_bounds))
        return draw_contour(job->renderer, job->attrs, contour, closed);
    // Clip a copy: the page's own geometry stays as it is.
    MrwContour single = *contour;
    // Cuts the contour off from its chain, so that the copy holds this one alone and its siblings
    // are not drawn again.
    single.next = nullptr;
    MrwContour cut = {contour->flags, 0, nullptr, nullptr};
    int result = 0;
    if (path_copy(&cut, &single) >= 0 && clip_contour(&cut, clip, closed) >= 0) {
        // Clipping can leave several pieces or none, hence the loop and its tests. If the copy or
        // the clipping fails, nothing is drawn and the result stays 0.
        for (MrwContour* c = &cut; result >= 0 && c && c->segs && c->count; c = c->next)
            result = draw_contour(job->renderer, job->attrs, c, closed);
    }
    // Reached on the failure paths as well, so whatever the copy holds is released.
    path_free(&cut);
    return result < 0 ? result : 0;
}

// Draws one contour with the fill colour set to white: a hole.
int draw_hole(MrwContour* c, ContourJob* job)
{
    // The attributes are shared with the path's other contours, so the colour is put back after
    // drawing. Only the first colour is replaced.
    const std::int32_t kept = job->attrs->fill.color.packed;
    job->attrs->fill.color.packed = kWhite;
    const int result = wpg_render_contour(c, job, 0);
    job->attrs->fill.color.packed = kept;
    return result;
}

// ===========================================================================
// Pattern keys

struct PatternKey {
    const char* rows;  // a repeating cycle of 8-digit rows
    // One more than the fill style wpg_pattern_index returns, so 0 comes out as -1.
    int value;
};
constexpr PatternKey kPatterns[] = {
    {"00000000", 0},
    {"11111111", 10},
    {"AAAAAAAA", 9},
    {"77777777", 20},
    {"AAAAAAAA55555555", 15},
    {"11111111222222224444444488888888", 3},
};

// The key is 256 hex digits, 8 for each of 32 rows. A 16-digit cycle therefore alternates between
// two rows. A key that is too short differs at its terminator, which ends the loop before anything
// past it is read.
bool key_matches(const char* key, const char* rows)
{
    const std::size_t cycle = std::strlen(rows);
    for (std::size_t i = 0; i < 256; i++)
        if (key[i] != rows[i % cycle])
            return false;
    return key[256] == '\0';
}

} // namespace

// ===========================================================================
// Entry points

std::int32_t wpg_units(double mm) noexcept
{
    // 25.4 mm, one inch, makes 1200 units.
    return platform_saturate_i32(mm * kUnitsPerMm);
}

std::int32_t wpg_y(double mm) noexcept
{
    // Turns the y axis round by measuring from the page height. On a page 12000 units high, 25.4
    // mm comes out at about 10800. Lengths such as radii and line widths must use wpg_units
    // instead.
    return platform_saturate_i32(double(st.height) - mm * kUnitsPerMm);
}

void wpg_palette_entry(int index, std::uint8_t rgb[3]) noexcept
{
    static constexpr std::uint8_t kBase[16][3] = {
        {0, 0, 0},       {0, 0, 170},     {0, 170, 0},    {0, 170, 170},
        {170, 0, 0},     {170, 0, 170},   {170, 85, 0},   {170, 170, 170},
        {85, 85, 85},    {85, 85, 255},   {85, 255, 85},  {85, 255, 255},
        {255, 85, 85},   {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
    };
    // An index outside 0 to 95 reads as entry 0, black.
    if (index < 0 || index > 95)
        index = 0;
    if (index < 16) {
        std::memcpy(rgb, kBase[index], 3);
    } else if (index < 32) {
        rgb[0] = rgb[1] = rgb[2] = std::uint8_t(16 * (index - 16));
    } else {
        // The last 64 entries are a cube of four levels per channel, counted down from 255 with
        // blue changing fastest. Index 45 gives k = 13, so red 255, green 0 and blue 170.
        const int k = index - 32;
        rgb[0] = std::uint8_t(255 - 85 * (k / 16));
        rgb[1] = std::uint8_t(255 - 85 * ((k / 4) % 4));
        rgb[2] = std::uint8_t(255 - 85 * (k % 4));
    }
}

int wpg_nearest_color(int red, int green, int blue) noexcept
{
    // Clamps a channel and rounds it to the nearest of 0, 85, 170 and 255: 128 / 85 is about 1.5,
    // rounds to 2 and gives 170.
    auto level = [](int c) {
        c = c < 0 ? 0 : c > 255 ? 255 : c;
        return int(std::lround(c / 85.0)) * 85;
    };
    const int want[3] = {level(red), level(green), level(blue)};
    // The first match wins, so white gives 15 and not its duplicate at 32. The 64-entry cube holds
    // every combination of the four levels, so the search always ends with a match.
    for (int i = 0; i < 96; i++) {
        if (i == 16)
            i = 32;  // the greys are never chosen
        std::uint8_t e[3];
        wpg_palette_entry(i, e);
        if (e[0] == want[0] && e[1] == want[1] && e[2] == want[2])
            return i;
    }
    return 0;
}

int wpg_line_style(const char* dash) noexcept
{
    // No dash string, or one of a single character, counts as a solid line.
    if (!dash || std::strlen(dash) <= 1)
        return 1;
    // The whole string must match, trailing blank included; any other dash string gets style 3.
    if (std::strcmp(dash, "- - ") == 0)
        return 7;
    if (std::strcmp(dash, "- * ") == 0 || std::strcmp(dash, "* - ") == 0)
        return 4;
    return 3;
}

int wpg_pattern_index(const char* key) noexcept
{
    if (!key)
        return 1;
    // A row cycle of 7s, for example, has value 20 and returns style 19.
    for (const PatternKey& p : kPatterns)
        if (key_matches(key, p.rows))
            return p.value - 1;
    return 1;
}

bool wpg_pattern_key(const MrwBitmap* bm, char key[257]) noexcept
{
    // The key has room for exactly 32 rows of 32 one-bit pixels. On false `key` is left unwritten,
    // so the caller must not read it.
    if (!bm || !bm->data || bm->bits != 1 || bm->width != 32 || bm->height != 32 ||
        bm->row_bytes < 4)
        return false;
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned y = 0; y < 32; y++) {
        for (unsigned b = 0; b < 4; b++) {
            const std::uint8_t v = bm->data[std::size_t(y) * bm->row_bytes + b];
            // Each row fills eight digits, high half of the byte first: byte 2 of row 3 goes to
            // key[28] and key[29]. Bytes of a row beyond the fourth are padding and are ignored.
            key[8 * y + 2 * b] = kHex[v >> 4];
            key[8 * y + 2 * b + 1] = kHex[v & 15];
        }
    }
    key[256] = '\0';
    return true;
}

int wpg_font_face(int family) noexcept
{
    // A missing name falls through to the last face, as does a family not listed here.
    const char* name = tfGetFamilyName(family);
    if (name && std::strcmp(name, "Courier") == 0)
        return 3408;
    // The family list calls the Times faces "Times".
    if (name && (std::strcmp(name, "Times-Roman") == 0 || std::strcmp(name, "Times") == 0))
        return 4432;
    return 6480;
}

void wpg_write_text_line(FILE* f, const WpgTextLine* line) noexcept
{
    // The length is one byte below 0xFF (which would announce a long
    // record) and the record's own fields take six of it: longer lines are
    // cut.
    constexpr unsigned kMaxText = 254 - 6;
    const unsigned n = std::min(line->count, kMaxText);
    // The fields below must add up to these 22 bytes, the run of ten zero bytes included.
    short_record(f, kTextAttributes, 22);
    le16(f, int(line->height / 2.4));
    le16(f, line->height);
    for (int i = 0; i < 10; i++)
        byte(f, 0);
    le16(f, line->font);
    byte(f, 0);
    byte(f, line->alignment);
    byte(f, 0);
    byte(f, line->colour);
    le16(f, line->angle);
    // The 6 covers the count word and the two position words ahead of the characters.
    short_record(f, kGraphicsText, int(6 + n));
    le16(f, int(n));
    le16(f, wpg_units(line->x));
    le16(f, wpg_y(line->y));
    // Each character takes one byte. Code 138 is replaced by 183; the test is on the full code,
    // before the low byte is taken.
    for (unsigned i = 0; i < n; i++)
        byte(f, line->codes[i] == 138 ? 183 : int(line->codes[i] & 0xFF));
}

int wpg_render_text(MrwRenderer* r, MrwRenderAttrs*, const MrwTextPlacement* text, int,
                    int) noexcept
{
    if (!text || !text->block)
        return 0;
    // The function is noexcept, so a failed allocation that left it would end the program.
    try {
        const WriterTextPlace place = writer_text_place(text->block);
        const int angle = place.angle;
        const double factor = place.size_factor;
        for (const WriterTextLine& l : writer_text_lines(text->block)) {
            if (l.codes.empty())
                continue;
            // `line` only points at these codes, so the vector has to live until the line is
            // written.
            const std::vector<unsigned> codes(l.codes.begin(), l.codes.end());
            // A line without a colour of its own is written in black.
            const std::int32_t c = l.color == -1 ? 0 : l.color;
            WpgTextLine line = {};
            line.x = text->origin.x;
            line.y = text->origin.y + l.y;
            line.codes = codes.data();
            line.count = unsigned(codes.size());
            line.height = wpg_units(l.size * factor);
            line.font = wpg_font_face(int(l.family));
            line.alignment = 0;  // lines are placed at their own start
            line.colour = wpg_nearest_color(c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF);
            line.angle = angle;
            wpg_write_text_line(r->file, &line);
        }
    } catch (...) {
        // No memory for a line: the rest of the block is left out.
    }
    return 0;
}

int wpg_render_ellipse(MrwRenderer* r, MrwRenderAttrs* a, const MrwRect* box) noexcept
{
    // The slot hands over the ellipse's box: its centre and half sides,
    // unturned.
    wpg_put_style(r, a);
    // Without a box the attributes have already been written, but no ellipse follows.
    if (!box)
        return 0;
    FILE* f = r->file;
    short_record(f, kEllipse, 16);
    le16(f, wpg_units((box->xmin + box->xmax) / 2));
    le16(f, wpg_y((box->ymin + box->ymax) / 2));
    // The absolute value keeps the half sides positive even when the box's corners are swapped.
    le16(f, wpg_units(std::fabs(box->xmax - box->xmin) / 2));
    le16(f, wpg_units(std::fabs(box->ymax - box->ymin) / 2));
    le16(f, 0);
    le16(f, 0);
    le16(f, 359);
    le16(f, 2);
    return 0;
}

int wpg_render_poly(MrwRenderer* r, MrwRenderAttrs* a, const MrwPointList* points, int closed) noexcept
{
    // Stops on any -1, including an object with neither line nor fill, where draw_contour stops
    // only for an image.
    if (wpg_put_style(r, a) < 0)
        return -1;
    double* buf = writer_point_buffer();
    unsigned n = 0;
    for (std::uint32_t i = 0; points && points->points && i < points->count; i++) {
        // Points that no longer fit in the buffer are dropped and the shape is drawn from those
        // before them.
        if (2 * n + 2 > WRITER_POINT_DOUBLES)
            break;
        buf[2 * n] = points->points[i].x;
        buf[2 * n + 1] = points->points[i].y;
        n++;
    }
    put_filled(r, a, buf, n, closed != 0);
    return 0;
}

int wpg_render_path(MrwRenderer* r, MrwRenderAttrs* a, const MrwContour* path) noexcept
{
    ContourJob job = {r, a};
    auto* first = const_cast<MrwContour*>(path);
    // An empty path counts as 0 and so takes the general route at the end.
    const int p = path && path->segs ? contour_count(path) : 0;
    if (p == 2) {
        MrwContour* second = first->next;
        MrwRect ea, eb, overlap;
        contour_extent(first, &ea);
        contour_extent(second, &eb);
        // Two contours whose extents do not meet are separate shapes, so neither is treated as a
        // hole.
        if (!rect_intersect(&ea, &eb, &overlap)) {
            wpg_render_contour(first, &job, 0);
            return wpg_render_contour(second, &job, 0);
        }
        // When neither extent contains the other, the second contour is taken as the outer one.
        MrwContour* outer = rect_contains(&ea, &eb) ? first : second;
        MrwContour* inner = outer == first ? second : first;
        // The outer contour must come first: the hole is painted over it in white and would
        // otherwise be covered.
        wpg_render_contour(outer, &job, 0);
        return draw_hole(inner, &job);
    }
    // With three contours the first is taken as the outer one and the other two as holes, without
    // comparing extents.
    if (p == 3) {
        int result = wpg_render_contour(first, &job, 0);
        for (MrwContour* c = first->next; c; c = c->next)
            result = draw_hole(c, &job);
        return result;
    }
    return path_apply_contours(first, wpg_render_contour, &job, 0);
}

MrwRenderer* wpg_renderer_new(FILE* file, const MrwRect* page_box, const MrwMatrix*) noexcept
{
    MrwRenderer* r = writer_renderer_new(MRW_RENDER_WPG, file, nullptr, page_box);
    if (!r)
        return nullptr;
    r->clip = stub_return_one;
    r->path = wpg_render_path;
    r->polygon = wpg_render_poly;
    r->ellipse = wpg_render_ellipse;
    r->text = wpg_render_text;
    renderer_init(r, nullptr);
    return r;
}

void wpg_renderer_free(MrwRenderer* renderer) noexcept
{
    // Releases the renderer only; the stream it points to is closed by wpg_render_file.
    CorvidFree(renderer);
}

int wpg_render_file(const char* file_name, MemHandle list, const MrwOptions*) noexcept
{
    MrwDisplayList* dl = dl_record(list);
    // Tested before the file is opened, so a bad list does not create or empty a file.
    if (!dl || !file_name)
        return -1;
    FILE* f = std::fopen(file_name, "wb");
    if (!f)
        return -1;
    const MrwRect page = {0, 0, dl->width, dl->height};
    MrwRenderer* r = wpg_renderer_new(f, &page, nullptr);
    if (!r) {
        std::fclose(f);
        return -1;
    }
    // Has to come before the first record: wpg_y needs the page height, and a failure left from an
    // earlier page would make this one report -1.
    st = {wpg_units(dl->height), 1, false};
    // The contour callback clips to the top of this stack, so a clip left over from earlier work
    // must not reach the page.
    clipstack_reset();
    // File header: the data start, product and file type, version 1.0.
    const char magic[4] = {char(0xFF), 'W', 'P', 'C'};
    st.failed |= put_bytes(f, magic, 4) < 0;
    // The data starts at byte 16, right after this header: 4 magic bytes, this 4-byte offset, 4
    // single bytes and 2 words.
    le32(f, 16);
    byte(f, 1);
    byte(f, 22);
    byte(f, 1);
    byte(f, 0);
    le16(f, 0);
    le16(f, 0);
    short_record(f, kStartWpg, 6);
    byte(f, 1);
    byte(f, 0);
    le16(f, wpg_units(dl->width));
    le16(f, st.height);
    short_record(f, 0x19, 5);
    for (int b : {0x00, 0x02, 0x00, 0x0F, 0x00})
        byte(f, b);
    // Writes the same 96 entries that wpg_nearest_color searches; the colour indices in later
    // records point into this map, so the two must stay in step.
    long_record(f, kColormap, 4 + 3 * 96, false);
    le16(f, 0);
    le16(f, 96);
    for (int i = 0; i < 96; i++) {
        std::uint8_t e[3];
        wpg_palette_entry(i, e);
        st.failed |= put_bytes(f, e, 3) < 0;
    }
    prim_apply(dl->root, 0, prim_filter_accept, prim_filter_accept, prim_filter_reject,
               prim_render_default, r, nullptr);
    short_record(f, kEndWpg, 0);
    clipstack_reset();
    wpg_renderer_free(r);
    // The stream's error state has to be read before fclose, after which the stream may not be
    // used.
    st.failed |= std::ferror(f) != 0;
    // Closing flushes buffered bytes and can fail by itself, for instance on a full disk. On
    // failure the incomplete file stays where it is.
    st.failed |= std::fclose(f) != 0;
    return st.failed ? -1 : 1;
}
