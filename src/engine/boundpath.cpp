// Path bounding: points outside the box are clamped onto it, and every edge
// that crosses the box's side lines gains its crossing points, so the part of
// each polygon inside the box is unchanged.
#include "engine/boundpath.h"

#include <cmath>

#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/path.h"

namespace {

struct Pt {
    double x, y;
};

// A point with its clamp and side codes (0 inside the box's range on that
// axis, 1 below it, 2 above it).
struct Coded {
    Pt p, clamp;
    int cx, cy;
    bool inside() const { return cx == 0 && cy == 0; }
};

struct Work {
    double xmin, ymin, xmax, ymax;
    SPSpath* out;
    SPSsegment* start_seg;  // the output's moveto of the current subpath
    Pt crossings[4];
    int ncross;
};
Work w;

Coded code(double x, double y) noexcept
{
    Coded c{{x, y}, {x, y}, 0, 0};
    if (x < w.xmin) c.cx = 1, c.clamp.x = w.xmin;
    else if (x > w.xmax) c.cx = 2, c.clamp.x = w.xmax;
    if (y < w.ymin) c.cy = 1, c.clamp.y = w.ymin;
    else if (y > w.ymax) c.cy = 2, c.clamp.y = w.ymax;
    return c;
}

bool differ(const Coded& a, const Coded& b) noexcept { return a.cx != b.cx || a.cy != b.cy; }

inline bool within(double v, double a, double b) noexcept
{
    return a <= b ? (a <= v && v <= b) : (b <= v && v <= a);
}

// Adds the edge's meeting point with one side line (1 x = xmin, 2 y = ymin,
// 3 x = xmax, 4 y = ymax), limited to the side.
void find_side_intersection(int side, const Pt& p0, const Pt& p1, bool has_m, double m,
                            bool has_minv, double minv)
{
    bool xside = side == 1 || side == 3;
    if ((xside && !has_m) || (!xside && !has_minv))
        return;
    Pt q;
    switch (side) {
    case 1:
    case 3: {
        double X = side == 1 ? w.xmin : w.xmax;
        if (!within(X, p0.x, p1.x))
            return;
        double y = (X - p0.x) * m + p0.y;
        q = {X, y < w.ymin ? w.ymin : y > w.ymax ? w.ymax : y};
        break;
    }
    case 2:
    case 4: {
        double Y = side == 2 ? w.ymin : w.ymax;
        if (!within(Y, p0.y, p1.y))
            return;
        double x = (Y - p0.y) * minv + p0.x;
        q = {x < w.xmin ? w.xmin : x > w.xmax ? w.xmax : x, Y};
        break;
    }
    default:
        panic("find_side_intersection: invalid side of box!\n");
    }
    if (w.ncross < 4)
        w.crossings[w.ncross++] = q;
}

// The crossings of the edge p0 -> p1 with the four side lines, ordered by
// distance from p0, repeated points dropped.
void edge_crossings(const Pt& p0, const Pt& p1)
{
    w.ncross = 0;
    double dx = p1.x - p0.x, dy = p1.y - p0.y;
    bool bx = std::fabs(dx) >= 1e-8, by = std::fabs(dy) >= 1e-8;
    if (!bx && !by)
        return;  // a degenerate edge keeps none
    bool has_m = true, has_minv = true;
    double m = 0.0, minv = 0.0;
    if (bx && by)
        m = dy / dx, minv = dx / dy;
    else if (bx)
        has_minv = false;
    else
        has_m = false;
    for (int side = 1; side <= 4; side++)
        find_side_intersection(side, p0, p1, has_m, m, has_minv, minv);
    // Insertion sort of at most four points by distance from p0.
    auto d2 = [&](const Pt& q) { return (q.x - p0.x) * (q.x - p0.x) + (q.y - p0.y) * (q.y - p0.y); };
    for (int i = 1; i < w.ncross; i++)
        for (int j = i; j > 0 && d2(w.crossings[j]) < d2(w.crossings[j - 1]); j--)
            std::swap(w.crossings[j], w.crossings[j - 1]);
    int n = 0;
    for (int i = 0; i < w.ncross; i++)
        if (n == 0 || w.crossings[i].x != w.crossings[n - 1].x ||
            w.crossings[i].y != w.crossings[n - 1].y)
            w.crossings[n++] = w.crossings[i];
    w.ncross = n;
}

int add_line(const Pt& q) noexcept { return SPS_add_path_segment(w.out, SPS_LINETO, q.x, q.y); }

int ordinary_edge(const Coded& a, const Coded& b)
{
    edge_crossings(a.p, b.p);
    for (int i = 0; i < w.ncross; i++)
        if (add_line(w.crossings[i]) < 0)
            return -1;
    return 0;
}

// The implicit closing edge from the last point L to the start S: the
// subpath is restarted on the border, so that its closing edge runs there.
int closing_edge(const Coded& l, const Coded& s)
{
    edge_crossings(l.p, s.p);
    int k = w.ncross;
    const Pt* c = w.crossings;
    if (s.inside())
        return l.inside() || k == 0 ? 0 : add_line(c[0]);
    int start;
    bool insert_second = false;
    int append = -1;
    switch (k) {
    case 0: return 0;
    case 1: start = 0; break;
    case 2:
        if (l.inside())
            start = 0, insert_second = true;
        else
            start = 1, append = 0;
        break;
    case 3:
        if (s.cx != 0 && s.cy != 0)
            start = 1, append = 0;
        else
            start = 2, append = 1;
        break;
    default: start = 2, append = 1; break;
    }
    if (append >= 0 && add_line(c[append]) < 0)
        return -1;
    SPSsegment* old = w.start_seg;
    if (!old)
        return 0;
    const Pt& p = c[start];
    if (SPS_insert_path_segment(w.out, old, SPS_MOVETO, p.x, p.y, 1) < 0 ||
        SPS_insert_path_segment(w.out, old, SPS_LINETO, p.x, p.y, 0) < 0)
        return -1;
    if (insert_second &&
        SPS_insert_path_segment(w.out, old->next->next, SPS_LINETO, c[1].x, c[1].y, 0) < 0)
        return -1;
    return 0;
}

int copy_bounded(const SPSpath* in)
{
    Coded cur{}, next{}, start{};
    bool closed = true, have_start = false;
    for (const SPSsegment* s = in->first; s; s = s->next) {
        if (s->kind == SPS_MOVETO || s == in->first)
            cur = code(s->x, s->y);
        else
            cur = next;
        const Pt& q = cur.inside() ? cur.p : cur.clamp;
        if (SPS_add_path_segment(w.out, s->kind, q.x, q.y) < 0)
            return -1;
        bool edge_ok = true;
        switch (s->kind) {
        case SPS_MOVETO:
            w.out->start = w.start_seg = w.out->last;
            start = cur;
            closed = false;
            have_start = true;
            break;
        case SPS_CLOSEPATH: closed = true; break;
        case SPS_LINETO: break;
        default:
            SPS_warning("sps: SPSboundpath: illegal segment in path ignored.\n");
            edge_ok = false;
            break;
        }
        if (!s->next)
            break;
        next = code(s->next->x, s->next->y);
        if (!edge_ok || s->next->kind == SPS_CURVETO)
            continue;
        int rv = 0;
        if (s->next->kind == SPS_MOVETO && !closed) {
            if (have_start && differ(cur, start))
                rv = closing_edge(cur, start);
        } else if (differ(cur, next)) {
            rv = ordinary_edge(cur, next);
        }
        if (rv < 0)
            return -1;
    }
    if (!closed && have_start && differ(cur, start))
        return closing_edge(cur, start);
    return 0;
}

}  // namespace

void SPS_init_boundpath() noexcept { w = Work{}; }

void SPS_boundpath_box(double* box) noexcept
{
    const SPSgstate* gs = &SPS_gstate;
    double mx, my;
    SPS_matrix_dtransform(&gs->ctm, 5.0 * gs->linewidth, 0.0, &mx, &my);
    double m = std::hypot(mx, my);
    if (!(m >= 5.0))
        m = 5.0;
    const SPSdevbounds& b = gs->device->bounds;
    box[0] = b.x0 - m, box[1] = b.y0 - m, box[2] = b.x1 + m, box[3] = b.y1 + m;
}

SPSpath* SPSboundpath(SPSpath* path)
{
    if (!path)
        return nullptr;
    double box[4];
    SPS_boundpath_box(box);
    SPSbbox bb;
    SPS_path_points_bbox(path, &bb);
    if (!path->first ||
        (bb.xmin >= box[0] && bb.ymin >= box[1] && bb.xmax <= box[2] && bb.ymax <= box[3])) {
        path->refcount++;
        return path;
    }
    w.xmin = box[0], w.ymin = box[1], w.xmax = box[2], w.ymax = box[3];
    w.out = SPS_newpath();
    w.start_seg = nullptr;
    if (!w.out)
        return nullptr;
    SPSpath* out = w.out;
    out->state = path->state;
    if (copy_bounded(path) < 0) {
        SPS_kill_path(out);
        out = nullptr;
    }
    w.out = nullptr;
    return out;
}
