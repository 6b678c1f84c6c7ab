// Cubic Bezier geometry for cutting outlines: splitting, control-point boxes,
// intersections by recursive subdivision and cutting at crossings.
#ifndef SABLEX_MODEL_BEZIER_H
#define SABLEX_MODEL_BEZIER_H

#include "model/geom.h"

// A cubic: start, two inner control points, end. A line takes part as a
// cubic whose inner points coincide with its ends.
struct MrwCubic {
    MrwPoint p[4];
};

// Room the callers give bez_intersect's arrays, and one more piece for
// bez_split_at_crossings.
constexpr int MRW_MAX_CROSSINGS = 9;
constexpr int MRW_MAX_PIECES = MRW_MAX_CROSSINGS + 1;

// Crossing flags beyond the side (-1, 0, 1) of the second curve's start.
constexpr int MRW_CROSS_COINCIDENT = 11;  // coincident curves or overlapping straight pieces
constexpr int MRW_CROSS_NONE = -2;        // a piece without a crossing at its end

// De Casteljau split at t (not clamped); right may be the curve itself.
void bez_split_at(const MrwCubic* curve, double t, MrwCubic* left, MrwCubic* right) noexcept;
// The box of the four control points.
void bez_hull_box(MrwRect* out, const MrwCubic* curve) noexcept;
// The intersections of a with b: up to 9 parameters on a, ascending, each
// with the side flag of the crossing (or one entry 1.0 flagged 11 for
// coincident curves). Returns their number. Uses no heap.
int bez_intersect(const MrwCubic* a, const MrwCubic* b, double* params, int* flags) noexcept;
// Cuts a at its crossings with b into pieces[0..n] with flags[0..n] (the last
// flagged -2) and returns n, the number of crossings; callers give room for
// MRW_MAX_PIECES. Collinear straight pieces give their overlap flagged 11.
int bez_split_at_crossings(const MrwCubic* a, const MrwCubic* b, MrwCubic* pieces, int* flags) noexcept;

#endif
