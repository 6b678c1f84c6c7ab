// Bezier subdivision at the nearest point: root finding by recursive
// subdivision of the distance derivative's control polygon.
#include "engine/bezier.h"

#include <cmath>

#include "engine/frame.h"

namespace {

// Each level halves the parameter interval, so from width 1 the midpoint taken at depth 64 is
// within 2^-65 of any point in it, the same bound as kEpsilon.
constexpr int kMaxDepth = 64;
// Sizes the fixed arrays. The degree 5 comes from multiplying a cubic by its derivative of degree
// 2.
constexpr int kMaxDegree = 5;
// 2^-(kMaxDepth + 1): the polygon is flat when it pins the root this well.
const double kEpsilon = std::ldexp(1.0, -(kMaxDepth + 1));

// The count is an upper bound on the polynomial's roots inside the interval. Zero counts as
// positive: 1, 0, -1 gives one change, but 0, 1, 2 gives none, so a root exactly at an end can go
// uncounted; SPS_nearestpoint tests both curve ends itself.
int sign_changes(const double* wy, int degree) noexcept
{
    int n = 0;
    bool neg = wy[0] < 0.0;
    for (int i = 1; i <= degree; i++) {
        bool s = wy[i] < 0.0;
        if (s != neg)
            n++;
        neg = s;
    }
    return n;
}

// 1 when the control polygon is flat enough, 0 if not, -1 without memory.
int flat_enough(const double* wx, const double* wy, int degree) noexcept
{
    auto* dist = static_cast<double*>(SPS_MALLOC((degree + 1) * sizeof(double)));
    if (!dist) {
        SPS_seterror(SPS_EVMERROR);
        return -1;
    }
    // The chord through the first and last control points as a*x + b*y + c = 0. The caller asks
    // only after exactly one sign change, so the end values differ in sign and a, the divisor
    // below, is not zero.
    double a = wy[0] - wy[degree];
    double b = wx[degree] - wx[0];
    double c = wx[0] * wy[degree] - wx[degree] * wy[0];
    double ab2 = a * a + b * b;
    double above = 0.0, below = 0.0;
    // The end points lie on the chord by construction, so only inner points can widen the band.
    for (int i = 1; i < degree; i++) {
        double d = a * wx[i] + b * wy[i] + c;
        dist[i] = d > 0.0 ? d * d / ab2 : d < 0.0 ? -(d * d / ab2) : 0.0;
        if (dist[i] > above) above = dist[i];
        if (dist[i] < below) below = dist[i];
    }
    SPS_FREE(dist);
    // Where the chord, shifted by each extreme, meets y = 0. If all points lie on the chord both
    // shifts are 0, the two places coincide and the polygon is flat.
    double i1 = (above + c) / (0.0 - a), i2 = (below + c) / (0.0 - a);
    double left = i1 < i2 ? i1 : i2, right = i1 < i2 ? i2 : i1;
    return 0.5 * (right - left) < kEpsilon ? 1 : 0;
}

double dist2(double ax, double ay, double bx, double by) noexcept
{
    return (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
}

}  // namespace

void SPS_bezier_evaluate(const double* vx, const double* vy, int degree, double t, double* x,
                         double* y, double* leftx, double* lefty, double* rightx,
                         double* righty) noexcept
{
    if (degree < 0 || degree > kMaxDegree)
        return;
    // The input is copied into row 0 before any output is written. Row j then holds degree - j + 1
    // points, each blended from two neighbours above: 0 and 10 at t = 0.25 give 2.5.
    double px[kMaxDegree + 1][kMaxDegree + 1] = {}, py[kMaxDegree + 1][kMaxDegree + 1] = {};
    for (int i = 0; i <= degree; i++)
        px[0][i] = vx[i], py[0][i] = vy[i];
    for (int j = 1; j <= degree; j++)
        for (int i = 0; i <= degree - j; i++) {
            px[j][i] = (1.0 - t) * px[j - 1][i] + t * px[j - 1][i + 1];
            py[j][i] = (1.0 - t) * py[j - 1][i] + t * py[j - 1][i + 1];
        }
    if (x) *x = px[degree][0];
    if (y) *y = py[degree][0];
    // The left half is the first entry of each row and the right half the last, so both contain
    // the split point px[degree][0]. A non-null leftx or rightx requires its y array as well.
    if (leftx)
        for (int j = 0; j <= degree; j++)
            leftx[j] = px[j][0], lefty[j] = py[j][0];
    if (rightx)
        for (int j = 0; j <= degree; j++)
            rightx[j] = px[degree - j][j], righty[j] = py[degree - j][j];
}

int SPS_bezier_findroots(const double* wx, const double* wy, int degree, double* roots,
                         int depth) noexcept
{
    int changes = sign_changes(wy, degree);
    if (changes == 0)
        return 0;
    // Polygons that hold NaN keep their sign changes however far they are
    // split, so the depth limit holds for several changes as for one.
    if (depth >= kMaxDepth) {
        roots[0] = (wx[0] + wx[degree]) / 2.0;
        return 1;
    }
    if (changes == 1) {
        int flat = flat_enough(wx, wy, degree);
        if (flat < 0)
            return -1;
        if (flat) {
            // The chord's crossing with y = 0: from (0.2, -1) to (0.4, 3) this is (-0.2 - 0.8) /
            // -4 = 0.25.
            roots[0] = (wy[0] * (wx[degree] - wx[0]) - wx[0] * (wy[degree] - wy[0])) /
                       -(wy[degree] - wy[0]);
            return 1;
        }
    }
    double lx[kMaxDegree + 1], ly[kMaxDegree + 1], rx[kMaxDegree + 1], ry[kMaxDegree + 1];
    // The evenly spaced wx stay even when halved, 0 to 1 becoming 0 to 0.5 and 0.5 to 1, so roots
    // come back in the original parameter and need no mapping.
    SPS_bezier_evaluate(wx, wy, degree, 0.5, nullptr, nullptr, lx, ly, rx, ry);
    double lroots[kMaxDegree + 1], rroots[kMaxDegree + 1];
    int nl = SPS_bezier_findroots(lx, ly, degree, lroots, depth + 1);
    if (nl < 0)
        return -1;
    int nr = SPS_bezier_findroots(rx, ry, degree, rroots, depth + 1);
    if (nr < 0)
        return -1;
    // Subdivision never finds more roots than the polygon has sign changes,
    // which is at most the degree.
    int n = 0;
    for (int i = 0; i < nl && n < degree; i++)
        roots[n++] = lroots[i];
    for (int i = 0; i < nr && n < degree; i++)
        roots[n++] = rroots[i];
    return n;
}

double SPS_nearestpoint(const double* bx, const double* by, double* px, double* py) noexcept
{
    // Weights for multiplying two Bezier forms: z[j][k] = C(2,j) * C(3,k) / C(5,j+k), for example
    // z[1][1] = 2 * 3 / 10 = 0.6.
    static const double z[3][4] = {
        {1.0, 0.6, 0.3, 0.1}, {0.4, 0.6, 0.6, 0.4}, {0.1, 0.3, 0.6, 1.0}};
    double cx[4], cy[4], dx[3], dy[3];
    // The distance to the curve can be smallest inside only where the vector from the point to the
    // curve is perpendicular to the tangent. cx, cy hold that vector's control points, dx, dy the
    // tangent's, and wy their dot product.
    for (int i = 0; i < 4; i++)
        cx[i] = bx[i] - *px, cy[i] = by[i] - *py;
    for (int i = 0; i < 3; i++)
        dx[i] = 3.0 * (bx[i + 1] - bx[i]), dy[i] = 3.0 * (by[i + 1] - by[i]);
    double wx[6], wy[6];
    for (int i = 0; i <= 5; i++)
        wx[i] = i / 5.0, wy[i] = 0.0;
    for (int j = 0; j < 3; j++)
        for (int k = 0; k < 4; k++)
            wy[j + k] += z[j][k] * (dx[j] * cx[k] + dy[j] * cy[k]);
    double roots[kMaxDegree];
    int n = SPS_bezier_findroots(wx, wy, 5, roots, 0);
    if (n < 0)
        return -1.0;
    // The start point is a candidate from the outset, as an end can be nearest without being a
    // root. This also gives a result when no root is found.
    double best_t = 0.0, best = dist2(*px, *py, bx[0], by[0]);
    for (int i = 0; i < n; i++) {
        // A root the numerics put outside the curve is no point of it.
        if (!(roots[i] >= 0.0 && roots[i] <= 1.0))
            continue;
        double x, y;
        SPS_bezier_evaluate(bx, by, 3, roots[i], &x, &y, nullptr, nullptr, nullptr, nullptr);
        double d = dist2(*px, *py, x, y);
        if (d < best)
            best = d, best_t = roots[i];
    }
    if (dist2(*px, *py, bx[3], by[3]) < best)
        best_t = 1.0;
    // The target is overwritten only now, because every distance above was measured from it.
    SPS_bezier_evaluate(bx, by, 3, best_t, px, py, nullptr, nullptr, nullptr, nullptr);
    return best_t;
}

int SPSbeziersubdivide(const double* bx, const double* by, double* leftx, double* lefty,
                       double* rightx, double* righty, double px, double py)
{
    double u = SPS_nearestpoint(bx, by, &px, &py);
    if (u == -1.0)
        return -1;  // out of memory: the code is set and nothing is written
    // Written as a negated range test so that a NaN would be caught too.
    if (!(u >= 0.0 && u <= 1.0))
        panic("SPSbeziersubdivide: `u0' out of range.\n");
    double s = 1.0 - u;
    if (leftx && lefty) {
        leftx[0] = bx[0], lefty[0] = by[0];
        // With x values 0, 10, 20, 30 and u = 0.25 the left half is 0, 2.5, 5, 7.5 and the right
        // half 7.5, 15, 22.5, 30. The left arrays must not overlap the input, since bx[1] is read
        // again after leftx[1] is written.
        leftx[1] = s * bx[0] + u * bx[1], lefty[1] = s * by[0] + u * by[1];
        leftx[2] = s * s * bx[0] + 2.0 * s * u * bx[1] + u * u * bx[2];
        lefty[2] = s * s * by[0] + 2.0 * s * u * by[1] + u * u * by[2];
        leftx[3] = px, lefty[3] = py;
    }
    if (rightx && righty) {
        // Both halves take the same stored point, so they join exactly. At u = 0 the left half
        // shrinks to the start point and the right half is the whole curve.
        rightx[0] = px, righty[0] = py;
        rightx[1] = s * s * bx[1] + 2.0 * s * u * bx[2] + u * u * bx[3];
        righty[1] = s * s * by[1] + 2.0 * s * u * by[2] + u * u * by[3];
        rightx[2] = s * bx[2] + u * bx[3], righty[2] = s * by[2] + u * by[3];
        rightx[3] = bx[3], righty[3] = by[3];
    }
    return 0;
}
