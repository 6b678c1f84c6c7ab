// The cropping pass: the stack of clip regions, outlines as cubic lists,
// and the rebuilding of Path primitives cut to the regions around them.
#include <cmath>
#include <utility>

#include "model/crop.h"
#include "model/geom_array.h"
#include "model/prim.h"
#include "model/renderer.h"

namespace {

// Cuts paths to nested clip outlines by walking a primitive tree with a stack of regions, a doubly
// linked list from top (newest) to bottom (oldest). crop_prim pushes a region for a clipped group,
// recurses through crop_children, then removes the group's clip path and pops. For each path met
// on the way, crop_path turns every contour into cubics, passes them through the regions from
// bottom to top and joins the surviving pieces into new contours. Pushes and pops must stay
// paired, since crop_path applies whatever the stack holds.
MrwCropRegion* top;
MrwCropRegion* bottom;

// Both bounds caches of a primitive, emptied after its geometry or clip
// path changed.
void forget_bounds(MemHandle prim) noexcept
{
    if (auto* p = mem_lock_as<MrwPrim>(prim)) {
        p->bounds = {0, 0, -1, -1};
        p->stroke_bounds = {0, 0, -1, -1};
        mem_unlock(prim);
    }
}

// A plain colour whose packed value is -1 counts as no fill; any other paint mode except none
// counts as filled whatever its colour word holds.
bool filled(const MrwRenderAttrs& ra) noexcept
{
    if (ra.fill.mode == MRW_PAINT_NONE)
        return false;
    return ra.fill.mode != MRW_PAINT_COLOR || ra.fill.color.packed != -1;
}

// The cubics of one contour in a new heap array (null with count 0 for a
// contour without points).
MrwCubic* cubics_of(const MrwContour* contour, int* count) noexcept
{
    *count = 0;
    if (!contour->segs || contour->count == 0)
        return nullptr;
    // One cubic per point is enough: n points make n - 1 stretches and at most one closing line. A
    // single point gets an array but count 0, so callers can tell it from a failed allocation.
    auto* cubics = static_cast<MrwCubic*>(CorvidMalloc(contour->count * sizeof(MrwCubic)));
    if (!cubics)
        return mem_alloc_error_null();
    contour_to_cubics(contour, cubics, count);
    return cubics;
}

// Appends each connected run of the pieces to path as an open contour of
// curve stretches.
int append_runs(MrwContour* path, const MrwPieceBuf& kept) noexcept
{
    MrwContour* tail = nullptr;
    for (int start = 0; start < kept.count;) {
        const int end = cubic_run_end(kept.pieces, kept.count, start);
        const int len = end - start;
        // A run of len pieces has one more point than pieces: 3 pieces need 4 segments, the last
        // giving only the end point.
        auto* segs = geom_array_new<MrwSegment>(static_cast<size_t>(len) + 1);
        if (!segs)
            return mem_alloc_error();
        segs[0].point = kept.pieces[start].p[0];
        for (int k = 0; k < len; k++) {
            const MrwCubic& c = kept.pieces[start + k];
            segs[k].flags = MRW_SEG_CURVE;
            segs[k].ctrl1 = c.p[1];
            segs[k].ctrl2 = c.p[2];
            // The next point is this piece's end, and the following piece's own start is not used,
            // so the tiny gap that cubic_run_end tolerates disappears.
            segs[k + 1].point = c.p[3];
        }
        const MrwContour contour = {0, static_cast<uint32_t>(len) + 1, segs, nullptr};
        if (path_append_contour(path, &contour, &tail) < 0) {
            // The path did not take the segments, so they are still freed here.
            geom_array_free(segs);
            return mem_alloc_error();
        }
        start = end;
    }
    return 0;
}

// The pieces of one contour's cubics left by every region, oldest first:
// the area intersection when filled, else the lines inside.
int crop_contour(const MrwContour* contour, bool fill, MrwPieceBuf* kept) noexcept
{
    // Two buffers take turns: kept holds the current pieces, next receives what one region leaves
    // of them. The caller owns kept and frees it even after a failure.
    int n = 0;
    MrwCubic* cubics = cubics_of(contour, &n);
    if (contour->segs && contour->count && !cubics)
        return -1;
    // Only the count is cleared, so storage grown for an earlier contour is used again.
    kept->count = 0;
    int rc = 0;
    for (int i = 0; i < n && rc == 0; i++)
        if (!piece_buf_push(kept, &cubics[i], 0))
            rc = -1;
    CorvidFree(cubics);
    MrwPieceBuf next = {};
    // The output of one region is the input of the next, so a piece survives only if every region
    // keeps it.
    for (MrwCropRegion* r = bottom; r && rc == 0; r = r->newer) {
        next.count = 0;
        const int rule = static_cast<int>(r->rule);
        if (fill) {
            MrwCubicList* subject = cubic_list_new(kept->pieces, kept->count);
            if (!subject) {
                rc = -1;
                break;
            }
            rc = crop_area(r->list, subject, rule, &next);
            cubic_list_free(subject);
        } else {
            rc = crop_open_curves(r->list, kept->pieces, kept->count, rule, &next);
        }
        // Makes the result current and recycles the old storage for the next round, which resets
        // its count first.
        std::swap(*kept, next);
    }
    piece_buf_free(&next);
    return rc;
}

// Removes the Group's clip path: freed first, since the primitive owns it.
int drop_clip(MemHandle group) noexcept
{
    MrwAttrHeader h = {};
    MrwAttrs a = {};
    if (prim_get_attrs(group, &h, &a) < 0)
        return -1;
    if (!(h.mask & ATTR_CLIP))
        return 0;
    path_free(&a.clip.path);
    // The emptied path is written back with the attributes, so they carry no pointer to the freed
    // contours.
    path_init(&a.clip.path);
    h.mask &= ~ATTR_CLIP;
    if (prim_set_attrs(group, &h, &a) < 0)
        return -1;
    forget_bounds(group);
    return 0;
}

// Recurses with crop_prim: a group among the children comes back here, with its own region pushed
// on top if it has a clip path.
int crop_children(MemHandle group, void* context, void* extra) noexcept
{
    return prim_apply(group, 0, prim_filter_accept, prim_filter_accept, prim_filter_reject,
                      crop_prim, context, extra) < 0
               ? -1
               : 0;
}

} // namespace

// Three points joined by straight stretches give 2 cubics, and a closed contour adds a third from
// the last point back to the first. If those two points are equal, the count stays at 2.
void contour_to_cubics(const MrwContour* contour, MrwCubic* out, int* count) noexcept
{
    *count = 0;
    const uint32_t n = contour->segs ? contour->count : 0;
    if (n < 2)
        return;
    const MrwSegment* s = contour->segs;
    // The flags and controls of segment i describe the stretch from point i to i + 1, so those of
    // the last segment are not read.
    for (uint32_t i = 0; i + 1 < n; i++) {
        const MrwPoint& p = s[i].point;
        const MrwPoint& q = s[i + 1].point;
        if (s[i].flags & MRW_SEG_CURVE)
            out[(*count)++] = {{p, s[i].ctrl1, s[i].ctrl2, q}};
        else
            out[(*count)++] = {{p, p, q, q}};
    }
    if ((contour->flags & MRW_CONTOUR_CLOSED) && !pt_equal(&s[n - 1].point, &s[0].point)) {
        const MrwPoint& p = s[n - 1].point;
        const MrwPoint& q = s[0].point;
        out[(*count)++] = {{p, p, q, q}};
    }
}

// An empty outline still yields a list, with null pieces, so a null result means only that an
// allocation failed.
MrwCubicList* cubic_list_new(const MrwCubic* pieces, int count) noexcept
{
    auto* list = static_cast<MrwCubicList*>(CorvidMalloc(sizeof(MrwCubicList)));
    if (!list)
        return mem_alloc_error_null();
    *list = {};
    if (count > 0) {
        list->pieces = static_cast<MrwCubic*>(CorvidMalloc(count * sizeof(MrwCubic)));
        if (!list->pieces) {
            CorvidFree(list);
            return mem_alloc_error_null();
        }
        list->count = count;
        // Starts from the first piece's box, because a union with the zeroed one would pull in the
        // origin: x from 10 to 20 would become 0 to 20.
        bez_hull_box(&list->box, &pieces[0]);
        for (int i = 0; i < count; i++) {
            list->pieces[i] = pieces[i];
            MrwRect b;
            bez_hull_box(&b, &pieces[i]);
            rect_union(&list->box, &b, &list->box);
        }
    }
    return list;
}

void cubic_list_free(MrwCubicList* list) noexcept
{
    if (!list)
        return;
    CorvidFree(list->pieces);
    CorvidFree(list);
}

// If piece 1 starts where piece 0 ends but piece 2 starts 0.5 away, start 0 gives 2 and start 2
// gives 3. For a start below count the result is always greater than start, which keeps the loop
// in append_runs moving.
int cubic_run_end(const MrwCubic* pieces, int count, int start) noexcept
{
    if (start >= count)
        return count;
    int i = start + 1;
    while (i < count && std::fabs(pieces[i].p[0].x - pieces[i - 1].p[3].x) < 1e-5 &&
           std::fabs(pieces[i].p[0].y - pieces[i - 1].p[3].y) < 1e-5)
        i++;
    return i;
}

int crop_region_push(const MrwClipAttr* clip) noexcept
{
    if (!clip)
        return mem_lock_error();
    // All contours go into one list, so the rule judges them together and an inner contour can act
    // as a hole.
    MrwPieceBuf outline = {};
    int rc = 0;
    for (const MrwContour* c = &clip->path; c && c->segs && rc == 0; c = c->next) {
        int n = 0;
        MrwCubic* cubics = cubics_of(c, &n);
        if (c->count && !cubics)
            rc = -1;
        for (int i = 0; i < n && rc == 0; i++)
            if (!piece_buf_push(&outline, &cubics[i], 0))
                rc = -1;
        CorvidFree(cubics);
    }
    MrwCubicList* list = rc == 0 ? cubic_list_new(outline.pieces, outline.count) : nullptr;
    piece_buf_free(&outline);
    // Nothing is linked yet, so a failure leaves the stack as it was and the caller must not pop.
    if (!list)
        return -1;
    auto* region = static_cast<MrwCropRegion*>(CorvidMalloc(sizeof(MrwCropRegion)));
    if (!region) {
        cubic_list_free(list);
        return mem_alloc_error();
    }
    *region = {list, clip->rule != 0 ? 1u : 0u, top, nullptr};
    // The first region becomes both top and bottom. Its list holds copies of the cubics, so it
    // outlives the clip path that drop_clip frees.
    if (top)
        top->newer = region;
    else
        bottom = region;
    top = region;
    return 0;
}

void crop_region_pop() noexcept
{
    MrwCropRegion* region = top;
    if (!region)
        return;
    top = region->older;
    // Popping the last region must clear bottom too, since crop_path takes a null bottom to mean
    // there is nothing to cut by.
    if (top)
        top->newer = nullptr;
    else
        bottom = nullptr;
    cubic_list_free(region->list);
    CorvidFree(region);
}

MrwCropRegion* crop_region_top() noexcept
{
    return top;
}

MrwCropRegion* crop_region_bottom() noexcept
{
    return bottom;
}

void crop_reset() noexcept
{
    while (top)
        crop_region_pop();
}

int crop_path(MemHandle prim) noexcept
{
    const MrwPrimClass* cls = prim_class(prim);
    if (!cls)
        return -1;
    if (cls != &prim_path_class || !bottom)
        return 0;
    auto* path = static_cast<MrwContour*>(prim_data(prim));
    if (!path)
        return -1;
    MrwRenderAttrs ra = {};
    prim_render_attrs(prim, &ra);
    const bool fill = filled(ra);

    // The new outline is built aside, so an error part way leaves the primitive's own contours
    // untouched.
    MrwContour rebuilt = {};
    path_init(&rebuilt);
    MrwPieceBuf kept = {};
    int rc = 0;
    for (const MrwContour* c = path; c && c->segs && rc == 0; c = c->next) {
        rc = crop_contour(c, fill, &kept);
        if (rc == 0)
            rc = append_runs(&rebuilt, kept);
    }
    piece_buf_free(&kept);
    if (rc < 0) {
        path_free(&rebuilt);
        return -1;
    }
    // The old contours go only after every new one exists. If no piece survived, the path becomes
    // empty and the result is still 1.
    path_free(path);
    *path = rebuilt;
    mem_unlock(prim);
    forget_bounds(prim);
    return 1;
}

int crop_prim(MemHandle prim, void* context, void* extra) noexcept
{
    MrwAttrHeader h = {};
    MrwAttrs a = {};
    const MrwPrimClass* cls = prim_class(prim);
    if (!cls || prim_get_attrs(prim, &h, &a) < 0)
        return -1;
    // A hidden group is left whole: its children are not visited and its clip path stays.
    if (h.mask & ATTR_HIDDEN)
        return 0;
    if (cls != &prim_group_class)
        return crop_path(prim) < 0 ? -1 : 0;
    if (!(h.mask & ATTR_CLIP)) {
        const int rc = crop_children(prim, context, extra);
        // Done even after an error, since some children may already have been cut and the cached
        // boxes would no longer fit them.
        forget_bounds(prim);
        return rc;
    }
    if (crop_region_push(&a.clip) < 0)
        return -1;
    int rc = crop_children(prim, context, extra);
    // The clip path goes only after the children are cut, and the pop follows whatever failed, so
    // that siblings visited later are not cut by this region.
    if (drop_clip(prim) < 0)
        rc = -1;
    crop_region_pop();
    return rc;
}
