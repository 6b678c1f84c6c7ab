// Shapes: span lists, their normal form, moving, placing and intersecting
// them, and the conversions between the current path and shapes.
#include "engine/shape.h"

#include <algorithm>
#include <climits>

#include "engine/boundpath.h"
#include "engine/dash.h"
#include "engine/device.h"
#include "engine/edgemap.h"
#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/path.h"
#include "engine/span.h"
#include "engine/stroke.h"
#include "platform/saturate.h"

namespace {

// About 400 MB of spans: no page needs more, and a document cannot make a
// shape grow past it.
constexpr uint32_t kMaxSpans = 1u << 25;

// An empty box is stored inverted, low ends at INT32_MAX and high ends at INT32_MIN, so the first
// extend_box takes over the span's own coordinates without a test for the first span.
void empty_box(SPSshape* s) noexcept
{
    s->xmin = s->ymin = INT32_MAX;
    s->xmax = s->ymax = INT32_MIN;
}

void extend_box(SPSshape* s, int32_t y, int32_t x0, int32_t x1) noexcept
{
    if (x0 < s->xmin) s->xmin = x0;
    if (x1 > s->xmax) s->xmax = x1;
    if (y < s->ymin) s->ymin = y;
    if (y > s->ymax) s->ymax = y;
}

// The test reads the box as well as the spans, so both must be final before the call. An empty
// shape gets the bit too, since SPS_shapeisrect answers 1 for it.
void set_rect_bit(SPSshape* s) noexcept
{
    s->flags = (s->flags & ~SPS_SHAPE_RECT) | (SPS_shapeisrect(s) ? uint32_t{SPS_SHAPE_RECT} : 0u);
}

// The row state of SPS_shapetopath.
struct MaskRows {
    uint8_t* buffer;
    int64_t width;
    int32_t xmin;
    // Device row the next call delivers; next advances in step with it and points at the first
    // span not yet used.
    int32_t row;
    const SPSspan* next;
    const SPSspan* end;
};
MaskRows mask;

}  // namespace

// ------------------------------------------------------------------ records

SPSshape* SPSnewshape() noexcept
{
    auto* s = static_cast<SPSshape*>(SPS_MALLOC(sizeof(SPSshape)));
    if (!s) {
        SPS_seterror(SPS_EVMERROR);
        return nullptr;
    }
    s->refcount = 1;
    s->flags = 0;
    empty_box(s);
    s->count = s->capacity = 0;
    s->spans = s->end = nullptr;
    s->total = 0;
    return s;
}

int SPSdeleteshape(SPSshape* shape)
{
    if (!shape)
        return 0;
    if (shape->refcount < 1)
        panic("SPSdeleteshape: reference count of shape is nonpositive.\n");
    if (--shape->refcount == 0) {
        SPS_FREE(shape->spans);
        SPS_FREE(shape);
    }
    return 0;
}

// Count, total, box, flags and end are reset together because they have to agree with each other.
// The capacity stays, so refilling allocates nothing until it is exceeded.
void SPS_clearshape(SPSshape* shape) noexcept
{
    shape->count = 0;
    shape->total = 0;
    empty_box(shape);
    shape->flags = 0;
    shape->end = shape->spans;
}

int SPS_addspan(SPSshape* shape, int32_t y, int32_t x0, int32_t x1) noexcept
{
    if (shape->count == shape->capacity) {
        // Capacities run 10, 30, 70, 150 and so on. The sum is made in 64 bits so that doubling
        // cannot wrap before the limit is tested.
        uint64_t cap = 2 * uint64_t{shape->capacity} + 10;
        if (cap > kMaxSpans) {
            SPS_seterror(SPS_EVMERROR);
            return -1;
        }
        // Held in a local so that on failure the shape still has its old pointer, count and
        // capacity.
        auto* a = static_cast<SPSspan*>(SPS_REALLOC(shape->spans, cap * sizeof(SPSspan)));
        if (!a) {
            SPS_seterror(SPS_EVMERROR);
            return -1;
        }
        shape->spans = a;
        shape->end = a + shape->count;
        shape->capacity = static_cast<uint32_t>(cap);
    }
    *shape->end++ = {y, x0, x1};
    shape->count++;
    // Both ends are included, so 3..7 adds 5 pixels. The subtraction is 64 bits wide because two
    // columns can lie further apart than an int32_t holds.
    shape->total += static_cast<uint64_t>(int64_t{x1} - x0 + 1);
    extend_box(shape, y, x0, x1);
    return 0;
}

// Appending through SPS_addspan keeps dst's box and total current. The two shapes must differ: the
// loop reads src->count on every round, and it would grow along with dst.
SPSshape* SPS_copyshape(const SPSshape* src, SPSshape* dst) noexcept
{
    if (!src || !dst)
        return dst;
    for (uint32_t i = 0; i < src->count; i++) {
        const SPSspan& s = src->spans[i];
        if (SPS_addspan(dst, s.y, s.x0, s.x1) < 0)
            return nullptr;
    }
    // dst may have held spans before, so the joined list need not be sorted or free of overlaps. A
    // caller that started with an empty dst can take the bit over from src afterwards.
    dst->flags &= ~SPS_SHAPE_NORMAL;
    set_rect_bit(dst);
    return dst;
}

void SPS_translateshape(int32_t dx, int32_t dy, SPSshape* shape) noexcept
{
    // The sentinels of an empty box must not be shifted, or extend_box would no longer start from
    // them.
    if (shape->count == 0)
        return;
    auto mv = [](int32_t v, int32_t d) { return platform_clamp_i32(int64_t{v} + d); };
    for (uint32_t i = 0; i < shape->count; i++) {
        SPSspan& s = shape->spans[i];
        s = {mv(s.y, dy), mv(s.x0, dx), mv(s.x1, dx)};
    }
    shape->xmin = mv(shape->xmin, dx), shape->xmax = mv(shape->xmax, dx);
    shape->ymin = mv(shape->ymin, dy), shape->ymax = mv(shape->ymax, dy);
}

// Compares the moved box with the device bounds and takes one of three ways: null when they do not
// meet, span by span clipping when the box sticks out, copy and shift when it lies inside.
// Clipping needs src sorted by row, as it stops at the first row past b.y1. dst must not be src,
// because it is cleared first.
SPSshape* SPS_placeshape(int32_t dx, int32_t dy, SPSshape* src, SPSshape* dst) noexcept
{
    SPS_clearshape(dst);
    const SPSdevbounds& b = SPS_gstate.device->bounds;
    int64_t x0 = int64_t{src->xmin} + dx, x1 = int64_t{src->xmax} + dx;
    int64_t y0 = int64_t{src->ymin} + dy, y1 = int64_t{src->ymax} + dy;
    if (src->count == 0 || x1 < b.x0 || x0 > b.x1 || y1 < b.y0 || y0 > b.y1)
        return nullptr;
    if (x0 < b.x0 || x1 > b.x1 || y0 < b.y0 || y1 > b.y1) {
        for (uint32_t i = 0; i < src->count; i++) {
            const SPSspan& s = src->spans[i];
            int64_t y = int64_t{s.y} + dy;
            if (y < b.y0)
                continue;
            if (y > b.y1)
                break;
            // Example with device columns 0..99 and dx = -5: the span 2..8 moves to -3..3 and is
            // stored as 0..3, while 1..3 turns into 0..-2 and is dropped by the test a <= e.
            int64_t a = std::max<int64_t>(int64_t{s.x0} + dx, b.x0);
            int64_t e = std::min<int64_t>(int64_t{s.x1} + dx, b.x1);
            if (a <= e && SPS_addspan(dst, static_cast<int32_t>(y), static_cast<int32_t>(a),
                                      static_cast<int32_t>(e)) < 0)
                return nullptr;
        }
        // Clipping keeps the order of the spans and the gaps between them, so the result of a
        // normal source is normal. The rectangle bit stays clear on this way.
        dst->flags |= SPS_SHAPE_NORMAL;
        return dst;
    }
    if (!SPS_copyshape(src, dst))
        return nullptr;
    dst->flags = src->flags & (SPS_SHAPE_RECT | SPS_SHAPE_NORMAL);
    SPS_translateshape(dx, dy, dst);
    return dst;
}

// ------------------------------------------------------------ normal form

int SPS_shapeisrect(const SPSshape* shape) noexcept
{
    if (shape->count == 0)
        return 1;
    int64_t rows = int64_t{shape->ymax} - shape->ymin + 1;
    if (rows != shape->count)
        return 0;
    // With as many runs as rows, run i has to be row ymin + i and reach across the whole box.
    // Order counts: equal runs on rows 4, 5, 6 pass, but stored as 5, 4, 6 they do not.
    for (uint32_t i = 0; i < shape->count; i++) {
        const SPSspan& s = shape->spans[i];
        if (s.y != shape->ymin + static_cast<int32_t>(i) || s.x0 != shape->xmin ||
            s.x1 != shape->xmax)
            return 0;
    }
    return 1;
}

int SPS_shapeisnormal(const SPSshape* shape) noexcept
{
    for (uint32_t i = 0; i < shape->count; i++) {
        const SPSspan& s = shape->spans[i];
        if (s.x0 > s.x1)
            return 0;
        if (i > 0) {
            const SPSspan& p = shape->spans[i - 1];
            // Comparing neighbours is enough to prove the whole list sorted. After 2..5 in the
            // same row a start of 6 passes and a start of 5 fails.
            if (s.y < p.y || (s.y == p.y && s.x0 <= p.x1))
                return 0;
        }
    }
    return 1;
}

SPSshape* SPS_normalizeshape(SPSshape* shape) noexcept
{
    if (!shape || (shape->flags & SPS_SHAPE_NORMAL))
        return shape;
    if (shape->count <= 1) {
        shape->flags |= SPS_SHAPE_NORMAL;
        return shape;
    }
    // Sorting in place needs no table of rows, so normalising cannot fail.
    SPSspan* a = shape->spans;
    // Saved because SPS_clearshape zeroes the count; the array, and with it a, survives the clear.
    uint32_t n = shape->count;
    std::sort(a, a + n, [](const SPSspan& p, const SPSspan& q) {
        return p.y != q.y ? p.y < q.y : p.x0 < q.x0;
    });
    SPS_clearshape(shape);
    // Joined runs are written over the front of the same array. out cannot overtake the read
    // position, since each written run has used up at least one input span.
    uint32_t out = 0;
    for (uint32_t i = 0; i < n;) {
        // Example for one row: 0..5, 3..8, 9..10 becomes 0..8, 9..10 with a total of 11. The
        // larger end is kept because a later run may lie wholly inside: 0..9 followed by 2..4
        // stays 0..9.
        SPSspan run = a[i++];
        while (i < n && a[i].y == run.y && a[i].x0 <= run.x1)
            run.x1 = std::max(run.x1, a[i++].x1);
        a[out++] = run;
        shape->total += static_cast<uint64_t>(int64_t{run.x1} - run.x0 + 1);
        extend_box(shape, run.y, run.x0, run.x1);
    }
    shape->count = out;
    shape->end = a + out;
    shape->flags = SPS_SHAPE_NORMAL;
    set_rect_bit(shape);
    return shape;
}

// Until the runs are joined total counts shared pixels twice, so the shape is normalised first,
// which may reorder its spans.
uint64_t SPS_shapearea(SPSshape* shape) noexcept
{
    SPS_normalizeshape(shape);
    return shape->total;
}

// ------------------------------------------------------------ intersection

namespace {

// Only for a flagged rectangle is the box the exact pixel set, so that comparing boxes proves
// containment. Without the flag the answer is false even if r happens to cover s.
bool contains_box(const SPSshape* r, const SPSshape* s) noexcept
{
    return (r->flags & SPS_SHAPE_RECT) && r->xmin <= s->xmin && r->xmax >= s->xmax &&
           r->ymin <= s->ymin && r->ymax >= s->ymax;
}

}  // namespace

// Normalises both inputs, then tries the boxes, then the case of a rectangle holding the other
// shape, and last a merge over the sorted rows. result must be neither a nor b, since it is
// cleared before their spans are read.
int SPS_intersectshapes(SPSshape* a, SPSshape* b, SPSshape* result) noexcept
{
    if (!a || !b) {
        SPS_seterror(SPS_EUNDEFINEDRESULT);
        return 0;
    }
    SPS_normalizeshape(a);
    SPS_normalizeshape(b);
    if (result)
        SPS_clearshape(result);
    if (a->count == 0 || b->count == 0 || a->xmax < b->xmin || b->xmax < a->xmin ||
        a->ymax < b->ymin || b->ymax < a->ymin)
        return 0;
    // Neither shape is empty at this point, so containment alone proves a shared pixel and a query
    // without result can answer 1.
    for (SPSshape* inner : {b, a}) {
        SPSshape* outer = inner == b ? a : b;
        if (contains_box(outer, inner)) {
            if (!result)
                return 1;
            if (!SPS_copyshape(inner, result))
                return -1;
            result->flags = inner->flags & (SPS_SHAPE_RECT | SPS_SHAPE_NORMAL);
            return 0;
        }
    }
    const SPSspan* pb = b->spans;
    const SPSspan* eb = b->spans + b->count;
    for (uint32_t i = 0; i < a->count; i++) {
        const SPSspan& s = a->spans[i];
        // pb only moves forward, which the row order of both lists allows. It halts at the first
        // span of the row and stays there, as the next span of a may lie in the same row and meet
        // the same spans of b.
        while (pb < eb && pb->y < s.y)
            pb++;
        // Example: 2..9 from a against 0..3 and 7..12 from b gives 2..3 and 7..9. Runs come out in
        // order and without overlap, so the result can be flagged normal without a sort.
        for (const SPSspan* t = pb; t < eb && t->y == s.y && t->x0 <= s.x1; t++) {
            if (t->x1 < s.x0)
                continue;
            if (!result)
                return 1;
            if (SPS_addspan(result, s.y, std::max(s.x0, t->x0), std::min(s.x1, t->x1)) < 0)
                return -1;
        }
    }
    if (!result)
        return 0;
    result->flags = SPS_SHAPE_NORMAL;
    set_rect_bit(result);
    return 0;
}

// --------------------------------------------------------- path and shape

int SPS_fillshape(SPSshape* shape) noexcept
{
    SPSdevice* dev = SPS_gstate.device;
    if (!SPS_device_active() || shape->count == 0)
        return 0;
    SPS_begin_paint();
    dev->procs->fillshape(dev, 0, 0, shape);
    SPS_end_paint();
    return 0;
}

namespace {

// The outcome is held in rv while the current path is replaced, so the path is used up on failure
// as well.
SPSshape* fill_by_rule(SPSshape* shape, int rule)
{
    int rv = SPS_pathtoshape(shape, SPS_gstate.path, &SPS_gstate, rule);
    SPS_gstate_newpath();
    if (rv < 0)
        return nullptr;
    set_rect_bit(shape);
    return shape;
}

}  // namespace

SPSshape* SPS_fillpathshape(SPSshape* shape) { return fill_by_rule(shape, 0); }

SPSshape* SPS_eofillpathshape(SPSshape* shape) { return fill_by_rule(shape, 1); }

// Flattening, dashing, bounding and stroking each take the path of the step before, and a null
// skips the rest. The intermediate paths are released and the current path is replaced whether or
// not a shape came out.
SPSshape* SPS_strokepathshape(SPSshape* shape)
{
    SPSgstate* gs = &SPS_gstate;
    SPSpath* flat = SPS_flattenpath(gs->path, gs->flatness);
    SPSpath* dashed = flat ? SPS_dashpath(flat, gs) : nullptr;
    SPSpath* bounded = dashed ? SPSboundpath(dashed) : nullptr;
    SPSshape* r = bounded ? SPS_stroke_shape(shape, bounded, gs) : nullptr;
    SPS_kill_path(bounded);
    SPS_kill_path(dashed);
    SPS_kill_path(flat);
    SPS_gstate_newpath();
    if (!r)
        return nullptr;
    SPS_normalizeshape(r);
    set_rect_bit(r);
    return r;
}

// The new clip is finished before the old one is let go, so a failure leaves gs->clip untouched.
// An absent or empty path returns 0 and leaves the clip as it is.
int SPS_cliptoshape(int rule)
{
    SPSgstate* gs = &SPS_gstate;
    if (!gs->path || !gs->path->first)
        return 0;
    SPSshape* clip = SPSnewshape();
    if (!clip)
        return -1;
    if (SPS_pathtoshape(clip, gs->path, gs, rule) < 0) {
        SPSdeleteshape(clip);
        return -1;
    }
    set_rect_bit(clip);
    SPSdeleteshape(gs->clip);
    gs->clip = clip;
    return 0;
}

// ---------------------------------------------------------- shape to path

void SPS_init_shape() noexcept { mask = MaskRows{}; }

// Delivers one row per call, ymin first, as bytes of 0 or 255 counted from column xmin. The shape
// must be normal, because its spans are used up in a single forward pass. The buffer is
// overwritten by the next call.
const uint8_t* SPS_shape_maskrow() noexcept
{
    std::fill(mask.buffer, mask.buffer + mask.width, uint8_t{0});
    // A row without spans leaves the span position for the rows after it.
    for (; mask.next < mask.end && mask.next->y == mask.row; mask.next++)
        std::fill(mask.buffer + (mask.next->x0 - mask.xmin),
                  mask.buffer + (int64_t{mask.next->x1} - mask.xmin + 1), uint8_t{255});
    mask.row++;
    return mask.buffer;
}

int SPS_shapetopath(SPSshape* shape)
{
    if (!shape || shape->count == 0)
        return 0;
    SPS_normalizeshape(shape);
    if (shape->flags & SPS_SHAPE_RECT) {
        // Through the pixel coordinates of the first and last row and
        // column, not around their outer edges.
        SPSpath* p = SPS_gstate_writable_path();
        if (!p)
            return -1;
        const SPSmatrix* id = &SPS_identity_matrix;
        if (SPS_moveto(p, id, shape->xmin, shape->ymin) < 0 ||
            SPS_lineto(p, id, shape->xmin, shape->ymax) < 0 ||
            SPS_lineto(p, id, shape->xmax, shape->ymax) < 0 ||
            SPS_lineto(p, id, shape->xmax, shape->ymin) < 0 || SPS_closepath(p) < 0)
            return -1;
        return 0;
    }
    int64_t width = int64_t{shape->xmax} - shape->xmin + 1;
    int64_t height = int64_t{shape->ymax} - shape->ymin + 1;
    // The trace costs a byte per pixel of the box; clips come from fills
    // bounded to the device, so a box past 2^28 pixels is no real clip.
    if (width > (int64_t{1} << 24) || height > (int64_t{1} << 24) ||
        width * height > (int64_t{1} << 28)) {
        SPS_seterror(SPS_EVMERROR);
        return -1;
    }
    mask.buffer = static_cast<uint8_t*>(SPS_MALLOC(static_cast<size_t>(width)));
    if (!mask.buffer) {
        SPS_seterror(SPS_EVMERROR);
        return -1;
    }
    mask.width = width;
    mask.xmin = shape->xmin;
    mask.row = shape->ymin;
    mask.next = shape->spans;
    mask.end = shape->spans + shape->count;
    int rv = SPSedgemap(SPS_shape_maskrow, static_cast<int>(width), static_cast<int>(height), 0);
    if (rv < 0) {
        SPS_seterror(SPS_EUNDEFINEDRESULT);
    } else {
        // Maps x to x + xmin and y to ymax + 1 - y. For rows 10..14 the trace is 5 high: its y = 5
        // lands on 10 and its y = 0 on 15, the far edge of the last row.
        SPSmatrix m = {1, 0, 0, -1, static_cast<double>(shape->xmin),
                       static_cast<double>(shape->ymax) + 1.0};
        rv = SPSedgemap_merge(&m);
    }
    SPS_FREE(mask.buffer);
    // The row state still points at the freed buffer and at the shape's spans, so it is reset
    // here.
    mask = MaskRows{};
    return rv;
}

// -------------------------------------------------------------- validation

int SPS_shape_validate(const SPSshape* shape) noexcept
{
    if (!shape || shape->refcount < 1 || shape->count > shape->capacity ||
        shape->end != shape->spans + shape->count)
        return 0;
    // Only the four box fields of this copy are used, as a target for extend_box. Its span pointer
    // is shared with the shape and must not be freed.
    SPSshape box = *shape;
    empty_box(&box);
    uint64_t total = 0;
    for (uint32_t i = 0; i < shape->count; i++) {
        const SPSspan& s = shape->spans[i];
        extend_box(&box, s.y, s.x0, s.x1);
        total += static_cast<uint64_t>(int64_t{s.x1} - s.x0 + 1);
    }
    if (box.xmin != shape->xmin || box.xmax != shape->xmax || box.ymin != shape->ymin ||
        box.ymax != shape->ymax)
        return 0;
    if ((shape->flags & SPS_SHAPE_NORMAL) && (!SPS_shapeisnormal(shape) || total != shape->total))
        return 0;
    if ((shape->flags & SPS_SHAPE_RECT) && !SPS_shapeisrect(shape))
        return 0;
    return 1;
}
