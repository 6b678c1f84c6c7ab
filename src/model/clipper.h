// The rectangle clipper for straight outlines: one exact segment clipper,
// a polyline clipper that cuts visible runs and a single-pass polygon clipper
// that turns around the rectangle's corners. Results are integers in three
// module-wide buffers, valid until the next clipper call.
#ifndef SABLEX_MODEL_CLIPPER_H
#define SABLEX_MODEL_CLIPPER_H

#include <cstddef>
#include <cstdint>

#include "model/path.h"

// Maps an output coordinate to the integer stored in the buffers.
using MrwClipConvert = int (*)(double v);

// Outcodes of a point against the clip rectangle; the rectangle's boundary
// belongs to it. A segment's code is 16 × start's outcode + end's outcode.
enum : unsigned {
    MRW_CLIP_LEFT = 1,
    MRW_CLIP_RIGHT = 2,
    MRW_CLIP_BELOW = 4,
    MRW_CLIP_ABOVE = 8,
};

// Makes the x, y and run-length buffers hold at least nx, ny and nruns ints;
// a buffer too small is allocated anew (contents not kept). 1, or 2 after
// printing which buffer could not be had (it then has capacity 0).
int getcmem(size_t nx, size_t ny, size_t nruns) noexcept;
// Clips the segment (x0, y0)-(x1, y1) to the rectangle. 1 with the visible
// part in cx0..cy1, 0 when nothing is visible. Always sets start_inside,
// end_inside and code. Every output coordinate is computed from the given
// end points, never from a point clipped before.
int clip_one_line(double x0, double y0, double x1, double y1, double xmin, double xmax, double ymin,
                  double ymax, double* cx0, double* cy0, double* cx1, double* cy1, int* start_inside,
                  int* end_inside, unsigned* code) noexcept;
// Clips a polyline of n points into visible runs: returns their number with
// the runs' points one after another in out_x/out_y and each run's length in
// out_runs (borrowed buffers). 0 for fewer than 2 points, -1 when the
// buffers cannot be had; both after a message.
int clip_lines(int n, const double* xs, const double* ys, double xmin, double xmax, double ymin,
               double ymax, MrwClipConvert fx, MrwClipConvert fy, int** out_x, int** out_y,
               int** out_runs) noexcept;
// Writes to out_x/out_y the 0 to 3 points that one clipped polygon edge
// contributes (its visible part and the corners it turns around) and
// returns their number. (x0, y0)-(x1, y1) is the edge, cx0..cy1 its
// clipped part when visible.
int clip_one_edge(int visible, unsigned code, double x0, double y0, double x1, double y1, double cx0,
                  double cy0, double cx1, double cy1, double xmin, double xmax, double ymin,
                  double ymax, MrwClipConvert fx, MrwClipConvert fy, int* out_x, int* out_y) noexcept;
// Clips a closed polygon of n points: 1 with one run (possibly of 0 points)
// whose length is out_runs[0]. 0 with out_runs null for fewer than 3 points
// or when the buffers cannot be had, after a message.
int clip_polygon(int n, const double* xs, const double* ys, double xmin, double xmax, double ymin,
                 double ymax, MrwClipConvert fx, MrwClipConvert fy, int** out_x, int** out_y,
                 int** out_runs) noexcept;
// Empties the buffers (capacity 0); called at every job start.
void clip_reset() noexcept;

// Clips a straight contour's points to the rectangle, in hundredths of a
// millimetre: a closed contour as a polygon, an open one as a line. The
// contour keeps the first run (or its count becomes 0); further runs of an
// open line become contours of their own linked right after it, so no chord
// joins them. 0, or -1 after an internal error.
int clip_contour(MrwContour* contour, const MrwRect* rect, int closed) noexcept;

#endif
