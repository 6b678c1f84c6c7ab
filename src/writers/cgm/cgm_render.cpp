// The CGM picture body: renderer callbacks, attribute rules and cache,
// graphical primitive elements and images.
#include <cstdlib>
#include <cstring>
#include <new>

#include "api/options.h"
#include "model/bitmap.h"
#include "model/dl_clipstack.h"
#include "writers/cgm/cgm.h"
#include "writers/common/renderer_frame.h"
#include "writers/common/binout.h"
#include "writers/common/paint_choice.h"
#include "writers/common/point_buffer.h"

namespace {

// ---------------------------------------------------------------------------
// The attribute cache

struct Rgb {
    // Tells "no colour written yet" apart from black, whose bytes equal those of a zeroed cache.
    bool set;
    std::uint8_t v[3];
};

// The attribute values last sent to the metafile. The setters below compare against these fields
// and write an element just when a value changes, so each field must stay in step with what a
// reader of the file holds at that point.
struct Cache {
    int line_type, line_width;
    Rgb line_colour;
    int font_index;
    Rgb text_colour;
    int char_height;
    int align_h, align_v;
    int interior;
    Rgb fill_colour;
    int edge_type, edge_width;
    Rgb edge_colour;
    int edge_vis;
    int clip_ind;
};
// One cache serves the whole process, not one per FILE, so cgm_cache_reset has to run before
// output starts on another picture. Otherwise values left from the former one suppress elements
// the new one needs.
Cache g_cache;

// Writes an integer attribute when it differs from the cached value.
int cached_word(FILE* f, int cls, int id, int* cached, int value) noexcept
{
    if (*cached == value)
        return 0;
    *cached = value;
    return cgm_put_words(f, cls, id, &value, 1);
}

int cached_rgb(FILE* f, int cls, int id, Rgb* cached, const std::uint8_t rgb[3]) noexcept
{
    // Without the `set` test a first colour of 0, 0, 0 would match the zeroed bytes and never be
    // written.
    if (cached->set && std::memcmp(cached->v, rgb, 3) == 0)
        return 0;
    cached->set = true;
    std::memcpy(cached->v, rgb, 3);
    // cgm_put_words takes ints, so the three bytes are widened first.
    const int w[3] = {rgb[0], rgb[1], rgb[2]};
    return cgm_put_words(f, cls, id, w, 3);
}

// ---------------------------------------------------------------------------
// An element written in partitions of at most 32767 bytes. The first
// partition has `first` bytes, every further one `chunk` (or what remains).

struct Element {
    FILE* f;
    // Together with `left` this is a promise already made in the headers: callers must write
    // exactly the total given to element_begin, since nothing pads a short element or cuts a long
    // one.
    long remaining;   // bytes after the current partition
    long left;        // bytes left in the current partition
    long chunk;
    // Sticky: after the first failure element_room refuses, so the remaining writes do nothing and
    // callers can check once at the end.
    int status;
};

// Writes the element header for the first partition. The last argument of cgm_put_header says
// whether that partition is also the final one, which is why the total length must be known before
// any data goes out.
void element_begin(Element* e, FILE* f, int cls, int id, long total, long first,
                   long chunk) noexcept
{
    if (first > total)
        first = total;
    e->f = f;
    e->remaining = total - first;
    e->left = first;
    e->chunk = chunk;
    e->status = cgm_put_header(f, cls, id, static_cast<int>(first), e->remaining == 0);
}

// Opens the next partition when the current one is full.
bool element_room(Element* e) noexcept
{
    if (e->status != 0)
        return false;
    // The next partition is opened only when a value is about to be written into it, so an element
    // that exactly fills its last partition is not followed by an empty one.
    if (e->left == 0 && e->remaining > 0) {
        const long size = e->remaining < e->chunk ? e->remaining : e->chunk;
        e->remaining -= size;
        e->left = size;
        e->status = cgm_put_partition(e->f, static_cast<int>(size), e->remaining == 0);
    }
    return e->status == 0;
}

// Room is checked once for both bytes, so partitions holding 16-bit values must have even sizes.
// With one byte left, `left` would fall to -1 and the test for 0 that opens the next partition
// would be missed.
void element_int16(Element* e, int v) noexcept
{
    if (element_room(e)) {
        e->status = cgm_put_int16(e->f, v);
        e->left -= 2;
    }
}

void element_byte(Element* e, int v) noexcept
{
    if (element_room(e)) {
        e->status = put_byte(e->f, v);
        e->left -= 1;
    }
}

// Points of `unit` bytes each, split between partitions only at points.
void element_begin_points(Element* e, FILE* f, int cls, int id, unsigned n,
                          long unit) noexcept
{
    // The largest multiple of the point size that fits: 8191 * 4 = 32764 bytes for plain points,
    // 5461 * 6 = 32766 for points with a flag. Both are even, as element_int16 needs.
    const long chunk = (32767 / unit) * unit;
    element_begin(e, f, cls, id, static_cast<long>(n) * unit, chunk, chunk);
}

// ---------------------------------------------------------------------------
// Colours and visibility

void unpack(std::int32_t packed, std::uint8_t rgb[3]) noexcept
{
    // The lowest byte comes first: 0x332211 gives 0x11, 0x22, 0x33. The "no colour" value -1 would
    // give 255, 255, 255, so callers test visibility before they unpack.
    rgb[0] = static_cast<std::uint8_t>(packed & 0xff);
    rgb[1] = static_cast<std::uint8_t>((packed >> 8) & 0xff);
    rgb[2] = static_cast<std::uint8_t>((packed >> 16) & 0xff);
}

// The tests of visibility that do not involve the mode.
bool pattern_usable(const MrwPaint& p) noexcept
{
    // A packed value of -1 means no colour. The two single-colour kinds need their own colour to
    // be set, while the other kinds need just one of the two.
    const auto kind = p.pattern.kind;
    if (kind == MrwPatternKind::none)
        return false;
    if (p.color.packed == -1 && p.color2.packed == -1)
        return false;
    if (kind == MrwPatternKind::color && p.color.packed == -1)
        return false;
    if (kind == MrwPatternKind::second_color && p.color2.packed == -1)
        return false;
    return true;
}

// Adds the mode to pattern_usable. The two are kept apart because line width and type are written
// on the pattern test alone, but colours need both.
bool paint_visible(const MrwPaint& p) noexcept
{
    return p.mode == MRW_PAINT_COLOR && pattern_usable(p);
}

// Picks the one colour that stands for a paint, as a pattern is drawn here in a single colour.
// Kinds other than the two tested use the first colour.
std::int32_t paint_colour(const MrwPaint& p, double half_width) noexcept
{
    if (p.pattern.kind == MrwPatternKind::second_color)
        return p.color2.packed;
    if (p.pattern.kind == MrwPatternKind::color)
        return p.color.packed;
    // Only at zero half width does the second colour step in for a missing first one.
    if (half_width == 0.0 && p.color.packed == -1)
        return p.color2.packed;
    return p.color.packed;
}

int line_type_of(const MrwRenderAttrs* a) noexcept
{
    if (!(a->flags & MRW_RENDER_DASH))
        return 1;
    // The type has to be worked out before mem_unlock lets go of the text, and the unlock is made
    // only when writer_dash_text returned a string.
    const char* dash = writer_dash_text(a);
    const int type = cgm_dash_to_linetype(dash);
    if (dash)
        mem_unlock(a->dash.text);
    return type;
}

// Sets up the POLYLINE attributes. Calling it for every shape costs little, since the cache drops
// values that have not changed.
void cgm_set_line_attrs(FILE* f, const MrwRenderAttrs* a) noexcept
{
    if (paint_visible(a->stroke)) {
        std::uint8_t rgb[3];
        unpack(paint_colour(a->stroke, a->half_width), rgb);
        cgm_put_line_colour(f, rgb);
    }
    if (pattern_usable(a->stroke)) {
        cgm_put_line_width(f, cgm_vdc_line_width(a->half_width));
        cgm_put_line_type(f, line_type_of(a));
    }
}

// Sets up the attributes of filled elements. With `edges` the stroke is mapped to the element's
// edge; without it the caller must set the edge visibility itself, as write_shape does for open
// shapes.
void cgm_set_fill_attrs(FILE* f, const MrwRenderAttrs* a, bool edges) noexcept
{
    if (edges) {
        // cgm_put_edge_colour also turns the edges on, so only the other branch has to set the
        // visibility.
        if (paint_visible(a->stroke)) {
            std::uint8_t rgb[3];
            unpack(paint_colour(a->stroke, a->half_width), rgb);
            cgm_put_edge_colour(f, rgb);
        } else {
            cgm_put_edge_visibility(f, 0);
        }
        if (pattern_usable(a->stroke)) {
            cgm_put_edge_width(f, cgm_vdc_line_width(a->half_width));
            cgm_put_edge_type(f, line_type_of(a));
        }
    }
    // An image fill leaves interior style and fill colour as they were, because its cells carry
    // their own colours.
    if (a->fill.mode == MRW_PAINT_IMAGE)
        return;
    if (a->fill.mode == MRW_PAINT_COLOR && paint_visible(a->fill)) {
        cgm_put_interior_style(f, 1);
        std::uint8_t rgb[3];
        unpack(paint_colour(a->fill, a->half_width), rgb);
        cgm_put_fill_colour(f, rgb);
    } else {
        cgm_put_interior_style(f, 0);
    }
}

// ---------------------------------------------------------------------------
// Writing point sets

// VDC points with room for one more (a closing point).
struct VdcPoints {
    // Owned by this object and freed by its destructor. Call make once per object, as a second
    // call would overwrite the pointer, and do not copy the object, or the array would be freed
    // twice.
    int* xy = nullptr;
    unsigned n = 0;
    ~VdcPoints() { std::free(xy); }
    bool make(const double* pts, unsigned count) noexcept
    {
        // The extra pair is what lets write_shape append the first point at index n without
        // reallocating.
        xy = static_cast<int*>(std::malloc((static_cast<std::size_t>(count) + 1) * 2 * sizeof(int)));
        if (!xy)
            return false;
        n = count;
        cgm_points_to_vdc(pts, xy, count);
        return true;
    }
};

// Writes the VDC points of a closed or open shape with its attributes.
void write_shape(FILE* f, const MrwRenderAttrs* a, VdcPoints* v, bool closed, int stroke,
                 int fill) noexcept
{
    // In `stroke` and `fill`, 0 means paint and -1 means leave out, as cgm_render_bitmap sets
    // them. A filled closed shape needs one POLYGON, with its stroke drawn as the edge; a shape
    // with stroke only becomes a POLYLINE that returns to its first point.
    if (closed) {
        if (fill == 0) {
            cgm_set_fill_attrs(f, a, true);
            cgm_put_polygon(f, v->xy, v->n);
        } else if (stroke == 0 && v->n > 0) {
            cgm_set_line_attrs(f, a);
            v->xy[2 * v->n] = v->xy[0];
            v->xy[2 * v->n + 1] = v->xy[1];
            cgm_put_polyline(f, v->xy, v->n + 1);
        }
        return;
    }
    if (fill == 0) {
        // A polygon closes itself, so visible edges would draw a side that the open shape does not
        // have. The fill goes out with edges off and the stroke follows as a separate polyline.
        cgm_put_edge_visibility(f, 0);
        cgm_set_fill_attrs(f, a, false);
        cgm_put_polygon(f, v->xy, v->n);
        cgm_put_edge_visibility(f, 1);
    }
    if (stroke == 0) {
        cgm_set_line_attrs(f, a);
        cgm_put_polyline(f, v->xy, v->n);
    }
}

// Flattens a contour into the shared buffer: straight points as they are,
// curves as the 33 points of their flattening. The point count, or -1 when
// the buffer cannot grow.
long collect_contour(const MrwContour* c, double** out) noexcept
{
    const bool closed = (c->flags & MRW_CONTOUR_CLOSED) != 0;
    std::size_t n = 0;
    // The buffer is shared, so the points handed back through `out` last only until its next use.
    // Callers convert or copy them before they collect another contour.
    double* buf = point_buffer_reserve(2 * (static_cast<std::size_t>(c->count) + 1));
    if (!buf)
        return -1;
    auto add = [&](const MrwPoint& p) -> bool {
        // Growing may move the buffer, so `buf` is taken anew for each point. The points already
        // stored must survive the growth.
        double* grown = point_buffer_reserve(2 * (n + 1));
        if (!grown)
            return false;
        buf = grown;
        buf[2 * n] = p.x;
        buf[2 * n + 1] = p.y;
        ++n;
        return true;
    };
    for (std::uint32_t i = 0; c->segs && i < c->count; ++i) {
        const MrwSegment& s = c->segs[i];
        // The last segment of an open contour has nothing to curve to, so it adds just its point,
        // even when flagged as a curve.
        const bool has_next = closed || i + 1 < c->count;
        if (!(s.flags & MRW_SEG_CURVE) || !has_next) {
            if (!add(s.point))
                return -1;
            continue;
        }
        // The modulo joins the end to the start: in a closed contour of 4 segments, the curve at i
        // = 3 ends at segment 0.
        const MrwSegment& t = c->segs[(i + 1) % c->count];
        int count = 0;
        const MrwPoint* pts = bez_flatten(s.point, s.ctrl1, s.ctrl2, t.point, &count);
        // bez_flatten's buffer is reused by the next call: copy at once.
        if (!point_buffer_reserve(2 * (n + static_cast<std::size_t>(count))))
            return -1;
        for (int k = 0; k < count; ++k)
            if (!add(pts[k]))
                return -1;
        // In an open contour of 4 segments the curve at i = 2 already ends on point 3. Going on
        // would add that point a second time.
        if (!closed && i + 2 == c->count)
            break;  // the curve reached the last point
    }
    *out = buf;
    return static_cast<long>(n);
}

// Carries the renderer and attributes through the single user pointer of path_apply_contours.
struct ContourContext {
    MrwRenderer* renderer;
    MrwRenderAttrs* attrs;
};

int contour_visit(MrwContour* contour, void* user, int) noexcept
{
    auto* ctx = static_cast<ContourContext*>(user);
    return cgm_render_contour(contour, ctx->renderer, ctx->attrs);
}

}  // namespace

// ---------------------------------------------------------------------------
// The cache and attribute elements

void cgm_cache_reset() noexcept
{
    // Clears everything, which leaves all four colours unset, so the first colour of each kind is
    // always written. The values set after this must be those a reader assumes when the element is
    // absent, since a first request for the same value writes nothing.
    g_cache = {};
    g_cache.line_type = 1;
    g_cache.line_width = 33;
    g_cache.font_index = 1;
    g_cache.char_height = 327;
    g_cache.edge_type = 1;
    g_cache.edge_width = 33;
    g_cache.edge_vis = 0;
    g_cache.clip_ind = 1;
}

// Each wrapper ties an element's class and id to a cache field of its own. If two elements shared
// a field, writing one would wrongly suppress the other.
int cgm_put_line_type(FILE* f, int type) noexcept { return cached_word(f, 5, 2, &g_cache.line_type, type); }
int cgm_put_line_width(FILE* f, int width) noexcept { return cached_word(f, 5, 3, &g_cache.line_width, width); }
int cgm_put_line_colour(FILE* f, const std::uint8_t rgb[3]) noexcept { return cached_rgb(f, 5, 4, &g_cache.line_colour, rgb); }
int cgm_put_text_font_index(FILE* f, int index) noexcept { return cached_word(f, 5, 10, &g_cache.font_index, index); }
int cgm_put_text_colour(FILE* f, const std::uint8_t rgb[3]) noexcept { return cached_rgb(f, 5, 14, &g_cache.text_colour, rgb); }
int cgm_put_character_height(FILE* f, int height) noexcept { return cached_word(f, 5, 15, &g_cache.char_height, height); }
int cgm_put_interior_style(FILE* f, int style) noexcept { return cached_word(f, 5, 22, &g_cache.interior, style); }
int cgm_put_fill_colour(FILE* f, const std::uint8_t rgb[3]) noexcept { return cached_rgb(f, 5, 23, &g_cache.fill_colour, rgb); }
int cgm_put_edge_type(FILE* f, int type) noexcept { return cached_word(f, 5, 27, &g_cache.edge_type, type); }
int cgm_put_edge_width(FILE* f, int width) noexcept { return cached_word(f, 5, 28, &g_cache.edge_width, width); }
int cgm_put_edge_visibility(FILE* f, int on) noexcept { return cached_word(f, 5, 30, &g_cache.edge_vis, on); }
int cgm_put_clip_indicator(FILE* f, int on) noexcept { return cached_word(f, 3, 6, &g_cache.clip_ind, on); }

int cgm_put_edge_colour(FILE* f, const std::uint8_t rgb[3]) noexcept
{
    // Setting an edge colour implies visible edges, and the visibility goes out even when the
    // colour itself is already cached.
    if (cgm_put_edge_visibility(f, 1) != 0)
        return -1;
    return cached_rgb(f, 5, 29, &g_cache.edge_colour, rgb);
}

int cgm_put_text_alignment(FILE* f, int horizontal, int vertical) noexcept
{
    // One element carries both values, so a change in either writes the pair again.
    if (g_cache.align_h == horizontal && g_cache.align_v == vertical)
        return 0;
    g_cache.align_h = horizontal;
    g_cache.align_v = vertical;
    // Continuous alignment 0.0 and 1.0 as fixed-point reals (whole, fraction).
    const int w[6] = {horizontal, vertical, 0, 0, 1, 0};
    return cgm_put_words(f, 5, 18, w, 6);
}

// Not cached: a rectangle is written on each call, even if it equals the last one.
int cgm_put_clip_rectangle(FILE* f, int x0, int y0, int x1, int y1) noexcept
{
    const int w[4] = {x0, y0, x1, y1};
    return cgm_put_words(f, 3, 5, w, 4);
}

// ---------------------------------------------------------------------------
// Graphical primitives

namespace {

int put_point_element(FILE* f, int id, const int* xy, unsigned n) noexcept
{
    Element e;
    // Two 16-bit coordinates make 4 bytes per point. More than 8191 points continue in further
    // partitions.
    element_begin_points(&e, f, 4, id, n, 4);
    for (unsigned i = 0; i < 2 * n; ++i)
        element_int16(&e, xy[i]);
    return e.status;
}

}  // namespace

int cgm_put_polyline(FILE* f, const int* xy, unsigned n) noexcept
{
    return put_point_element(f, 1, xy, n);
}

int cgm_put_polygon(FILE* f, const int* xy, unsigned n) noexcept
{
    // Besides dropping a shape with nothing to draw, this guards the array below, which reads two
    // whole points.
    if (n < 2)
        return 0;
    // A two-point polygon is a degenerate triangle: the second point twice.
    const int three[6] = {xy[0], xy[1], xy[2], xy[3], xy[2], xy[3]};
    return n == 2 ? put_point_element(f, 7, three, 3) : put_point_element(f, 7, xy, n);
}

int cgm_put_ellipse(FILE* f, int cx, int cy, int x1, int y1, int x2, int y2) noexcept
{
    const int w[6] = {cx, cy, x1, y1, x2, y2};
    return cgm_put_words(f, 4, 17, w, 6);
}

namespace {

// One bitmap row as packed 8-bit RGB cells.
void cgm_put_cell_row(Element* e, const MrwImageRecord* image, std::uint32_t row) noexcept
{
    const MrwBitmap* bm = image->bitmap;
    const std::uint8_t* data = bm->data + static_cast<std::size_t>(row) * bm->row_bytes;
    // One-bit rows hold the leftmost pixel in the highest bit, and a set bit is written as 0, a
    // clear one as 255. Pixel x = 10 is in byte 1 under the mask 0x80 >> 2 = 0x20.
    if (image->bits == 1) {
        for (std::uint32_t x = 0; x < image->width; ++x) {
            const int v = (data[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
            element_byte(e, v);
            element_byte(e, v);
            element_byte(e, v);
        }
    } else {
        // Each component may have its own table, looked up by the same sample. Without a table the
        // sample is used as it is, so a row with none comes out grey.
        const MrwImageDecode* d = image->decode;
        for (std::uint32_t x = 0; x < image->width; ++x) {
            const std::uint8_t v = data[x];
            for (int c = 0; c < 3; ++c)
                element_byte(e, (d && d->tables[c]) ? d->tables[c][v] : v);
        }
    }
    // Pads the row to an even length: 5 pixels give 15 bytes and one zero. This must agree with
    // the row size computed in cgm_put_cell_array, or the announced length would be wrong.
    if ((3 * image->width) & 1)
        element_byte(e, 0);
}

}  // namespace

int cgm_put_cell_array(FILE* f, const int pqr[6], const MrwImageRecord* image) noexcept
{
    // Images without data, with an empty side or with a depth other than 1 or 8 write nothing and
    // still count as success.
    if (!image || !image->bitmap || !image->bitmap->data || image->width == 0 ||
        image->height == 0 || (image->bits != 1 && image->bits != 8))
        return 0;
    const long r = 3L * image->width + ((3L * image->width) & 1);
    // The 20 bytes are the ten 16-bit values written ahead of the cells: six corner coordinates,
    // width, height and two more.
    const long total = r * image->height + 20;
    long first = total, chunk = 32766;
    if (total > 32767) {
        // Fits as many whole rows as possible beside those 20 bytes. At width 42 a row has 126
        // bytes and 260 rows take 32760, but 20 more pass the limit, so k drops to 259: the first
        // partition has 32654 bytes and later ones at most 32634.
        long k = 32767 / r;
        if (k * r + 20 > 32767)
            --k;
        if (k > 0) {
            first = k * r + 20;
            chunk = k * r;
        } else {
            // Rows longer than a partition are cut at even byte counts.
            first = 20;
        }
    }
    Element e;
    element_begin(&e, f, 4, 9, total, first, chunk);
    for (int i = 0; i < 6; ++i)
        element_int16(&e, pqr[i]);
    element_int16(&e, static_cast<int>(image->width));
    element_int16(&e, static_cast<int>(image->height));
    element_int16(&e, 8);
    element_int16(&e, 1);
    for (std::uint32_t y = 0; y < image->height && e.status == 0; ++y)
        cgm_put_cell_row(&e, image, y);
    return e.status;
}

// ---------------------------------------------------------------------------
// Line types

namespace {

// A row matches either a literal text or, when `text` is null, a run of dashes followed by blanks,
// which spares the table strings of up to 240 characters.
struct DashPattern {
    int type;
    char dash;       // a pattern of `count` of these then `spaces` blanks...
    int count;
    int spaces;
    const char* text;  // ...or this text
};

const DashPattern kDashTable[] = {
    {2, 0, 0, 0, "- - "},
    {2, 0, 0, 0, "---   "},
    {2, 0, 0, 0, "----*          "},
    {2, 0, 0, 0, " --- "},
    {2, '-', 120, 120, nullptr},
    {2, '-', 60, 120, nullptr},
    {2, 0, 0, 0, "-*  "},
    {3, 0, 0, 0, "* * "},
    {3, 0, 0, 0, " "},
    {3, 0, 0, 0, "--         "},
    {3, 0, 0, 0, " - "},
    {3, 0, 0, 0, "-  "},
    {3, 0, 0, 0, "*  "},
    {3, 0, 0, 0, "* "},
    {3, 0, 0, 0, "----        "},
    {3, 0, 0, 0, "*     "},
    {3, 0, 0, 0, "---            "},
    {3, 0, 0, 0, "--        "},
    {3, '-', 7, 40, nullptr},
    {3, '-', 15, 120, nullptr},
    {4, 0, 0, 0, "- * "},
    {4, 0, 0, 0, "* - "},
    {4, 0, 0, 0, "----------------------*     --     "},
    {4, 0, 0, 0, "--------     *     "},
    {4, 0, 0, 0, "---------     *     "},
    {4, 0, 0, 0, "---------*     *     "},
    {4, 0, 0, 0, "---------*    *    "},
    {4, 0, 0, 0, "---------*   * *   "},
};

bool dash_matches(const DashPattern& p, const char* dash) noexcept
{
    if (p.text)
        return std::strcmp(p.text, dash) == 0;
    const std::size_t len = std::strlen(dash);
    // Equal length is settled first, so the loop only compares characters. For the row with 7 and
    // 40, the text must have 47 characters, dashes at 0 to 6 and blanks from 7 on.
    if (len != static_cast<std::size_t>(p.count + p.spaces))
        return false;
    for (std::size_t i = 0; i < len; ++i)
        if (dash[i] != (i < static_cast<std::size_t>(p.count) ? p.dash : ' '))
            return false;
    return true;
}

}  // namespace

// Matching is exact, blanks included. No dash text gives type 1, the same as an undashed line, and
// a text that is not in the table falls back to 2.
int cgm_dash_to_linetype(const char* dash) noexcept
{
    if (!dash || !*dash)
        return 1;
    for (const DashPattern& p : kDashTable)
        if (dash_matches(p, dash))
            return p.type;
    return 2;
}

// ---------------------------------------------------------------------------
// The renderer

MrwRenderer* cgm_renderer_new(FILE* file, const MrwRect* page_box, const MrwMatrix* matrix,
                              const MrwOptions* options) noexcept
{
    MrwRenderer* r = writer_renderer_new(MRW_RENDER_CGM, file, options, page_box);
    if (!r)
        return nullptr;
    // Drawing enters through these five callbacks. cgm_render_contour and cgm_render_bitmap are
    // not among them; the path and polygon callbacks reach them.
    r->clip = cgm_render_clip;
    r->path = cgm_render_path;
    r->polygon = cgm_render_poly;
    r->ellipse = cgm_render_ellipse;
    r->text = cgm_render_text;
    renderer_init(r, matrix);
    return r;
}

void cgm_renderer_free(MrwRenderer* renderer) noexcept
{
    CorvidFree(renderer);
}

// Turns the paints into the 0 or -1 flags that write_shape takes, and draws an image fill itself.
// A non-zero result means the image took the place of the shape, so callers stop there and no
// stroke follows.
int cgm_render_bitmap(MrwRenderer* r, MrwRenderAttrs* a, int, int* stroke, int* fill) noexcept
{
    *stroke = paint_visible(a->stroke) ? 0 : -1;
    *fill = (a->fill.mode == MRW_PAINT_COLOR && paint_visible(a->fill)) ? 0 : -1;
    if (a->fill.mode != MRW_PAINT_IMAGE)
        return 0;
    // P the second corner, R the third, Q the first moved onto R's column
    // (or R's row when the first two corners share a row).
    const MrwPoint p = a->p1, rr = a->p2;
    MrwPoint q = a->p0;
    // With corners (0,0), (0,10), (20,10) the first two share a column, so Q becomes (20,0). With
    // (0,0), (20,0), (20,10) they share a row and Q becomes (0,10). Either way Q ends up
    // diagonally opposite P.
    if (a->p0.x != a->p1.x && a->p0.y == a->p1.y)
        q.y = rr.y;
    else
        q.x = rr.x;
    const int pqr[6] = {cgm_vdc_x(p.x), cgm_vdc_y(p.y), cgm_vdc_x(q.x),
                        cgm_vdc_y(q.y), cgm_vdc_x(rr.x), cgm_vdc_y(rr.y)};
    cgm_put_cell_array(r->file, pqr, a->image);
    return -1;
}

int cgm_render_clip(MrwRenderer* r, const MrwClipAttr* clip, const MrwRect*, MrwRect* box) noexcept
{
    const MrwOptions* o = r->options ? r->options : opt_get_options();
    if (o->clipping == 0)
        return 0;
    // Pending text was placed under the old clip, so it has to be written before the clip changes.
    cgm_flush_text(r->file);
    clipstack_push(clip, box);
    const MrwRect* top = clipstack_top();
    // An empty stack means no clipping, so the indicator is turned off and no rectangle is needed.
    if (!top) {
        cgm_put_clip_indicator(r->file, 0);
        return 0;
    }
    cgm_put_clip_indicator(r->file, 1);
    cgm_put_clip_rectangle(r->file, cgm_vdc_x(top->xmin), cgm_vdc_y(top->ymin),
                           cgm_vdc_x(top->xmax), cgm_vdc_y(top->ymax));
    return 0;
}

// Draws one contour on its own. It returns 0 on every route, so a contour that is empty or runs
// out of memory is left out without telling the caller.
int cgm_render_contour(const MrwContour* contour, MrwRenderer* r, MrwRenderAttrs* a) noexcept
{
    double* pts = nullptr;
    const long n = collect_contour(contour, &pts);
    if (n <= 0)
        return 0;
    int stroke = -1, fill = -1;
    if (cgm_render_bitmap(r, a, 1, &stroke, &fill) != 0)
        return 0;
    VdcPoints v;
    // Converts the points into an array of their own, which frees the shared buffer for the next
    // contour and leaves room for a closing point.
    if (!v.make(pts, static_cast<unsigned>(n)))
        return 0;
    write_shape(r->file, a, &v, (contour->flags & MRW_CONTOUR_CLOSED) != 0, stroke, fill);
    return 0;
}

int cgm_render_path(MrwRenderer* r, MrwRenderAttrs* a, const MrwContour* path) noexcept
{
    // Writes the pending text first, so that it stays beneath what is drawn after it.
    cgm_flush_text(r->file);
    if (!path)
        return 0;
    const MrwRect* top = clipstack_top();
    // Contours drawn one by one cannot cut holes in each other, so this route serves a single
    // contour, a path without a fill to show, and a path whose stroke bounds reach outside the
    // current clip.
    const bool per_contour = !path->next || a->fill.mode == MRW_PAINT_NONE ||
                             (a->fill.mode == MRW_PAINT_COLOR && a->fill.color.packed == -1) ||
                             (top && !rect_contains(top, &a->stroke_bounds));
    if (per_contour) {
        ContourContext ctx = {r, a};
        path_apply_contours(const_cast<MrwContour*>(path), contour_visit, &ctx, 0);
        return 0;
    }
    // One POLYGON SET with invisible edges: count the points first.
    unsigned long total = 0;
    // The element length goes into the header, so this pass only counts. It also means that a
    // contour that cannot be collected stops the path before anything is written.
    for (const MrwContour* c = path; c; c = c->next) {
        double* pts = nullptr;
        const long n = collect_contour(c, &pts);
        if (n < 0)
            return 0;
        total += static_cast<unsigned long>(n);
    }
    if (total == 0 || total > 0xffffffffUL / 6)
        return 0;
    cgm_set_fill_attrs(r->file, a, true);
    Element e;
    element_begin_points(&e, r->file, 4, 8, static_cast<unsigned>(total), 6);
    for (const MrwContour* c = path; c && e.status == 0; c = c->next) {
        double* pts = nullptr;
        // Flattens each contour a second time. It has to yield the same number of points as the
        // counting pass, because the length is already in the file.
        const long n = collect_contour(c, &pts);
        for (long i = 0; i < n; ++i) {
            element_int16(&e, cgm_vdc_x(pts[2 * i]));
            element_int16(&e, cgm_vdc_y(pts[2 * i + 1]));
            // Each point carries a flag as its third value; 2 marks the last point of a contour,
            // which keeps the contours of the set apart.
            element_int16(&e, i + 1 == n ? 2 : 0);
        }
    }
    return 0;
}

int cgm_render_poly(MrwRenderer* r, MrwRenderAttrs* a, const MrwPointList* list,
                    int closed) noexcept
{
    int stroke = -1, fill = -1;
    // Comes before the list is checked, as an image is placed by the corners in the attributes and
    // needs no points.
    if (cgm_render_bitmap(r, a, closed, &stroke, &fill) != 0)
        return 0;
    if (!list || !list->points || list->count == 0)
        return 0;
    double* pts = point_buffer_reserve(2 * static_cast<std::size_t>(list->count));
    if (!pts)
        return 0;
    for (std::uint32_t i = 0; i < list->count; ++i) {
        pts[2 * i] = list->points[i].x;
        pts[2 * i + 1] = list->points[i].y;
    }
    VdcPoints v;
    if (!v.make(pts, list->count))
        return 0;
    if (closed) {
        // A closed polygon is one POLYGON whether or not it is filled.
        cgm_set_fill_attrs(r->file, a, true);
        cgm_put_polygon(r->file, v.xy, v.n);
        return 0;
    }
    // Only open lists get here: the fill goes out without edges, then the points as a polyline.
    write_shape(r->file, a, &v, false, stroke, fill);
    return 0;
}

int cgm_render_ellipse(MrwRenderer* r, MrwRenderAttrs* a, const MrwRect* box) noexcept
{
    if (!box)
        return 0;
    cgm_set_fill_attrs(r->file, a, true);
    const double cx = (box->xmin + box->xmax) / 2, cy = (box->ymin + box->ymax) / 2;
    const int x = cgm_vdc_x(cx), y = cgm_vdc_y(cy);
    // The ellipse is given by its centre and the ends of two half axes. A box from 0 to 100 by 0
    // to 60 has its centre at (50,30), and the ends lie 50 to the side and 30 along y, each length
    // scaled to VDC.
    cgm_put_ellipse(r->file, x, y, x + cgm_vdc_length((box->xmax - box->xmin) / 2), y, x,
                    y + cgm_vdc_length((box->ymax - box->ymin) / 2));
    return 0;
}
