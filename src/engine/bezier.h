// Cutting a cubic Bezier curve at the point nearest to a given point, by
// Schneider's nearest-point-on-curve method (Graphics Gems, 1990).
#ifndef SABLEX_ENGINE_BEZIER_H
#define SABLEX_ENGINE_BEZIER_H

// Splits the cubic (bx, by) at the curve point nearest to (px, py); either
// half may be skipped by passing its two arrays as null. 0, or -1 with code
// 3 when the root search runs out of memory. May raise (panic) only on a
// broken invariant.
int SPSbeziersubdivide(const double* bx, const double* by, double* leftx, double* lefty,
                       double* rightx, double* righty, double px, double py);
// The parameter in 0..1 of the curve point nearest to *px, *py, which it
// overwrites with that point; -1.0 when the root search fails (code 3).
double SPS_nearestpoint(const double* bx, const double* by, double* px, double* py) noexcept;
// The roots in t of a Bezier polynomial of the given degree (at most 5);
// their number, or -1 (code 3). `roots` holds at least `degree` entries.
int SPS_bezier_findroots(const double* wx, const double* wy, int degree, double* roots,
                         int depth) noexcept;
// De Casteljau evaluation at t; the halves are stored when their x array is
// given.
void SPS_bezier_evaluate(const double* vx, const double* vy, int degree, double t, double* x,
                         double* y, double* leftx, double* lefty, double* rightx,
                         double* righty) noexcept;

#endif
