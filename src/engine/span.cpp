// Span emission with clipping, path and rectangle to shape, the point-in-path
// tests and the run clipper of the raster devices.
#include "engine/span.h"

#include <climits>
#include <cmath>

#include "engine/boundpath.h"
#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/paint.h"
#include "engine/path.h"
#include "engine/scan.h"
#include "engine/shape.h"

// ------------------------------------------------------------ module state

namespace {

// Clipping state shared by the functions below and set up in two parts: SPS_setspanoutput picks
// the shape that receives spans, SPS_setspanclip loads the clip. The cursor and end pointers
// borrow the clip's own span array, so that clip must stay in place and unchanged while spans are
// emitted.
struct SpanState {
    SPSshape* output;
    int32_t box[4];          // x0, y0, x1, y1 inclusive
    const SPSspan* cursor;   // null: the clip is the box itself
    const SPSspan* end;
};
SpanState st;

}  // namespace

void SPS_init_span() noexcept { st = SpanState{}; }

// Rewinds the shape so new spans overwrite the old ones. The flags are left alone and remain the
// caller's business.
void SPS_setspanoutput(SPSshape* shape) noexcept
{
    st.output = shape;
    shape->count = 0;
    shape->end = shape->spans;
}

// Returns -1 for a clip without spans, where nothing can be visible, and 0 otherwise. It also
// rewinds the cursor, so it has to run again before a scan that starts at a higher row than the
// last one reached.
int SPS_setspanclip() noexcept
{
    const SPSshape* clip = SPS_gstate.clip;
    st.cursor = st.end = nullptr;
    if (!clip) {
        const SPSdevbounds& b = SPS_gstate.device->bounds;
        st.box[0] = b.x0, st.box[1] = b.y0, st.box[2] = b.x1, st.box[3] = b.y1;
        return 0;
    }
    st.box[0] = clip->xmin, st.box[1] = clip->ymin, st.box[2] = clip->xmax, st.box[3] = clip->ymax;
    if (clip->count == 0)
        return -1;
    // For a rectangular clip the box says everything, so the cursor stays null and SPS_emitspan
    // skips the walk over clip spans.
    if (!(clip->flags & SPS_SHAPE_RECT)) {
        st.cursor = clip->spans;
        st.end = clip->spans + clip->count;
    }
    return 0;
}

void SPS_spanclipbox(int32_t* box) noexcept
{
    for (int i = 0; i < 4; i++)
        box[i] = st.box[i];
}

// Coordinates arrive as 64-bit values and are narrowed only after the box test and clamping, so
// far-off spans are dropped or cut rather than wrapped. A span outside the box counts as success;
// -1 comes only from SPS_addspan.
int SPS_emitspan(int64_t y, int64_t x0, int64_t x1) noexcept
{
    if (y < st.box[1] || y > st.box[3] || x1 < st.box[0] || x0 > st.box[2] || x0 > x1)
        return 0;
    if (x0 < st.box[0]) x0 = st.box[0];
    if (x1 > st.box[2]) x1 = st.box[2];
    int32_t row = static_cast<int32_t>(y);
    if (!st.cursor)
        return SPS_addspan(st.output, row, static_cast<int32_t>(x0), static_cast<int32_t>(x1));
    // The cursor only moves forward: spans come in non-decreasing rows.
    while (st.cursor < st.end && st.cursor->y < row)
        st.cursor++;
    // Walks with a copy of the cursor, because a later span on the same row may meet the same clip
    // spans again. Stopping at the first clip span beyond x1 relies on clip spans being sorted by
    // x within a row. With clip spans 10..20 and 30..40, a span 15..35 yields 15..20 and 30..35.
    for (const SPSspan* c = st.cursor; c < st.end && c->y == row && c->x0 <= x1; c++) {
        if (c->x1 < x0)
            continue;
        int32_t a = c->x0 > x0 ? c->x0 : static_cast<int32_t>(x0);
        int32_t b = c->x1 < x1 ? c->x1 : static_cast<int32_t>(x1);
        if (SPS_addspan(st.output, row, a, b) < 0)
            return -1;
    }
    return 0;
}

// Tests against the box alone: with a non-rectangular clip, 1 means possibly visible, while 0 is
// definite. Touching edges count as visible since both boxes are inclusive.
int SPS_spanbboxvisible(const int32_t* b) noexcept
{
    return !(b[2] < st.box[0] || b[0] > st.box[2] || b[3] < st.box[1] || b[1] > st.box[3]);
}

// ------------------------------------------------------- path and rectangle

int SPS_pathtoshape(SPSshape* shape, SPSpath* path, const SPSgstate* gs, int rule)
{
    SPS_setspanoutput(shape);
    int rv = 0;
    // A null or empty path gives an empty shape and success.
    if (path && path->first) {
        SPSpath* flat = SPS_flattenpath(path, gs->flatness);
        SPSpath* bounded = flat ? SPSboundpath(flat) : nullptr;
        if (!bounded)
            rv = -1;
        else
            rv = SPS_pathtoshape_fill(bounded, rule);
        SPS_kill_path(bounded);
        SPS_kill_path(flat);
    }
    // The count is derived from the end pointer, also after a failure, so it matches the spans
    // written so far.
    shape->count = static_cast<uint32_t>(shape->end - shape->spans);
    shape->flags |= SPS_SHAPE_NORMAL;
#ifdef SABLEX_CHECKS
    if (rv == 0 && !SPS_shapeisnormal(shape))
        panic("SPS_pathtoshape: scan conversion made an unsorted shape.\n");
#endif
    return rv;
}

SPSshape* SPS_recttoshape(SPSshape* shape, const SPSmatrix* m, double x, double y, double w,
                          double h) noexcept
{
    SPS_clearshape(shape);
    SPS_setspanoutput(shape);
    // The corners go round the outline in order, as a quad, since the matrix may rotate or skew
    // the rectangle. That is why the result is tested before it gets the rectangle flag.
    double q[8];
    SPS_matrix_transform(m, x, y, &q[0], &q[1]);
    SPS_matrix_transform(m, x, y + h, &q[2], &q[3]);
    SPS_matrix_transform(m, x + w, y + h, &q[4], &q[5]);
    SPS_matrix_transform(m, x + w, y, &q[6], &q[7]);
    if (SPS_quad_render(q) < 0)
        return nullptr;
    shape->flags = SPS_SHAPE_NORMAL | (SPS_shapeisrect(shape) ? uint32_t{SPS_SHAPE_RECT} : 0u);
    return shape;
}

// ----------------------------------------------------------- point in path

int SPS_edgecrossing(double x1, double y1, double x2, double y2) noexcept
{
    // Tests a segment against the ray from the origin towards positive x: 1 is a crossing, 2 means
    // the origin lies on the segment, 0 is neither. Comparing products finds the side without a
    // division: (2,-1) to (4,1) gives a = 2 and b = -4, so b < a with y rising, and the crossing
    // at x = 3 counts.
    if ((y1 < 0 && y2 > 0) || (y1 > 0 && y2 < 0)) {
        double a = x1 * y2, b = y1 * x2;
        if ((y1 < y2 && b < a) || (y2 < y1 && a < b))
            return 1;
        return a == b ? 2 : 0;
    }
    if ((y1 > 0 && y2 > 0) || (y1 < 0 && y2 < 0))
        return 0;
    if (y1 == y2)  // both on the line y = 0
        return ((x1 <= 0 && x2 >= 0) || (x2 <= 0 && x1 >= 0)) ? 2 : 0;
    // One end on the line, the other above or below it. What counts is where
    // the end on the line lies: a vertex on the ray crosses it once, for the
    // segment whose other end is above (the other end's x does not matter).
    double on = y1 == 0 ? x1 : x2;
    if (on < 0)
        return 0;
    if (on == 0)
        return 2;
    // One y is zero here, so the sum has the sign of the other end. Two segments meeting at a
    // vertex on the ray thus count once if they pass through it, and twice or not at all if they
    // turn back there.
    return y1 + y2 > 0 ? 1 : 0;
}

namespace {

bool inside_clip(double px, double py) noexcept
{
    const SPSshape* clip = SPS_gstate.clip;
    if (!clip)
        return true;
    // Written as a negated range test so that NaN fails too; the conversion to an integer row
    // below needs a value in range.
    if (!(py >= INT32_MIN && py <= INT32_MAX))
        return false;
    int32_t row = static_cast<int32_t>(py);
    for (uint32_t i = 0; i < clip->count; i++) {
        const SPSspan& s = clip->spans[i];
        if (s.y == row && s.x0 <= px && px <= s.x1)
            return true;
    }
    return false;
}

// Accumulates crossings for one test point; segments must be given relative to that point. Once a
// segment passes through it, the result is settled and further segments are ignored.
struct Winding {
    bool evenodd;
    int count;     // winding number, or parity
    bool on_path;
    void add(double x1, double y1, double x2, double y2) noexcept
    {
        if (on_path)
            return;
        int c = SPS_edgecrossing(x1, y1, x2, y2);
        if (c == 2) {
            on_path = true;
        } else if (evenodd) {
            // The crossing value is 0 or 1 here, so the exclusive or flips the parity. In the
            // other mode rising segments add and falling ones subtract; horizontal ones never
            // yield 1.
            count ^= c;
        } else if (y2 > y1) {
            count += c;
        } else if (y2 < y1) {
            count -= c;
        }
    }
};

// Returns 0 for outside, 1 for inside and 2 for on the path, with points outside the clip reported
// as 0. The point is transformed by the CTM first, to compare it with the path in device space. A
// failed flattening also gives 0.
int point_in_path(double x, double y, bool evenodd, const char* who)
{
    SPSgstate* gs = &SPS_gstate;
    if (!gs->path || !gs->path->first)
        return 0;
    double px, py;
    SPS_matrix_transform(&gs->ctm, x, y, &px, &py);
    SPSpath* flat = SPS_flattenpath(gs->path, gs->flatness);
    if (!flat)
        return 0;
    Winding w{evenodd, 0, false};
    const SPSsegment* first = nullptr;
    const SPSsegment* prev = nullptr;
    bool closed = false;
    // Closes an open subpath with a segment back to its start, as filling does. It runs at each
    // moveto and once after the loop, since the last subpath has no moveto after it.
    auto close_open = [&](bool at_end) {
        if (first && prev && !closed && (!at_end || prev->x != first->x || prev->y != first->y))
            w.add(prev->x - px, prev->y - py, first->x - px, first->y - py);
    };
    for (const SPSsegment* s = flat->first; s && !w.on_path; s = s->next) {
        switch (s->kind) {
        case SPS_MOVETO:
            close_open(false);
            first = prev = s;
            closed = false;
            break;
        case SPS_LINETO:
        case SPS_CLOSEPATH:
            if (prev)
                w.add(prev->x - px, prev->y - py, s->x - px, s->y - py);
            if (s->kind == SPS_CLOSEPATH)
                closed = true;
            prev = s;
            break;
        default:
            SPS_warning("sps: %s: illegal segment in path ignored.\n", who);
            break;
        }
    }
    if (!w.on_path)
        close_open(true);
    SPS_kill_path(flat);
    if (w.on_path)
        return inside_clip(px, py) ? 2 : 0;
    if (w.count == 0)
        return 0;
    return inside_clip(px, py) ? 1 : 0;
}

}  // namespace

int SPSinfill(double x, double y) { return point_in_path(x, y, false, "SPSinfill"); }

int SPSineofill(double x, double y) { return point_in_path(x, y, true, "SPSineofill"); }

// Works on a saved graphics state because SPSstrokepath replaces the current path with the
// stroke's outline, which is then tested by the nonzero rule. The restore also runs when that step
// fails.
int SPS_instroke(double x, double y)
{
    if (SPS_gsave() < 0)
        return 0;
    int r = SPSstrokepath() < 0 ? 0 : SPSinfill(x, y);
    SPS_grestore();
    return r;
}

// ------------------------------------------------------------- run clipper

int SPS_clipspanrect(const int32_t* rect, int32_t* x, int32_t* y, int32_t* count,
                     int32_t* rows) noexcept
{
    // 64-bit arithmetic keeps the inclusive ends from overflowing. For x = -5 and count = 20 the
    // end is 14; clipped to 0..99 this becomes x = 0 and count = 15. When 0 is returned, the
    // caller's values are unchanged.
    int64_t x0 = *x, y0 = *y, n = *count, r = *rows;
    int64_t xe = x0 + n - 1, ye = y0 + r - 1;
    if (n <= 0 || r <= 0 || ye < rect[1] || y0 > rect[3] || xe < rect[0] || x0 > rect[2])
        return 0;
    if (y0 < rect[1]) y0 = rect[1];
    if (x0 < rect[0]) x0 = rect[0];
    if (ye > rect[3]) ye = rect[3];
    if (xe > rect[2]) xe = rect[2];
    *x = static_cast<int32_t>(x0);
    *y = static_cast<int32_t>(y0);
    *count = static_cast<int32_t>(xe - x0 + 1);
    *rows = static_cast<int32_t>(ye - y0 + 1);
    return 1;
}
