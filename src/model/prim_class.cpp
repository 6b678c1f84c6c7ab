// The primitive classes other than Text: Group, Path, Curves, Graphic,
// Irpoly and Polyline, their records and slots.
#include "model/prim.h"

#include <initializer_list>

#include "model/arrow.h"
#include "model/dl_bounds.h"
#include "model/geom_array.h"
#include "model/renderer.h"
#include "model/visit.h"

namespace {

// ===========================================================================
// Helpers

MrwQueue children_of(void* data) noexcept
{
    return static_cast<MrwGroupData*>(data)->children;
}

// The union of the children's boxes, as `measure` gives them.
struct Union {
    // The same walk serves both boxes: group_bounds passes prim_bounds here and
    // group_stroke_bounds passes prim_stroke_bounds.
    int (*measure)(MemHandle prim, MrwRect* out) noexcept;
    MrwRect box;
    // False until the first child has been measured; box holds no real extent before that.
    bool any;
};

int unite_child(MemHandle child, Union* u, void*) noexcept
{
    MrwRect r;
    // A child that cannot be measured hands -1 to the walk, and children_union answers any
    // negative walk result with -1.
    if (u->measure(child, &r) < 0)
        return -1;
    // The first box replaces the zero box instead of being united with it, else the origin would
    // be drawn into every result. A lone child at (5, 5, 8, 8) gives just that box, not (0, 0, 8,
    // 8).
    if (u->any)
        rect_union(&u->box, &r, &u->box);
    else
        u->box = r;
    u->any = true;
    return 0;
}

int children_union(void* data, int (*measure)(MemHandle, MrwRect*) noexcept, MrwRect* out) noexcept
{
    // The union is gathered in a local record and copied to *out only after the walk succeeds, so
    // a failure leaves the caller's box as it was. If no child is visited, the zero box is the
    // result.
    Union u = {measure, {0, 0, 0, 0}, false};
    if (queue_apply(children_of(data), visit_adapt<MrwQueueFn, unite_child>, &u, nullptr) < 0)
        return -1;
    *out = u.box;
    return 0;
}

int destroy_child(MemHandle child, void*, void*) noexcept
{
    return prim_destroy(child);
}

// A Graphic's four corners; P3 = P0 + P2 - P1.
void graphic_corners(const MrwGraphicData& g, MrwPoint* out) noexcept
{
    out[0] = g.p0;
    out[1] = g.p1;
    out[2] = g.p2;
    // The fourth corner completes the parallelogram. With P0 = (0, 0), P1 = (10, 0) and P2 = (10,
    // 5) it is (0 + 10 - 10, 0 + 5 - 0) = (0, 5), opposite P1.
    out[3] = {g.p0.x + g.p2.x - g.p1.x, g.p0.y + g.p2.y - g.p1.y};
}

void grow_to(MrwRect* box, const MrwPoint& p) noexcept
{
    // The point becomes a rectangle of no size, so that rect_union can take it in; the box is both
    // input and output.
    const MrwRect r = {p.x, p.y, p.x, p.y};
    rect_union(box, &r, box);
}

// Point-list stroke bounds: the half width, the head reach for an open line
// with arrows, the miter spikes for join 0.
int poly_stroke(const MrwPointList* list, MrwRect* bounds, double half_width, int join, int arrows,
                int closed) noexcept
{
    // The box comes in holding the bare geometry and is grown in place, step by step. The arrow
    // test matches the one in render_poly: a closed outline has no ends and so gets no heads.
    rect_inflate(bounds, half_width);
    if (!closed && arrows)
        arrow_inflate_bounds(half_width, bounds, bounds);
    if (join == 0)
        return ptlist_miter_bounds(list->points, list->count, half_width, closed, bounds);
    return 0;
}

int path_destroy_slot(void* data) noexcept
{
    // The first contour is the primitive's private data itself, so it is reset after path_free
    // rather than left with stale links. The slot leaves an empty path behind.
    auto* path = static_cast<MrwContour*>(data);
    path_free(path);
    path_init(path);
    return 0;
}

int path_transform_slot(void* data, const MrwMatrix* m, void*) noexcept
{
    return path_transform(static_cast<MrwContour*>(data), m);
}

}  // namespace

// ===========================================================================
// Group

int group_bounds(void* data, MrwRect* out) noexcept
{
    return children_union(data, prim_bounds, out);
}

int group_stroke_bounds(void* data, MrwRect* bounds, double, int, int) noexcept
{
    // The half width, join and arrows passed in are ignored, because each child is measured
    // through its own handle. Unlike the other stroke slots in these classes, this one replaces
    // the box instead of growing it.
    return children_union(data, prim_stroke_bounds, bounds);
}

int group_init(void* data, const void*) noexcept
{
    // The queue is stored only once it exists; on failure the record is left untouched.
    MrwQueue q = queue_new();
    if (!q)
        return -1;
    static_cast<MrwGroupData*>(data)->children = q;
    return 0;
}

int group_destroy(void* data) noexcept
{
    MrwQueue q = children_of(data);
    if (!q)
        return 0;
    // The queue is released even when destroying the children failed; the failure is kept and
    // returned as -1. Clearing the handle afterwards makes a second call return 0 at the null test
    // above.
    const int result = queue_apply(q, destroy_child, nullptr, nullptr) < 0 ? -1 : 0;
    queue_free(q);
    static_cast<MrwGroupData*>(data)->children = nullptr;
    return result;
}

// ===========================================================================
// Path

int path_prim_bounds(void* data, MrwRect* out) noexcept
{
    return path_bbox(static_cast<const MrwContour*>(data), out);
}

int path_prim_stroke_bounds(void* data, MrwRect* bounds, double half_width, int join,
                            int arrows) noexcept
{
    // The order is half width, heads, then miters, each step growing the same box. Arrow bits
    // count here without a look at whether a contour is open, so a closed path with arrow bits
    // gets a box larger than its drawing needs.
    rect_inflate(bounds, half_width);
    if (arrows)
        arrow_inflate_bounds(half_width, bounds, bounds);
    if (join != 0)
        return 0;
    // Only join 0 has spikes to measure. The walk over the chain ends at the first contour without
    // segments, as has_open_contour's does.
    for (const MrwContour* c = static_cast<const MrwContour*>(data); c && c->segs; c = c->next)
        if (contour_miter_bounds(c, half_width, bounds) < 0)
            return -1;
    return 0;
}

// ===========================================================================
// Curves

int curves_render(MrwRenderer* renderer, MrwRenderAttrs* attrs, void* data, int closed) noexcept
{
    // The Curves data is turned into a path by curves_get_path, and from there the Path code does
    // the work. The path is not freed here or in the two bounds slots below.
    MrwContour* path;
    if (curves_get_path(&path, static_cast<MrwCurvesData*>(data)) < 0)
        return -1;
    return render_path(renderer, attrs, path, closed);
}

int curves_bounds(void* data, MrwRect* out) noexcept
{
    MrwContour* path;
    if (curves_get_path(&path, static_cast<MrwCurvesData*>(data)) < 0)
        return -1;
    return path_prim_bounds(path, out);
}

int curves_stroke_bounds(void* data, MrwRect* bounds, double half_width, int join,
                         int arrows) noexcept
{
    MrwContour* path;
    if (curves_get_path(&path, static_cast<MrwCurvesData*>(data)) < 0)
        return -1;
    if (path_prim_stroke_bounds(path, bounds, half_width, join, arrows) < 0)
        return -1;
    // Takes the control points of the curve segments into the box as well, after the inflation, so
    // they are added without the half width. Only the first contour is read; next is not followed.
    for (uint32_t i = 0; path->segs && i < path->count; i++) {
        const MrwSegment& s = path->segs[i];
        if (s.flags & MRW_SEG_CURVE) {
            grow_to(bounds, s.ctrl1);
            grow_to(bounds, s.ctrl2);
        }
    }
    return 0;
}

// ===========================================================================
// Graphic

int graphic_render(MrwRenderer* renderer, MrwRenderAttrs* attrs, void* data, int) noexcept
{
    // A Graphic is painted by its fill alone, so without one there is nothing to draw.
    if (attrs->fill.mode == MRW_PAINT_NONE)
        return 0;
    MrwPoint corners[4];
    graphic_corners(*static_cast<const MrwGraphicData*>(data), corners);
    MrwPointList list = {4, corners};
    // The attributes belong to the caller, so the stroke mode is switched off only for this call
    // and put back before returning. The corner list lives on the stack and is valid just as long.
    const std::uint32_t stroke_mode = attrs->stroke.mode;
    attrs->stroke.mode = MRW_PAINT_NONE;
    const int result = render_poly(renderer, attrs, &list, 1);
    attrs->stroke.mode = stroke_mode;
    return result;
}

int graphic_bounds(void* data, MrwRect* out) noexcept
{
    MrwPoint corners[4];
    graphic_corners(*static_cast<const MrwGraphicData*>(data), corners);
    MrwPointList list = {4, corners};
    return poly_bounds(&list, out);
}

int graphic_stroke_bounds(void*, MrwRect*, double, int, int) noexcept
{
    // The box stays as it came in: graphic_render turns the stroke off, so no outline reaches
    // beyond the corners.
    return 0;
}

int graphic_transform(void* data, const MrwMatrix* m, void*) noexcept
{
    auto* g = static_cast<MrwGraphicData*>(data);
    // Moving three points is enough. The fourth corner is derived as P0 + P2 - P1, and an affine
    // map keeps that relation.
    for (MrwPoint* p : {&g->p0, &g->p1, &g->p2})
        mat_transform_point(p, m, p);
    return 0;
}

// ===========================================================================
// Irpoly and Polyline

int poly_bounds(void* data, MrwRect* out) noexcept
{
    const auto* list = static_cast<const MrwPointList*>(data);
    // An empty list has no box, so the call fails and leaves *out alone. This includes a list that
    // poly_destroy has reset.
    if (list->count == 0 || !list->points)
        return -1;
    ptlist_bbox(list->count, list->points, out);
    return 0;
}

int irpoly_stroke_bounds(void* data, MrwRect* bounds, double half_width, int join,
                         int arrows) noexcept
{
    return poly_stroke(static_cast<const MrwPointList*>(data), bounds, half_width, join, arrows, 1);
}

int polyline_stroke_bounds(void* data, MrwRect* bounds, double half_width, int join,
                           int arrows) noexcept
{
    return poly_stroke(static_cast<const MrwPointList*>(data), bounds, half_width, join, arrows, 0);
}

int poly_destroy(void* data) noexcept
{
    auto* list = static_cast<MrwPointList*>(data);
    // The count is reset along with the pointer, so that no later reader walks freed points.
    geom_array_free(list->points);
    *list = {0, nullptr};
    return 0;
}

// ===========================================================================
// The class records

const MrwPrimClass prim_group_class = {
    .flags = 0,
    .name = "Group",
    .private_size = sizeof(MrwGroupData),
    .bounds = group_bounds,
    .stroke_bounds = group_stroke_bounds,
    .init = group_init,
    .destroy = group_destroy,
};

// The render slot is render_path itself, cast to the slot type by visit_adapt; its path argument
// is the private data, which is the first contour.
const MrwPrimClass prim_path_class = {
    .flags = 0x3c1,
    .name = "Path",
    .private_size = sizeof(MrwContour),
    .render = visit_adapt<MrwRenderSlot, render_path>,
    .bounds = path_prim_bounds,
    .stroke_bounds = path_prim_stroke_bounds,
    .destroy = path_destroy_slot,
    .transform = path_transform_slot,
};

const MrwPrimClass prim_curves_class = {
    .flags = 0x3c1,
    .name = "Curves",
    .private_size = sizeof(MrwCurvesData),
    .render = curves_render,
    .bounds = curves_bounds,
    .stroke_bounds = curves_stroke_bounds,
};

const MrwPrimClass prim_graphic_class = {
    .flags = 0xa,
    .name = "Graphic",
    .private_size = sizeof(MrwGraphicData),
    .render = graphic_render,
    .bounds = graphic_bounds,
    .stroke_bounds = graphic_stroke_bounds,
    .transform = graphic_transform,
};

// Shares render_poly with Polyline. What tells them apart is the closed word that draw_leaf takes
// from the flags, while the stroke bounds slots fix it at 1 and 0; a change to one side must be
// matched on the other.
const MrwPrimClass prim_irpoly_class = {
    .flags = 0x7c2,
    .name = "Irpoly",
    .private_size = sizeof(MrwPointList),
    .render = visit_adapt<MrwRenderSlot, render_poly>,
    .bounds = poly_bounds,
    .stroke_bounds = irpoly_stroke_bounds,
    .destroy = poly_destroy,
};

const MrwPrimClass prim_polyline_class = {
    .flags = 0x7c1,
    .name = "Polyline",
    .private_size = sizeof(MrwPointList),
    .render = visit_adapt<MrwRenderSlot, render_poly>,
    .bounds = poly_bounds,
    .stroke_bounds = polyline_stroke_bounds,
};
