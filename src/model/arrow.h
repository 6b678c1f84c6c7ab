// Arrow heads on open lines and the miter spikes that sharp corners add to a
// stroke's bounds.
#ifndef SABLEX_MODEL_ARROW_H
#define SABLEX_MODEL_ARROW_H

#include "model/path.h"

enum : unsigned {
    MRW_ARROW_START = 1,  // a head at the first point of a line
    MRW_ARROW_END = 2,    // a head at the last point
};

// One head: drawn as the closed triangle tip, corner_b, corner_a. base is
// the middle of the triangle's base, on the line.
struct MrwArrowHead {
    MrwPoint base;
    MrwPoint corner_a;
    MrwPoint tip;
    MrwPoint corner_b;
};

// The head of a stroke of half width t is 6·t + 2.5 long and two thirds of
// that wide.
inline double arrow_head_length(double t) { return 6 * t + 2.5; }

// Arrow heads on a polyline, t the stroke's half width. Works on a copy of
// the points and fills the head records that bits ask for. 1 with the
// shortened copy in out (owned by the caller: geom_array_free) when at least
// 2 points remain and out is given; otherwise the copy is freed and the
// result is 0. -1 after an internal error; the caller's list is never changed.
int arrow_add_to_points(const MrwPointList* list, unsigned bits, double t, MrwArrowHead* head_start,
                        MrwArrowHead* head_end, MrwPointList* out) noexcept;
// The same on an open Bezier control list: 1 with the shortened copy in out
// when out is given and every requested head left some line, else 0; -1
// after an internal error. Uses the piece walker.
int arrow_add_to_bezier(const MrwPointList* list, unsigned bits, double t, MrwArrowHead* head_start,
                        MrwArrowHead* head_end, MrwPointList* out) noexcept;
// out = in grown on every side by the reach of a head beyond the stroke.
void arrow_inflate_bounds(double t, const MrwRect* in, MrwRect* out) noexcept;
// Grows box by the miter spikes of a point list's corners (the closing
// corner too when closed). 0, or -1 for a missing array.
int ptlist_miter_bounds(const MrwPoint* points, uint32_t count, double t, int closed,
                        MrwRect* box) noexcept;
// The same for one contour's corners; uses the corner walker.
int contour_miter_bounds(const MrwContour* contour, double t, MrwRect* box) noexcept;

#endif
