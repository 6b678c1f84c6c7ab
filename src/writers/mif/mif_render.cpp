// The MIF picture body: the renderer record, its path, polygon and ellipse
// callbacks, the pen, fill, colour and dash statements of each object, and
// grouping of an object's stroke and fill.
#include <cstring>

#include "api/options.h"
#include "model/clipper.h"
#include "model/displaylist.h"
#include "model/dl_bounds.h"
#include "model/dl_clipstack.h"
#include "model/path_convert.h"
#include "writers/common/paint_choice.h"
#include "writers/common/renderer_frame.h"
#include "writers/common/point_buffer.h"
#include "writers/common/writer_clip.h"
#include "writers/mif/mif.h"
#include "writers/mif/mif_impl.h"

namespace {

// ===========================================================================
// Records

constexpr std::int32_t kWhite = 0x00FFFFFF;

// Each object pair written as a group takes the next number; the count
// runs for the life of the process, as the files of one job may be pasted
// into one document.
int g_group = 1;

// A renderer made without its own options falls back to the process's option block, so callers
// never have to test for null.
const MrwOptions* options_of(const MrwRenderer* r) noexcept
{
    return r->options ? r->options : opt_get_options();
}

// ===========================================================================
// Points

// The outline of a contour as MIF points: a smoothed outline repeats each
// straight point as its own two control points, a curve gives its point
// and control points, the last segment only its point. The point count, or
// -1 when the buffer cannot grow.
long collect_points(const MrwContour* c, bool smoothed, double** out) noexcept
{
    // Room for one segment more than the contour has, two doubles a point. Four smoothed segments
    // reserve 30 doubles and use 20: three segments give 3 points each and the last gives 1, so 10
    // points.
    const std::size_t per = smoothed ? 3 : 1;
    double* buf = point_buffer_reserve(2 * per * (static_cast<std::size_t>(c->count) + 1));
    if (!buf)
        return -1;
    std::size_t n = 0;
    auto add = [&](const MrwPoint& p) {
        buf[2 * n] = p.x;
        buf[2 * n + 1] = p.y;
        ++n;
    };
    // Without a segment array the loop does not run and the count comes back 0, which
    // write_contour treats as nothing to draw.
    for (std::uint32_t i = 0; c->segs && i < c->count; ++i) {
        const MrwSegment& s = c->segs[i];
        add(s.point);
        if (!smoothed || i + 1 == c->count)
            continue;
        // The control points follow the point they leave from, so a segment's curve flag governs
        // the stretch to the next segment.
        if (s.flags & MRW_SEG_CURVE) {
            add(s.ctrl1);
            add(s.ctrl2);
        } else {
            // With both control points on the start point, the Bezier stretch to the next point is
            // a straight line.
            add(s.point);
            add(s.point);
        }
    }
    *out = buf;
    return static_cast<long>(n);
}

// One object: head, group id, style, points, close.
void put_object(MrwRenderer* r, const MrwRenderAttrs* a, bool closed, bool smoothed,
                bool grouped, bool stroke, const double* pts, long n) noexcept
{
    // Both objects of a pair read the same g_group here. The number moves on only in end_group,
    // after the second one is written.
    FILE* f = r->file;
    mif_put_poly_head(f, closed, smoothed);
    if (grouped)
        mif_put_group_id(f, g_group);
    if (stroke)
        mif_put_stroke_style(r, a, closed);
    else
        mif_put_fill_style(r, a, closed);
    mif_put_points(f, static_cast<int>(n), pts);
    mif_put_close(f);
}

// Must run after both objects of the pair, since it writes the group under the number they carry
// and then uses it up. An ungrouped object leaves the count alone.
void end_group(FILE* f, bool grouped) noexcept
{
    if (!grouped)
        return;
    mif_put_group(f, g_group);
    ++g_group;
}

// A side is drawn when mif_put_bitmap_object leaves its value at 0 or above. Both start at -1, and
// only a contour with both sides becomes a group of two objects over the same points.
int write_contour(const MrwContour* c, MrwRenderer* r, MrwRenderAttrs* a) noexcept
{
    const bool closed = (c->flags & MRW_CONTOUR_CLOSED) != 0;
    int stroke = -1, fill = -1;
    if (mif_put_bitmap_object(r, a, closed, &stroke, &fill) < 0)
        return -1;
    const bool smoothed = contour_has_curves(c) != 0;
    double* pts = nullptr;
    const long n = collect_points(c, smoothed, &pts);
    // A buffer that cannot grow (-1) ends here like an empty outline: the contour is left out and
    // the path goes on without an error.
    if (n <= 0)
        return 0;
    const bool grouped = stroke >= 0 && fill >= 0;
    if (stroke >= 0)
        put_object(r, a, closed, smoothed, grouped, true, pts, n);
    if (fill >= 0)
        put_object(r, a, closed, smoothed, grouped, false, pts, n);
    end_group(r->file, grouped);
    return 0;
}

// Carries the callback's arguments through the visitor's user pointer. The result starts at 0 and,
// once -1, stays so.
struct ContourJob {
    MrwRenderer* renderer;
    MrwRenderAttrs* attrs;
    int result;
};

// A failed contour is noted in the job rather than in the return value, which is 0 either way.
int contour_visit(MrwContour* contour, void* user, int) noexcept
{
    auto* job = static_cast<ContourJob*>(user);
    if (mif_render_contour(contour, job->renderer, job->attrs) < 0)
        job->result = -1;
    return 0;
}

// Writes a contour with a white fill: a hole over what was filled before.
int write_hole(const MrwContour* c, MrwRenderer* r, MrwRenderAttrs* a) noexcept
{
    // The attributes are shared with the caller, so the colour is put back before returning. Only
    // the colour changes: fill mode, pattern and stroke apply to the hole as they do to any other
    // contour.
    const std::int32_t kept = a->fill.color.packed;
    a->fill.color.packed = kWhite;
    const int result = mif_render_contour(c, r, a);
    a->fill.color.packed = kept;
    return result;
}

}  // namespace

// ===========================================================================
// Colours

int mif_side_color(const MrwPaint& p, double half_width) noexcept
{
    if (p.mode != MRW_PAINT_COLOR)
        return -1;
    std::int32_t packed = 0;
    // The pen rule: a pattern bitmap paints in its colour, or in the second
    // colour for a hairline.
    if (writer_pick_paint(p, &packed, true, half_width) != WriterPaint::colour)
        return -1;
    // Red sits in the low byte: 0x00FF8040 is passed on as 0x40, 0x80, 0xFF.
    return mif_color_tag(packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF);
}

int mif_side_pattern(const MrwPaint& p) noexcept
{
    if (p.pattern.kind != MrwPatternKind::bitmap || !p.pattern.bitmap)
        return 0;
    try {
        return mif_fill_pattern(mif_pattern_text(p.pattern.bitmap).c_str());
    } catch (...) {
        // The function is noexcept, so a failed string allocation has to end here. 15 is the
        // number the style functions below write for a side that is not drawn.
        return 15;
    }
}

// ===========================================================================
// Styles

void mif_put_stroke_style(MrwRenderer* r, const MrwRenderAttrs* a, int) noexcept
{
    FILE* f = r->file;
    int index = mif_side_color(a->stroke, a->half_width);
    if (index >= 0) {
        // A zero-width line takes the solid pen whatever its pattern. The pen gets the full width,
        // so a half width of 0.75 is written as 1.5.
        const int pattern = a->half_width != 0.0 ? mif_side_pattern(a->stroke) : 0;
        mif_put_pen(f, pattern, 2.0 * a->half_width);
    } else {
        mif_put_pen(f, 15, 0.0);
        index = 0;
    }
    // The stroke object leaves its interior unpainted; a fill is written as an object of its own.
    mif_put_fill(f, 15);
    mif_put_color(f, index);
    if (a->flags & MRW_RENDER_DASH) {
        const char* dash = writer_dash_text(a);
        const int d = mif_dash_index(dash);
        // The text is unlocked only if there was one, and only after mif_dash_index has read it;
        // from here on just the index is used.
        if (dash)
            mem_unlock(a->dash.text);
        mif_write_dash_patterns(f, d);
    } else {
        // Solid has to be asked for explicitly, because an object that states no dash takes over
        // the one before it.
        mif_write_dash_patterns(f, 1);
    }
}

// Text and image fills return before any statement is written. put_object ignores the result and
// carries on with the points.
int mif_put_fill_style(MrwRenderer* r, const MrwRenderAttrs* a, int) noexcept
{
    if (a->flags & MRW_RENDER_TEXT)
        return 0;
    FILE* f = r->file;
    int index = 0;
    if (a->fill.mode == MRW_PAINT_IMAGE)
        return -1;
    if (a->fill.mode == MRW_PAINT_COLOR) {
        const int c = mif_side_color(a->fill, a->half_width);
        if (c >= 0) {
            mif_put_fill(f, mif_side_pattern(a->fill));
            index = c;
        } else {
            mif_put_fill(f, 15);
        }
    }
    // The outline belongs to the stroke object, so the fill object's pen is switched off.
    mif_put_pen(f, 15, 0.0);
    mif_put_color(f, index);
    return 0;
}

// ===========================================================================
// The renderer

MrwRenderer* mif_renderer_new(FILE* body, const MrwRect* page_box, const MrwMatrix*,
                              const MrwOptions* options) noexcept
{
    MrwRenderer* r = writer_renderer_new(MRW_RENDER_MIF, body, options, page_box);
    if (!r)
        return nullptr;
    r->clip = writer_clip_push;
    r->path = mif_render_path;
    r->polygon = mif_render_poly;
    r->ellipse = mif_render_ellipse;
    r->text = mif_render_text;
    renderer_init(r, nullptr);
    return r;
}

void mif_renderer_free(MrwRenderer* renderer) noexcept
{
    CorvidFree(renderer);
}

// Curved contours are written whole even when they cross the clip, as is everything under the
// cropping option. The bounds tested are those of the whole object, so a contour that lies inside
// the clip may still go through the clipper.
int mif_render_contour(const MrwContour* contour, MrwRenderer* r, MrwRenderAttrs* a) noexcept
{
    if (!contour || !contour->segs || contour->count == 0)
        return 0;
    const MrwRect* clip = clipstack_top();
    if (!clip || rect_contains(clip, &a->stroke_bounds) || options_of(r)->cropping ||
        contour_has_curves(contour))
        return write_contour(contour, r, a);
    // Clip a copy: the page's own geometry stays as it is. An open line
    // may come back as several pieces.
    const bool closed = (contour->flags & MRW_CONTOUR_CLOSED) != 0;
    MrwContour single = *contour;
    // Cut off from its followers, so that the copy holds this contour alone.
    single.next = nullptr;
    MrwContour cut = {contour->flags, 0, nullptr, nullptr};
    int result = 0;
    // A failed copy or clip leaves the result at 0 and writes nothing. The loop ends at the first
    // piece that is empty or fails, and the copy is freed in either case.
    if (path_copy(&cut, &single) >= 0 && clip_contour(&cut, clip, closed) >= 0)
        for (MrwContour* c = &cut; result >= 0 && c && c->segs && c->count; c = c->next)
            result = write_contour(c, r, a);
    path_free(&cut);
    return result;
}

int mif_render_path(MrwRenderer* r, MrwRenderAttrs* a, const MrwContour* path) noexcept
{
    if (!path || !path->segs)
        return 0;
    const int n = contour_count(path);
    const MrwContour* first = path;
    // Two contours are taken as an outline and its hole. With extents (0,0)-(10,10) and
    // (2,2)-(4,4) the first is the outer one. It must be written first, because the white hole
    // only shows when it lies over the fill.
    if (n == 2) {
        const MrwContour* second = first->next;
        MrwRect e1 = {}, e2 = {};
        contour_extent(first, &e1);
        contour_extent(second, &e2);
        const bool inside = rect_contains(&e1, &e2) != 0;
        const MrwContour* outer = inside ? first : second;
        const MrwContour* inner = inside ? second : first;
        const int result = mif_render_contour(outer, r, a);
        return write_hole(inner, r, a) < 0 ? -1 : result;
    }
    // With three contours the order alone decides: the first is filled and the other two are
    // holes. A failure does not stop the rest but turns the result to -1.
    if (n == 3) {
        int result = mif_render_contour(first, r, a);
        for (const MrwContour* c = first->next; c; c = c->next)
            if (write_hole(c, r, a) < 0)
                result = -1;
        return result;
    }
    // For other counts each contour is drawn as an object of its own, with the attributes' own
    // fill. The cast only suits the visitor's signature; clipping works on a copy.
    ContourJob job = {r, a, 0};
    path_apply_contours(const_cast<MrwContour*>(path), contour_visit, &job, 0);
    return job.result;
}

// The points are written straight and without clipping. The bitmap step comes before the list is
// checked, so it runs even for an empty list.
int mif_render_poly(MrwRenderer* r, MrwRenderAttrs* a, const MrwPointList* list,
                    int closed) noexcept
{
    int stroke = -1, fill = -1;
    if (mif_put_bitmap_object(r, a, closed, &stroke, &fill) < 0)
        return -1;
    if (!list || !list->points || list->count == 0)
        return 0;
    double* pts = point_buffer_reserve(2 * static_cast<std::size_t>(list->count));
    if (!pts)
        return 0;
    for (std::uint32_t i = 0; i < list->count; ++i) {
        pts[2 * i] = list->points[i].x;
        pts[2 * i + 1] = list->points[i].y;
    }
    const bool grouped = stroke >= 0 && fill >= 0;
    if (fill >= 0)
        put_object(r, a, closed != 0, false, grouped, false, pts, list->count);
    if (stroke >= 0)
        put_object(r, a, closed != 0, false, grouped, true, pts, list->count);
    end_group(r->file, grouped);
    return 0;
}

// Side 0 is the stroke and side 1 the fill, each a complete ellipse object over the same box.
// Position is the box's minimum corner, followed by width and height: (10,20)-(40,60) gives 10,
// 20, 30, 40.
int mif_render_ellipse(MrwRenderer* r, MrwRenderAttrs* a, const MrwRect* box) noexcept
{
    int stroke = -1, fill = -1;
    if (mif_put_bitmap_object(r, a, 1, &stroke, &fill) < 0)
        return -1;
    if (!box)
        return 0;
    FILE* f = r->file;
    const bool grouped = stroke >= 0 && fill >= 0;
    const double w = box->xmax - box->xmin, h = box->ymax - box->ymin;
    for (int side = 0; side < 2; ++side) {
        if ((side == 0 ? stroke : fill) < 0)
            continue;
        mif_put_ellipse_head(f);
        if (grouped)
            mif_put_group_id(f, g_group);
        if (side == 0)
            mif_put_stroke_style(r, a, 1);
        else
            mif_put_fill_style(r, a, 1);
        mif_put_ellipse_geometry(f, box->xmin, box->ymin, w, h, 0.0);
        mif_put_close(f);
    }
    end_group(f, grouped);
    return 0;
}
