// The shape stroker: segment quadrilaterals, joins and caps rendered in a
// pen frame, the zero-width stroke, and the rectangle stroker.
#include "engine/stroke.h"

#include <cmath>

#include "engine/boundpath.h"
#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/path.h"
#include "engine/scan.h"
#include "engine/shape.h"
#include "engine/span.h"
#include "engine/strokepath.h"
#include "platform/saturate.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// ------------------------------------------------------------------ records

// The pen frame: (a, b) and (c, d) are the device images of the pen's two
// axes, one line width long, turned to follow the path; (tx, ty) is the
// current point. Pen coordinates (p, q) are the device point
// (tx, ty) + p (a, b) + q (c, d).
struct PenFrame {
    double a, b, c, d, tx, ty;
};

// Valid during one stroke; the engine runs on one thread.
struct StrokeRender {
    const SPSgstate* gs;
    double theta;     // turn of the last segment, [0, 2 pi)
    double limit;     // the largest mitered turn
    PenFrame start;   // frame of the subpath's first drawn segment
    double fx, fy;    // end of the subpath's first drawn segment
    // The round figure: the pen's circle flattened once per stroke around
    // (0, 0), and a copy moved to where it is drawn. Turning the frame does
    // not change the circle, so one outline serves every vertex.
    SPSpath* disc;
    SPSpath* moved;
    bool fan;  // the disc is too tall for one fill of the clip: draw a fan
};
StrokeRender rs;

// --------------------------------------------------------------- the figures

void pen_point(const PenFrame& f, double p, double q, double* xy) noexcept
{
    xy[0] = f.tx + p * f.a + q * f.c;
    xy[1] = f.ty + p * f.b + q * f.d;
}

// A convex figure given in pen coordinates: four points a quadrilateral,
// three a triangle.
int pen_figure(const PenFrame& f, const double* pq, int n) noexcept
{
    double xy[8];
    for (int k = 0; k < n; k++)
        pen_point(f, pq[2 * k], pq[2 * k + 1], xy + 2 * k);
    return n == 4 ? SPS_quad_render(xy) : SPS_triangle_render(xy);
}

// Turns the frame so that its first axis points from its origin to the
// device point (x, y); the turn is kept for the join.
void turn_frame(PenFrame& f, double x, double y) noexcept
{
    double dx = x - f.tx, dy = y - f.ty;
    double u = dx * f.d - dy * f.c, v = dy * f.a - dx * f.b;
    double t = std::atan2(v, u);
    if (f.a * f.d < f.b * f.c)
        t += kPi;  // a mirrored frame
    if (t < 0.0)
        t += kTwoPi;
    if (t >= kTwoPi)
        t -= kTwoPi;
    rs.theta = t;
    double cs = std::cos(t), sn = std::sin(t);
    double a = cs * f.a + sn * f.c, b = cs * f.b + sn * f.d;
    double c = cs * f.c - sn * f.a, d = cs * f.d - sn * f.b;
    f.a = a, f.b = b, f.c = c, f.d = d;
}

// One segment's quadrilateral from the frame's origin to (x, y).
int SPS_shape_segment(PenFrame& f, double x, double y) noexcept
{
    turn_frame(f, x, y);
    double h = f.c / 2.0, k = f.d / 2.0;
    const double xy[] = {x - h, y - k, x + h, y + k, f.tx + h, f.ty + k, f.tx - h, f.ty - k};
    return SPS_quad_render(xy);
}

// The triangle between the two segments' ends on the outer side.
int bevel(const PenFrame& f) noexcept
{
    double s = 0.5 * std::sin(rs.theta), c = 0.5 * std::cos(rs.theta);
    if (rs.theta > kPi) {
        const double pq[] = {0.0, 0.0, 0.0, 0.5, s, c};
        return pen_figure(f, pq, 3);
    }
    const double pq[] = {0.0, 0.0, 0.0, -0.5, -s, -c};
    return pen_figure(f, pq, 3);
}

int SPS_shape_miterjoin(const PenFrame& f) noexcept
{
    double t = rs.theta;
    double s = 0.5 * std::sin(t), c = 0.5 * std::cos(t), m = 0.5 * std::tan(t / 2.0);
    if (t <= rs.limit) {
        const double pq[] = {0.0, 0.0, 0.0, -0.5, -m, -0.5, -s, -c};
        return pen_figure(f, pq, 4);
    }
    if (kTwoPi - t <= rs.limit) {
        const double pq[] = {0.0, 0.0, 0.0, 0.5, m, 0.5, s, c};
        return pen_figure(f, pq, 4);
    }
    return bevel(f);
}

// The pen's circle, made on first use in this stroke.
int make_disc(const PenFrame& f)
{
    SPSpath* circle = SPS_newpath();
    if (!circle)
        return -1;
    const SPSmatrix m = {f.a, f.b, f.c, f.d, 0.0, 0.0};
    if (SPS_arc(circle, &m, 0.0, 0.0, 0.5, 0.0, kTwoPi) == 0 && SPS_closepath(circle) == 0)
        rs.disc = SPS_flattenpath(circle, rs.gs->flatness);
    SPS_kill_path(circle);
    rs.moved = rs.disc ? SPS_copypath(rs.disc) : nullptr;
    if (!rs.moved)
        return -1;
    // The edge fill sizes its row tables by the figure; one far taller than
    // the clip is drawn as triangles, which the convex renderer clips.
    SPSbbox box;
    SPS_path_points_bbox(rs.disc, &box);
    int32_t clip[4];
    SPS_setspanclip();
    SPS_spanclipbox(clip);
    double rows = static_cast<double>(clip[3]) - clip[1] + 1.0;
    rs.fan = box.ymax - box.ymin > 2.0 * rows + 512.0;
    return 0;
}

int disc_fan(const PenFrame& f) noexcept
{
    for (const SPSsegment* s = rs.disc->first; s && s->next; s = s->next) {
        const double xy[] = {f.tx, f.ty, f.tx + s->x, f.ty + s->y,
                             f.tx + s->next->x, f.ty + s->next->y};
        if (SPS_triangle_render(xy) < 0)
            return -1;
    }
    return 0;
}

int SPS_shape_roundfigure(const PenFrame& f)
{
    if (!rs.disc && make_disc(f) < 0)
        return -1;
    if (rs.fan)
        return disc_fan(f);
    SPSsegment* t = rs.moved->first;
    for (const SPSsegment* s = rs.disc->first; s; s = s->next, t = t->next) {
        t->x = s->x + f.tx;
        t->y = s->y + f.ty;
    }
    return SPS_pathtoshape_fill(rs.moved, 0);
}

int SPS_shape_squarecap(const PenFrame& f) noexcept
{
    const double pq[] = {-0.5, -0.5, 0.5, -0.5, 0.5, 0.5, -0.5, 0.5};
    return pen_figure(f, pq, 4);
}

int butt(const PenFrame&) noexcept { return 0; }

using Figure = int (*)(const PenFrame&);

// Indexed by line join and line cap; a value out of range (never set by the
// operators) takes the first entry.
constexpr Figure kJoins[] = {SPS_shape_miterjoin, SPS_shape_roundfigure, bevel};
constexpr Figure kCaps[] = {butt, SPS_shape_roundfigure, SPS_shape_squarecap};

Figure pick(const Figure* table, int k) noexcept { return table[k >= 0 && k < 3 ? k : 0]; }

// ----------------------------------------------------------------- the walk

// Draws the segment to (x, y) and, after the subpath's first, the join at
// the vertex it leaves; the origin then moves to (x, y).
int draw_segment(PenFrame& f, double x, double y, bool& first)
{
    if (SPS_shape_segment(f, x, y) < 0)
        return -1;
    if (first) {
        rs.start = f;
        rs.fx = x, rs.fy = y;
        first = false;
    } else if (pick(kJoins, rs.gs->linejoin)(f) < 0) {
        return -1;
    }
    f.tx = x, f.ty = y;
    return 0;
}

// Both caps of an open subpath; one without a drawn segment has no start
// frame and takes one cap where it stands.
int cap_subpath(const PenFrame& f, bool first)
{
    Figure cap = pick(kCaps, rs.gs->linecap);
    if (cap(f) < 0)
        return -1;
    return first ? 0 : cap(rs.start);
}

// Steps that stay in one pixel are merged, so a finely flattened curve does
// not cost a quadrilateral and a join per piece. The last point merged is
// still drawn to before the subpath ends, so that a subpath (a short dash)
// that stays within one pixel keeps its length.
struct PixelMemo {
    int64_t x, y;
    bool held;
    double hx, hy;
    bool same(double px, double py)
    {
        int64_t ix = platform_saturate_i64(px), iy = platform_saturate_i64(py);
        bool s = ix == x && iy == y;
        x = ix, y = iy;
        held = s;
        hx = px, hy = py;
        return s;
    }
    int flush(PenFrame& f, bool& first)
    {
        bool draw = held && (hx != f.tx || hy != f.ty);
        held = false;
        return draw ? draw_segment(f, hx, hy, first) : 0;
    }
};

int pen_stroke(const SPSpath* path, const SPSgstate* gs)
{
    SPSmatrix m;
    SPS_stroke_frame(gs, &m);
    PenFrame f = {m.a, m.b, m.c, m.d, 0.0, 0.0};
    rs.limit = SPS_miter_angle(gs->miterlimit);
    // Caps are owed once a subpath has a line: a lone moveto, like the one
    // construction leaves behind a closepath, paints nothing (PostScript
    // Language Reference 4.5, degenerate subpaths).
    bool owed = false, first = true;
    PixelMemo memo{};
    for (const SPSsegment* s = path->first; s; s = s->next) {
        int rv = 0;
        switch (s->kind) {
        case SPS_MOVETO:
            rv = memo.flush(f, first);
            if (owed && rv == 0)
                rv = cap_subpath(f, first);
            owed = false;
            f.tx = s->x, f.ty = s->y;
            memo.same(s->x, s->y);
            memo.held = false;
            first = true;
            break;
        case SPS_LINETO:
            owed = true;
            if (memo.same(s->x, s->y) || (s->x == f.tx && s->y == f.ty))
                break;
            rv = draw_segment(f, s->x, s->y, first);
            break;
        case SPS_CLOSEPATH:
            rv = memo.flush(f, first);
            if (rv < 0)
                break;
            if (!first) {
                if (s->x != f.tx || s->y != f.ty)
                    rv = draw_segment(f, s->x, s->y, first);
                if (rv == 0) {
                    turn_frame(f, rs.fx, rs.fy);
                    rv = pick(kJoins, gs->linejoin)(f);
                }
            } else if (gs->linecap == 1) {
                rv = SPS_shape_roundfigure(f);  // a closed point: a dot
            }
            owed = false;
            break;
        case SPS_CURVETO:
            SPS_warning("sps: SPS_stroke_shape: curveto in flattened path ignored.\n");
            break;
        default:
            SPS_warning("sps: SPS_stroke_shape: illegal segment in path ignored.\n");
            break;
        }
        if (rv < 0)
            return -1;
    }
    if (memo.flush(f, first) < 0)
        return -1;
    return owed ? cap_subpath(f, first) : 0;
}

// Width 0: each line is a quadrilateral of no area, which the renderer still
// draws as the pixels the line touches.
int zero_stroke(const SPSpath* path) noexcept
{
    auto quad = [](void*, const double* seg) noexcept {
        const double xy[] = {seg[2], seg[3], seg[2], seg[3], seg[0], seg[1], seg[0], seg[1]};
        return SPS_quad_render(xy);
    };
    return SPS_zero_walk(path, "sps: SPS_zerostroke_shape: illegal segment in path ignored.\n",
                         quad, nullptr);
}

// ----------------------------------------------------------- the rectangle

// The four bands of a rectangle with a non-negative size, in one shape.
int rect_bands(SPSshape* shape, const SPSmatrix* m, double x, double y, double w, double h,
               double lw) noexcept
{
    double hw = lw / 2.0;
    const double band[4][4] = {{x - hw, y - hw, lw, h + lw},
                               {x - hw, y - hw, w + lw, lw},
                               {x + w - hw, y - hw, lw, h + lw},
                               {x - hw, y + h - hw, w + lw, lw}};
    SPS_setspanoutput(shape);
    for (const auto& b : band) {
        double q[8];
        SPS_matrix_transform(m, b[0], b[1], &q[0], &q[1]);
        SPS_matrix_transform(m, b[0], b[1] + b[3], &q[2], &q[3]);
        SPS_matrix_transform(m, b[0] + b[2], b[1] + b[3], &q[4], &q[5]);
        SPS_matrix_transform(m, b[0] + b[2], b[1], &q[6], &q[7]);
        if (SPS_quad_render(q) < 0)
            return -1;
    }
    return 0;
}

// The rectangle's path through `ctm`, stroked under gs's CTM.
int rect_path(SPSshape* shape, const SPSmatrix* ctm, double x, double y, double w, double h,
              SPSgstate* gs)
{
    SPSpath* p = SPS_newpath();
    if (!p)
        return -1;
    int rv = -1;
    if (SPS_moveto(p, ctm, x, y) == 0 && SPS_rlineto(p, ctm, w, 0.0) == 0 &&
        SPS_rlineto(p, ctm, 0.0, h) == 0 && SPS_rlineto(p, ctm, -w, 0.0) == 0 &&
        SPS_closepath(p) == 0) {
        SPSpath* bounded = SPSboundpath(p);
        rv = bounded && SPS_stroke_shape(shape, bounded, gs) ? 0 : -1;
        SPS_kill_path(bounded);
    }
    SPS_kill_path(p);
    return rv;
}

}  // namespace

// ------------------------------------------------------------ entry points

SPSshape* SPS_stroke_shape(SPSshape* shape, SPSpath* path, const SPSgstate* gs)
{
    SPS_clearshape(shape);
    SPS_setspanoutput(shape);
    double w = gs->linewidth;
    SPSmatrix frame;
    if (w != 0.0 && SPS_stroke_frame(gs, &frame) < 0)
        return nullptr;
    rs = StrokeRender{};
    rs.gs = gs;
    int rv = 0;
    if (path)
        rv = w == 0.0 ? zero_stroke(path) : pen_stroke(path, gs);
    SPS_kill_path(rs.moved);
    SPS_kill_path(rs.disc);
    rs = StrokeRender{};
    shape->flags &= ~SPS_SHAPE_NORMAL;
    return rv < 0 ? nullptr : shape;
}

int SPS_rectstroke_shape(const SPSmatrix* ctm, double x, double y, double w, double h,
                         const SPSmatrix* m, SPSgstate* gs)
{
    if (!std::isfinite(gs->linewidth)) {
        SPS_seterror(SPS_EUNDEFINEDRESULT);
        return -1;
    }
    const SPSmatrix base = *ctm;
    bool turned = m && (m->b != 0.0 || m->c != 0.0);
    SPSmatrix eff = base;
    if (m) {
        if (SPS_matrix_singular(m)) {
            SPS_seterror(SPS_EUNDEFINEDRESULT);
            return -1;
        }
        if (!turned) {
            SPS_matrix_itransform(m, x, y, &x, &y);
            SPS_matrix_idtransform(m, w, h, &w, &h);
        }
        SPS_matrix_multiply(m, &base, &eff);
    }
    SPSshape* shape = SPSnewshape();
    if (!shape)
        return -1;
    int rv;
    if (turned) {
        // The bands would be cut along the axes of m's space, which are not
        // the rectangle's: stroke its path instead.
        gs->ctm = eff;
        rv = rect_path(shape, &base, x, y, w, h, gs);
    } else {
        // The bands assume the corner at the lower left.
        if (w < 0.0)
            x += w, w = -w;
        if (h < 0.0)
            y += h, h = -h;
        rv = rect_bands(shape, &eff, x, y, w, h, gs->linewidth);
    }
    if (rv == 0) {
        SPS_normalizeshape(shape);
        SPS_fillshape(shape);
    }
    SPSdeleteshape(shape);
    return rv;
}
