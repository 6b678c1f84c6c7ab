// The finishing pass over a page before its writer runs: cropping, the
// editing rules (white backgrounds, invisible and tiny paths, joined
// contours, hairline rectangles as lines) and the page rotation.
#include <cmath>

#include "api/options.h"
#include "model/clipper.h"
#include "model/crop.h"
#include "model/displaylist.h"
#include "model/dl_clipstack.h"
#include "model/geom_array.h"
#include "model/prim.h"
#include "model/prim_attr.h"
#include "model/renderer.h"

namespace {

// Primitives of this page's pass that were not white background paths, and
// white background paths hidden in the whole job.
int met_count;
int white_hidden;

constexpr std::int32_t kWhite = 0x00ffffff;

// white_too serves the background test only. The test for invisible paths leaves it off, so a
// white path drawn over earlier content stays visible.
bool paint_absent(const MrwPaint& p, bool white_too) noexcept
{
    if (p.mode == MRW_PAINT_NONE)
        return true;
    return p.mode == MRW_PAINT_COLOR &&
           (p.color.packed == -1 || (white_too && p.color.packed == kWhite));
}

// Joins every further contour of the path into the first and drops the
// emptied contour blocks from the chain.
void join_contours(MrwContour* path) noexcept
{
    MrwContour* kept = path;
    MrwContour** link = &path->next;
    while (MrwContour* c = *link) {
        // A block is freed only once the join has left it without segments. A contour that does
        // not join becomes the new target: in a chain A, B, C where B stays apart from A, C is
        // tried against B.
        if (contour_join(kept, c) == 0 && c->count == 0 && !c->segs) {
            *link = c->next;
            CorvidFree(c);
            continue;
        }
        kept = c;
        link = &c->next;
    }
}

// A filled hairline rectangle becomes a two-point line stroked in its
// fill colour, along its long side.
void rect_to_line(MemHandle prim, MrwContour* path, const MrwRect& sb) noexcept
{
    MrwAttrHeader h = {};
    MrwAttrs a = {};
    if (prim_get_attrs(prim, &h, &a) < 0)
        return;
    const bool narrow = sb.xmax - sb.xmin <= 0.25;
    a.stroke.color = a.fill.color;
    h.mask = (h.mask & ~ATTR_FILL_COLOR) | ATTR_STROKE_COLOR;
    if (prim_set_attrs(prim, &h, &a) < 0)
        return;
    if (narrow) {
        path->segs[1].point = path->segs[3].point;
        path->segs[1].ctrl1 = path->segs[3].ctrl1;
    }
    // Segments 2 and 3 stay in the block beyond the count. The closed flag must go, or the line
    // would run back to its start.
    path->count = 2;
    path->flags &= ~MRW_CONTOUR_CLOSED;
}

// Looks only at the number of contours and segments and at the curve bits; how thin the shape is,
// the caller tests on the stroke bounds.
bool straight_rect(const MrwContour* path) noexcept
{
    if (path->next || path->count != 4 || !path->segs)
        return false;
    for (uint32_t i = 0; i < 4; i++)
        if (path->segs[i].flags & MRW_SEG_CURVE)
            return false;
    return true;
}

int edit_one(MemHandle prim) noexcept
{
    const MrwPrimClass* cls = prim_class(prim);
    if (!cls || cls == &prim_group_class)
        return 0;
    MrwRenderAttrs ra = {};
    prim_render_attrs(prim, &ra);
    const bool path = cls == &prim_path_class;

    // The return skips met_count, so the page still counts as unstarted. With a limit of 1 and two
    // white paths first, one is hidden and the second stays visible, and a third would be treated
    // like the second.
    if (met_count == 0 && path && paint_absent(ra.stroke, true) && paint_absent(ra.fill, true)) {
        if (white_hidden < opt_get_ignore_whiterects()) {
            prim_set_hidden(prim, 1);
            white_hidden++;
        }
        return 0;
    }
    // Anything that is not a path, such as a text, also ends the background stretch.
    met_count++;
    if (!path)
        return 0;
    if (paint_absent(ra.stroke, false) && paint_absent(ra.fill, false)) {
        prim_set_hidden(prim, 1);
        return 0;
    }
    auto* contour = static_cast<MrwContour*>(prim_data(prim));
    if (!contour)
        return 0;
    // Joining comes before the rectangle test, since straight_rect refuses a path with more than
    // one contour.
    if (opt_get_lines2path())
        join_contours(contour);

    double minsize = 0;
    opt_get_minsize_ojects(&minsize);
    MrwRect sb;
    if (prim_stroke_bounds(prim, &sb) < 0)
        return 0;
    // Both sides must be small: with a minimum of 1, a path of 0.8 by 0.9 is hidden and one of 0.8
    // by 5 stays. A minimum of 0 turns the test off.
    if (minsize != 0 && sb.xmax - sb.xmin <= minsize && sb.ymax - sb.ymin <= minsize) {
        prim_set_hidden(prim, 1);
        return 0;
    }
    if (opt_get_rect2line() && ra.stroke.mode == MRW_PAINT_NONE && straight_rect(contour) &&
        (sb.xmax - sb.xmin <= 0.25 || sb.ymax - sb.ymin <= 0.25))
        rect_to_line(prim, contour, sb);
    return 0;
}

int edit_action(MemHandle prim, void*, void*) noexcept
{
    return edit_one(prim);
}

int rotate_child(MemHandle prim, void* context, void*) noexcept
{
    return prim_transform(prim, static_cast<const MrwMatrix*>(context), nullptr) < 0 ? -1 : 0;
}

} // namespace

int contour_has_curves(const MrwContour* c) noexcept
{
    for (std::uint32_t i = 0; i < c->count; i++)
        if (c->segs[i].flags & MRW_SEG_CURVE)
            return 1;
    return 0;
}

int edit_prim(MemHandle prim, void*, void*) noexcept
{
    return edit_one(prim);
}

int dl_crop(MemHandle list) noexcept
{
    if (!opt_get_cropping())
        return 0;
    MrwDisplayList* dl = dl_record(list);
    if (!dl)
        return -1;
    // The root handle is copied so that the list is unlocked before the walk starts.
    MemHandle root = dl->root;
    mem_unlock(list);
    return prim_apply(root, 0, prim_filter_accept, prim_filter_accept, prim_filter_reject,
                      crop_prim, root, nullptr) < 0
               ? -1
               : 0;
}

int dl_rotate(MemHandle root, int degrees) noexcept
{
    MrwRect box;
    if (dl_bbox(root, &box, nullptr) < 0)
        return -1;
    MrwPoint lo = {box.xmin, box.ymin}, hi = {box.xmax, box.ymax}, c;
    pt_midpoint(&lo, &hi, &c);
    MrwMatrix m;
    mat_rotation(fixed_angle_from_degrees(degrees), &m);
    // The translation is chosen so that c maps onto itself. For a half turn about (100, 150), a
    // and d are -1, which gives tx = 200 and ty = 300.
    m.tx = c.x - m.a * c.x - m.b * c.y;
    m.ty = c.y - m.c * c.x - m.d * c.y;
    return prim_apply(root, 0, prim_filter_accept, prim_filter_accept, prim_filter_reject,
                      rotate_child, &m, nullptr);
}

int dl_finish(MemHandle list) noexcept
{
    MrwDisplayList* dl = dl_record(list);
    if (!dl)
        return -1;
    MemHandle root = dl->root;
    mem_unlock(list);
    dl_crop(list);
    // Editing runs before the rotation because its size tests use upright boxes: a rectangle of
    // 0.2 by 40 turned by 45 degrees would have a box of about 28 each way and no longer pass as a
    // hairline.
    prim_apply(root, 0, prim_filter_accept, prim_filter_accept, prim_filter_accept, edit_action,
               nullptr, nullptr);
    if (int rotate = opt_get_rotate())
        dl_rotate(root, rotate);
    // Each page looks for its own white backgrounds, while white_hidden runs on so that the limit
    // holds for the job.
    met_count = 0;
    return 0;
}

void edit_reset() noexcept
{
    clip_reset();
    clipstack_reset();
    crop_reset();
    crop_guard_reset();
    textrun_clear();
    // edit_prim counts outside dl_finish as well, so the count is cleared here too.
    met_count = 0;
    white_hidden = 0;
}
