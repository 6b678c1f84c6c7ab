// Path bounding to the device: a copy of a flattened device-space path with
// everything outside a box slightly larger than the device folded onto the
// box's border, so that filling it gives the same device pixels while no
// coordinate lies far outside.
#ifndef SABLEX_ENGINE_BOUNDPATH_H
#define SABLEX_ENGINE_BOUNDPATH_H

struct SPSpath;

// The path itself with one more reference when it is empty or lies inside
// the box; a new bounded path otherwise; null for a null path or with code 3.
// Raises only on a broken invariant (panic).
SPSpath* SPSboundpath(SPSpath* path);
// The box the current device and line width give (xmin, ymin, xmax, ymax).
void SPS_boundpath_box(double* box) noexcept;
// Start-up reset of the working state.
void SPS_init_boundpath() noexcept;

#endif
