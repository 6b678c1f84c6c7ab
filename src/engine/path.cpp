// Paths: the segment pool, construction, arcs, flattening, reversal, boxes
// and the pathforall iterator.
#include "engine/path.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "engine/frame.h"

// ------------------------------------------------------------------ records

struct SPSpathiterator {
    // A counted reference, so the segments outlive a replacement of the current path during the
    // walk.
    SPSpath* path;
    // The segment to deliver next; null once the walk has ended.
    SPSsegment* next;
    // Fixed when the walk starts, so a callback that changes the CTM does not alter the
    // coordinates of later segments.
    SPSmatrix inverse;
};

namespace {

constexpr int kBlockSegments = 254;
// The pool stops growing at about four million segments (some 200 MB): a
// real page never comes near, but flattening at flatness 0 makes 131072
// lines per curve, and a document must not be able to take all memory.
constexpr int kMaxBlocks = 16512;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;

struct SegmentBlock {
    SegmentBlock* link;
    // Segments are handed out by address and linked to each other, so a block is never moved or
    // resized; the pool grows by adding blocks.
    SPSsegment slots[kBlockSegments];
};

struct SegmentPool {
    SegmentBlock* first;
    // The block whose unused slots are handed out; the older ones are exhausted.
    SegmentBlock* newest;
    int used;  // slots taken from the newest block
    // Returned segments chained through next; their other fields are stale.
    SPSsegment* freelist;
    int live_paths;
    int blocks;
};
SegmentPool pool;

// ------------------------------------------------------------------ the pool

bool grow_pool() noexcept
{
    // Reaching the limit looks to callers just like a failed allocation.
    if (pool.blocks >= kMaxBlocks)
        return false;
    auto* b = static_cast<SegmentBlock*>(SPS_MALLOC(sizeof(SegmentBlock)));
    if (!b)
        return false;
    b->link = nullptr;
    if (pool.newest)
        pool.newest->link = b;
    else
        pool.first = b;
    pool.newest = b;
    // Counts within the new block only, which is why a block is added no earlier than when the
    // previous one is full.
    pool.used = 0;
    pool.blocks++;
    return true;
}

SPSsegment* take_segment() noexcept
{
    // Returned segments are reused before fresh slots, so building and dropping paths repeatedly
    // does not enlarge the pool. The segment comes back with old contents, and the caller must set
    // its fields.
    if (SPSsegment* s = pool.freelist) {
        pool.freelist = s->next;
        return s;
    }
    if (!pool.newest || pool.used == kBlockSegments)
        if (!grow_pool())
            return nullptr;
    return &pool.newest->slots[pool.used++];
}

void give_back(SPSsegment* s) noexcept
{
    s->next = pool.freelist;
    pool.freelist = s;
}

// Takes n segments at once, so that a curve or a closepath is added whole or
// not at all.
bool take_segments(SPSsegment** out, int n) noexcept
{
    for (int i = 0; i < n; i++) {
        out[i] = take_segment();
        if (!out[i]) {
            // Undoes the partial grab: if the third segment cannot be had, the second and the
            // first go back.
            while (i-- > 0)
                give_back(out[i]);
            return false;
        }
    }
    return true;
}

void link_last(SPSpath* path, SPSsegment* s, int kind, double x, double y) noexcept
{
    // Sets the segment's fields and the chain only. The path's start, state and flat flag remain
    // the business of the caller.
    s->kind = kind;
    s->x = x;
    s->y = y;
    s->next = nullptr;
    s->prev = path->last;
    if (path->last)
        path->last->next = s;
    else
        path->first = s;
    path->last = s;
    path->count++;
}

int out_of_memory(const char* fn) noexcept
{
    SPS_seterror(SPS_EVMERROR);
    SPS_warning("sps: %s: out of memory!\n", fn);
    return -1;
}

int no_current_point() noexcept
{
    SPS_seterror(SPS_ENOCURRENTPOINT);
    return -1;
}

bool is_empty(const SPSpath* path) noexcept { return !path || !path->first; }

// A NaN or an infinity (arithmetic without domain checks makes both) is
// refused here, so that no path a device is given can hold one.
bool finite_point(double x, double y) noexcept { return std::isfinite(x) && std::isfinite(y); }

int not_finite() noexcept
{
    SPS_seterror(SPS_EUNDEFINEDRESULT);
    return -1;
}

// -------------------------------------------- construction in device space

int dev_moveto(SPSpath* path, double x, double y) noexcept
{
    if (!finite_point(x, y))
        return not_finite();
    SPSsegment* last = path->last;
    // Successive movetos collapse into one segment: moving to (0, 0) and then to (5, 5) leaves a
    // single moveto at (5, 5). The moveto that a closepath appends is overwritten in the same way.
    if (last && (path->state == SPS_PATH_STARTING ||
                 (path->state == SPS_PATH_CONSTRUCTING && last->kind == SPS_MOVETO))) {
        last->x = x;
        last->y = y;
    } else {
        if (SPS_add_path_segment(path, SPS_MOVETO, x, y) < 0)
            return -1;
    }
    path->state = SPS_PATH_CONSTRUCTING;
    // Right for both branches, since the last segment is now the moveto that opens the subpath.
    path->start = path->last;
    return 0;
}

int dev_lineto(SPSpath* path, double x, double y) noexcept
{
    if (SPS_add_path_segment(path, SPS_LINETO, x, y) < 0)
        return -1;
    // A line drawn straight after a closepath opens a new subpath at the appended moveto, which
    // start already points to.
    path->state = SPS_PATH_CONSTRUCTING;
    return 0;
}

int dev_curveto(SPSpath* path, const double* px, const double* py) noexcept
{
    // All three points are checked before a segment is taken, so a refused curve leaves the path
    // unchanged.
    for (int i = 0; i < 3; i++)
        if (!finite_point(px[i], py[i]))
            return not_finite();
    SPSsegment* s[3];
    if (!take_segments(s, 3))
        return out_of_memory("SPS_add_path_segment");
    for (int i = 0; i < 3; i++)
        link_last(path, s[i], SPS_CURVETO, px[i], py[i]);
    // Without this, SPS_flattenpath would return the path as it is and curves would reach code
    // that expects lines.
    path->flat = 0;
    path->state = SPS_PATH_CONSTRUCTING;
    return 0;
}

// Closes the open subpath: a closepath and a moveto, both at its start.
int dev_closepath(SPSpath* path) noexcept
{
    // An empty or just closed path stays as it is, so a repeated closepath adds nothing.
    if (path->state != SPS_PATH_CONSTRUCTING || !path->start)
        return 0;
    SPSsegment* s[2];
    if (!take_segments(s, 2))
        return out_of_memory("SPS_add_path_segment");
    double x = path->start->x, y = path->start->y;
    link_last(path, s[0], SPS_CLOSEPATH, x, y);
    link_last(path, s[1], SPS_MOVETO, x, y);
    // The next subpath begins at the appended moveto unless another moveto relocates it. That
    // segment is also the last one, which makes the closing point the current point.
    path->start = s[1];
    path->state = SPS_PATH_STARTING;
    return 0;
}

void points_bbox(const SPSsegment* s, const SPSsegment* stop, SPSbbox* b) noexcept
{
    // Starts from an inverted box that the first point replaces; with no points it is returned
    // inverted. The segment at stop is left out, and curves count with their control points.
    b->xmin = b->ymin = DBL_MAX;
    b->xmax = b->ymax = -DBL_MAX;
    for (; s && s != stop; s = s->next) {
        if (s->x < b->xmin) b->xmin = s->x;
        if (s->y < b->ymin) b->ymin = s->y;
        if (s->x > b->xmax) b->xmax = s->x;
        if (s->y > b->ymax) b->ymax = s->y;
    }
}

}  // namespace

// ---------------------------------------------------------- pool life cycle

int SPS_init_path()
{
    // Forgets earlier blocks without freeing them, so SPS_free_path has to run before a second
    // start.
    pool = SegmentPool{};
    if (!grow_pool()) {
        SPS_seterror(SPS_EVMERROR);
        return -1;
    }
    return 0;
}

void SPS_free_path() noexcept
{
    for (SegmentBlock* b = pool.first; b;) {
        // Read before the block that holds it is freed.
        SegmentBlock* next = b->link;
        SPS_FREE(b);
        b = next;
    }
    // The count outlives the blocks so that SPS_check_paths can still report a mismatch
    // afterwards. Paths have to be dropped before this call, since their segments lie in the freed
    // blocks.
    int live = pool.live_paths;
    pool = SegmentPool{};
    pool.live_paths = live;
}

void SPS_check_paths() noexcept
{
    // Negative means more releases than creations, so the sign selects the wording.
    if (pool.live_paths < 0)
        SPS_warning("sps: path mismatch: %d more paths freed than allocated.\n", -pool.live_paths);
    else if (pool.live_paths > 0)
        SPS_warning("sps: path mismatch: %d more paths allocated than freed.\n", pool.live_paths);
}

int SPS_live_paths() noexcept { return pool.live_paths; }
// Blocks obtained since the pool was started, whether or not their segments are in use; the number
// does not fall when paths are released.
int SPS_path_blocks() noexcept { return pool.blocks; }

int SPS_add_path_segment(SPSpath* path, int kind, double x, double y) noexcept
{
    if (!finite_point(x, y))
        return not_finite();
    SPSsegment* s = take_segment();
    if (!s)
        return out_of_memory("SPS_add_path_segment");
    // State, start and flat flag are left alone, so code that copies segments with this function
    // has to carry them over itself.
    link_last(path, s, kind, x, y);
    return 0;
}

int SPS_insert_path_segment(SPSpath* path, SPSsegment* after, int kind, double x, double y,
                            int makestart) noexcept
{
    SPSsegment* s = take_segment();
    if (!s)
        return out_of_memory("SPS_insert_path_segment");
    s->kind = kind;
    s->x = x;
    s->y = y;
    s->prev = after;
    // The new segment takes over the successor before the predecessor is pointed at it; the other
    // order would lose the rest of the chain.
    s->next = after->next;
    if (after->next)
        after->next->prev = s;
    after->next = s;
    // Callers insert before the end; keep `last` right anyway.
    if (path->last == after)
        path->last = s;
    path->count++;
    if (makestart)
        path->start = s;
    return 0;
}

SPSpath* SPS_newpath() noexcept
{
    auto* p = static_cast<SPSpath*>(SPS_MALLOC(sizeof(SPSpath)));
    if (!p) {
        out_of_memory("SPS_newpath");
        return nullptr;
    }
    // The single reference belongs to the caller, who gives it up through SPS_kill_path.
    p->refcount = 1;
    p->bbox = {DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
    // A path without curves counts as flat; adding the first curve clears the flag.
    p->flat = 1;
    p->state = SPS_PATH_EMPTY;
    p->count = 0;
    p->first = p->last = p->start = nullptr;
    pool.live_paths++;
    return p;
}

void SPS_kill_path(SPSpath* path)
{
    if (!path)
        return;
    if (--path->refcount > 0)
        return;
    // A count below zero means that a reference was dropped which nobody held.
    if (path->refcount < 0)
        panic("SPS_kill_path: path has already been freed!\n");
    // Returns the segments to the pool before the record that leads to them is freed.
    SPS_path_clear(path);
    SPS_FREE(path);
    pool.live_paths--;
}

void SPS_path_clear(SPSpath* path) noexcept
{
    if (path->first) {
        // Splices the whole chain into the free list in one step, whatever its length. This relies
        // on last being the true end of the chain.
        path->last->next = pool.freelist;
        pool.freelist = path->first;
    }
    path->bbox = {DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
    path->flat = 1;
    path->state = SPS_PATH_EMPTY;
    path->count = 0;
    path->first = path->last = path->start = nullptr;
}

SPSpath* SPS_copypath(const SPSpath* path) noexcept
{
    // A null source yields a new empty path, not a failure.
    SPSpath* p = SPS_newpath();
    if (!p || !path)
        return p;
    for (SPSsegment* s = path->first; s; s = s->next) {
        if (SPS_add_path_segment(p, s->kind, s->x, s->y) < 0) {
            SPS_kill_path(p);
            return nullptr;
        }
        // The start pointer cannot be copied, since it refers to a segment of the source; it is
        // set when its counterpart has just been added.
        if (s == path->start)
            p->start = p->last;
    }
    p->bbox = path->bbox;
    p->flat = path->flat;
    p->state = path->state;
    return p;
}

SPSpath* SPS_appendpath(SPSpath* dst, SPSpath* src) noexcept
{
    if (is_empty(src))
        return dst;
    for (SPSsegment* s = src->first; s; s = s->next) {
        // A failure returns null but leaves the segments added so far in dst, which still belongs
        // to the caller.
        if (SPS_add_path_segment(dst, s->kind, s->x, s->y) < 0)
            return nullptr;
        if (s == src->start)
            dst->start = dst->last;
    }
    // Construction continues where src ended, so its state applies, and the result is flat only if
    // both parts are.
    dst->state = src->state;
    dst->flat = dst->flat && src->flat;
    bool dst_set = SPS_bbox_isset(&dst->bbox), src_set = SPS_bbox_isset(&src->bbox);
    if (!dst_set && !src_set)
        return dst;
    // As soon as one path has a box the other needs one as well, taken from its points. This
    // stores the computed box in src, which is why src is not const.
    if (!src_set)
        points_bbox(src->first, nullptr, &src->bbox);
    // By now dst contains the segments of src too, so this box already spans both.
    if (!dst_set)
        points_bbox(dst->first, nullptr, &dst->bbox);
    SPS_bbox_union(&dst->bbox, &dst->bbox, &src->bbox);
    return dst;
}

void SPS_bbox_union(SPSbbox* out, const SPSbbox* a, const SPSbbox* b) noexcept
{
    // The local result lets out be one of the operands. An inverted box is neutral here: its union
    // with a real box gives the real one.
    SPSbbox r;
    r.xmin = b->xmin < a->xmin ? b->xmin : a->xmin;
    r.ymin = b->ymin < a->ymin ? b->ymin : a->ymin;
    r.xmax = b->xmax > a->xmax ? b->xmax : a->xmax;
    r.ymax = b->ymax > a->ymax ? b->ymax : a->ymax;
    *out = r;
}

void SPS_bbox_intersect(SPSbbox* out, const SPSbbox* a, const SPSbbox* b) noexcept
{
    SPSbbox r;
    r.xmin = b->xmin > a->xmin ? b->xmin : a->xmin;
    r.ymin = b->ymin > a->ymin ? b->ymin : a->ymin;
    r.xmax = b->xmax < a->xmax ? b->xmax : a->xmax;
    r.ymax = b->ymax < a->ymax ? b->ymax : a->ymax;
    // Disjoint boxes give all zeros rather than an inverted box: x from 0 to 4 against x from 6 to
    // 9 would leave xmin 6 above xmax 4. Boxes that merely touch keep their shared edge.
    if (r.xmin > r.xmax || r.ymin > r.ymax)
        r = {0.0, 0.0, 0.0, 0.0};
    *out = r;
}

void SPS_path_points_bbox(const SPSpath* path, SPSbbox* out) noexcept
{
    points_bbox(path ? path->first : nullptr, nullptr, out);
}

// ------------------------------------------------------------- construction

int SPS_moveto(SPSpath* path, const SPSmatrix* m, double x, double y) noexcept
{
    double dx, dy;
    // The functions of this group convert user coordinates to device space once; the device-space
    // helpers then check and store them.
    SPS_matrix_transform(m, x, y, &dx, &dy);
    return dev_moveto(path, dx, dy);
}

int SPS_rmoveto(SPSpath* path, const SPSmatrix* m, double dx, double dy) noexcept
{
    if (is_empty(path))
        return no_current_point();
    double tx, ty;
    // Only the offset is transformed, and it is added to the stored device point. No inverse
    // matrix is needed, so this works under a singular one too.
    SPS_matrix_dtransform(m, dx, dy, &tx, &ty);
    return dev_moveto(path, path->last->x + tx, path->last->y + ty);
}

int SPS_lineto(SPSpath* path, const SPSmatrix* m, double x, double y) noexcept
{
    if (is_empty(path))
        return no_current_point();
    double dx, dy;
    SPS_matrix_transform(m, x, y, &dx, &dy);
    return dev_lineto(path, dx, dy);
}

int SPS_rlineto(SPSpath* path, const SPSmatrix* m, double dx, double dy) noexcept
{
    if (is_empty(path))
        return no_current_point();
    double tx, ty;
    SPS_matrix_dtransform(m, dx, dy, &tx, &ty);
    return dev_lineto(path, path->last->x + tx, path->last->y + ty);
}

int SPS_curveto(SPSpath* path, const SPSmatrix* m, double x1, double y1, double x2, double y2,
                double x3, double y3) noexcept
{
    if (is_empty(path))
        return no_current_point();
    double px[3], py[3];
    SPS_matrix_transform(m, x1, y1, &px[0], &py[0]);
    SPS_matrix_transform(m, x2, y2, &px[1], &py[1]);
    SPS_matrix_transform(m, x3, y3, &px[2], &py[2]);
    return dev_curveto(path, px, py);
}

int SPS_rcurveto(SPSpath* path, const SPSmatrix* m, double dx1, double dy1, double dx2,
                 double dy2, double dx3, double dy3) noexcept
{
    if (is_empty(path))
        return no_current_point();
    // All three offsets count from the same current point, not from one another. From (10, 10)
    // under the identity, the offsets (5, 0), (5, 5) and (0, 5) give (15, 10), (15, 15) and (10,
    // 15).
    double cx = path->last->x, cy = path->last->y;
    double px[3], py[3];
    SPS_matrix_dtransform(m, dx1, dy1, &px[0], &py[0]);
    SPS_matrix_dtransform(m, dx2, dy2, &px[1], &py[1]);
    SPS_matrix_dtransform(m, dx3, dy3, &px[2], &py[2]);
    for (int i = 0; i < 3; i++)
        px[i] += cx, py[i] += cy;
    return dev_curveto(path, px, py);
}

int SPS_closepath(SPSpath* path) noexcept { return path ? dev_closepath(path) : 0; }

int SPS_currentpoint(const SPSpath* path, double* x, double* y) noexcept
{
    if (is_empty(path))
        return no_current_point();
    *x = path->last->x;
    *y = path->last->y;
    return 0;
}

int SPS_pathbbox(const SPSpath* path, double* xmin, double* ymin, double* xmax,
                 double* ymax) noexcept
{
    if (is_empty(path))
        return no_current_point();
    // A trailing moveto (other than the only segment) is not part of the shape.
    const SPSsegment* stop = nullptr;
    // After a line from (0, 0) to (5, 5), a final moveto to (100, 100) leaves the box at 0 to 5. A
    // path that consists of one moveto gives a box of zero size at that point.
    if (path->last->kind == SPS_MOVETO && path->last != path->first)
        stop = path->last;
    SPSbbox b;
    points_bbox(path->first, stop, &b);
    *xmin = b.xmin, *ymin = b.ymin, *xmax = b.xmax, *ymax = b.ymax;
    return 0;
}

// --------------------------------------------------------------------- arcs

namespace {

// Keeps the sweep of an arc bounded: past this many turns the extra whole
// turns are dropped (they retrace the circle), so a document number cannot
// make the piece loop run for ever.
constexpr double kMaxSweep = kTwoPi * 256.0;
// No more pieces than a sweep of kMaxSweep plus one turn can need.
constexpr int kMaxPieces = 4 * 257 + 2;

int arc_start(SPSpath* path, const SPSmatrix* m, double cx, double cy, double r, double a) noexcept
{
    double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
    // With a current point, a straight line joins it to the start of the arc; without one, the arc
    // opens the path.
    return is_empty(path) ? SPS_moveto(path, m, x, y) : SPS_lineto(path, m, x, y);
}

// Adds whole turns to `far` (in `sign`'s direction) until it is no longer
// behind `near`; a far-off value is first brought within a turn in one step,
// so that no document number makes the loop run for ever.
double wrap_once(double near, double far, double sign) noexcept
{
    double behind = (near - far) * sign;  // > 0 while far lies behind near
    // In whole turns, near = 0 and far = -5.25: far first becomes -0.25, and the loop then adds
    // one turn to reach 0.75.
    if (behind > 2.0 * kTwoPi)
        far = near - sign * std::fmod(behind, kTwoPi);
    while ((near - far) * sign > 0.0)
        far += sign * kTwoPi;
    return far;
}

double bound_sweep(double from, double to, double sign) noexcept
{
    double sweep = (to - from) * sign;
    // Keeps the remainder plus one full turn, so that the circle still closes and the end angle is
    // right: 300.25 turns become 1.25.
    if (sweep > kMaxSweep)
        to = from + sign * (kTwoPi + std::fmod(sweep, kTwoPi));
    return to;
}

}  // namespace

int SPS_arcpiece(SPSpath* path, const SPSmatrix* m, double cx, double cy, double r, double a,
                 double b) noexcept
{
    if (is_empty(path))
        return no_current_point();
    // Half the angle of the piece, negative when the piece runs clockwise. The sign carries over
    // to k and turns the control points the other way, so both directions share the formula. A
    // quarter circle has h = 45 degrees and k of about 0.5523.
    double h = (b - a) / 2.0;
    // A piece that makes no progress (angles too large to add to) is a
    // point, not 0 / 0.
    double k = std::sin(h) == 0.0 ? 0.0 : 4.0 * (1.0 - std::cos(h)) / (3.0 * std::sin(h));
    double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    // The control points lie on the tangents at the two ends, at distance k times r. The start of
    // the piece is not added: it has to be the current point already.
    double ux[3] = {cx + r * ca - k * r * sa, cx + r * cb + k * r * sb, cx + r * cb};
    double uy[3] = {cy + r * sa + k * r * ca, cy + r * sb - k * r * cb, cy + r * sb};
    double px[3], py[3];
    for (int i = 0; i < 3; i++)
        SPS_matrix_transform(m, ux[i], uy[i], &px[i], &py[i]);
    return dev_curveto(path, px, py);
}

int SPS_arc(SPSpath* path, const SPSmatrix* m, double cx, double cy, double r, double a1,
            double a2) noexcept
{
    if (!path)
        return 0;
    // Checked before the first segment is added, so that bad angles leave the path untouched.
    if (!std::isfinite(a1) || !std::isfinite(a2)) {
        SPS_seterror(SPS_EUNDEFINEDRESULT);
        return -1;
    }
    if (arc_start(path, m, cx, cy, r, a1) < 0)
        return -1;
    // Brings the end angle to or above the start: from 90 to 0 degrees becomes 90 to 360. Equal
    // angles stay equal and give only the starting point.
    a2 = bound_sweep(a1, wrap_once(a1, a2, 1.0), 1.0);
    // Cuts off quarter turns while more than one remains: 200 degrees give two pieces here and a
    // final one of 20. The piece limit ends the loop when the angles are so large that adding a
    // quarter turn no longer changes them.
    for (int n = 0; a2 - a1 > kHalfPi && n < kMaxPieces; n++) {
        if (SPS_arcpiece(path, m, cx, cy, r, a1, a1 + kHalfPi) < 0)
            return -1;
        a1 += kHalfPi;
    }
    if (a2 - a1 > 0.0)
        return SPS_arcpiece(path, m, cx, cy, r, a1, a2);
    return 0;
}

int SPS_arcn(SPSpath* path, const SPSmatrix* m, double cx, double cy, double r, double a1,
             double a2) noexcept
{
    if (!path)
        return 0;
    if (!std::isfinite(a1) || !std::isfinite(a2)) {
        SPS_seterror(SPS_EUNDEFINEDRESULT);
        return -1;
    }
    if (arc_start(path, m, cx, cy, r, a1) < 0)
        return -1;
    // Clockwise: the start angle is wrapped above the end angle.
    a1 = wrap_once(a2, a1, 1.0);
    // The sweep is limited from the wrapped start downwards: from 0 to 90 degrees becomes 360 down
    // to 90, a sweep of 270.
    a2 = bound_sweep(a1, a2, -1.0);
    for (int n = 0; a1 - a2 > kHalfPi && n < kMaxPieces; n++) {
        if (SPS_arcpiece(path, m, cx, cy, r, a1, a1 - kHalfPi) < 0)
            return -1;
        a1 -= kHalfPi;
    }
    if (a1 - a2 > 0.0)
        return SPS_arcpiece(path, m, cx, cy, r, a1, a2);
    return 0;
}

int SPS_arct(SPSpath* path, const SPSmatrix* m, double x1, double y1, double x2, double y2,
             double r, double* xt1, double* yt1, double* xt2, double* yt2) noexcept
{
    if (is_empty(path))
        return no_current_point();
    double x0, y0;
    // The construction takes place in user space, where the arc is a true circle, so the current
    // point has to be brought back there.
    if (SPS_matrix_itransform(m, path->last->x, path->last->y, &x0, &y0) < 0) {
        SPS_seterror(SPS_EUNDEFINEDRESULT);
        return -1;
    }
    double theta = 0.0;
    if (std::fabs(x1 - x0) >= 1e-8 || std::fabs(y1 - y0) >= 1e-8)
        theta = std::atan2(y1 - y0, x1 - x0);
    else
        r = 0.0;
    // Rotate into the frame where the first leg runs along +x.
    double cs = std::cos(-theta), sn = std::sin(-theta);
    double ax = x1 - x0, ay = y1 - y0, bx = x2 - x0, by = y2 - y0;
    x1 = cs * ax - sn * ay, y1 = sn * ax + cs * ay;
    x2 = cs * bx - sn * by, y2 = sn * bx + cs * by;
    double phi = 0.0;
    // The angle between the two legs at the corner, from 0 when the second doubles back to 180
    // degrees when it goes straight on. Without a second leg it stays 0.
    if (!(std::fabs(x2 - x1) < 1e-8 && std::fabs(y2 - y1) < 1e-8))
        phi = 3.141592653589793 - std::fabs(std::atan2(y2 - y1, x2 - x1));
    double h = phi / 2.0;
    bool clockwise = y2 <= y1;
    double cx, cy, start, end;
    if (std::fabs(std::sin(h)) >= 1e-8) {
        // The distance from the corner to each tangent point is t times r. For legs from (0, 0) to
        // (10, 0) to (10, 10) and radius 2, h is 45 degrees and t is 1. The centre is then (8, 2),
        // and the arc runs from (8, 0) to (10, 2).
        double t = std::fabs(std::cos(h) / std::sin(h));
        cx = x1 - t * r;
        if (clockwise) {
            cy = -r, start = kHalfPi, end = phi - kHalfPi;
        } else {
            cy = r, start = -kHalfPi, end = kHalfPi - phi;
        }
    } else {
        // No circle fits between legs that fold back on each other or into a missing leg, so the
        // result is just a line to the corner.
        cx = x1, cy = y1, r = 0.0, start = end = 0.0;
    }
    // Back to user space.
    double rc = std::cos(theta), rs = std::sin(theta);
    double ux = rc * cx - rs * cy + x0, uy = rs * cx + rc * cy + y0;
    start += theta;
    end += theta;
    // Also draws the line from the current point to the first tangent point, through arc_start.
    int rv = clockwise ? SPS_arcn(path, m, ux, uy, r, start, end)
                       : SPS_arc(path, m, ux, uy, r, start, end);
    if (rv < 0)
        return -1;
    // Tangent points are reported in user space, and a null pointer means that the value is not
    // wanted.
    if (xt1) *xt1 = ux + r * std::cos(start);
    if (yt1) *yt1 = uy + r * std::sin(start);
    if (xt2) *xt2 = ux + r * std::cos(end);
    if (yt2) *yt2 = uy + r * std::sin(end);
    return 0;
}

// --------------------------------------------------------------- flattening

namespace {

struct Differences {
    // The step to the next point, the change of that step, and the constant change of that change.
    double d1x, d1y, d2x, d2y, d3x, d3y;
    int n;
};

// Forward differences for the smallest power-of-two number of pieces that
// keeps the curve within `flatness`; at most 131072 pieces.
Differences curve_differences(const double* px, const double* py, double flatness) noexcept
{
    // The second differences at both ends of the control polygon; the curvature term is linear
    // along the curve, so the larger of the two bounds all of it.
    double dx1 = px[1] - px[0], dy1 = py[1] - py[0];
    double e1x = (px[2] - px[1]) - dx1, e1y = (py[2] - py[1]) - dy1;
    double e2x = (px[3] - px[2]) - (px[2] - px[1]), e2y = (py[3] - py[2]) - (py[2] - py[1]);
    double tx = e2x - e1x, ty = e2y - e1y;
    double m1 = e1x * e1x + e1y * e1y, m2 = e2x * e2x + e2y * e2y;
    double big = m1 > m2 ? m1 : m2;
    double dist = 9.0 * big;
    Differences f;
    f.d3x = 6.0 * tx, f.d3y = 6.0 * ty;
    f.d2x = 6.0 * (tx + e1x), f.d2y = 6.0 * (ty + e1y);
    f.d1x = 3.0 * (e1x + dx1) + tx, f.d1y = 3.0 * (e1y + dy1) + ty;
    f.n = 1;
    double f2 = flatness * flatness;
    for (;;) {
        // Holds the square of the largest deviation, 0.75 times the larger second difference for
        // one piece. Halving the step divides the deviation by 4 and its square by 16. With
        // control points (0, 0), (0, 4), (4, 4), (4, 0) and flatness 1 the values are 18, 1.125
        // and 0.07, which gives 4 pieces.
        dist /= 16.0;
        if (!(f2 < dist && f.n <= 65536))
            break;
        // Converts the differences to half the step. The order matters: the second uses the new
        // third, and the first uses the new second.
        f.d3x /= 8.0, f.d3y /= 8.0;
        f.d2x = f.d2x / 4.0 - f.d3x, f.d2y = f.d2y / 4.0 - f.d3y;
        f.d1x = f.d1x / 2.0 - f.d2x / 2.0, f.d1y = f.d1y / 2.0 - f.d2y / 2.0;
        f.n *= 2;
    }
    return f;
}

int flatten_curve(SPSpath* out, const double* px, const double* py, double flatness) noexcept
{
    Differences f = curve_differences(px, py, flatness);
    double x = px[0], y = py[0];
    for (int i = 1; i < f.n; i++) {
        x += f.d1x, y += f.d1y;
        f.d1x += f.d2x, f.d1y += f.d2y;
        f.d2x += f.d3x, f.d2y += f.d3y;
        if (SPS_add_path_segment(out, SPS_LINETO, x, y) < 0)
            return -1;
    }
    // The end point is taken from the curve rather than from the sums, so rounding leaves no gap
    // before the next segment.
    return SPS_add_path_segment(out, SPS_LINETO, px[3], py[3]);
}

// The three points of the curve starting at s, when they are all there.
bool curve_points(const SPSsegment* s, double* px, double* py) noexcept
{
    const SPSsegment* c2 = s->next;
    const SPSsegment* c3 = c2 ? c2->next : nullptr;
    if (!c3 || c2->kind != SPS_CURVETO || c3->kind != SPS_CURVETO)
        return false;
    // A curve begins at the point before its first segment; a curve segment at the head of the
    // path falls back on its own point.
    const SPSsegment* p0 = s->prev ? s->prev : s;
    px[0] = p0->x, py[0] = p0->y;
    px[1] = s->x, py[1] = s->y;
    px[2] = c2->x, py[2] = c2->y;
    px[3] = c3->x, py[3] = c3->y;
    return true;
}

}  // namespace

int SPS_flatten_pieces(const double* px, const double* py, double flatness) noexcept
{
    return curve_differences(px, py, flatness).n;
}

SPSpath* SPS_flattenpath(SPSpath* path, double flatness) noexcept
{
    if (!path)
        return nullptr;
    if (path->flat || !path->first) {
        // Nothing to convert: the caller gets one more reference to the same path. The result must
        // be released either way, and it may be shared, so it must not be modified blindly.
        path->refcount++;
        return path;
    }
    SPSpath* out = SPS_newpath();
    if (!out)
        return nullptr;
    out->bbox = path->bbox;
    for (SPSsegment* s = path->first; s; s = s->next) {
        double px[4], py[4];
        int rv;
        if (s->kind == SPS_CURVETO && curve_points(s, px, py)) {
            rv = flatten_curve(out, px, py, flatness);
            // Skips the two segments that were consumed with this one; the loop then moves past
            // the third.
            s = s->next->next;
        } else {
            // A stray curve point (never built by construction) becomes a line.
            int kind = s->kind == SPS_CURVETO ? SPS_LINETO : s->kind;
            rv = SPS_add_path_segment(out, kind, s->x, s->y);
            if (s == path->start)
                out->start = out->last;
        }
        if (rv < 0) {
            SPS_kill_path(out);
            return nullptr;
        }
    }
    out->state = path->state;
    return out;
}

// ---------------------------------------------------------------- reversal

namespace {

// Reverses the subpath from its moveto `head` to its last drawn segment `p`.
int reverse_subpath(SPSpath* out, const SPSsegment* head, const SPSsegment* p) noexcept
{
    // The reversed subpath starts where the original ended.
    if (dev_moveto(out, p->x, p->y) < 0)
        return -1;
    bool closed = false;
    while (p && p != head->prev && p->kind != SPS_MOVETO) {
        const SPSsegment* before = p->prev;
        int rv = 0;
        switch (p->kind) {
        case SPS_CLOSEPATH:
            // Remembered until the walk arrives at the first drawn segment, whose reversal is the
            // closing side. A closed A, B, C becomes A, C, B and a closepath in place of the last
            // line back to A.
            closed = true;
            rv = before ? dev_lineto(out, before->x, before->y) : 0;
            break;
        case SPS_LINETO:
            if (closed && before == head)
                rv = dev_closepath(out);
            else if (before)
                rv = dev_lineto(out, before->x, before->y);
            break;
        case SPS_CURVETO: {
            const SPSsegment* p2 = before;
            const SPSsegment* p1 = p2 ? p2->prev : nullptr;
            const SPSsegment* p0 = p1 ? p1->prev : nullptr;
            if (!p0) {
                // An incomplete curve at the head of the path ends the walk.
                p = nullptr;
                continue;
            }
            double px[3] = {p2->x, p1->x, p0->x}, py[3] = {p2->y, p1->y, p0->y};
            rv = dev_curveto(out, px, py);
            // A curve cannot be replaced by the closing line, so it is drawn back to the start and
            // the closepath follows.
            if (rv == 0 && closed && p0 == head)
                rv = dev_closepath(out);
            // Jumps over the curve's other two segments; the common step below then arrives at the
            // point where the curve began.
            p = p1;
            break;
        }
        default:
            SPS_warning("sps: SPS_reversepath: illegal path segment ignored.\n");
            break;
        }
        if (rv < 0)
            return -1;
        p = p->prev;
    }
    return 0;
}

}  // namespace

SPSpath* SPS_reversepath(SPSpath* path) noexcept
{
    if (!path)
        return nullptr;
    // A lone segment has no direction, so the same path is returned with another reference.
    if (path->count < 2) {
        path->refcount++;
        return path;
    }
    SPSpath* out = SPS_newpath();
    if (!out)
        return nullptr;
    out->bbox = path->bbox;
    const SPSsegment* head = path->first;
    while (head) {
        const SPSsegment* end = head;
        // A subpath reaches to the segment before the next moveto. Subpaths keep their order; only
        // the direction within each one changes.
        while (end->next && end->next->kind != SPS_MOVETO)
            end = end->next;
        // The moveto a closepath leaves is no subpath of its own: the
        // reversed closed subpath ends with one at the same point.
        bool after_close = head == end && head->prev && head->prev->kind == SPS_CLOSEPATH;
        if (!after_close && reverse_subpath(out, head, end) < 0) {
            SPS_kill_path(out);
            return nullptr;
        }
        head = end->next;
    }
    return out;
}

// ---------------------------------------------------------------- iterator

int SPS_pathforall_init(SPSpathforallrecord* record, SPSpath* path, const SPSmatrix* m) noexcept
{
    auto* it = static_cast<SPSpathiterator*>(SPS_MALLOC(sizeof(SPSpathiterator)));
    if (!it) {
        SPS_seterror(SPS_EVMERROR);
        return -1;
    }
    it->path = path;
    it->next = path ? path->first : nullptr;
    // Callers give the CTM, which the entry points have checked.
    if (SPS_matrix_invert(&it->inverse, m) < 0)
        it->inverse = SPS_identity_matrix;
    // The extra reference makes the path count as shared, so a callback that extends the current
    // path works on a private copy and the walk goes on over the old one.
    if (path)
        path->refcount++;
    record->iterator = it;
    return 0;
}

int SPS_pathforall_next(SPSpathforallrecord* record) noexcept
{
    SPSpathiterator* it = record->iterator;
    if (!it || !it->next)
        return -1;
    SPSsegment* s = it->next;
    const SPSmatrix* inv = &it->inverse;
    switch (s->kind) {
    case SPS_MOVETO:
        // The moveto that a closepath appended and nothing has used since is not reported; the
        // walk ends there.
        if (it->path->state == SPS_PATH_STARTING && s == it->path->start) {
            it->next = nullptr;
            return -1;
        }
        [[fallthrough]];
    case SPS_LINETO:
        record->kind = s->kind;
        SPS_matrix_transform(inv, s->x, s->y, &record->x1, &record->y1);
        it->next = s->next;
        return 0;
    case SPS_CURVETO: {
        // If points of the curve are missing at the end of the path, the last one present stands
        // in for them.
        SPSsegment* c2 = s->next ? s->next : s;
        SPSsegment* c3 = c2->next ? c2->next : c2;
        record->kind = SPS_CURVETO;
        SPS_matrix_transform(inv, s->x, s->y, &record->x1, &record->y1);
        SPS_matrix_transform(inv, c2->x, c2->y, &record->x2, &record->y2);
        SPS_matrix_transform(inv, c3->x, c3->y, &record->x3, &record->y3);
        it->next = c3->next;
        return 0;
    }
    case SPS_CLOSEPATH:
        // Carries no point, so the coordinates in the record keep their earlier values.
        record->kind = SPS_CLOSEPATH;
        it->next = s->next;
        return 0;
    default:
        SPS_warning("sps: SPS_pathforall_next: illegal path segment ignored.\n");
        it->next = s->next;
        return 0;
    }
}

int SPS_pathforall_done(SPSpathforallrecord* record)
{
    SPSpathiterator* it = record->iterator;
    if (!it)
        return 0;
    // Cleared so that a second call finds nothing to do and returns 0.
    record->iterator = nullptr;
    SPSpath* path = it->path;
    SPS_FREE(it);
    SPS_kill_path(path);
    return 0;
}

// -------------------------------------------------------------- validation

int SPS_path_validate(const SPSpath* path) noexcept
{
    if (!path)
        return 1;
    if (path->refcount < 1 || path->state > SPS_PATH_CONSTRUCTING)
        return 0;
    uint32_t n = 0;
    // A path without a start is acceptable; one that has a start must point into its own chain.
    bool start_found = path->start == nullptr;
    const SPSsegment* prev = nullptr;
    for (const SPSsegment* s = path->first; s; s = s->next) {
        if (s->prev != prev || s->kind < SPS_MOVETO || s->kind > SPS_CLOSEPATH)
            return 0;
        if (s == path->start)
            start_found = true;
        prev = s;
        // Also ends the loop should the chain run in a circle.
        if (++n > path->count)
            return 0;
    }
    if (n != path->count || prev != path->last)
        return 0;
    // The empty state and an empty chain have to go together, in both directions.
    if ((n == 0) != (path->state == SPS_PATH_EMPTY))
        return 0;
    return start_found ? 1 : 0;
}
