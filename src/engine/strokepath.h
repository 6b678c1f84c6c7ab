// The piecewise path stroker: a flattened path becomes many small closed
// figures (a rectangle per segment, a join at every vertex, caps at the ends
// of open subpaths) whose union, filled by the nonzero rule, is the stroke
// (PostScript Language Reference 4.5, strokepath).
#ifndef SABLEX_ENGINE_STROKEPATH_H
#define SABLEX_ENGINE_STROKEPATH_H

struct SPSpath;
struct SPSgstate;
struct SPSmatrix;

// The figures of the stroke of a flattened device-space path under gs's CTM,
// line width, cap, join and miter limit, as a new device-space path; the
// input is unchanged. The figures overlap; nothing merges them. Line width 0
// gives SPS_zero_strokepath(path). Null with code 2 for a singular CTM (or a
// line width that is not a number), with code 3 when memory runs out. Raises
// only on a broken path reference count (panic).
SPSpath* SPS_strokepath(SPSpath* path, SPSgstate* gs);

// The zero-width stroke: every line and closepath segment becomes a closed
// figure of no area along it, which the scan converter still draws as the
// pixels the line touches. A new device-space path, or null with code 3.
SPSpath* SPS_zero_strokepath(SPSpath* path);

// Shared by the strokers: the running frame S(w, w) x CTM of gs's line width
// w, which maps one unit to one line width. -1 with code 2 when it has no
// finite, non-zero determinant (a singular CTM, a width that is not a
// number or infinite), else 0.
int SPS_stroke_frame(const SPSgstate* gs, SPSmatrix* m) noexcept;
// The largest deflection between two segments that
// is still mitered, 2 acos(1 / miterlimit) in radians (0 for a limit below 1
// or not a number).
double SPS_miter_angle(double miterlimit) noexcept;
// Turns the running frame m (m := R(t) x m) so that its first axis points at
// (x, y), a point given in m; returns the turn t in [0, 2 pi), 0 when both
// coordinates are below 1e-8 in absolute value.
double SPS_frame_turn(SPSmatrix* m, double x, double y) noexcept;

// The walk of both zero-width strokers: calls `line` with (x0, y0, x1, y1)
// for every lineto and closepath segment of the path, in device space, and
// prints `warning` for a segment of any other kind. Stops at the first
// negative result of `line` and returns it, else 0.
int SPS_zero_walk(const SPSpath* path, const char* warning,
                  int (*line)(void* ctx, const double* seg), void* ctx) noexcept;

// Start-up reset of the module's state.
void SPS_init_strokepath() noexcept;

#endif
