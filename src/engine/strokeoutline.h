// The outline stroker: a flattened path becomes one closed outline around
// both sides of every subpath with the joins built in, plus a small closed
// figure for each cap and two wedges at the closing vertex of each closed
// subpath. Filled by the nonzero rule, or merged with itself by the path
// algebra, the result is the stroke.
#ifndef SABLEX_ENGINE_STROKEOUTLINE_H
#define SABLEX_ENGINE_STROKEOUTLINE_H

struct SPSpath;
struct SPSgstate;

// The outline of the stroke of a flattened (and dashed) device-space path
// under gs's CTM, line width, cap, join and miter limit, as a new
// device-space path; the input is unchanged. Line width 0 gives
// SPS_zero_strokepath(path); a path of one segment an empty path. Null with
// code 2 for a singular CTM (or a line width that is not a number), with
// code 3 when the output path cannot be built. A piece that cannot be
// allocated sets code 3 and leaves its segment out. Raises only on a broken
// path reference count (panic).
SPSpath* SPS_strokeoutline_experimental(SPSpath* path, SPSgstate* gs);

// Start-up reset of the module's state.
void SPS_init_strokeoutline() noexcept;

#endif
