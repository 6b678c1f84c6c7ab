// Stand-in geometry for the attribute block: the records and the three
// operations it needs, until the geometry module joins this branch.
//
// The geometry module owns every name here, with the same fields in the
// same order. When it is merged this header becomes an include of the
// geometry headers and attr_geom.cpp goes away.
#ifndef SABLEX_MODEL_ATTR_GEOM_H
#define SABLEX_MODEL_ATTR_GEOM_H

#include <cstdint>

#include "model/mem.h"

// A point in millimetres, y growing downwards from the page top.
struct MrwPoint {
    double x, y;
};

// A rectangle; normalised when xmin <= xmax and ymin <= ymax.
struct MrwRect {
    double xmin, ymin, xmax, ymax;
};

// x' = a*x + b*y + tx, y' = c*x + d*y + ty (the transpose of the engine's
// order).
struct MrwMatrix {
    double a, b, c, d, tx, ty;
};

// One point of a contour; bit 0 of flags makes the stretch to the next point
// a cubic through ctrl1 and ctrl2.
struct MrwSegment {
    MrwPoint point;
    MrwPoint ctrl1;
    MrwPoint ctrl2;
    std::uint32_t flags;
};

// One contour of a segment path. A path's first contour is held by value by
// its owner; further contours are handles chained through `next`.
struct MrwContour {
    std::uint32_t flags;  // bit 0: closed
    std::uint32_t count;  // points, one MrwSegment each
    MrwArray segments;    // null for an empty path
    MemHandle next;
};

// out = m1 applied first, then m2; out may be either input.
void mat_multiply(const MrwMatrix* m1, const MrwMatrix* m2, MrwMatrix* out) noexcept;
// Clears the first contour's count, segments and next (not its flags).
int path_init(MrwContour* path) noexcept;
// Frees every contour's segments and every chained contour block.
int path_free(MrwContour* path) noexcept;
// Maps every point, and the control points of curves, through m in place.
int path_transform(MrwContour* path, const MrwMatrix* m) noexcept;

#endif
