// Splitting, boxes, intersection and cutting of cubic Beziers.
#include "model/bezier.h"

#include <cmath>

namespace {

// ---------------------------------------------------------------- helpers

// Straight when both inner points sit on their ends within the tolerance.
bool is_straight(const MrwCubic& c)
{
    return std::fabs(c.p[1].x - c.p[0].x) < MRW_NEAR && std::fabs(c.p[1].y - c.p[0].y) < MRW_NEAR &&
           std::fabs(c.p[3].x - c.p[2].x) < MRW_NEAR && std::fabs(c.p[3].y - c.p[2].y) < MRW_NEAR;
}

bool coincident(const MrwCubic& a, const MrwCubic& b)
{
    if (is_straight(a) && is_straight(b))
        return pt_near(&a.p[0], &b.p[0]) && pt_near(&a.p[3], &b.p[3]);
    for (int i = 0; i < 4; i++)
        if (!pt_near(&a.p[i], &b.p[i]))
            return false;
    return true;
}

bool boxes_overlap(const MrwCubic& a, const MrwCubic& b)
{
    MrwRect ra, rb;
    bez_hull_box(&ra, &a);
    bez_hull_box(&rb, &b);
    return !(ra.xmin > rb.xmax || ra.ymin > rb.ymax || rb.xmin > ra.xmax || rb.ymin > ra.ymax);
}

double cross(const MrwPoint& u, const MrwPoint& v) { return u.x * v.y - u.y * v.x; }

// The side flag of a crossing: where b's start lies against a's chord.
int crossing_flag(const MrwCubic& a, const MrwCubic& b)
{
    MrwPoint da, w;
    pt_sub(&a.p[3], &a.p[0], &da);
    pt_sub(&b.p[0], &a.p[0], &w);
    const double k = cross(da, w);
    return k > 0 ? -1 : k < 0 ? 1 : 0;
}

// Documents can hold curves of any size. At 16 halvings a sub-curve lies
// within M·2.5e-10 mm of its chord (M the largest second difference), far
// below the model's resolution for any page, and the limit keeps the
// recursion's depth and running time bounded.
constexpr int kMaxDepth = 16;

// Wang's bound: halvings until the curve is within 2^-23 of its chord.
int flatness_depth(const MrwCubic& c)
{
    const double m = std::fmax(
        std::fmax(std::fabs(c.p[2].x - 2 * c.p[1].x + c.p[0].x), std::fabs(c.p[2].y - 2 * c.p[1].y + c.p[0].y)),
        std::fmax(std::fabs(c.p[3].x - 2 * c.p[2].x + c.p[1].x), std::fabs(c.p[3].y - 2 * c.p[2].y + c.p[1].y)));
    if (!(m > 0))
        return 0;
    const double d = std::ceil(std::log(m * 1.0606601717798214 * 8388608.0) / std::log(4.0));
    if (!(d > 0))
        return 0;
    return d > kMaxDepth ? kMaxDepth : static_cast<int>(d);
}

struct Hits {
    double* params;
    int* flags;
    int n;
};

void chord_crossing(const MrwCubic& a, double lo, double hi, const MrwCubic& b, Hits& hits)
{
    MrwPoint da, db, w;
    pt_sub(&a.p[3], &a.p[0], &da);
    pt_sub(&b.p[3], &b.p[0], &db);
    const double det = db.x * da.y - db.y * da.x;
    if (hits.n >= MRW_MAX_CROSSINGS || det == 0)
        return;
    pt_sub(&b.p[0], &a.p[0], &w);
    const double s = (w.y * db.x - w.x * db.y) / det;
    const double u = (w.y * da.x - w.x * da.y) / det;
    if (!(s > 0 && s < 1 && u > 0 && u < 1))
        return;
    hits.params[hits.n] = lo + (hi - lo) * s;
    hits.flags[hits.n] = crossing_flag(a, b);
    hits.n++;
}

// Simultaneous subdivision; a's parameter range is [lo, hi].
void intersect(const MrwCubic& a, double lo, double hi, int da, const MrwCubic& b, int db, Hits& hits)
{
    if (hits.n >= MRW_MAX_CROSSINGS)
        return;  // nothing more would be recorded
    const double mid = (lo + hi) / 2;
    MrwCubic al, ar, bl, br;
    if (da >= 1)
        bez_split_at(&a, 0.5, &al, &ar);
    if (db >= 1)
        bez_split_at(&b, 0.5, &bl, &br);
    if (da >= 1 && db >= 1) {
        const MrwCubic* as[2] = {&al, &ar};
        const MrwCubic* bs[2] = {&bl, &br};
        for (int j = 0; j < 2; j++)
            for (int i = 0; i < 2; i++)
                if (boxes_overlap(*as[i], *bs[j]))
                    intersect(*as[i], i ? mid : lo, i ? hi : mid, da - 1, *bs[j], db - 1, hits);
    } else if (da >= 1) {
        // Halves whose boxes miss the other curve cannot hold a chord
        // crossing; skipping them keeps a line against a deep curve from
        // visiting every leaf.
        if (boxes_overlap(al, b))
            intersect(al, lo, mid, da - 1, b, db, hits);
        if (boxes_overlap(ar, b))
            intersect(ar, mid, hi, da - 1, b, db, hits);
    } else if (db >= 1) {
        if (boxes_overlap(a, bl))
            intersect(a, lo, hi, da, bl, db - 1, hits);
        if (boxes_overlap(a, br))
            intersect(a, lo, hi, da, br, db - 1, hits);
    } else {
        chord_crossing(a, lo, hi, b, hits);
    }
}

MrwCubic straight_cubic(const MrwPoint& p, const MrwPoint& q) { return {{p, p, q, q}}; }

// The single piece of a crossing-free cut.
int whole(const MrwCubic& a, MrwCubic* pieces, int* flags, int flag = MRW_CROSS_NONE)
{
    pieces[0] = a;
    flags[0] = flag;
    return 0;
}

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Two straight pieces on one line: their overlap along b, flagged
// coincident, or a whole when they do not overlap. The parameter runs along
// b's larger coordinate so that a vertical b never divides by zero.
int collinear_overlap(const MrwCubic& a, const MrwCubic& b, const MrwPoint& db, MrwCubic* pieces,
                      int* flags)
{
    if (db.x == 0 && db.y == 0)
        return whole(a, pieces, flags);
    const bool by_x = db.x != 0;
    auto along_b = [&](const MrwPoint& p) {
        return clamp01(by_x ? (p.x - b.p[0].x) / db.x : (p.y - b.p[0].y) / db.y);
    };
    const double t0 = along_b(a.p[0]), t1 = along_b(a.p[3]);
    if (t0 == t1)
        return whole(a, pieces, flags);
    MrwPoint s, e;
    pt_lerp(&s, t0, &b.p[0], &b.p[3]);
    pt_lerp(&e, t1, &b.p[0], &b.p[3]);
    return whole(straight_cubic(s, e), pieces, flags, MRW_CROSS_COINCIDENT);
}

int cut_straight(const MrwCubic& a, const MrwCubic& b, MrwCubic* pieces, int* flags)
{
    MrwPoint da, db;
    pt_sub(&a.p[3], &a.p[0], &da);
    pt_sub(&b.p[3], &b.p[0], &db);
    const double ox = a.p[0].x - b.p[0].x, oy = a.p[0].y - b.p[0].y;
    const double den = db.y * da.x - db.x * da.y;
    const double na = db.x * oy - db.y * ox;
    const double nb = da.x * oy - ox * da.y;
    if (den == 0)
        return na != 0 ? whole(a, pieces, flags) : collinear_overlap(a, b, db, pieces, flags);
    const double s = na / den, u = nb / den;
    if (!(s > 0 && s < 1 && u > 0 && u < 1))
        return whole(a, pieces, flags);
    MrwPoint x;
    pt_lerp(&x, s, &a.p[0], &a.p[3]);
    pieces[0] = {{a.p[0], a.p[1], x, x}};
    flags[0] = pt_side_of_line(&a.p[0], &a.p[3], &b.p[0]);
    pieces[1] = {{x, x, a.p[2], a.p[3]}};
    flags[1] = MRW_CROSS_NONE;
    return 1;
}

}  // namespace

// ---------------------------------------------------------------- entry points

void bez_split_at(const MrwCubic* curve, double t, MrwCubic* left, MrwCubic* right) noexcept
{
    const MrwCubic c = *curve;
    MrwPoint l1, h, r2, l2, r1, m;
    pt_lerp(&l1, t, &c.p[0], &c.p[1]);
    pt_lerp(&h, t, &c.p[1], &c.p[2]);
    pt_lerp(&r2, t, &c.p[2], &c.p[3]);
    pt_lerp(&l2, t, &l1, &h);
    pt_lerp(&r1, t, &h, &r2);
    pt_lerp(&m, t, &l2, &r1);
    *left = {{c.p[0], l1, l2, m}};
    *right = {{m, r1, r2, c.p[3]}};
}

void bez_hull_box(MrwRect* out, const MrwCubic* curve) noexcept
{
    const MrwPoint* p = curve->p;
    MrwRect r{std::fmin(p[0].x, p[3].x), std::fmin(p[0].y, p[3].y), std::fmax(p[0].x, p[3].x),
              std::fmax(p[0].y, p[3].y)};
    for (int i = 2; i >= 1; i--) {
        r.xmin = std::fmin(r.xmin, p[i].x);
        r.ymin = std::fmin(r.ymin, p[i].y);
        r.xmax = std::fmax(r.xmax, p[i].x);
        r.ymax = std::fmax(r.ymax, p[i].y);
    }
    *out = r;
}

int bez_intersect(const MrwCubic* a, const MrwCubic* b, double* params, int* flags) noexcept
{
    if (coincident(*a, *b)) {
        params[0] = 1.0;
        flags[0] = MRW_CROSS_COINCIDENT;
        return 1;
    }
    if (!boxes_overlap(*a, *b))
        return 0;
    Hits hits{params, flags, 0};
    intersect(*a, 0, 1, flatness_depth(*a), *b, flatness_depth(*b), hits);
    // An exchange sort: at most nine entries, each flag moving with its parameter.
    for (int i = 0; i < hits.n; i++) {
        for (int j = i + 1; j < hits.n; j++) {
            if (params[j] < params[i]) {
                const double tp = params[i];
                params[i] = params[j];
                params[j] = tp;
                const int tf = flags[i];
                flags[i] = flags[j];
                flags[j] = tf;
            }
        }
    }
    return hits.n;
}

int bez_split_at_crossings(const MrwCubic* a, const MrwCubic* b, MrwCubic* pieces, int* flags) noexcept
{
    if (is_straight(*a) && is_straight(*b))
        return cut_straight(*a, *b, pieces, flags);
    double params[MRW_MAX_CROSSINGS];
    int hit_flags[MRW_MAX_CROSSINGS];
    const int n = bez_intersect(a, b, params, hit_flags);
    if (n == 0)
        return whole(*a, pieces, flags);
    MrwCubic rest = *a;
    double prev = 0;
    for (int i = 0; i < n; i++) {
        const double span = 1 - prev;
        const double t = span > 0 ? clamp01((params[i] - prev) / span) : 0;
        if (t == 1) {
            // At the very end: the whole remainder, then its end point.
            pieces[i] = rest;
            rest = straight_cubic(rest.p[3], rest.p[3]);
        } else {
            bez_split_at(&rest, t, &pieces[i], &rest);
        }
        flags[i] = hit_flags[i];
        prev = params[i];
    }
    pieces[n] = rest;
    flags[n] = MRW_CROSS_NONE;
    return n;
}
