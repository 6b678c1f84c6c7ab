// Stand-in geometry for the attribute block: the records and the three
// operations it needs, until the geometry module joins this branch.
//
// The geometry module (model/geom.h, model/path.h) owns every name here,
// declared the same way. When it is merged this header becomes an include
// of those two headers and attr_geom.cpp goes away.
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

enum : std::uint32_t {
    MRW_SEG_CURVE = 1,       // MrwSegment.flags: the stretch to the next point is a cubic
    MRW_CONTOUR_CLOSED = 1,  // MrwContour.flags
};

// One point of a contour; ctrl1 and ctrl2 mean something only with
// MRW_SEG_CURVE.
struct MrwSegment {
    MrwPoint point;
    MrwPoint ctrl1;
    MrwPoint ctrl2;
    std::uint32_t flags;
};

// One contour of a segment path: `count` segments in a model array (the
// address of its data) and the next contour. A path's first contour is held
// by value by its owner; further contours are blocks of their own.
struct MrwContour {
    std::uint32_t flags;
    std::uint32_t count;
    MrwSegment* segs;   // null for an empty path
    MrwContour* next;
};

// out = m1 applied first, then m2; out may be either input.
void mat_multiply(const MrwMatrix* m1, const MrwMatrix* m2, MrwMatrix* out) noexcept;
// Clears the first contour's count, segments and next (not its flags).
void path_init(MrwContour* path) noexcept;
// Frees every contour's segments and every chained contour block.
void path_free(MrwContour* path) noexcept;
// Maps every point, and the control points of curves, through m in place.
int path_transform(MrwContour* path, const MrwMatrix* m) noexcept;

#endif
