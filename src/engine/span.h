// Span emission: every span the scan converter makes is clipped here against
// the clip region (or the device bounds) and added to the output shape. Also
// the path and rectangle to shape entries, the point-in-path tests and the
// raster devices' run clipper.
#ifndef SABLEX_ENGINE_SPAN_H
#define SABLEX_ENGINE_SPAN_H

#include <cstdint>

#include "engine/matrix.h"

struct SPSshape;
struct SPSpath;
struct SPSgstate;

// Makes `shape` the output and empties its span list (box and total stay).
void SPS_setspanoutput(SPSshape* shape) noexcept;
// Loads the clip box and clip spans from the graphics state and rewinds the
// clip cursor: -1 when the clip holds no span (nothing is visible), else 0.
int SPS_setspanclip() noexcept;
// The clip box loaded by the last SPS_setspanclip (x0, y0, x1, y1).
void SPS_spanclipbox(int32_t* box) noexcept;
// Clips one span and adds what remains to the output. Between two
// SPS_setspanclip calls rows must not decrease. 0, or -1 with code 3.
int SPS_emitspan(int64_t y, int64_t x0, int64_t x1) noexcept;
// 0 when the box (xmin, ymin, xmax, ymax) lies wholly outside the clip box.
int SPS_spanbboxvisible(const int32_t* box) noexcept;

// Flattens, bounds and fills a device-space path into `shape` by the rule
// (0 nonzero, 1 even-odd), restricted to the clip. 0, or -1 (code 3).
// Raises only on a broken path reference count (panic).
int SPS_pathtoshape(SPSshape* shape, SPSpath* path, const SPSgstate* gs, int rule);
// Renders the rectangle mapped through m into `shape` (clipped); returns the
// shape, or null with code 3.
SPSshape* SPS_recttoshape(SPSshape* shape, const SPSmatrix* m, double x, double y, double w,
                          double h) noexcept;

// Point-in-path tests in user coordinates: 0 outside, 1 inside, 2 on the
// boundary (inside the clip only). Raise only on a broken invariant.
int SPSinfill(double x, double y);
int SPSineofill(double x, double y);
// The point against the outline of the stroked current path. May raise
// through the graphics-state hooks.
int SPS_instroke(double x, double y);
// How the rightward ray from the origin crosses the segment: 0, 1, or 2
// when the segment passes through the origin.
int SPS_edgecrossing(double x1, double y1, double x2, double y2) noexcept;

// Clips a block of `rows` runs of `count` pixels at (x, y) to the inclusive
// rectangle (x0, y0, x1, y1); 0 when nothing remains, else 1 with the four
// values updated. Callers skip the pixels cut on the left themselves.
int SPS_clipspanrect(const int32_t* rect, int32_t* x, int32_t* y, int32_t* count,
                     int32_t* rows) noexcept;

void SPS_init_span() noexcept;

#endif
