// The renderer record, the default drawing action, the path and polygon
// render slots with their arrow heads, and contour flattening.
#include "model/renderer.h"

#include "model/dl_clipstack.h"
#include "model/geom_array.h"
#include "model/path_convert.h"
#include "model/visit.h"

namespace {

// ===========================================================================
// Helpers

// Sets a field for the length of a scope and puts the old value back.
template <class T>
class Override {
public:
    // The old value is saved by the initialiser list before the body overwrites the field. Only a
    // reference is held, so the field must outlive the object.
    Override(T& field, T value) noexcept : field_(field), saved_(field) { field_ = value; }
    // Runs on early returns too, so a caller's attributes are restored even when drawing fails.
    ~Override() { field_ = saved_; }
    // A copy would write the saved value back a second time, at the end of another scope.
    Override(const Override&) = delete;
    Override& operator=(const Override&) = delete;

private:
    T& field_;
    T saved_;
};

// The first negative of two results, else the later one.
int combine(int first, int later) noexcept
{
    // combine(-1, 0) and combine(0, -1) both give -1; combine(1, 0) gives 0, so a positive first
    // result is dropped.
    return first < 0 ? first : later;
}

bool has_open_contour(const MrwContour* path) noexcept
{
    // A null path, or one whose first contour has no segments, counts as having no open contour.
    for (const MrwContour* c = path; c && c->segs; c = c->next)
        if (!(c->flags & MRW_CONTOUR_CLOSED))
            return true;
    return false;
}

// A closed contour's flat list as an open line that ends where it starts,
// so that its outline keeps the closing stretch when drawn open.
int close_as_open_line(MrwPointList* list) noexcept
{
    if (list->count == 0)
        return 0;
    // Copied out first, because the append may move the array and a pointer into it would then
    // dangle. A triangle A, B, C becomes A, B, C, A with a count of 4.
    MrwPoint first = list->points[0];
    auto* grown = geom_array_append(list->points, &first, list->count, 1, 1);
    if (!grown)
        return mem_alloc_error();
    // The list changes only after the append succeeded; on failure the caller still holds the old
    // pointer, which it frees.
    list->points = grown;
    list->count++;
    return 0;
}

// Draws a flat list open, with the fill and the arrow bits off: a point
// list as a line, a Bezier list as a one-contour path.
int draw_shaft(MrwRenderer* renderer, MrwRenderAttrs* attrs, MrwPointList* list,
               bool bezier) noexcept
{
    // With the arrow bits at 0, render_poly and render_path skip their arrow branches and go
    // straight to the callback. Otherwise the shaft would be given heads again, without end.
    Override<std::uint32_t> arrows(attrs->arrows, 0);
    Override<std::uint32_t> fill(attrs->fill.mode, MRW_PAINT_NONE);
    if (!bezier)
        return render_poly(renderer, attrs, list, 0);
    MrwContour path = {};
    int result = bezier_to_path(&path, list, 0);
    if (result == 0)
        result = render_path(renderer, attrs, &path, 0);
    path_free(&path);
    return result;
}

// Draws the heads that `bits` ask for, start first.
int draw_heads(MrwRenderer* renderer, const MrwRenderAttrs* attrs, const MrwArrowHead& start,
               const MrwArrowHead& end) noexcept
{
    // The end head is tried even if the start head failed; combine keeps the first failure.
    int result = 0;
    if (attrs->arrows & MRW_ARROW_START)
        result = render_arrow_head(renderer, attrs, &start);
    if (attrs->arrows & MRW_ARROW_END)
        result = combine(result, render_arrow_head(renderer, attrs, &end));
    return result;
}

int contour_arrows(MrwContour* contour, void* context, int) noexcept
{
    return render_path_arrows(contour, static_cast<MrwArrowContext*>(context));
}

// A primitive that is not a Group, with its render attributes flattened.
int draw_leaf(MemHandle prim, MrwRenderer* renderer, MrwRenderAttrs* attrs) noexcept
{
    // Chooses between three ways to draw: an outline held by the primitive goes first, then the
    // class's render slot, then a temporary path from to_path. A class with neither slot draws
    // nothing and counts as success.
    const MrwPrimClass* cls = prim_class(prim);
    void* data = prim_data(prim);
    if (!cls || !data)
        return -1;
    prim_render_attrs(prim, attrs);
    prim_bounds(prim, &attrs->bounds);
    const int closed = static_cast<int>(cls->flags & PRIM_CLASS_CLOSED);
    MrwContour outline;
    if (!prim_get_outline(prim, &outline)) {
        if (cls->render)
            return cls->render(renderer, attrs, data, closed);
        if (!cls->to_path)
            return 0;
        // This path belongs to the call and is freed whether the conversion or the drawing failed
        // or not.
        MrwContour path = {};
        int result = cls->to_path(&path, data);
        if (result >= 0)
            result = render_path(renderer, attrs, &path, 0);
        path_free(&path);
        return result;
    }
    // An empty outline is made once from the class and kept.
    if (!outline.segs && cls->to_path && cls->to_path(&outline, data) >= 0)
        prim_set_outline(prim, &outline);
    return render_path(renderer, attrs, &outline, closed);
}

// Whether an unclipped primitive lies wholly outside the clip rectangle.
bool culled(const MrwRect& stroke_bounds) noexcept
{
    // With no rectangle on the clip stack nothing is culled.
    const MrwRect* top = clipstack_top();
    MrwRect overlap;
    return top && !rect_intersect(&stroke_bounds, top, &overlap);
}

}  // namespace

// ===========================================================================
// The renderer record

void renderer_init(MrwRenderer* renderer, const MrwMatrix* matrix) noexcept
{
    // The matrix is copied, so the caller's need not stay alive. The transposed copy below is
    // taken from the stored one and thus covers the identity case too; changing the matrix later
    // leaves both it and the class stale.
    if (matrix) {
        renderer->matrix = *matrix;
        renderer->matrix_class = mat_classify(matrix);
    } else {
        renderer->matrix_class = mat_identity(&renderer->matrix);
    }
    const MrwMatrix& m = renderer->matrix;
    renderer->transposed = {m.a, m.c, m.b, m.d, m.tx, m.ty};
}

int renderer_clip(MrwRenderer* renderer, const MrwClipAttr* clip, const MrwRect* box,
                  MrwRect* writer_box) noexcept
{
    return renderer->clip ? renderer->clip(renderer, clip, box, writer_box) : 0;
}

int renderer_unclip(MrwRenderer* renderer) noexcept
{
    return renderer_clip(renderer, nullptr, nullptr, nullptr);
}

// ===========================================================================
// The drawing action

int prim_render_default(MemHandle prim, void* context, void* extra) noexcept
{
    auto* renderer = static_cast<MrwRenderer*>(context);
    auto* record = mem_lock_as<MrwPrim>(prim);
    if (!record || !record->cls || !renderer)
        return mem_lock_error();
    MrwRenderAttrs attrs = {};
    // Starts as an inverted box, with its upper x below its lower x; the result of the measuring
    // call is not checked.
    attrs.stroke_bounds = {0, 0, -1, 0};
    // Filled even for hidden primitives, so that their caches are made.
    prim_stroke_bounds(prim, &attrs.stroke_bounds);
    const std::uint32_t mask = record->attr.mask;
    if (mask & ATTR_HIDDEN)
        return 0;
    MrwQueue children = prim_children(prim);
    const bool clipped = mask & ATTR_CLIP;
    // A Group is not culled as a whole, since the action tests each child in turn when it reaches
    // it. A primitive with a clip of its own also skips this test.
    if (!children && !clipped && culled(attrs.stroke_bounds))
        return 0;
    if (clipped) {
        MrwClipAttr clip;
        prim_get_clip(prim, &clip);
        // When the clip callback fails, the primitive is left undrawn and renderer_unclip is not
        // called. After success the code below always reaches the matching unclip, whatever the
        // drawing returned.
        if (renderer_clip(renderer, &clip, &attrs.stroke_bounds, &attrs.clip_rect) < 0)
            return -1;
    }
    int result = 0;
    // A Group hides its children's failures.
    if (children)
        queue_apply(children, prim_render_default, renderer, extra);
    else
        result = draw_leaf(prim, renderer, &attrs);
    if (clipped)
        renderer_unclip(renderer);
    return result;
}

// ===========================================================================
// Paths and polygons

int render_path(MrwRenderer* renderer, MrwRenderAttrs* attrs, MrwContour* path, int extra) noexcept
{
    // One open contour sends the whole path through the arrow branch, closed contours included;
    // render_path_arrows then sorts them out one by one.
    if (attrs->stroke.mode != MRW_PAINT_NONE && attrs->arrows && has_open_contour(path)) {
        if (attrs->fill.mode != MRW_PAINT_NONE) {
            // The fill is painted first for the path as a whole, so that strokes and heads lie on
            // top. With the stroke off, the inner call fails the test above and goes to the
            // callback; the override ends with this block, before the contours are stroked.
            Override<std::uint32_t> stroke(attrs->stroke.mode, MRW_PAINT_NONE);
            const int filled = render_path(renderer, attrs, path, extra);
            if (filled < 0)
                return filled;
        }
        MrwArrowContext context = {renderer, attrs};
        return path_apply_contours(path, contour_arrows, &context, 0);
    }
    return renderer->path ? renderer->path(renderer, attrs, path) : 0;
}

int render_path_arrows(MrwContour* contour, MrwArrowContext* context) noexcept
{
    MrwRenderer* renderer = context->renderer;
    MrwRenderAttrs* attrs = context->attrs;
    MrwPointList points, bezier;
    // A negative kind is a memory failure, 0 means a plain point list and a positive value a
    // Bezier list. From here on `list` is the one that counts and must be freed on every way out.
    const int kind = contour_to_bezier(contour, &points, &bezier);
    if (kind < 0)
        return mem_alloc_error();
    const bool is_bezier = kind > 0;
    MrwPointList* list = is_bezier ? &bezier : &points;
    int result = 0;
    if (contour->flags & MRW_CONTOUR_CLOSED) {
        // A closed contour gets no heads, but draw_shaft draws open lines, so its first point is
        // repeated to keep the last side.
        result = close_as_open_line(list);
    } else {
        MrwArrowHead start = {}, end = {};
        MrwPointList shortened;
        const int made = is_bezier ? arrow_add_to_bezier(list, attrs->arrows, attrs->half_width,
                                                         &start, &end, &shortened)
                                   : arrow_add_to_points(list, attrs->arrows, attrs->half_width,
                                                         &start, &end, &shortened);
        if (made < 0) {
            geom_array_free(list->points);
            return made;
        }
        // The shortened list takes the place of the original, which is freed here; the free at the
        // end then releases whichever one is held. If `made` is 0 there are no heads and the full
        // list is drawn.
        if (made > 0) {
            geom_array_free(list->points);
            *list = shortened;
            result = draw_heads(renderer, attrs, start, end);
        }
    }
    // The shaft is skipped once a head or the closing step has failed, unlike in render_poly,
    // which draws on and reports the first failure.
    if (result >= 0)
        result = combine(result, draw_shaft(renderer, attrs, list, is_bezier));
    geom_array_free(list->points);
    return result;
}

int render_poly(MrwRenderer* renderer, MrwRenderAttrs* attrs, MrwPointList* points,
                int closed) noexcept
{
    int result = 0;
    // The closed and arrow tests keep polygons and shafts out of this branch; the stroke test does
    // so for the fill pass below and for arrow heads.
    if (attrs->stroke.mode != MRW_PAINT_NONE && !closed && attrs->arrows) {
        MrwArrowHead start = {}, end = {};
        MrwPointList shortened;
        result = arrow_add_to_points(points, attrs->arrows, attrs->half_width, &start, &end,
                                     &shortened);
        if (result < 0)
            return result;
        // A result of 0 means that no heads were made: the code falls through and hands the
        // original points to the callback in one call.
        if (result > 0) {
            result = 0;
            if (attrs->fill.mode != MRW_PAINT_NONE) {
                Override<std::uint32_t> stroke(attrs->stroke.mode, MRW_PAINT_NONE);
                // The fill uses the original points, not the shortened ones, so its area does not
                // shrink when the ends are cut back for the heads.
                result = render_poly(renderer, attrs, points, 0);
            }
            result = combine(result, draw_heads(renderer, attrs, start, end));
            result = combine(result, draw_shaft(renderer, attrs, &shortened, false));
            geom_array_free(shortened.points);
            return result;
        }
    }
    return renderer->polygon ? renderer->polygon(renderer, attrs, points, closed) : result;
}

int render_arrow_head(MrwRenderer* renderer, const MrwRenderAttrs* attrs,
                      const MrwArrowHead* head) noexcept
{
    if (!renderer->polygon)
        return 0;
    // Works on a copy, since the caller still needs its own attributes for the shaft. The arrow
    // bits stay set in the copy, but the stroke is off and the triangle closed, so render_poly
    // does not ask for heads again.
    MrwRenderAttrs paint = *attrs;
    paint.fill = attrs->stroke;
    paint.stroke.mode = MRW_PAINT_NONE;
    paint.flags &= ~MRW_RENDER_TEXT;
    MrwPoint triangle[3] = {head->tip, head->corner_b, head->corner_a};
    MrwPointList list = {3, triangle};
    return render_poly(renderer, &paint, &list, 1);
}

// ===========================================================================
// Flattening

void path_flatten_points(const MrwContour* contour, double* out, unsigned* count) noexcept
{
    unsigned stored = 0;
    auto put = [&](const MrwPoint& p) {
        // Coordinates are stored in whole pairs or not at all. At 65532 doubles one more point
        // fits and fills the buffer to 65534; later points are dropped, and the count is 32767.
        if (stored + 2 > MRW_FLATTEN_DOUBLES)
            return;
        out[stored++] = p.x;
        out[stored++] = p.y;
    };
    // A null contour or one without segments gives n = 0, which skips the loop and reports no
    // points.
    const uint32_t n = contour && contour->segs ? contour->count : 0;
    const bool closed = n && (contour->flags & MRW_CONTOUR_CLOSED);
    for (uint32_t i = 0; i < n; i++) {
        const MrwSegment& s = contour->segs[i];
        // A curve ends at the point of the next segment, so the last segment of an open contour
        // cannot be one: only its point is stored, whatever its flag says. In a closed contour the
        // index wraps to segment 0.
        const bool has_next = i + 1 < n || closed;
        if (!(s.flags & MRW_SEG_CURVE) || !has_next) {
            put(s.point);
            continue;
        }
        int k = 0;
        // The flattener's buffer is shared: copy the points out at once.
        const MrwPoint* pts = bez_flatten(s.point, s.ctrl1, s.ctrl2, contour->segs[(i + 1) % n].point, &k);
        // In an open contour of two segments that starts with a curve, the 33 points are stored at
        // i = 0, and i + 2 == n then ends the loop before the end point is stored twice.
        for (int j = 0; j < k; j++)
            put(pts[j]);
        // These points end on the open contour's last point.
        if (!closed && i + 2 == n)
            break;
    }
    *count = stored / 2;
}
