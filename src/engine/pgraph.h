// The planar graph of the path algebra: device-space paths added as
// operands, cut into straight edges that meet only at vertices, faces
// labelled by what they lie inside, simplified and traced back into paths.
//
// Every entry checks the graph first: a deleted graph fails (its memory is
// gone only after SPS_deletepgraph, so callers that hold graphs for a
// document go through the handle table of pathalg.h instead). The first
// failure is sticky: it sets the engine error (3 memory, 8 anything else)
// and every later entry but deletion fails with it. No entry raises.
#ifndef SABLEX_ENGINE_PGRAPH_H
#define SABLEX_ENGINE_PGRAPH_H

#include <cstdint>

struct SPSpath;
struct SPSpgraph;

// A new graph: tolerance <= 0 (or not a number) becomes 0.01. Mode 0 labels
// faces by the OR of the operand numbers (1, 2) they lie inside, modes 1 and
// 2 by how many added paths contain them (2: a face is selected only when
// inside all). Null with code 8 for a mode outside 0..2, code 3 without
// memory. Owned by the caller until SPS_deletepgraph.
SPSpgraph* SPS_newpgraph(double tolerance, int32_t mode) noexcept;
// Frees the graph; a null or already deleted graph is ignored.
void SPS_deletepgraph(SPSpgraph* g) noexcept;
// 8 for null or a deleted graph, else the sticky error (0 when none).
int32_t SPS_pgrapherror(const SPSpgraph* g) noexcept;
// Merges the path's box into the graph's box (a null or empty path changes
// nothing): 0 or -1.
int32_t SPS_setbboxpgraph(SPSpgraph* g, const SPSpath* path) noexcept;
// The box of the vertices of all edges (four zeros without edges): 0 or -1.
int32_t SPS_getbboxpgraph(SPSpgraph* g, double* xmin, double* ymin, double* xmax,
                          double* ymax) noexcept;
// Adds a device-space path as operand 1 or 2 under rule 0 (nonzero) or any
// other (even-odd); with per_contour 1 every subpath counts as a path of its
// own. Curves are flattened at the current flatness and kept for the
// result. 0 or -1.
int32_t SPS_PathCompAddPath(SPSpgraph* g, int32_t operand, SPSpath* path, int32_t rule,
                            int32_t per_contour) noexcept;
// Cuts, labels and deletes every edge that does not separate a selected
// region from an unselected one: 0 or -1.
int32_t SPS_simplifypgraph(SPSpgraph* g) noexcept;
// The boundaries of the selected faces as closed subpaths (selector 1, 2 or
// 3 picks operand 1 only, 2 only or both in mode 0), curves rebuilt on the
// cubics put in. A new path owned by the caller (empty for a graph without
// edges), or null on failure.
SPSpath* SPS_getpathpgraph(SPSpgraph* g, int32_t selector) noexcept;
// The edges between regions whose labels differ in their highest operand
// bit, as open or closed subpaths; null on failure.
SPSpath* SPS_getedgespgraph(SPSpgraph* g) noexcept;

// Checked builds and tests: 1 when lists, rotations and faces agree.
int SPS_pgraph_validate(const SPSpgraph* g) noexcept;

#endif
