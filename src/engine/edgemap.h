// The edge map: traces the set pixels of a bitmap, delivered row by row,
// into closed orthogonal polygons along the pixel edges (outer boundaries and
// holes in opposite orientations, so the nonzero rule fills them right), and
// rebuilds such a path with runs of equal steps merged.
#ifndef SABLEX_ENGINE_EDGEMAP_H
#define SABLEX_ENGINE_EDGEMAP_H

#include <cstdint>

#include "engine/matrix.h"

// Returns the next row of `width` bytes (non-zero = set), top row first.
using SPSrowfn = const uint8_t* (*)();

// Traces `height` rows and makes the outlines the current path, in lattice
// coordinates (x 0..width, y 0..height, the first row between y = height and
// height - 1) whatever the CTM. With `invert` the clear pixels are traced.
// 0, or -1 with code 3 (the current path is then left as it was).
int SPSedgemap(SPSrowfn row, int width, int height, int invert);
// Rebuilds the current path (as traced) through m, one line per straight
// run. 0, or -1 with code 3.
int SPSedgemap_merge(const SPSmatrix* m);
// Start-up reset.
void SPS_init_edgemap() noexcept;

#endif
