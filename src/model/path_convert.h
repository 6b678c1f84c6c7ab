// Segment paths made from the Curves primitive's points, from Bezier control
// lists and from point lists, and the equality test of two paths.
#ifndef SABLEX_MODEL_PATH_CONVERT_H
#define SABLEX_MODEL_PATH_CONVERT_H

#include "model/path.h"

// One point of a Curves primitive: the point, its outgoing handle and the
// incoming handle of the next point. All four handle values 0 make the
// stretch to the next point straight.
struct MrwCurvePoint {
    double reserved;  // carried, never read
    double x;
    double y;
    double out_dx;
    double out_dy;
    double in_dx;
    double in_dy;
};

// The Curves primitive's private data: its points and the segment path made
// from them on first use (owned; the class's destroy frees it).
struct MrwCurvesData {
    uint32_t flags;  // MRW_CONTOUR_CLOSED
    uint32_t count;
    MrwCurvePoint* points;
    MrwContour path;
};

// Sets *out to the cached segment path of curves, building it while the
// cached contour has no points. Borrowed: it stays owned by curves. 0 or -1.
int curves_get_path(MrwContour** out, MrwCurvesData* curves) noexcept;
// Builds a one-contour path from the curve points (path_init first, so the
// old contents are not freed). No points leave the path empty. 0 or -1.
int curves_build_path(MrwContour* path, const MrwCurvesData* curves) noexcept;
// One contour from a Bezier control list: point i takes entries 3i .. 3i + 2
// as a curve; an open list's last point is its last entry, straight. 0 or -1.
int bezier_to_path(MrwContour* path, const MrwPointList* list, int closed) noexcept;
// One contour of straight stretches through the list's points. 0 or -1.
int points_to_path(MrwContour* path, const MrwPointList* list, int closed) noexcept;
// 1 when a and b have the same contours, points, curve bits and (for curves)
// control points, compared exactly; else 0. Unless compare_open is 1, both
// first contours must be closed. Null paths are not equal.
int path_equal(const MrwContour* a, const MrwContour* b, int compare_open) noexcept;
// The number of contours in the chain; 1 for an empty path.
int contour_count(const MrwContour* path) noexcept;

#endif
