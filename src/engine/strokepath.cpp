// The piecewise path stroker and the zero-width stroker.
#include "engine/strokepath.h"

#include <cmath>

#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/path.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kTiny = 1e-8;

// ------------------------------------------------------------ module state

// Valid during one stroke; the engine runs on one thread.
struct StrokeState {
    SPSmatrix start;  // the frame of the subpath's first segment (start cap)
    bool pending;     // no segment of non-zero length since the moveto
    double limit;     // the largest mitered deflection
    double turn;      // of the last segment from the one before
    double fx, fy;    // device end of the subpath's first segment
};
StrokeState ss;

// ----------------------------------------------------------------- figures

// Each figure is a closed subpath of its own, given in the frame m.
using Figure = int (*)(SPSpath* out, const SPSmatrix* m);

int polygon(SPSpath* out, const SPSmatrix* m, const double* xy, int n) noexcept
{
    if (SPS_moveto(out, m, xy[0], xy[1]) < 0)
        return -1;
    for (int k = 1; k < n; k++)
        if (SPS_lineto(out, m, xy[2 * k], xy[2 * k + 1]) < 0)
            return -1;
    return SPS_closepath(out);
}

// A circle of its own: an arc joined to the current point would add a line
// of no area, which the scan converter still paints.
int circle(SPSpath* out, const SPSmatrix* m) noexcept
{
    if (SPS_moveto(out, m, 0.5, 0.0) < 0 || SPS_arc(out, m, 0.0, 0.0, 0.5, 0.0, kTwoPi) < 0)
        return -1;
    return SPS_closepath(out);
}

// The incoming segment's offsets at the vertex are (-0.5 sin t, -0.5 cos t)
// on its right and (0.5 sin t, 0.5 cos t) on its left; a turn up to pi is to
// the left, so the right side is outside.
int join_bevel(SPSpath* out, const SPSmatrix* m) noexcept
{
    double t = ss.turn;
    if (t <= kPi) {
        const double xy[] = {0.0, 0.0, -0.5 * std::sin(t), -0.5 * std::cos(t), 0.0, -0.5};
        return polygon(out, m, xy, 3);
    }
    const double xy[] = {0.0, 0.0, 0.0, 0.5, 0.5 * std::sin(t), 0.5 * std::cos(t)};
    return polygon(out, m, xy, 3);
}

int join_miter(SPSpath* out, const SPSmatrix* m) noexcept
{
    double t = ss.turn;
    if (t <= ss.limit) {
        const double xy[] = {0.0, 0.0, -0.5 * std::sin(t), -0.5 * std::cos(t),
                             -0.5 * std::tan(t / 2.0), -0.5, 0.0, -0.5};
        return polygon(out, m, xy, 4);
    }
    if (kTwoPi - t <= ss.limit) {
        const double xy[] = {0.0, 0.0, 0.0, 0.5, 0.5 * std::tan(t / 2.0), 0.5,
                             0.5 * std::sin(t), 0.5 * std::cos(t)};
        return polygon(out, m, xy, 4);
    }
    return join_bevel(out, m);
}

int join_round(SPSpath* out, const SPSmatrix* m) noexcept
{
    if (SPS_closepath(out) < 0 || SPS_moveto(out, m, 0.0, 0.0) < 0)
        return -1;
    return circle(out, m);
}

int cap_butt(SPSpath*, const SPSmatrix*) noexcept { return 0; }

int cap_round(SPSpath* out, const SPSmatrix* m) noexcept { return circle(out, m); }

int cap_square(SPSpath* out, const SPSmatrix* m) noexcept
{
    const double xy[] = {-0.5, -0.5, 0.5, -0.5, 0.5, 0.5, -0.5, 0.5};
    return polygon(out, m, xy, 4);
}

// Indexed by line join and line cap; a value out of range (never set by the
// operators) takes the first entry.
constexpr Figure kJoins[] = {join_miter, join_round, join_bevel};
constexpr Figure kCaps[] = {cap_butt, cap_round, cap_square};

Figure pick(const Figure* table, int k) noexcept { return table[k >= 0 && k < 3 ? k : 0]; }

// ----------------------------------------------------------------- the walk

// One segment's rectangle and, after the subpath's first, its join; (x, y)
// is the end in the frame m, which then moves to it along the segment.
int SPS_strokesegment(SPSpath* out, SPSmatrix* m, double x, double y, const SPSgstate* gs)
{
    if (std::fabs(x) <= kTiny && std::fabs(y) <= kTiny)
        return 0;
    double t = SPS_frame_turn(m, x, y);
    double ex = x * std::cos(t) + y * std::sin(t), ey = y * std::cos(t) - x * std::sin(t);
    const double rect[] = {ex, ey - 0.5, ex, ey + 0.5, 0.0, 0.5, 0.0, -0.5};
    if (polygon(out, m, rect, 4) < 0)
        return -1;
    if (ss.pending) {
        ss.start = *m;
        ss.pending = false;
        SPS_matrix_transform(m, ex, ey, &ss.fx, &ss.fy);
    } else {
        ss.turn = t;
        if (pick(kJoins, gs->linejoin)(out, m) < 0)
            return -1;
    }
    SPS_matrix_translate(m, ex, ey);
    return 0;
}

// The caps of an open subpath; one that never drew a segment has no start
// frame of its own and takes both caps where it stands.
int cap_subpath(SPSpath* out, const SPSmatrix* m, const SPSgstate* gs)
{
    Figure cap = pick(kCaps, gs->linecap);
    if (cap(out, m) < 0)
        return -1;
    return ss.pending ? 0 : cap(out, &ss.start);
}

// The join at the start vertex of a closed subpath, between the closing (or
// last) segment and the first.
int close_join(SPSpath* out, SPSmatrix* m, const SPSgstate* gs)
{
    double x, y;
    SPS_matrix_itransform(m, ss.fx, ss.fy, &x, &y);
    ss.turn = SPS_frame_turn(m, x, y);
    return pick(kJoins, gs->linejoin)(out, m);
}

int stroke_walk(SPSpath* out, const SPSpath* path, SPSmatrix* m, const SPSgstate* gs)
{
    bool open = false;
    ss.pending = true;
    for (const SPSsegment* s = path->first; s; s = s->next) {
        double x, y;
        int rv = 0;
        switch (s->kind) {
        case SPS_MOVETO:
            if (open)
                rv = cap_subpath(out, m, gs);
            open = false;
            SPS_matrix_itransform(m, s->x, s->y, &x, &y);
            SPS_matrix_translate(m, x, y);
            ss.pending = true;
            break;
        case SPS_LINETO:
            SPS_matrix_itransform(m, s->x, s->y, &x, &y);
            rv = SPS_strokesegment(out, m, x, y, gs);
            open = true;
            break;
        case SPS_CLOSEPATH:
            if (!ss.pending) {
                SPS_matrix_itransform(m, s->x, s->y, &x, &y);
                rv = SPS_strokesegment(out, m, x, y, gs);
                if (rv == 0)
                    rv = close_join(out, m, gs);
            } else if (gs->linecap == 1) {
                rv = circle(out, m);  // a closed point: a dot one line width across
            }
            open = false;
            break;
        case SPS_CURVETO:
            SPS_warning("sps: SPS_strokepath: curveto in flattened path ignored.\n");
            break;
        default:
            SPS_warning("SPS_strokepath: illegal segment in path ignored.\n");
            break;
        }
        if (rv < 0)
            return -1;
    }
    return open ? cap_subpath(out, m, gs) : 0;
}

}  // namespace

// ------------------------------------------------------------ entry points

int SPS_stroke_frame(const SPSgstate* gs, SPSmatrix* m) noexcept
{
    *m = gs->ctm;
    SPS_matrix_scale(m, gs->linewidth, gs->linewidth);
    double det = m->a * m->d - m->b * m->c;
    if (std::isfinite(det) && det != 0.0)
        return 0;
    SPS_seterror(SPS_EUNDEFINEDRESULT);
    return -1;
}

double SPS_miter_angle(double miterlimit) noexcept
{
    return miterlimit >= 1.0 ? 2.0 * std::acos(1.0 / miterlimit) : 0.0;
}

double SPS_frame_turn(SPSmatrix* m, double x, double y) noexcept
{
    double t = std::fabs(x) < kTiny && std::fabs(y) < kTiny ? 0.0 : std::atan2(y, x);
    if (t < 0.0)
        t += kTwoPi;
    SPS_matrix_rotate(m, t);
    return t;
}

SPSpath* SPS_strokepath(SPSpath* path, SPSgstate* gs)
{
    double w = gs->linewidth;
    if (w == 0.0)
        return SPS_zero_strokepath(path);
    // Every point is mapped back through the running frame.
    SPSmatrix m;
    if (SPS_stroke_frame(gs, &m) < 0)
        return nullptr;
    SPSpath* out = SPS_newpath();
    if (!out || !path || path->count == 1)
        return out;
    ss.limit = SPS_miter_angle(gs->miterlimit);
    if (stroke_walk(out, path, &m, gs) < 0) {
        SPS_kill_path(out);
        return nullptr;
    }
    return out;
}

int SPS_zero_walk(const SPSpath* path, const char* warning,
                  int (*line)(void* ctx, const double* seg), void* ctx) noexcept
{
    double seg[4] = {0.0, 0.0, 0.0, 0.0};
    for (const SPSsegment* s = path->first; s; s = s->next) {
        if (s->kind == SPS_MOVETO) {
            seg[0] = s->x, seg[1] = s->y;
            continue;
        }
        if (s->kind != SPS_LINETO && s->kind != SPS_CLOSEPATH) {
            SPS_warning("%s", warning);
            continue;
        }
        seg[2] = s->x, seg[3] = s->y;
        int rv = line(ctx, seg);
        if (rv < 0)
            return rv;
        seg[0] = s->x, seg[1] = s->y;
    }
    return 0;
}

SPSpath* SPS_zero_strokepath(SPSpath* path)
{
    SPSpath* out = SPS_newpath();
    if (!out || !path)
        return out;
    auto figure = [](void* ctx, const double* seg) noexcept {
        const double xy[] = {seg[0], seg[1], seg[0], seg[1], seg[2], seg[3], seg[2], seg[3]};
        return polygon(static_cast<SPSpath*>(ctx), &SPS_identity_matrix, xy, 4);
    };
    if (SPS_zero_walk(path, "SPS_zero_strokepath: illegal segment in path ignored.\n", figure,
                      out) < 0) {
        SPS_kill_path(out);
        return nullptr;
    }
    return out;
}

void SPS_init_strokepath() noexcept { ss = StrokeState{}; }
