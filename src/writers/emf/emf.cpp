// The Enhanced Metafile writer: header and mapping, object table, outlines
// as polygons or Bezier path brackets, clip paths and text records.
#include "writers/emf/emf.h"
#include "writers/common/renderer_frame.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "api/fontmap.h"
#include "api/options.h"
#include "model/displaylist.h"
#include "model/path.h"
#include "model/path_convert.h"
#include "model/prim.h"
#include "model/text_family.h"
#include "platform/saturate.h"
#include "model/text_block.h"
#include "writers/common/binout.h"
#include "writers/common/paint_choice.h"
#include "writers/common/text_angle.h"
#include "writers/common/text_lines.h"
#include "writers/common/unicode_char.h"
#include "writers/common/writer_clip.h"
#include "writers/wmf/wmf.h"

namespace {

// ===========================================================================
// Records and state

enum : std::uint32_t {
    // Record type numbers of the Enhanced Metafile format. Each is the first word of its record,
    // written by record() or, for the header, by put_header.
    kHeader = 1,
    kSetWindowExtEx = 9,
    kSetWindowOrgEx = 10,
    kSetViewportExtEx = 11,
    kSetViewportOrgEx = 12,
    kEof = 14,
    kSetMapMode = 17,
    kSetBkMode = 18,
    kSetTextAlign = 22,
    kSetTextColor = 24,
    kMoveToEx = 27,
    kSelectObject = 37,
    kCreatePen = 38,
    kCreateBrushIndirect = 39,
    kDeleteObject = 40,
    kLineTo = 54,
    kBeginPath = 59,
    kEndPath = 60,
    kCloseFigure = 61,
    kFillPath = 62,
    kStrokeAndFillPath = 63,
    kStrokePath = 64,
    kSelectClipPath = 67,
    kExtCreateFontIndirectW = 82,
    kExtTextOutW = 84,
    kPolygon16 = 86,
    kPolyline16 = 87,
    kPolyBezierTo16 = 88,
    kPolyPolygon16 = 91,
};

// A null pen or brush is selected where nothing is to be painted, because the shape records use
// whichever pen and brush are current.
enum : int { kPenNull = 5, kBrushSolid = 0, kBrushNull = 1 };
enum : unsigned char { kSlotFree = 0, kSlotPen = 1, kSlotBrush = 2, kSlotFont = 3 };
// Handle indices 1 to 5; index 0 is the metafile itself.
constexpr int kSlots = 5;
constexpr int kHandleCount = 6;
// Length of the header that put_header writes field by field. reset_state starts the byte count
// with it, so the two must change together.
constexpr std::uint32_t kHeaderBytes = 88;
constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kTwipsPerMm = 1440.0 / 25.4;

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// What the writer knows about the file in progress: running totals for the header, origin and
// extent in millimetres, the attributes of the pen, brush and font last created, and which handle
// indices are taken. The cached attributes must match what is selected in the metafile, or a
// needed object record would be left out.
struct EmfState {
    std::uint32_t bytes, records;
    double ox, oy, w, h;
    int pen_style, pen_width;
    Rgb pen_rgb;
    int brush_style;
    Rgb brush_rgb;
    double font_size;
    int font_escapement, font_style;
    std::int64_t font_family;
    unsigned char slots[kSlots];
    bool failed;  // a write fell short
    const MrwOptions* options;
};

// One state for the whole module, so only one metafile can be written at a time.
EmfState st;

// st.options is null until reset_state has run; the current options stand in for it until then.
const MrwOptions* opts()
{
    return st.options ? st.options : opt_get_options();
}

// The totals start with the header included, since put_header does not go through record(). The -1
// values match no real pen, brush or font, so the first request for each writes a record.
void reset_state(const MrwOptions* options)
{
    st = {};
    st.bytes = kHeaderBytes;
    st.records = 1;
    st.pen_style = st.pen_width = -1;
    st.brush_style = -1;
    st.font_escapement = st.font_style = -1;
    st.font_family = -1;
    st.options = options ? options : opt_get_options();
}

// Failure is sticky: a write that falls short sets st.failed, the writing goes on, and
// emf_render_file reports it at the end.
void le16(FILE* f, int v)
{
    st.failed |= put_le16(f, v) < 0;
}
// Takes 64 bits so that signed values and unsigned words both fit. The low 32 bits go out, so -1
// becomes FF FF FF FF.
void le32(FILE* f, std::int64_t v)
{
    st.failed |= put_le32(f, static_cast<int>(static_cast<std::uint32_t>(v))) < 0;
}
void byte(FILE* f, int v)
{
    st.failed |= put_byte(f, v) < 0;
}
void zeros(FILE* f, int n)
{
    for (int i = 0; i < n; i++)
        byte(f, 0);
}
// A little-endian IEEE single.
void real32(FILE* f, float v)
{
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    le32(f, u);
}

// Opens a record of `size` bytes and counts it.
void record(FILE* f, std::uint32_t type, std::uint32_t size)
{
    // The size covers these two words as well. The caller must go on to write exactly size - 8
    // bytes, or a reader that steps by record sizes loses its place.
    le32(f, type);
    le32(f, size);
    st.bytes += size;
    st.records++;
}

void record1(FILE* f, std::uint32_t type, std::int64_t value)
{
    record(f, type, 12);
    le32(f, value);
}

void record2(FILE* f, std::uint32_t type, std::int64_t a, std::int64_t b)
{
    record(f, type, 16);
    le32(f, a);
    le32(f, b);
}

// An empty rectangle, with right and bottom before left and top; no real bounds are worked out for
// the records that use it.
void unknown_bounds(FILE* f)
{
    le32(f, 0);
    le32(f, 0);
    le32(f, -1);
    le32(f, -1);
}

void record_bounds(FILE* f, std::uint32_t type)
{
    record(f, type, 24);
    unknown_bounds(f);
}

// Millimetres to twips, 1440 to the inch, so 25.4 mm gives 1440.
std::int32_t to_units(double mm)
{
    return platform_saturate_i32(mm * 1440.0 / 25.4);
}
// Positions are measured from the origin set by emf_set_origin; lengths such as text advances go
// through to_units without it.
std::int32_t coord_x(double x)
{
    return to_units(x - st.ox);
}
std::int32_t coord_y(double y)
{
    return to_units(y - st.oy);
}

void point16(FILE* f, double x, double y)
{
    le16(f, coord_x(x));
    le16(f, coord_y(y));
}

// Red goes in the low byte: r 255, g 128, b 0 gives 0x000080ff.
std::uint32_t colour(Rgb c)
{
    return std::uint32_t(c.r) | std::uint32_t(c.g) << 8 | std::uint32_t(c.b) << 16;
}

// Undoes colour(). Callers rule out -1 beforehand, as an absent colour would come out white.
Rgb rgb_of(std::int32_t packed)
{
    const auto p = static_cast<std::uint32_t>(packed);
    return {std::uint8_t(p & 0xff), std::uint8_t((p >> 8) & 0xff), std::uint8_t((p >> 16) & 0xff)};
}

// ===========================================================================
// Objects

// Takes the lowest free handle index for `kind`: the creation record is
// written by the caller with the index returned here.
int take_slot()
{
    int slot = 0;
    // Between calls at most one pen, one brush and one font are live, so no more than three of the
    // five indices are taken and the search finds a free one.
    while (slot < kSlots - 1 && st.slots[slot] != kSlotFree)
        slot++;
    return slot;
}

// Marks `slot` with `kind`, selects it and deletes every other object of
// that kind.
void select_new(FILE* f, int slot, unsigned char kind)
{
    // The new object is selected before the old one is deleted, so the current object is never the
    // one deleted. Both need an index for a moment: with a pen at 1 and a brush at 2, the next pen
    // takes 3 and then frees 1.
    st.slots[slot] = kind;
    record1(f, kSelectObject, slot + 1);
    for (int i = 0; i < kSlots; i++) {
        if (i != slot && st.slots[i] == kind) {
            record1(f, kDeleteObject, i + 1);
            st.slots[i] = kSlotFree;
        }
    }
}

// Creates a pen without comparing it to the cache. emf_use_pen makes that comparison; pen_off and
// its callers come here directly once they know that the pen changes.
void write_pen(FILE* f, int style, int twips, Rgb c)
{
    st.pen_style = style;
    st.pen_width = twips;
    st.pen_rgb = c;
    const int slot = take_slot();
    record(f, kCreatePen, 28);
    le32(f, slot + 1);
    le32(f, style);
    le32(f, twips);
    // The record holds the width as a point, so a zero y follows it; that brings the record to its
    // 28 bytes.
    le32(f, 0);
    le32(f, colour(c));
    select_new(f, slot, kSlotPen);
}

void emf_use_pen(FILE* f, int style, double width, Rgb c)
{
    // Widths are compared after conversion to twips, so two that come to the same whole number
    // share one pen.
    const int twips = platform_saturate_i32(width * 1440.0 / 25.4);
    if (style == st.pen_style && twips == st.pen_width && c == st.pen_rgb)
        return;
    write_pen(f, style, twips, c);
}

void emf_use_brush(FILE* f, int style, Rgb c)
{
    if (style == st.brush_style && c == st.brush_rgb)
        return;
    st.brush_style = style;
    st.brush_rgb = c;
    const int slot = take_slot();
    record(f, kCreateBrushIndirect, 24);
    le32(f, slot + 1);
    le32(f, style);
    le32(f, colour(c));
    le32(f, 0);
    select_new(f, slot, kSlotBrush);
}

// ===========================================================================
// Styles

enum class Paint { null, colour };

// Which paint a stroke or fill block asks for, by its pattern word; a
// pattern bitmap fills with the fill colour (there are no pattern brushes).
Paint choose_paint(const MrwPaint& p, Rgb* out, bool pen, double half_width)
{
    std::int32_t packed = -1;
    switch (writer_pick_paint(p, &packed, pen, half_width)) {
    case WriterPaint::colour:
        *out = rgb_of(packed);
        return Paint::colour;
    case WriterPaint::bitmap:
        // For a bitmap writer_pick_paint leaves packed at -1, so the colour is read from the block
        // itself, and an absent one paints nothing.
        if (p.color.packed == -1)
            return Paint::null;
        *out = rgb_of(p.color.packed);
        return Paint::colour;
    default:
        return Paint::null;
    }
}

// Pen and brush of a primitive; -1 for an image (nothing more is drawn).
int emf_select_style(MrwRenderer* r, const MrwRenderAttrs* a)
{
    FILE* f = r->file;
    Rgb c = {0, 0, 0};
    // The pen's width is twice half_width. A stroke that yields no colour still selects the null
    // pen, or the pen of the previous primitive would draw the outline.
    if (a->stroke.mode == MRW_PAINT_COLOR &&
        choose_paint(a->stroke, &c, true, a->half_width) == Paint::colour)
        emf_use_pen(f, (a->flags & MRW_RENDER_DASH) ? wmf_pen_style(writer_dash_text(a)) : 0,
                    2 * a->half_width, c);
    else
        emf_use_pen(f, kPenNull, 2 * a->half_width, {0, 0, 0});
    // Text needs no brush, so the one selected before stays.
    if (a->flags & MRW_RENDER_TEXT)
        return 0;
    // The pen has been chosen by now, but -1 makes the callers draw neither fill nor outline.
    if (a->fill.mode == MRW_PAINT_IMAGE)
        return -1;
    c = {0, 0, 0};
    const Paint fill =
        a->fill.mode == MRW_PAINT_COLOR ? choose_paint(a->fill, &c, false, a->half_width) : Paint::null;
    if (fill == Paint::colour)
        emf_use_brush(f, kBrushSolid, c);
    else
        emf_use_brush(f, kBrushNull, {0, 0, 0});
    return 0;
}

// Tells the callers how to draw an open outline and whether to combine contours; it does not
// choose the brush. A fill in colour mode counts only when its colour is present.
bool is_filled(const MrwRenderAttrs* a)
{
    return a->fill.mode != MRW_PAINT_NONE &&
           (a->fill.mode != MRW_PAINT_COLOR || a->fill.color.packed != -1);
}

// ===========================================================================
// Outlines

void put_points16(FILE* f, std::uint32_t type, const double* pts, unsigned n)
{
    // 8 bytes of type and size, 16 of bounds and 4 of count, then 4 for each point: three points
    // make 40.
    record(f, type, 28 + 4 * n);
    unknown_bounds(f);
    le32(f, n);
    for (unsigned i = 0; i < n; i++)
        point16(f, pts[2 * i], pts[2 * i + 1]);
}

// The null pen for a fill without outline; the pen cache's colour stays.
// True when the previous pen is to be restored afterwards.
bool pen_off(FILE* f, int* style, int* width, Rgb* c)
{
    *style = st.pen_style;
    *width = st.pen_width;
    *c = st.pen_rgb;
    // Going through write_pen keeps the cache in step with the file. The caller holds the former
    // values and passes them back to write_pen when the result is true.
    if (!(st.pen_style == kPenNull && st.pen_width == 0))
        write_pen(f, kPenNull, 0, st.pen_rgb);
    // A pen that was null already has no outline to draw, so nothing needs restoring.
    return *style != kPenNull;
}

// A closed outline is one polygon record, painted with the current brush and pen. An open one with
// a fill takes two: the polygon with the null pen, so that the closing side gets no line, then a
// polyline with the pen restored.
void emf_render_poly_points(FILE* f, unsigned n, const double* pts, bool closed, bool filled)
{
    if (closed) {
        put_points16(f, kPolygon16, pts, n);
    } else if (filled) {
        int style, width;
        Rgb c;
        const bool restore = pen_off(f, &style, &width, &c);
        put_points16(f, kPolygon16, pts, n);
        if (restore) {
            write_pen(f, style, width, c);
            put_points16(f, kPolyline16, pts, n);
        }
    } else {
        put_points16(f, kPolyline16, pts, n);
    }
}

// MOVETOEX to the first point and POLYBEZIERTO16 with the rest.
void put_figure(FILE* f, unsigned n, const double* pts)
{
    if (!n)
        return;
    record2(f, kMoveToEx, coord_x(pts[0]), coord_y(pts[1]));
    if (n < 2)
        return;
    // The first point went out with the move, so n - 1 remain and the size is 28 + 4 * (n - 1): 40
    // bytes for a single curve of 4 points.
    record(f, kPolyBezierTo16, 24 + 4 * n);
    unknown_bounds(f);
    le32(f, n - 1);
    for (unsigned i = 1; i < n; i++)
        point16(f, pts[2 * i], pts[2 * i + 1]);
}

// The counterpart of emf_render_poly_points for contours with curves, with the same three cases.
void emf_put_path(FILE* f, unsigned n, const double* pts, bool closed, bool filled)
{
    // The whole path is built again for each action, because filling or stroking a path uses it
    // up.
    auto bracket = [&](bool close, std::uint32_t action) {
        record(f, kBeginPath, 8);
        put_figure(f, n, pts);
        if (close)
            record(f, kCloseFigure, 8);
        record(f, kEndPath, 8);
        record_bounds(f, action);
    };
    if (closed) {
        bracket(true, kStrokeAndFillPath);
    } else if (filled) {
        int style, width;
        Rgb c;
        const bool restore = pen_off(f, &style, &width, &c);
        // The figure is closed for the fill but left open for the stroke below, so no line joins
        // the last point to the first.
        bracket(true, kFillPath);
        if (restore) {
            write_pen(f, style, width, c);
            bracket(false, kStrokePath);
        }
    } else {
        bracket(false, kStrokePath);
    }
}

// The contour's points into the point buffer: with curves, every stretch
// as a cubic (a straight one degenerate), so that the points after the
// first are whole Bezier triples. A closed contour whose last segment is a
// curve gets that curve back to the first point; a straight closing
// stretch is left to the close. Points beyond the buffer are dropped.
unsigned contour_points(const MrwContour* c, bool curves, bool closed)
{
    double* buf = writer_point_buffer();
    unsigned n = 0;
    auto add = [&](const MrwPoint& p) {
        if (2 * n + 2 <= WRITER_POINT_DOUBLES) {
            buf[2 * n] = p.x;
            buf[2 * n + 1] = p.y;
            n++;
        }
    };
    if (!c->segs)
        return 0;
    for (std::uint32_t i = 0; i < c->count; i++) {
        const MrwSegment& s = c->segs[i];
        add(s.point);
        if (!curves)
            continue;
        const bool last = i + 1 == c->count;
        if (last) {
            // Three more points complete the cubic back to the start: a closed contour of three
            // curved segments gives 3 * 3 + 1 = 10 points.
            if (closed && (s.flags & MRW_SEG_CURVE)) {
                add(s.ctrl1);
                add(s.ctrl2);
                add(c->segs[0].point);
            }
            break;
        }
        if (s.flags & MRW_SEG_CURVE) {
            add(s.ctrl1);
            add(s.ctrl2);
        } else {
            // The controls of a straight stretch are its own two ends. The next round adds the end
            // point itself, which completes the triple.
            add(s.point);
            add(c->segs[i + 1].point);
        }
    }
    // A dropped point would break the triples: keep whole ones.
    if (curves && n > 1)
        n = 1 + (n - 1) / 3 * 3;
    return n;
}

// Carries the renderer and attributes through the void pointer of path_apply_contours. It lives on
// the stack of emf_render_path, for that walk only.
struct ContourJob {
    MrwRenderer* renderer;
    MrwRenderAttrs* attrs;
};

// Draws one contour, as path brackets when it has curves and as a polygon or polyline otherwise.
// The style is selected anew for each contour, which writes no records while the pen and brush
// caches still match.
int emf_render_contour(MrwContour* contour, void* user, int)
{
    auto* job = static_cast<ContourJob*>(user);
    FILE* f = job->renderer->file;
    const bool closed = contour->flags & MRW_CONTOUR_CLOSED;
    if (emf_select_style(job->renderer, job->attrs) < 0)
        return 0;
    const bool filled = is_filled(job->attrs);
    const bool curves = contour_has_curves(contour);
    const unsigned n = contour_points(contour, curves, closed);
    if (curves)
        emf_put_path(f, n, writer_point_buffer(), closed, filled);
    else
        emf_render_poly_points(f, n, writer_point_buffer(), closed, filled);
    return 0;
}

// Puts all contours in one record so that they are filled together and an inner one can leave a
// hole. The size and counts stand before the points, hence the two passes over the contours.
void render_polypolygon(MrwRenderer* r, MrwRenderAttrs* a, const MrwContour* path, unsigned p)
{
    FILE* f = r->file;
    if (emf_select_style(r, a) < 0)
        return;
    std::uint64_t total = 0;
    double* buf = writer_point_buffer();
    std::vector<unsigned> n(p);
    unsigned i = 0;
    for (const MrwContour* c = path; i < p; c = c->next, i++) {
        // This pass keeps only the counts, as each contour overwrites the shared buffer.
        path_flatten_points(c, buf, &n[i]);
        total += n[i];
    }
    // 32 bytes of type, size, bounds and two totals, then 4 for each contour's count and 4 for
    // each point: two contours of 4 points take 32 + 4 * 10 = 72.
    record(f, kPolyPolygon16, std::uint32_t(32 + 4 * (p + total)));
    unknown_bounds(f);
    le32(f, p);
    le32(f, std::int64_t(total));
    for (unsigned k : n)
        le32(f, k);
    i = 0;
    for (const MrwContour* c = path; i < p; c = c->next, i++) {
        unsigned k = 0;
        // Flattened again in the same order, so that the points written match the counts already
        // in the file.
        path_flatten_points(c, buf, &k);
        for (unsigned j = 0; j < k; j++)
            point16(f, buf[2 * j], buf[2 * j + 1]);
    }
}

// ===========================================================================
// Text

// One 16-bit unit per byte of `text`, zero-padded to `units`.
void put_name16(FILE* f, const char* text, int units)
{
    // A null text gives a field of zeros. The field takes 2 * units bytes whatever the text, as
    // the fixed size of the font record requires.
    const size_t len = text ? strnlen(text, size_t(units)) : 0;
    for (int i = 0; i < units; i++)
        le16(f, size_t(i) < len ? static_cast<unsigned char>(text[i]) : 0);
}

// ===========================================================================
// Page

void put_header(FILE* f, double w, double h)
{
    // One device unit is a point, so a page 254 mm wide is 720 units wide.
    const std::int32_t pw = platform_saturate_i32(w * kPointsPerMm);
    const std::int32_t ph = platform_saturate_i32(h * kPointsPerMm);
    le32(f, kHeader);
    le32(f, kHeaderBytes);
    le32(f, 0);
    le32(f, 0);
    le32(f, pw);
    le32(f, ph);
    le32(f, 0);
    le32(f, 0);
    // The frame is in hundredths of a millimetre: 254 mm is 25400.
    le32(f, platform_saturate_i32(w * 100));
    le32(f, platform_saturate_i32(h * 100));
    le32(f, 0x464D4520);
    le32(f, 0x10000);
    // Twelve words precede this one, which puts it at byte 48, where emf_render_file seeks; a
    // field added above would shift it.
    le32(f, 0);  // total bytes, patched
    le32(f, 0);  // records, patched
    le16(f, 0);  // handles, patched
    le16(f, 0);
    le32(f, 0);  // description
    le32(f, 0);
    le32(f, 0);  // palette entries
    le32(f, pw);
    le32(f, ph);
    le32(f, platform_saturate_i32(w));
    le32(f, platform_saturate_i32(h));
}

// The window is the page in twips and the viewport the same page in points: 254 mm gives 14400
// over 720, so 20 twips make a point. It has to precede the drawing records, whose coordinates are
// in twips.
void put_mapping(FILE* f, double w, double h)
{
    record1(f, kSetBkMode, 1);
    record1(f, kSetMapMode, 7);
    record2(f, kSetWindowOrgEx, 0, 0);
    record2(f, kSetWindowExtEx, platform_saturate_i32(w * kTwipsPerMm),
            platform_saturate_i32(h * kTwipsPerMm));
    record2(f, kSetViewportOrgEx, 0, 0);
    record2(f, kSetViewportExtEx, platform_saturate_i32(w * kPointsPerMm),
            platform_saturate_i32(h * kPointsPerMm));
    record1(f, kSetTextAlign, 24);
}

} // namespace

// ===========================================================================
// Entry points

void emf_set_origin(double x, double y) noexcept
{
    // In millimetres. To be set before the first coordinate is written, as coord_x and coord_y
    // subtract it; reset_state puts it back to 0.
    st.ox = x;
    st.oy = y;
}
void emf_set_extent(double width, double height) noexcept
{
    st.w = width;
    st.h = height;
}
void emf_get_origin(double* x, double* y) noexcept
{
    *x = st.ox;
    *y = st.oy;
}
void emf_get_extent(double* width, double* height) noexcept
{
    *width = st.w;
    *height = st.h;
}

void emf_put_font(FILE* f, double size, int escapement, int style, std::uint32_t family) noexcept
{
    const char* name = writer_family_name(family);
    const char* target = nullptr;
    int mapped_style = style;
    // A mapping replaces the name only when it gives a target. The cache below compares the mapped
    // style but the family as it was passed in.
    if (name && fontmap_lookup(name, style, &target, &mapped_style) && target)
        name = target;
    if (size == st.font_size && escapement == st.font_escapement && mapped_style == st.font_style &&
        std::int64_t(family) == st.font_family)
        return;
    st.font_size = size;
    st.font_escapement = escapement;
    st.font_style = mapped_style;
    st.font_family = family;
    const char* face = name ? name : "";
    if (std::strcmp(face, "Times Roman") == 0)
        face = "Times New Roman";
    else if (std::strcmp(face, "Courier") == 0)
        face = "Courier New";
    const int slot = take_slot();
    // 332 counts all the fixed fields below, zeros included, so none can be dropped or widened
    // without changing it.
    record(f, kExtCreateFontIndirectW, 332);
    le32(f, slot + 1);
    // The height is in twips, 20 to the point, with half a point added: size 12 gives 250.
    le32(f, platform_saturate_i32((size + 0.5) * 20.0));
    le32(f, 0);
    le32(f, escapement);
    le32(f, 0);
    // Bold becomes a weight, while italic and underline are bytes that count as set when not zero.
    le32(f, (mapped_style & 1) ? 700 : 400);
    byte(f, mapped_style & 2);
    byte(f, mapped_style & 4);
    zeros(f, 6);  // strike-out, character set, precisions, quality, pitch and family
    put_name16(f, face, 32);
    put_name16(f, nullptr, 64);  // full name
    put_name16(f, nullptr, 32);  // style name
    zeros(f, 16);                // version, style size, match, reserved
    zeros(f, 4);                 // vendor id
    zeros(f, 4);                 // culture
    zeros(f, 12);                // panose and padding
    select_new(f, slot, kSlotFont);
}

void emf_put_exttextoutw(FILE* f, const MrwRect* bounds, double x, double y, const int* string,
                         const double* advances, unsigned n) noexcept
{
    // Rounds the count up to even, so that the 16-bit text ends on a 4-byte boundary and the
    // advances after it are aligned. Three characters take 76 + 8 + 12 = 96 bytes, with the
    // advances at offset 84.
    const unsigned m = n + (n & 1);
    record(f, kExtTextOutW, 76 + 2 * m + 4 * n);
    const std::int32_t b[4] = {coord_x(bounds->xmin), coord_y(bounds->ymin), coord_x(bounds->xmax),
                               coord_y(bounds->ymax)};
    for (std::int32_t v : b)
        le32(f, v);
    le32(f, 1);  // graphics mode
    real32(f, 1.0f);
    real32(f, 1.0f);
    le32(f, coord_x(x));
    le32(f, coord_y(y));
    le32(f, n);
    // Offset of the text from the start of the record, equal to the length of the fixed part.
    le32(f, 76);
    le32(f, 0);
    for (std::int32_t v : b)
        le32(f, v);
    le32(f, 76 + 2 * m);
    for (unsigned i = 0; i < n; i++) {
        // Codes a writer of Unicode text cannot name go out as '?'.
        const std::int32_t u = mrw_char_unicode(string[i]);
        le16(f, u < 0 || u > 0xFFFF ? '?' : int(u));
    }
    if (n & 1)
        le16(f, 0);
    for (unsigned i = 0; i < n; i++)
        le32(f, to_units(advances[i]));
}

// Writes the run that the text merger holds, if any, with its font and colour, then clears it so
// that it is not written twice. It is called before block text, before a clip change and ahead of
// the end record.
void emf_flush_text(FILE* f) noexcept
{
    TextRunAttrs run = {};
    const char* text = textrun_get(&run, nullptr);
    if (!text)
        return;
    const unsigned n = unsigned(std::strlen(text));
    std::vector<int> codes(n);
    std::vector<double> advances(n);
    // The merger keeps the run's ends, not each character's advance: the
    // run's length is shared out evenly.
    const double step = n ? std::hypot(run.end_x - run.x, run.end_y - run.y) / n : 0.0;
    for (unsigned i = 0; i < n; i++) {
        // Read through unsigned char, so that bytes from 128 up do not become negative codes,
        // which mrw_char_unicode would turn away.
        codes[i] = static_cast<unsigned char>(text[i]);
        advances[i] = step;
    }
    emf_put_font(f, run.size * kPointsPerMm, run.angle, int(run.style), run.family);
    record1(f, kSetTextColor, colour({run.rgb[0], run.rgb[1], run.rgb[2]}));
    emf_put_exttextoutw(f, &run.box, run.x, run.y, codes.data(), advances.data(), n);
    textrun_clear();
}

// Writes each line of the block with its own font, colour and text record, after any merged text
// still pending, which keeps the drawing order. The function is noexcept, so what the vectors
// throw has to be caught inside it.
int emf_render_text(MrwRenderer* r, MrwRenderAttrs* attrs, const MrwTextPlacement* text, int,
                    int) noexcept
{
    if (!text || !text->block)
        return 0;
    FILE* f = r->file;
    emf_flush_text(f);
    try {
        MrwMatrix m;
        tiGetBlockMatrix(text->block, &m);
        const int angle = text_angle_tenths(m);
        const double factor = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
        for (const WriterTextLine& l : writer_text_lines(text->block)) {
            if (l.codes.empty())
                continue;
            MrwPoint advance;
            // The placement turns and scales the advance before its length is taken, so the
            // spacing follows the size on the page.
            mat_transform_vector(&l.advance, &m, &advance);
            const unsigned n = unsigned(l.codes.size());
            // The line's advance shared out over its characters.
            const std::vector<double> advances(n, std::hypot(advance.x, advance.y) / n);
            const double size = opts()->scaletext * l.size * factor;
            emf_put_font(f, size * kPointsPerMm, angle, int(l.style), l.family);
            // A line with no colour of its own is written in black.
            const std::int32_t c = l.color == -1 ? 0 : l.color;
            record1(f, kSetTextColor,
                    colour({std::uint8_t(c & 0xFF), std::uint8_t(c >> 8 & 0xFF),
                            std::uint8_t(c >> 16 & 0xFF)}));
            const MrwRect box = attrs ? attrs->stroke_bounds : MrwRect{};
            emf_put_exttextoutw(f, &box, text->origin.x, text->origin.y + l.y, l.codes.data(),
                                advances.data(), n);
        }
    } catch (...) {
        // No memory for a line: the rest of the block is left out.
    }
    return 0;
}

// Writes the clip outline as a path and selects that path for clipping. A null clip uses the
// rectangle of the whole extent instead.
int emf_render_clip(MrwRenderer* r, const MrwClipAttr* clip, const MrwRect*, MrwRect*) noexcept
{
    if (!opts()->clipping)
        return 0;
    FILE* f = r->file;
    // Text still pending was placed under the old clip, so it goes out before the new one.
    emf_flush_text(f);
    record(f, kBeginPath, 8);
    if (clip) {
        const MrwContour* c = &clip->path;
        const bool curves = contour_has_curves(c);
        // Passed as closed, so that a curved last segment gets its way back to the first point.
        const unsigned n = contour_points(c, curves, true);
        const double* pts = writer_point_buffer();
        if (curves) {
            put_figure(f, n, pts);
        } else {
            for (unsigned i = 0; i < n; i++)
                record2(f, i ? kLineTo : kMoveToEx, coord_x(pts[2 * i]), coord_y(pts[2 * i + 1]));
        }
    } else {
        const double xs[5] = {0, st.w, st.w, 0, 0}, ys[5] = {0, 0, st.h, st.h, 0};
        // The origin is added because coord_x and coord_y take it off again; the corners come out
        // at 0 and at the extent.
        for (int i = 0; i < 5; i++)
            record2(f, i ? kLineTo : kMoveToEx, coord_x(st.ox + xs[i]), coord_y(st.oy + ys[i]));
    }
    record(f, kCloseFigure, 8);
    record(f, kEndPath, 8);
    record1(f, kSelectClipPath, 5);
    return 0;
}

int emf_render_poly(MrwRenderer* r, MrwRenderAttrs* a, const MrwPointList* points, int closed) noexcept
{
    if (emf_select_style(r, a) < 0)
        return 0;
    double* buf = writer_point_buffer();
    unsigned n = 0;
    for (std::uint32_t i = 0; points && points->points && i < points->count; i++) {
        // Points beyond the room of the shared buffer are left out.
        if (2 * n + 2 > WRITER_POINT_DOUBLES)
            break;
        buf[2 * n] = points->points[i].x;
        buf[2 * n + 1] = points->points[i].y;
        n++;
    }
    emf_render_poly_points(r->file, n, buf, closed != 0, is_filled(a));
    return 0;
}

int emf_render_path(MrwRenderer* r, MrwRenderAttrs* a, const MrwContour* path) noexcept
{
    const unsigned p = path && path->segs ? unsigned(contour_count(path)) : 0;
    // Several filled contours go into one record, flattened, so that holes stay open. A single
    // contour, or contours without a fill, are drawn one at a time and keep their curves as
    // Beziers.
    if (p > 1 && is_filled(a)) {
        render_polypolygon(r, a, path, p);
        return 0;
    }
    ContourJob job = {r, a};
    path_apply_contours(const_cast<MrwContour*>(path), emf_render_contour, &job, 0);
    return 0;
}

// The slots are set before renderer_init runs, on a record that starts zeroed. The renderer is
// returned by value and only borrows the file and options.
MrwRenderer emf_renderer_new(FILE* file, const MrwRect* page_box, const MrwMatrix*,
                             const MrwOptions* options) noexcept
{
    MrwRenderer r = {};
    writer_renderer_frame(&r, MRW_RENDER_EMF, file, options, page_box);
    r.clip = emf_render_clip;
    r.path = emf_render_path;
    r.polygon = emf_render_poly;
    r.text = emf_render_text;
    renderer_init(&r, nullptr);
    return r;
}

// Writes a display list to a new file: header with its totals still zero, mapping, the primitives
// through the renderer's callbacks, the end record, and then the totals. Returns 1 on success and
// -1 when the list or file cannot be had or a write failed; a file cut short stays on disk.
int emf_render_file(const char* file_name, MemHandle list, const MrwOptions* options) noexcept
{
    MrwDisplayList* dl = dl_record(list);
    if (!dl || !file_name)
        return -1;
    FILE* f = std::fopen(file_name, "wb");
    if (!f)
        return -1;
    // Has to come before any output, as it clears the failure flag, totals and object cache left
    // by the file before.
    reset_state(options);
    const MrwOptions* o = st.options;
    const MrwRect page = {0, 0, dl->width, dl->height};
    MrwRenderer r = emf_renderer_new(f, &page, nullptr, o);
    MrwRect box = page;
    // With the anchor setting the picture shrinks to the drawing's own box; when that cannot be
    // found, the full page stays.
    if (o->insert_as == MRW_INSERT_ANCHOR && dl_bbox(dl->root, &box, nullptr) < 0)
        box = page;
    const double w = box.xmax - box.xmin, h = box.ymax - box.ymin;
    put_header(f, w, h);
    emf_set_origin(box.xmin, box.ymin);
    emf_set_extent(w, h);
    put_mapping(f, w, h);
    prim_apply(dl->root, 0, prim_filter_accept, prim_filter_accept, prim_filter_reject,
               prim_render_default, &r, nullptr);
    // The last run may still be waiting in the merger and has to go out before the end record.
    emf_flush_text(f);
    textrun_clear();
    record(f, kEof, 20);
    le32(f, 0);
    le32(f, 16);
    le32(f, 20);
    // The totals are written without record(), so that patching them does not change them.
    st.failed |= std::fseek(f, 48, SEEK_SET) != 0;
    le32(f, st.bytes);
    le32(f, st.records);
    le16(f, kHandleCount);
    st.failed |= std::fseek(f, 0, SEEK_END) != 0;
    st.failed |= std::ferror(f) != 0;
    // Closing can write the last buffered bytes, so its failure counts too. The |= runs fclose
    // even after an earlier failure, so the file does not stay open.
    st.failed |= std::fclose(f) != 0;
    return st.failed ? -1 : 1;
}
