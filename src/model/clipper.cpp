// Outcode clipping of segments, polylines and polygons to a rectangle, with
// the corner tables that say where a clipped outline turns.
#include "model/clipper.h"

#include <array>
#include <cstring>
#include <iterator>
#include <initializer_list>

#include "interp/diag.h"
#include "model/geom_array.h"
#include "model/mem.h"
#include "platform/saturate.h"

namespace {

// ---------------------------------------------------------------- records

// The outcodes of the corner regions; a corner region's corner is the
// rectangle corner it touches.
enum Region : unsigned {
    IN = 0,
    L = MRW_CLIP_LEFT,
    R = MRW_CLIP_RIGHT,
    B = MRW_CLIP_BELOW,
    T = MRW_CLIP_ABOVE,
    LB = L | B,
    RB = R | B,
    LT = L | T,
    RT = R | T,
};

constexpr unsigned seg_code(unsigned start, unsigned end) { return 16 * start + end; }

struct Rect {
    double xmin, xmax, ymin, ymax;
};

struct Pt {
    double x, y;
};

Pt corner(const Rect& r, unsigned region)
{
    return {(region & L) ? r.xmin : r.xmax, (region & B) ? r.ymin : r.ymax};
}

struct Buffer {
    int* data;
    size_t capacity;  // in ints
};

Buffer xbuf, ybuf, runbuf;

// ---------------------------------------------------------------- corner tables

// Segments with both ends outside and no common outcode bit go around one or
// two corners. The segment is visible exactly when each listed corner lies
// on the listed side of it (right: K >= 0, left: K < 0).
struct CornerTest {
    unsigned corner;
    bool right;
};

struct Visibility {
    unsigned code;
    CornerTest tests[2];
    int count;
};

constexpr Visibility kVisibility[] = {
    // segment code, corners and the side each must lie on
    {seg_code(L, B), {{LB, true}}, 1},
    {seg_code(B, L), {{LB, false}}, 1},
    {seg_code(B, R), {{RB, true}}, 1},
    {seg_code(R, B), {{RB, false}}, 1},
    {seg_code(R, T), {{RT, true}}, 1},
    {seg_code(T, R), {{RT, false}}, 1},
    {seg_code(T, L), {{LT, true}}, 1},
    {seg_code(L, T), {{LT, false}}, 1},
    {seg_code(L, RB), {{LB, true}}, 1},
    {seg_code(L, RT), {{LT, false}}, 1},
    {seg_code(R, LB), {{RB, false}}, 1},
    {seg_code(R, LT), {{RT, true}}, 1},
    {seg_code(B, LT), {{LB, false}}, 1},
    {seg_code(B, RT), {{RB, true}}, 1},
    {seg_code(T, LB), {{LT, true}}, 1},
    {seg_code(T, RB), {{RT, false}}, 1},
    {seg_code(RB, L), {{LB, false}}, 1},
    {seg_code(RT, L), {{LT, true}}, 1},
    {seg_code(LB, R), {{RB, true}}, 1},
    {seg_code(LT, R), {{RT, false}}, 1},
    {seg_code(LT, B), {{LB, true}}, 1},
    {seg_code(RT, B), {{RB, false}}, 1},
    {seg_code(LB, T), {{LT, false}}, 1},
    {seg_code(RB, T), {{RT, true}}, 1},
    {seg_code(LB, RT), {{RB, true}, {LT, false}}, 2},
    {seg_code(RT, LB), {{RB, false}, {LT, true}}, 2},
    {seg_code(RB, LT), {{RT, true}, {LB, false}}, 2},
    {seg_code(LT, RB), {{RT, false}, {LB, true}}, 2},
};

// The corner an invisible polygon edge passes on its way between two
// regions without a common bit. For opposite corner regions the corner
// depends on the side of `test`: `if_left` when K(test) < 0, else `test`.
struct Passed {
    unsigned code;
    unsigned corner;
    unsigned test;
    unsigned if_left;
};

constexpr Passed kPassed[] = {
    // segment code, corner passed; for opposite corners: tested corner, corner when it lies left
    {seg_code(L, B), LB, 0, 0},
    {seg_code(B, L), LB, 0, 0},
    {seg_code(L, T), LT, 0, 0},
    {seg_code(T, L), LT, 0, 0},
    {seg_code(R, B), RB, 0, 0},
    {seg_code(B, R), RB, 0, 0},
    {seg_code(R, T), RT, 0, 0},
    {seg_code(T, R), RT, 0, 0},
    {seg_code(LB, R), RB, 0, 0},
    {seg_code(LB, T), LT, 0, 0},
    {seg_code(RB, L), LB, 0, 0},
    {seg_code(RB, T), RT, 0, 0},
    {seg_code(LT, R), RT, 0, 0},
    {seg_code(LT, B), LB, 0, 0},
    {seg_code(RT, L), LT, 0, 0},
    {seg_code(RT, B), RB, 0, 0},
    {seg_code(L, RB), LB, 0, 0},
    {seg_code(L, RT), LT, 0, 0},
    {seg_code(R, LB), RB, 0, 0},
    {seg_code(R, LT), RT, 0, 0},
    {seg_code(B, LT), LB, 0, 0},
    {seg_code(B, RT), RB, 0, 0},
    {seg_code(T, LB), LT, 0, 0},
    {seg_code(T, RB), RT, 0, 0},
    {seg_code(LB, RT), 0, LT, RB},
    {seg_code(RB, LT), 0, LB, RT},
    {seg_code(LT, RB), 0, RT, LB},
    {seg_code(RT, LB), 0, RB, LT},
};

// Row numbers of the two tables by segment code, so that clipping a
// segment takes one lookup whatever its code: -1 where a table has no row.
template <class Row, size_t N>
constexpr std::array<int8_t, 256> index_of(const Row (&rows)[N])
{
    std::array<int8_t, 256> index{};
    index.fill(-1);
    for (size_t i = 0; i < N; i++)
        index[rows[i].code] = static_cast<int8_t>(i);
    return index;
}

template <class Row, size_t N>
constexpr bool codes_unique(const Row (&rows)[N])
{
    for (size_t i = 0; i < N; i++)
        for (size_t j = i + 1; j < N; j++)
            if (rows[i].code == rows[j].code)
                return false;
    return true;
}

// Every pair of outside regions without a common bit, less the four pairs
// of opposite bands, which are always visible.
static_assert(std::size(kVisibility) == 28 && codes_unique(kVisibility));
static_assert(std::size(kPassed) == 28 && codes_unique(kPassed));

constexpr std::array<int8_t, 256> kVisibilityRow = index_of(kVisibility);
constexpr std::array<int8_t, 256> kPassedRow = index_of(kPassed);

// ---------------------------------------------------------------- helpers

unsigned outcode(double x, double y, const Rect& r)
{
    unsigned c = 0;
    // Tested independently, so that an inverted rectangle shows as a code
    // with both bits of an axis.
    if (x < r.xmin)
        c |= L;
    if (x > r.xmax)
        c |= R;
    if (y < r.ymin)
        c |= B;
    if (y > r.ymax)
        c |= T;
    return c;
}

bool is_corner_region(unsigned oc) { return (oc & (L | R)) && (oc & (B | T)); }

// Both bits of one axis: only an inverted rectangle gives it.
bool invalid(unsigned oc) { return (oc & (L | R)) == (L | R) || (oc & (B | T)) == (B | T); }

// The side of corner v for the directed segment: >= 0 right (or on it),
// < 0 left, with y upwards.
double side_k(const Pt& v, double x0, double y0, double x1, double y1)
{
    return (y0 - v.y) * (x1 - x0) + (v.x - x0) * (y1 - y0);
}

struct Segment {
    double x0, y0, x1, y1;
};

Pt on_vertical(const Segment& s, double e)
{
    return {e, (e - s.x0) * (s.y1 - s.y0) / (s.x1 - s.x0) + s.y0};
}

Pt on_horizontal(const Segment& s, double f)
{
    return {(f - s.y0) * (s.x1 - s.x0) / (s.y1 - s.y0) + s.x0, f};
}

// Moves one end point, in region oc, onto the edge the segment crosses.
// For a corner region the side of its corner decides between the two edges;
// the sense flips with the direction of travel, so it depends on whether
// the point is the segment's start.
Pt clip_end(const Segment& s, const Rect& r, unsigned oc, bool is_start, const Pt& given)
{
    switch (oc) {
    case IN: return given;
    case L: return on_vertical(s, r.xmin);
    case R: return on_vertical(s, r.xmax);
    case B: return on_horizontal(s, r.ymin);
    case T: return on_horizontal(s, r.ymax);
    default: break;
    }
    const Pt v = corner(r, oc);
    const double k = side_k(v, s.x0, s.y0, s.x1, s.y1);
    if (k == 0)
        return v;
    // A start in LB or RT crosses its vertical edge when the corner lies
    // right of the segment; a start in RB or LT when it lies left.
    const bool right_means_vertical = (oc == LB || oc == RT) == is_start;
    const bool vertical = (k > 0) == right_means_vertical;
    const double e = (oc & L) ? r.xmin : r.xmax, f = (oc & B) ? r.ymin : r.ymax;
    return vertical ? on_vertical(s, e) : on_horizontal(s, f);
}

bool passes_corners(unsigned code, const Segment& s, const Rect& r)
{
    const int row = kVisibilityRow[code & 255];
    if (row < 0)
        return true;  // opposite bands
    const Visibility& v = kVisibility[row];
    for (int i = 0; i < v.count; i++) {
        const double k = side_k(corner(r, v.tests[i].corner), s.x0, s.y0, s.x1, s.y1);
        if (v.tests[i].right ? !(k >= 0) : !(k < 0))
            return false;
    }
    return true;
}

// The corner an invisible edge passes, or IN when the table has none.
unsigned passed_corner(unsigned code, const Segment& s, const Rect& r)
{
    const int row = kPassedRow[code & 255];
    if (row < 0)
        return IN;
    const Passed& p = kPassed[row];
    if (p.corner)
        return p.corner;
    return side_k(corner(r, p.test), s.x0, s.y0, s.x1, s.y1) < 0 ? p.if_left : p.test;
}

void report_invalid(unsigned code) { sable_warning("invalid code 0x%x in clip_one_line!\n", code); }

// A rectangle without area holds no visible piece: every point counts as
// outside it.
bool degenerate(const Rect& r) { return !(r.xmin < r.xmax) || !(r.ymin < r.ymax); }

bool reserve(Buffer& b, size_t n)
{
    if (b.capacity >= n && b.data)
        return true;
    CorvidFree(b.data);
    b = {nullptr, 0};
    if (n > (UINT32_MAX - 16) / sizeof(int))
        return false;
    b.data = static_cast<int*>(CorvidMalloc(static_cast<unsigned>(n * sizeof(int))));
    if (!b.data)
        return false;
    b.capacity = n;
    return true;
}

struct Emitter {
    MrwClipConvert fx, fy;
    int* xs;
    int* ys;
    int n;
    void put(double x, double y)
    {
        xs[n] = fx(x);
        ys[n] = fy(y);
        n++;
    }
    void put(const Pt& p) { put(p.x, p.y); }
};

// Drops the middle of three points with equal x (then equal y) ints, pass
// after pass, until a pass removes nothing; fewer than 3 points become none.
void clean_degenerate_edges(int* xs, int* ys, int* count)
{
    for (;;) {
        if (*count < 3) {
            *count = 0;
            return;
        }
        bool removed = false;
        for (int* axis : {xs, ys}) {
            for (int i = 1; i + 1 < *count; i++) {
                if (axis[i - 1] == axis[i] && axis[i] == axis[i + 1]) {
                    std::memmove(xs + i, xs + i + 1, sizeof(int) * size_t(*count - i - 1));
                    std::memmove(ys + i, ys + i + 1, sizeof(int) * size_t(*count - i - 1));
                    (*count)--;
                    removed = true;
                }
            }
        }
        if (!removed)
            return;
    }
}

enum class Start { ready, too_few, no_memory };

// Checks the point count and readies buffers of per_point ints a point;
// anything else is reported in the clipper's words.
Start start_clip(int n, int need, const char* who, size_t per_point, size_t nruns, const char* caller,
                 int** out_x, int** out_y, int** out_runs)
{
    if (n < need) {
        sable_warning(" %s: got only %d vertices, need at least %d!\n", who, n, need);
        return Start::too_few;
    }
    if (getcmem(per_point * size_t(n), per_point * size_t(n), nruns) != 1) {
        sable_warning(" Error allocating memory in %s; call ignored.\n", caller);
        return Start::no_memory;
    }
    *out_x = xbuf.data;
    *out_y = ybuf.data;
    *out_runs = runbuf.data;
    return Start::ready;
}

}  // namespace

// ---------------------------------------------------------------- entry points

int getcmem(size_t nx, size_t ny, size_t nruns) noexcept
{
    if (!reserve(xbuf, nx)) {
        sable_warning("Unable to allocate x memory.\n");
        return 2;
    }
    if (!reserve(ybuf, ny)) {
        sable_warning("Unable to allocate y memory.\n");
        return 2;
    }
    if (!reserve(runbuf, nruns)) {
        sable_warning("Unable to allocate length memory.\n");
        return 2;
    }
    return 1;
}

void clip_reset() noexcept
{
    for (Buffer* b : {&xbuf, &ybuf, &runbuf}) {
        CorvidFree(b->data);
        *b = {nullptr, 0};
    }
}

int clip_one_line(double x0, double y0, double x1, double y1, double xmin, double xmax, double ymin,
                  double ymax, double* cx0, double* cy0, double* cx1, double* cy1, int* start_inside,
                  int* end_inside, unsigned* code) noexcept
{
    const Rect r{xmin, xmax, ymin, ymax};
    const unsigned o0 = outcode(x0, y0, r), o1 = outcode(x1, y1, r);
    *code = seg_code(o0, o1);
    *start_inside = o0 == 0;
    *end_inside = o1 == 0;
    if (invalid(o0) || invalid(o1)) {
        report_invalid(*code);
        return 0;
    }
    if (degenerate(r)) {
        *start_inside = *end_inside = 0;
        return 0;
    }
    const Segment s{x0, y0, x1, y1};
    if (o0 & o1)
        return 0;
    if (o0 && o1 && !passes_corners(*code, s, r))
        return 0;
    const Pt p = clip_end(s, r, o0, true, {x0, y0});
    const Pt q = clip_end(s, r, o1, false, {x1, y1});
    *cx0 = p.x, *cy0 = p.y, *cx1 = q.x, *cy1 = q.y;
    return 1;
}

int clip_one_edge(int visible, unsigned code, double x0, double y0, double x1, double y1, double cx0,
                  double cy0, double cx1, double cy1, double xmin, double xmax, double ymin,
                  double ymax, MrwClipConvert fx, MrwClipConvert fy, int* out_x, int* out_y) noexcept
{
    const Rect r{xmin, xmax, ymin, ymax};
    const unsigned o0 = code >> 4, o1 = code & 15;
    if (invalid(o0) || invalid(o1)) {
        report_invalid(code);
        return 0;
    }
    Emitter out{fx, fy, out_x, out_y, 0};
    const bool end_corner = is_corner_region(o1);
    if (o0 == 0) {
        out.put(cx1, cy1);
        if (end_corner)
            out.put(corner(r, o1));
        return out.n;
    }
    if (o0 & o1) {
        if (end_corner && o1 != o0)
            out.put(corner(r, o1));
        return out.n;
    }
    if (visible) {
        out.put(cx0, cy0);
        out.put(cx1, cy1);
    } else {
        const unsigned passed = passed_corner(code, {x0, y0, x1, y1}, r);
        if (passed)
            out.put(corner(r, passed));
    }
    if (end_corner)
        out.put(corner(r, o1));
    return out.n;
}

int clip_lines(int n, const double* xs, const double* ys, double xmin, double xmax, double ymin,
               double ymax, MrwClipConvert fx, MrwClipConvert fy, int** out_x, int** out_y,
               int** out_runs) noexcept
{
    const Start st = start_clip(n, 2, "clip_lines", 2, size_t(n < 0 ? 0 : n), "WRTPMK", out_x, out_y, out_runs);
    if (st != Start::ready)
        return st == Start::too_few ? 0 : -1;
    Emitter out{fx, fy, xbuf.data, ybuf.data, 0};
    int runs = 0, run_count = 1;
    bool open = false;
    for (int i = 0; i + 1 < n; i++) {
        double cx0, cy0, cx1, cy1;
        int start_in, end_in;
        unsigned code;
        if (!clip_one_line(xs[i], ys[i], xs[i + 1], ys[i + 1], xmin, xmax, ymin, ymax, &cx0, &cy0,
                           &cx1, &cy1, &start_in, &end_in, &code))
            continue;
        if (i == 0 || !start_in)
            out.put(cx0, cy0);
        out.put(cx1, cy1);
        run_count++;
        open = true;
        if (!end_in) {
            runbuf.data[runs++] = run_count;
            run_count = 1;
            open = false;
        }
    }
    if (open)
        runbuf.data[runs++] = run_count;
    return runs;
}

int clip_polygon(int n, const double* xs, const double* ys, double xmin, double xmax, double ymin,
                 double ymax, MrwClipConvert fx, MrwClipConvert fy, int** out_x, int** out_y,
                 int** out_runs) noexcept
{
    if (start_clip(n, 3, "clip_polygon", 3, 1, "WRTPGN", out_x, out_y, out_runs) != Start::ready) {
        *out_runs = nullptr;
        return 0;
    }
    int count = 0;
    const bool empty = degenerate({xmin, xmax, ymin, ymax});
    for (int i = 1; i <= n && !empty; i++) {
        const int a = i - 1, b = i % n;
        double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
        int start_in, end_in;
        unsigned code;
        const int visible = clip_one_line(xs[a], ys[a], xs[b], ys[b], xmin, xmax, ymin, ymax, &cx0,
                                          &cy0, &cx1, &cy1, &start_in, &end_in, &code);
        count += clip_one_edge(visible, code, xs[a], ys[a], xs[b], ys[b], cx0, cy0, cx1, cy1, xmin,
                               xmax, ymin, ymax, fx, fy, xbuf.data + count, ybuf.data + count);
    }
    clean_degenerate_edges(xbuf.data, ybuf.data, &count);
    runbuf.data[0] = count;
    return 1;
}

// ---------------------------------------------------------------- contours

namespace {

int to_hundredths(double v) { return platform_saturate_i32(v * 100); }

// A straight contour of the given clipped points, in millimetres.
MrwSegment* straight_points(const int* xs, const int* ys, int n)
{
    MrwSegment* segs = geom_array_new<MrwSegment>(size_t(n));
    if (!segs)
        return nullptr;
    for (int i = 0; i < n; i++)
        segs[i] = {{xs[i] / 100.0, ys[i] / 100.0}, {0, 0}, {0, 0}, 0};
    return segs;
}

}  // namespace

int clip_contour(MrwContour* contour, const MrwRect* rect, int closed) noexcept
{
    const uint32_t n = contour->count;
    if (n == 0)
        return 0;
    if (!contour->segs || n > INT32_MAX)
        return kGeomError;
    double* xs = geom_array_new<double>(2 * size_t(n));
    if (!xs)
        return kGeomError;
    double* ys = xs + n;
    for (uint32_t i = 0; i < n; i++) {
        xs[i] = contour->segs[i].point.x;
        ys[i] = contour->segs[i].point.y;
    }
    int *cx = nullptr, *cy = nullptr, *runs = nullptr;
    const int nruns = closed ? clip_polygon(int(n), xs, ys, rect->xmin, rect->xmax, rect->ymin, rect->ymax,
                                            to_hundredths, to_hundredths, &cx, &cy, &runs)
                             : clip_lines(int(n), xs, ys, rect->xmin, rect->xmax, rect->ymin, rect->ymax,
                                          to_hundredths, to_hundredths, &cx, &cy, &runs);
    geom_array_free(xs);
    if (nruns < 1 || !runs || runs[0] == 0) {
        contour->count = 0;
        return nruns < 0 ? kGeomError : 0;
    }
    MrwSegment* segs = straight_points(cx, cy, runs[0]);
    if (!segs)
        return kGeomError;
    geom_array_free(contour->segs);
    contour->segs = segs;
    contour->count = uint32_t(runs[0]);
    // Later runs go in after the contour, in order, keeping its old successor.
    MrwContour* tail = contour;
    int first = runs[0];
    for (int k = 1; k < nruns; k++) {
        auto* block = static_cast<MrwContour*>(CorvidMalloc(sizeof(MrwContour)));
        MrwSegment* more = block ? straight_points(cx + first, cy + first, runs[k]) : nullptr;
        if (!more) {
            CorvidFree(block);
            return kGeomError;
        }
        *block = {contour->flags, uint32_t(runs[k]), more, tail->next};
        tail->next = block;
        tail = block;
        first += runs[k];
    }
    return 0;
}
