// Segment paths, point lists, contour-to-Bezier conversion, cubic splitting
// and the corner and piece walkers in fixed point.
#include "model/path.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "model/geom_array.h"
#include "model/mem.h"
#include "platform/saturate.h"

namespace {

// ---------------------------------------------------------------- walker state

struct WalkerState {
    // A power of two, 2 to the shift, at least 1 after a setup. Zero marks a walker without a
    // setup, and to_fixed and bez_walk test for it.
    double scale;
    int shift;
    MrwMatrix m;
    unsigned cls;
};

// Each walk reads its own process-wide state: path_walk this one, bez_walk the next. Setting up or
// resetting one leaves the other alone, but a new setup replaces the scale for every later walk of
// its kind.
WalkerState contour_walker;
WalkerState piece_walker;

struct FixedPoint {
    int32_t x;
    int32_t y;
    bool operator==(const FixedPoint&) const = default;
};

// Rounds halves away from zero; saturates what a scale chosen for another
// box would push out of range.
int32_t round_away(double v)
{
    return platform_saturate_i32(v >= 0 ? v + 0.5 : v - 0.5);
}

// A walker that was reset and never set up has a zero scale: every point
// sits at the origin (the cleared matrix's class would read as identity).
FixedPoint to_fixed(const WalkerState& w, const MrwPoint& p)
{
    if (w.scale == 0)
        return {0, 0};
    MrwPoint q;
    mat_transform_segment(w.cls, &w.m, &p, &q);
    return {round_away(q.x), round_away(q.y)};
}

// Picks the scale from the box's largest absolute coordinate. If headroom_bits gives 20, the shift
// is 16 and the scale 65536. The 4 bits held back leave room above the box, and a shift below 0
// becomes 0, so coordinates are never scaled down; to_fixed saturates what still does not fit.
void setup(WalkerState& w, const MrwRect* box)
{
    const double m = std::fmax(std::fmax(std::fabs(box->xmin), std::fabs(box->xmax)),
                               std::fmax(std::fabs(box->ymin), std::fabs(box->ymax)));
    int shift = headroom_bits(m) - 4;
    if (shift < 0)
        shift = 0;
    w.shift = shift;
    w.scale = std::ldexp(1.0, shift);
    w.cls = mat_scaling(w.scale, w.scale, &w.m);
}

MrwAngle direction(const FixedPoint& from, const FixedPoint& to)
{
    // The differences are taken in double because two 32-bit coordinates can lie further apart
    // than int32_t can hold.
    return fixed_atan2(double(to.y) - double(from.y), double(to.x) - double(from.x));
}

// ---------------------------------------------------------------- corner walk

struct Stretch {
    // Points into the walked contour, whose segments must stay in place while the stretch is used.
    // path_walk passes it to the vertex callback.
    const MrwSegment* start;
    FixedPoint p;   // start, rounded
    FixedPoint c1;  // control points, rounded (curves only)
    FixedPoint c2;
    FixedPoint e;   // end, rounded
    bool curve;
};

// A segment holds its start point and the control points of the curve leaving it; the end comes
// from the following segment. For a straight stretch c1 and c2 stay zero, so they may be read only
// when curve is set.
Stretch make_stretch(const MrwSegment& s, const MrwSegment& end)
{
    const WalkerState& w = contour_walker;
    Stretch st{&s, to_fixed(w, s.point), {}, {}, to_fixed(w, end.point), (s.flags & MRW_SEG_CURVE) != 0};
    if (st.curve) {
        st.c1 = to_fixed(w, s.ctrl1);
        st.c2 = to_fixed(w, s.ctrl2);
    }
    return st;
}

// A stretch vanishes when its ends meet at the walker's scale, unless it is
// a curve that still bulges away from its start.
bool vanishes(const Stretch& st)
{
    if (!(st.p == st.e))
        return false;
    const MrwSegment& s = *st.start;
    // This compares the original coordinates, not the rounded ones, so a small loop is kept even
    // if its control points round onto its start.
    return !(st.curve && (!pt_equal(&s.ctrl1, &s.point) || !pt_equal(&s.ctrl2, &s.point)));
}

// The direction of travel at the start of the stretch. Control points that round onto the start
// give no direction and are passed over: with p and c1 at (0,0) and c2 at (0,5), the result points
// from p to c2. A line, or a curve with no usable control point, takes the chord.
MrwAngle leaving(const Stretch& st)
{
    if (st.curve) {
        for (const FixedPoint& c : {st.c1, st.c2})
            if (!(c == st.p))
                return direction(st.p, c);
    }
    return direction(st.p, st.e);
}

// The mirror of leaving: it tries c2 before c1 and measures towards the end, so both functions
// give directions along the travel and can be compared at a corner.
MrwAngle arriving(const Stretch& st)
{
    if (st.curve) {
        for (const FixedPoint& c : {st.c2, st.c1})
            if (!(c == st.e))
                return direction(c, st.e);
    }
    return direction(st.p, st.e);
}

// ---------------------------------------------------------------- piece walk

struct SubPiece {
    // Start, two control points and end. They begin as 32-bit values; 64 bits keep the sums in
    // halve from overflowing.
    int64_t x[4];
    int64_t y[4];
};

struct PieceWalk {
    MrwPieceFn piece_fn;
    MrwTooDeepFn too_deep_fn;
    void* user;
    double unscale;  // 1 / scale, 0 without a setup
};

// Matches the 16 fraction bits of offer's param: a sub-piece at level 16 spans 1/65536 of its
// curve, the smallest step param can express.
constexpr int kDeepestLevel = 16;

// Splits one coordinate at the curve's middle by repeated averaging. For 0, 8, 8, 0 the left half
// is 0, 4, 6, 6 and the right 6, 6, 4, 0. Both halves share m, so they meet exactly. The shifts
// round down, also for negative sums.
void halve(const int64_t* p, int64_t* left, int64_t* right)
{
    const int64_t h01 = (p[0] + p[1]) >> 1, h12 = (p[1] + p[2]) >> 1, h23 = (p[2] + p[3]) >> 1;
    const int64_t l2 = (h01 + h12) >> 1, r1 = (h12 + h23) >> 1, m = (l2 + r1) >> 1;
    left[0] = p[0], left[1] = h01, left[2] = l2, left[3] = m;
    right[0] = m, right[1] = r1, right[2] = h23, right[3] = p[3];
}

// Offers one sub-piece and, when asked, its halves depth first. 0 to go on,
// 1 to stop the walk, a negative value to abort it. The recursion is at most
// 17 levels deep.
int offer(const PieceWalk& w, const SubPiece& s, int level, uint32_t param)
{
    const double u = w.unscale;
    // The callback gets the level, the start parameter within the curve from 0 up to 1, and the
    // four points scaled back to the caller's units. It answers 0 to accept the sub-piece, 1 to
    // have it halved, more to stop, or a negative value to abort.
    const int r = w.piece_fn(level, param / 65536.0, s.x[0] * u, s.y[0] * u, s.x[1] * u,
                             s.y[1] * u, s.x[2] * u, s.y[2] * u, s.x[3] * u, s.y[3] * u, w.user);
    if (r < 0)
        return r;
    if (r > 1)
        return 1;
    if (r == 0)
        return 0;
    // No further halving is possible here, so too_deep_fn decides: nonzero ends the walk, zero
    // leaves this sub-piece and goes on with the next.
    if (level == kDeepestLevel)
        return w.too_deep_fn(w.user) ? 1 : 0;
    SubPiece left, right;
    halve(s.x, left.x, right.x);
    halve(s.y, left.y, right.y);
    // Left before right, so sub-pieces arrive in order along the curve. Any nonzero result skips
    // what remains.
    const int res = offer(w, left, level + 1, param);
    if (res != 0)
        return res;
    // The right half starts half this sub-piece's span later: level 0 adds 32768, which is 0.5,
    // and level 1 adds 16384, which is 0.25.
    return offer(w, right, level + 1, param + (uint32_t(1) << (kDeepestLevel - level - 1)));
}

}  // namespace

// ---------------------------------------------------------------- paths and contours

void path_init(MrwContour* path) noexcept
{
    // Nothing is freed, so a path that still owns segments needs path_free first. The flags are
    // left as they were.
    path->count = 0;
    path->segs = nullptr;
    path->next = nullptr;
}

int path_apply_contours(MrwContour* path, MrwContourFn fn, void* user, int extra) noexcept
{
    int result = 0;
    // The walk ends at the first contour without segments, even if others follow. The link is read
    // after the callback, which therefore must not free its contour.
    for (MrwContour* c = path; c && c->segs; c = c->next) {
        result = fn(c, user, extra);
        if (result < 0)
            return result;
    }
    return result;
}

int path_apply_segments(MrwSegment* segs, uint32_t count, int closed, MrwSegmentPairFn fn,
                        void* user, int extra) noexcept
{
    // With no pair to visit, the result is extra itself; this also holds for a single open point.
    // Each call gets the same extra, not the previous result.
    if (count == 0)
        return extra;
    if (!segs)
        return kGeomError;
    int result = extra;
    for (uint32_t i = 0; i + 1 < count; i++) {
        result = fn(&segs[i], &segs[i + 1], user, extra);
        if (result < 0)
            return result;
    }
    if (closed)
        result = fn(&segs[count - 1], &segs[0], user, extra);
    return result;
}

// The old contents of dst are overwritten, not freed. After a failure dst holds a well-formed
// partial copy, which the caller can release with path_free.
int path_copy(MrwContour* dst, const MrwContour* src) noexcept
{
    *dst = {src->flags, 0, nullptr, nullptr};
    if (!src->segs)
        return 0;
    dst->segs = geom_array_dup(src->segs);
    if (!dst->segs)
        return kGeomError;
    dst->count = src->count;
    MrwContour* tail = dst;
    for (const MrwContour* c = src->next; c; c = c->next) {
        auto* block = static_cast<MrwContour*>(CorvidMalloc(sizeof(MrwContour)));
        if (!block)
            return kGeomError;
        *block = {c->flags, 0, nullptr, nullptr};
        // The block is linked before its segments are copied, so a failed copy still leaves it
        // reachable from dst.
        tail->next = block;
        tail = block;
        if (c->segs) {
            block->segs = geom_array_dup(c->segs);
            if (!block->segs)
                return kGeomError;
            block->count = c->count;
        }
    }
    return 0;
}

// Frees the segments and every following block but not the first contour, which is the caller's.
// Its fields are not cleared, so it needs path_init before it is used again.
void path_free(MrwContour* path) noexcept
{
    geom_array_free(path->segs);
    MrwContour* c = path->next;
    while (c) {
        MrwContour* next = c->next;
        geom_array_free(c->segs);
        CorvidFree(c);
        c = next;
    }
}

// Copies the contour's fields but not its segments: on success the path shares the segment array
// and path_free will free it, so the caller must not free it too.
int path_append_contour(MrwContour* path, const MrwContour* contour, MrwContour** tail) noexcept
{
    if (!path->segs) {
        *path = *contour;
        path->next = nullptr;
        if (tail)
            *tail = path;
        return 0;
    }
    // The tail is only a shortcut past the earlier blocks. The loop still runs to the real end, so
    // an outdated tail works if its block is in this path.
    MrwContour* last = tail && *tail ? *tail : path;
    while (last->next)
        last = last->next;
    auto* block = static_cast<MrwContour*>(CorvidMalloc(sizeof(MrwContour)));
    if (!block)
        return kGeomError;
    *block = *contour;
    block->next = nullptr;
    last->next = block;
    if (tail)
        *tail = block;
    return 0;
}

// Moves the segments of src to the end of dst and leaves src empty. A dst that already has
// segments keeps its own flags.
int contour_join(MrwContour* dst, MrwContour* src) noexcept
{
    if (!dst->segs || dst->count == 0) {
        geom_array_free(dst->segs);
        dst->flags = src->flags;
        dst->count = src->count;
        dst->segs = src->segs;
        src->count = 0;
        src->segs = nullptr;
        return 0;
    }
    if (src->count == 0)
        return 0;
    if (!src->segs)
        return kGeomError;
    uint32_t used = dst->count;
    // When the contours meet, the last segment of dst gives way to the first of src, which carries
    // the curve data for the stretch that follows. Joining 3 segments to 4 then gives 6, not 7.
    if (pt_equal(&dst->segs[used - 1].point, &src->segs[0].point))
        used--;
    MrwSegment* grown = geom_array_append(dst->segs, src->segs, used, src->count, MRW_SEGMENT_CHUNK);
    if (!grown)
        return kGeomError;
    dst->segs = grown;
    dst->count = used + src->count;
    geom_array_free(src->segs);
    src->count = 0;
    src->segs = nullptr;
    return 0;
}

int path_transform(MrwContour* path, const MrwMatrix* m) noexcept
{
    // The matrix is classified once, and that class serves every point of the path.
    const unsigned cls = mat_classify(m);
    for (MrwContour* c = path; c && c->segs; c = c->next) {
        for (uint32_t i = 0; i < c->count; i++) {
            MrwSegment& s = c->segs[i];
            mat_transform_segment(cls, m, &s.point, &s.point);
            if (s.flags & MRW_SEG_CURVE) {
                mat_transform_segment(cls, m, &s.ctrl1, &s.ctrl1);
                mat_transform_segment(cls, m, &s.ctrl2, &s.ctrl2);
            }
        }
    }
    return 0;
}

// Returns 0 with the plain points when no stretch is curved, 1 with the Bezier list when one is,
// or kGeomError. Both lists are cleared first, so the one not filled is empty. The caller owns the
// new array.
int contour_to_bezier(const MrwContour* contour, MrwPointList* points, MrwPointList* bezier) noexcept
{
    *points = {0, nullptr};
    *bezier = {0, nullptr};
    const uint32_t n = contour->count;
    if (n == 0)
        return 0;
    if (!contour->segs)
        return kGeomError;
    const bool closed = contour->flags & MRW_CONTOUR_CLOSED;
    // An open contour's last segment starts no stretch, so a curve flag on it has no effect.
    const uint32_t stretches = closed ? n : n - 1;
    uint32_t curves = 0;
    for (uint32_t i = 0; i < stretches; i++)
        curves += contour->segs[i].flags & MRW_SEG_CURVE;
    if (curves == 0) {
        MrwPoint* p = geom_array_new<MrwPoint>(n);
        if (!p)
            return kGeomError;
        for (uint32_t i = 0; i < n; i++)
            p[i] = contour->segs[i].point;
        *points = {n, p};
        return 0;
    }
    MrwPoint* p = geom_array_new<MrwPoint>(3 * size_t(n) + 1);
    if (!p)
        return kGeomError;
    for (uint32_t i = 0; i < stretches; i++) {
        const MrwSegment& s = contour->segs[i];
        const MrwPoint a = s.point, b = contour->segs[(i + 1) % n].point;
        // Neighbouring stretches share a point: stretch 0 fills entries 0 to 3, stretch 1 entries
        // 3 to 6.
        MrwPoint* q = p + 3 * i;
        q[0] = a;
        if (s.flags & MRW_SEG_CURVE) {
            q[1] = s.ctrl1;
            q[2] = s.ctrl2;
        } else {
            // A line becomes a cubic with its control points at one and two thirds: from 0 to 9
            // they are 3 and 6.
            q[1] = {(2 * a.x + b.x) / 3, (2 * a.y + b.y) / 3};
            q[2] = {(a.x + 2 * b.x) / 3, (a.y + 2 * b.y) / 3};
        }
        q[3] = b;
    }
    *bezier = {closed ? 3 * n : 3 * n - 2, p};
    return 1;
}

// Splits one coordinate of a cubic at t. At or beyond either end, one side collapses to that end
// point and the other is the whole curve. The inputs are passed by value, so the outputs may
// overwrite the caller's own variables.
void bez_split(double t, double q0, double q1, double q2, double q3, double* l0, double* l1,
               double* l2, double* l3, double* r0, double* r1, double* r2, double* r3) noexcept
{
    if (t <= 0) {
        *l0 = *l1 = *l2 = *l3 = q0;
        *r0 = q0, *r1 = q1, *r2 = q2, *r3 = q3;
        return;
    }
    if (t >= 1) {
        *l0 = q0, *l1 = q1, *l2 = q2, *l3 = q3;
        *r0 = *r1 = *r2 = *r3 = q3;
        return;
    }
    // Differences of the control values, from which the curve and a third of its derivative
    // follow. For 0, 8, 8, 0 at t = 0.5: d1 is 8, e is -8, g is 0, so mid is 6 and slope 0.
    const double d1 = q1 - q0, e = q2 - 2 * q1 + q0, g = q3 - 3 * q2 + 3 * q1 - q0;
    const double mid = q0 + 3 * t * d1 + 3 * t * t * e + t * t * t * g;
    const double slope = d1 + 2 * t * e + t * t * g;
    const double u = 1 - t;
    *l0 = q0;
    *l1 = q0 + t * d1;
    *l2 = q0 + 2 * t * d1 + t * t * e;
    *l3 = mid;
    *r0 = mid;
    *r1 = mid + u * slope;
    *r2 = mid + 2 * u * slope + u * u * (e + t * g);
    *r3 = q3;
}

// ---------------------------------------------------------------- walkers

void path_walk_setup(const MrwRect* box) noexcept { setup(contour_walker, box); }
// Call it before bez_walk with a box around the points. Without a setup the callback sees only
// zero coordinates.
void bez_walk_setup(const MrwRect* box) noexcept { setup(piece_walker, box); }
void path_walk_reset() noexcept { contour_walker = {}; }
void bez_walk_reset() noexcept { piece_walker = {}; }

void geom_reset() noexcept
{
    bez_walk_reset();
    path_walk_reset();
}

int path_walk(const MrwContour* contour, MrwVertexFn vertex_fn, void* user) noexcept
{
    const uint32_t n = contour->count;
    if (n < 2)
        return 0;
    if (!contour->segs)
        return kGeomError;
    const MrwSegment* segs = contour->segs;
    const bool closed = contour->flags & MRW_CONTOUR_CLOSED;
    bool have_in = false;
    MrwAngle in = 0;
    if (closed) {
        // The first corner of a closed contour is entered by the closing stretch, so that one is
        // examined before the loop.
        const Stretch last = make_stretch(segs[n - 1], segs[0]);
        in = last.p == last.e ? 0 : arriving(last);
        have_in = true;
    }
    const uint32_t stretches = closed ? n : n - 1;
    for (uint32_t k = 0; k < stretches; k++) {
        const Stretch st = make_stretch(segs[k], segs[(k + 1) % n]);
        // Skipping leaves the incoming direction as it was, so the next corner is measured between
        // the kept stretches on either side.
        if (vanishes(st))
            continue;
        // An open contour's first kept stretch has nothing arriving at it.
        if (have_in) {
            const int r = vertex_fn(st.start, in, leaving(st), user);
            if (r)
                return r;
        }
        in = arriving(st);
        have_in = true;
    }
    return 0;
}

int bez_walk(const MrwPointList* list, MrwPieceFn piece_fn, MrwTooDeepFn too_deep_fn,
             void* user) noexcept
{
    const uint32_t count = list->count;
    if (count < 3)
        return 0;
    // A chain of k curves has 3k + 1 points, because neighbours share an end: 4, 7, 10 and so on.
    if ((count - 1) % 3 != 0 || !list->points)
        return kGeomError;
    const WalkerState& st = piece_walker;
    const PieceWalk w{piece_fn, too_deep_fn, user, st.scale != 0 ? 1.0 / st.scale : 0.0};
    FixedPoint start = to_fixed(st, list->points[0]);
    for (uint32_t i = 0; i + 3 < count; i += 3) {
        SubPiece s;
        s.x[0] = start.x, s.y[0] = start.y;
        for (int k = 1; k <= 3; k++) {
            const FixedPoint f = to_fixed(st, list->points[i + k]);
            s.x[k] = f.x, s.y[k] = f.y;
        }
        // Level and parameter restart at 0 for each curve. A stop comes back to the caller as 1,
        // an abort as the callback's negative value.
        const int r = offer(w, s, 0, 0);
        if (r != 0)
            return r;
        // Reuses the rounded end as the next start. The cast loses nothing, as the value came from
        // an int32_t.
        start = {int32_t(s.x[3]), int32_t(s.y[3])};
    }
    return 0;
}

// ---------------------------------------------------------------- point lists

int ptlist_apply(MrwPoint* points, uint32_t count, MrwPointFn fn, void* user) noexcept
{
    if (count && !points)
        return kGeomError;
    for (uint32_t i = 0; i < count; i++) {
        const int r = fn(&points[i], i, user);
        if (r < 0)
            return r;
    }
    return 0;
}

int ptlist_apply_pairs(MrwPoint* points, uint32_t count, int closed, MrwPointPairFn fn,
                       void* user) noexcept
{
    if (count == 0)
        return 0;
    if (!points)
        return kGeomError;
    int result = 0;
    for (uint32_t i = 0; i + 1 < count; i++) {
        result = fn(&points[i], &points[i + 1], i, user);
        if (result < 0)
            return result;
    }
    // The closing pair carries the index count - 1. A single closed point is paired with itself.
    if (closed)
        result = fn(&points[count - 1], &points[0], count - 1, user);
    return result;
}

int ptlist_reverse(MrwPoint* points, uint32_t count) noexcept
{
    // Here j is one past the element to swap, so a count of 0 does not wrap below zero. With 3
    // points only the outer two change places.
    for (uint32_t i = 0, j = count; i + 1 < j; i++, j--) {
        const MrwPoint t = points[i];
        points[i] = points[j - 1];
        points[j - 1] = t;
    }
    return 0;
}

int ptlist_transform(MrwPoint* points, uint32_t count, const MrwMatrix* m) noexcept
{
    const unsigned cls = mat_classify(m);
    for (uint32_t i = 0; i < count; i++)
        mat_transform_segment(cls, m, &points[i], &points[i]);
    return 0;
}

void ptlist_bbox(uint32_t count, const MrwPoint* points, MrwRect* out) noexcept
{
    if (count == 0 || !points) {
        *out = {0, 0, 0, 0};
        return;
    }
    *out = {points[0].x, points[0].y, points[0].x, points[0].y};
    // The box starts from the first point, not from zero, so it does not take in the origin by
    // accident.
    for (uint32_t i = 1; i < count; i++) {
        out->xmin = std::fmin(out->xmin, points[i].x);
        out->ymin = std::fmin(out->ymin, points[i].y);
        out->xmax = std::fmax(out->xmax, points[i].x);
        out->ymax = std::fmax(out->ymax, points[i].y);
    }
}
