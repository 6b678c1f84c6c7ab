// Arrow heads on polylines and Bezier control lists, and miter spikes for
// stroke bounds.
#include "model/arrow.h"

#include <cmath>

#include "model/geom_array.h"

namespace {

// ---------------------------------------------------------------- helpers

MrwPoint along(const MrwPoint& p, double len, MrwAngle dir)
{
    return {p.x + len * fixed_cos(dir), p.y + len * fixed_sin(dir)};
}

double dist2(const MrwPoint& p, const MrwPoint& q)
{
    const double dx = q.x - p.x, dy = q.y - p.y;
    return dx * dx + dy * dy;
}

// The two corners of a head from its tip and base: a third of the head's
// length to either side of the base.
void set_corners(MrwArrowHead* head)
{
    const MrwAngle side = pt_angle(&head->tip, &head->base) + MRW_ANGLE_QUARTER;
    const double h = pt_distance(&head->tip, &head->base) / 3;
    head->corner_a = along(head->base, h, side);
    head->corner_b = along(head->base, -h, side);
}

// Points as a growable copy the heads may shorten.
struct Line {
    MrwPoint* pts;
    uint32_t n;
};

void drop_front(Line& line, uint32_t k)
{
    for (uint32_t i = k; i < line.n; i++)
        line.pts[i - k] = line.pts[i];
    line.n -= k;
}

// ---------------------------------------------------------------- polyline heads

// Where the head's base lies on the stretch prev -> p, at distance len from
// the tip when the stretch reaches that far.
MrwPoint base_on_stretch(const MrwPoint& tip, const MrwPoint& prev, const MrwPoint& p, double len)
{
    const double d2 = dist2(tip, p), l2 = len * len;
    if (d2 >= l2) {
        const MrwPoint dv{prev.x - p.x, prev.y - p.y};
        const double dd = dv.x * dv.x + dv.y * dv.y;
        const double k = 2 * (dv.x * (p.x - tip.x) + dv.y * (p.y - tip.y));
        const double disc = k * k - 4 * (d2 - l2) * dd;
        if (disc >= 0) {
            const double root = std::sqrt(disc);
            double u = (root - k) / (2 * dd);
            if (!(u >= 0 && u <= 1))
                u = (-root - k) / (2 * dd);
            if (u >= 0 && u <= 1)
                return {p.x + u * dv.x, p.y + u * dv.y};
        }
    }
    return along(prev, len, fixed_atan2(p.y - tip.y, p.x - tip.x));
}

// Where the shortened stroke ends at p: pulled back along prev -> p until its
// wider edge point no longer crosses the head's base, or prev itself.
MrwPoint shaft_end(const MrwArrowHead& head, const MrwPoint& prev, const MrwPoint& p, double t)
{
    const MrwAngle side = pt_angle(&prev, &p) + MRW_ANGLE_QUARTER;
    const double c = fixed_cos(side), s = fixed_sin(side);
    const MrwPoint e1{p.x + t * c, p.y + t * s}, e2{p.x - t * c, p.y - t * s};
    const double o1 = pt_line_offset(&head.corner_a, &head.corner_b, &e1);
    const double o2 = pt_line_offset(&head.corner_a, &head.corner_b, &e2);
    const MrwPoint& e = o2 > o1 ? e2 : e1;
    const double offset = o2 > o1 ? o2 : o1;
    const double bx = head.corner_b.x - head.corner_a.x, by = head.corner_b.y - head.corner_a.y;
    const double n = -(by * s) - bx * c;
    if (!(offset > 0) || n == 0)
        return prev;
    double u = ((head.corner_a.x - e.x) * by - (head.corner_a.y - e.y) * bx) / n;
    if (u < 0)
        u = 0;
    return {p.x - u * s, p.y + u * c};
}

// The head at the line's first point; shortens the line in place.
void polyline_head(Line& line, double t, MrwArrowHead* head)
{
    const double len = arrow_head_length(t);
    const MrwPoint tip = line.pts[0];
    uint32_t prev = 0, i = 1;
    while (i < line.n && dist2(tip, line.pts[i]) < len * len)
        prev = i++;
    const MrwPoint p = line.pts[i < line.n ? i : line.n - 1];
    head->tip = tip;
    head->base = base_on_stretch(tip, line.pts[prev], p, len);
    set_corners(head);
    const MrwPoint end = shaft_end(*head, line.pts[prev], p, t);
    drop_front(line, prev);
    line.pts[0] = end;
}

// ---------------------------------------------------------------- Bezier heads

struct ExitSearch {
    MrwPoint tip;
    double l2;
    MrwPoint last_start;
    bool found;
};

int exit_piece(int, double, double x0, double y0, double x1, double y1, double x2, double y2,
               double x3, double y3, void* user)
{
    auto* s = static_cast<ExitSearch*>(user);
    if (dist2(s->tip, {x0, y0}) > s->l2)
        return 2;
    if (dist2(s->tip, {x1, y1}) < s->l2 && dist2(s->tip, {x2, y2}) < s->l2 &&
        dist2(s->tip, {x3, y3}) < s->l2)
        return 0;
    s->last_start = {x0, y0};
    return 1;
}

int exit_too_deep(void* user)
{
    static_cast<ExitSearch*>(user)->found = true;
    return 1;
}

struct BaseSearch {
    double cos_phi, sin_phi;
    MrwAngle phi;
    double base;  // the base point's projection on the head's axis
    double t;
    uint32_t pieces;
    double param;
    bool found;
};

double project(const BaseSearch& s, double x, double y) { return x * s.cos_phi + y * s.sin_phi; }

// Whether the stroke around the projected cubic q0..q3 can reach b at an
// interior extremum of the projection.
bool extremum_reaches(const double* q, double t, double b)
{
    const double d1 = q[1] - q[0], e = q[2] - 2 * q[1] + q[0], g = q[3] - 3 * q[2] + 3 * q[1] - q[0];
    double r[2];
    const int n = solve_quadratic(3 * g, 6 * e, 3 * d1, &r[0], &r[1]);
    for (int i = 0; i < n; i++) {
        if (!(r[i] >= 0 && r[i] <= 1))
            continue;
        const double v = q[0] + 3 * r[i] * d1 + 3 * r[i] * r[i] * e + r[i] * r[i] * r[i] * g;
        if (v + t >= b)
            return true;
    }
    return false;
}

int base_piece(int level, double param, double x0, double y0, double x1, double y1, double x2,
               double y2, double x3, double y3, void* user)
{
    auto* s = static_cast<BaseSearch*>(user);
    if (level == 0)
        s->pieces++;
    s->param = param;
    const double q[4] = {project(*s, x0, y0), project(*s, x1, y1), project(*s, x2, y2),
                         project(*s, x3, y3)};
    const MrwAngle psi = fixed_atan2(y3 - y2, x3 - x2);
    const double w = s->t * fixed_sin(psi - s->phi);
    if (q[3] + w >= s->base || q[3] - w >= s->base || extremum_reaches(q, s->t, s->base))
        return 1;
    return 0;
}

int base_too_deep(void* user)
{
    static_cast<BaseSearch*>(user)->found = true;
    return 1;
}

// Replaces the list's first piece by its part after parameter u.
void keep_right_of(MrwPoint* p, double u)
{
    double l[4], rx[4], ry[4];
    bez_split(u, p[0].x, p[1].x, p[2].x, p[3].x, &l[0], &l[1], &l[2], &l[3], &rx[0], &rx[1], &rx[2],
              &rx[3]);
    bez_split(u, p[0].y, p[1].y, p[2].y, p[3].y, &l[0], &l[1], &l[2], &l[3], &ry[0], &ry[1], &ry[2],
              &ry[3]);
    for (int i = 0; i < 4; i++)
        p[i] = {rx[i], ry[i]};
}

// The head at the list's first point. 1 when some line is left, 0 when the
// head takes it all, negative after a walker error.
int bezier_head(Line& line, double t, const MrwRect& box, MrwArrowHead* head)
{
    const double len = arrow_head_length(t);
    const MrwPointList list{line.n, line.pts};
    ExitSearch exit{line.pts[0], len * len, line.pts[0], false};
    bez_walk_setup(&box);
    int r = bez_walk(&list, exit_piece, exit_too_deep, &exit);
    if (r < 0)
        return r;
    const MrwPoint toward = exit.found ? exit.last_start : line.pts[line.n - 1];
    head->tip = line.pts[0];
    head->base = along(head->tip, len, fixed_atan2(toward.y - head->tip.y, toward.x - head->tip.x));
    set_corners(head);

    BaseSearch base{};
    base.phi = pt_angle(&head->tip, &head->base);
    base.cos_phi = fixed_cos(base.phi);
    base.sin_phi = fixed_sin(base.phi);
    base.base = project(base, head->base.x, head->base.y);
    base.t = t;
    r = bez_walk(&list, base_piece, base_too_deep, &base);
    if (r < 0)
        return r;
    if (!base.found || base.pieces == 0)
        return 0;
    drop_front(line, 3 * (base.pieces - 1));
    keep_right_of(line.pts, base.param);
    return 1;
}

// A copy of the list in a new array block the heads can shorten: 1, or 0
// when the list has fewer than min points, -1 when it cannot be made.
int take_copy(const MrwPointList* list, uint32_t min, Line* line)
{
    if (list->count < min)
        return 0;
    if (!list->points)
        return kGeomError;
    line->n = list->count;
    line->pts = geom_array_new<MrwPoint>(list->count);
    if (!line->pts)
        return kGeomError;
    for (uint32_t i = 0; i < list->count; i++)
        line->pts[i] = list->points[i];
    return 1;
}

int hand_back(Line& line, bool keep, MrwPointList* out)
{
    if (keep && out) {
        *out = {line.n, line.pts};
        return 1;
    }
    geom_array_free(line.pts);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- entry points

int arrow_add_to_points(const MrwPointList* list, unsigned bits, double t, MrwArrowHead* head_start,
                        MrwArrowHead* head_end, MrwPointList* out) noexcept
{
    Line line;
    if (const int r = take_copy(list, 2, &line); r <= 0)
        return r;
    if ((bits & MRW_ARROW_START) && head_start)
        polyline_head(line, t, head_start);
    if ((bits & MRW_ARROW_END) && head_end && line.n >= 2) {
        ptlist_reverse(line.pts, line.n);
        polyline_head(line, t, head_end);
        ptlist_reverse(line.pts, line.n);
    }
    return hand_back(line, line.n >= 2, out);
}

int arrow_add_to_bezier(const MrwPointList* list, unsigned bits, double t, MrwArrowHead* head_start,
                        MrwArrowHead* head_end, MrwPointList* out) noexcept
{
    Line line;
    if (const int r = take_copy(list, 4, &line); r <= 0)
        return r;
    MrwRect box;
    ptlist_bbox(line.n, line.pts, &box);
    int left = 1;
    if ((bits & MRW_ARROW_START) && head_start)
        left = bezier_head(line, t, box, head_start);
    if (left > 0 && (bits & MRW_ARROW_END) && head_end) {
        ptlist_reverse(line.pts, line.n);
        left = bezier_head(line, t, box, head_end);
        ptlist_reverse(line.pts, line.n);
    }
    if (left < 0) {
        geom_array_free(line.pts);
        return left;
    }
    return hand_back(line, left > 0, out);
}

void arrow_inflate_bounds(double t, const MrwRect* in, MrwRect* out) noexcept
{
    *out = *in;
    rect_inflate(out, arrow_head_length(t) - t);
}

namespace {

// ---------------------------------------------------------------- miter spikes

// Grows the box by the spike at a corner from direction a to direction b.
void add_spike(const MrwPoint& corner, MrwAngle a, MrwAngle b, double t, MrwRect* box)
{
    const MrwAngle back = a + MRW_ANGLE_HALF;
    const MrwAngle h = ((b - back) >> 1) & 0x7FFFFFF;
    const double s = fixed_sin(h);
    if (!(s >= 0.1 && s <= 0.99))
        return;
    MrwAngle dir = back + h;
    if (h <= MRW_ANGLE_QUARTER)
        dir += MRW_ANGLE_HALF;
    const MrwPoint tip = along(corner, t / s, dir);
    if (tip.x < box->xmin)
        box->xmin = tip.x;
    else if (tip.x > box->xmax)
        box->xmax = tip.x;
    if (tip.y < box->ymin)
        box->ymin = tip.y;
    else if (tip.y > box->ymax)
        box->ymax = tip.y;
}

struct SpikeWalk {
    double t;
    MrwRect* box;
};

int contour_spike(const MrwSegment* corner, MrwAngle in, MrwAngle out, void* user)
{
    auto* w = static_cast<SpikeWalk*>(user);
    add_spike(corner->point, in, out, w->t, w->box);
    return 0;
}

}  // namespace

int ptlist_miter_bounds(const MrwPoint* points, uint32_t count, double t, int closed,
                        MrwRect* box) noexcept
{
    if (count == 0)
        return 0;
    if (!points)
        return kGeomError;
    bool kept = false;
    MrwAngle first_dir = 0, last_dir = 0;
    MrwPoint first_point{};
    const uint32_t pairs = closed ? count : count - 1;
    for (uint32_t i = 0; i < pairs; i++) {
        const MrwPoint& p = points[i];
        const MrwPoint& q = points[(i + 1) % count];
        if (q.x - p.x == 0 && q.y - p.y == 0)
            continue;
        const MrwAngle dir = pt_angle(&p, &q);
        if (!kept) {
            kept = true;
            first_dir = dir;
            first_point = p;
        } else {
            add_spike(p, last_dir, dir, t, box);
        }
        last_dir = dir;
    }
    if (closed && kept)
        add_spike(first_point, last_dir, first_dir, t, box);
    return 0;
}

int contour_miter_bounds(const MrwContour* contour, double t, MrwRect* box) noexcept
{
    path_walk_setup(box);
    SpikeWalk w{t, box};
    return path_walk(contour, contour_spike, &w);
}
