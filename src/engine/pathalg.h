// The path algebra's entries: set operations on device-space paths and user
// paths, the self-union that merges overlapping subpaths, and the planar
// graph entries behind the PostScript pgraph operators, which reach graphs
// only through handles.
#ifndef SABLEX_ENGINE_PATHALG_H
#define SABLEX_ENGINE_PATHALG_H

#include <cstdint>

struct SPSpath;
struct SPSuserpath;

// A graph as a document holds it: slot and generation, so a deleted or
// forged handle is refused instead of dereferenced. 0 is never valid.
using SPSpgraphhandle = uint64_t;

// Start-up reset: clears the face cursor and forgets the handle table.
void SPS_init_pathalg() noexcept;
// Shut-down: deletes every graph still held by a handle and frees the table.
void SPS_free_pathalg() noexcept;

// ---- Path operations: rule 0 nonzero, other even-odd. Never null: a
// failure gives a new empty path and leaves the engine error set. The
// result is a new path owned by the caller, except that
// SPS_differencepaths may return A itself with one more reference.
SPSpath* SPS_intersectpaths(SPSpath* a, int32_t rule_a, SPSpath* b, int32_t rule_b) noexcept;
SPSpath* SPS_unionpaths(SPSpath* a, int32_t rule_a, SPSpath* b, int32_t rule_b) noexcept;
SPSpath* SPS_differencepaths(SPSpath* a, int32_t rule_a, SPSpath* b, int32_t rule_b) noexcept;
// The parts of B's boundary inside A (and boundaries A and B share between
// a region of A only and one of B only), as open or closed subpaths.
SPSpath* SPS_spreadpaths(SPSpath* a, int32_t rule_a, SPSpath* b, int32_t rule_b) noexcept;

// The union of a device-space path with itself: every subpath counts as a
// path of its own (labelled by its own winding under `rule`), so
// overlapping subpaths merge into one outline and a subpath drawn inside
// another fills it, whatever their directions; rule 1 (even-odd) differs
// from rule 0 (nonzero) only inside self-crossing subpaths. Holes come back
// as separate subpaths; curves come back as curveto pieces of the cubics
// put in. The outline stroker calls it with rule 0 on the pieces of a
// stroke. P is only read. Returns a new path owned by the caller, never
// null unless even an empty path cannot be made (code 3); any failure
// gives an empty path with the engine error set. Does not raise.
SPSpath* SPS_selfunionpath(SPSpath* p, int32_t rule) noexcept;
// The current path replaced by its self-union under the nonzero or the
// even-odd rule (an empty path on failure); nothing without a current
// path. Both return 0.
int32_t SPSunionpath() noexcept;
int32_t SPSeounionpath() noexcept;

// ---- User-path operations: null for an empty result or on failure.
// The result is a new user path for SPSdeleteupath. May raise only through
// a broken reference count (panic).
SPSuserpath* SPSunionupaths(SPSuserpath* u1, int32_t rule1, SPSuserpath* u2, int32_t rule2);
SPSuserpath* SPSintersectupaths(SPSuserpath* u1, int32_t rule1, SPSuserpath* u2, int32_t rule2);
SPSuserpath* SPSdifferenceupaths(SPSuserpath* u1, int32_t rule1, SPSuserpath* u2, int32_t rule2);
SPSuserpath* SPSspreadupaths(SPSuserpath* u1, int32_t rule1, SPSuserpath* u2, int32_t rule2);

// ---- Graph entries for the PostScript operators. A null, deleted or
// forged handle is refused with code 8 (deletion ignores it).
// 0 with the engine error set when the graph cannot be made.
SPSpgraphhandle SPSnewpgraph(double tolerance, int32_t mode) noexcept;
void SPSdeletepgraph(SPSpgraphhandle h) noexcept;
// 0 or -1; a null user path changes nothing.
int32_t SPSsetbboxpgraph(SPSpgraphhandle h, const SPSuserpath* u) noexcept;
// 0, else the graph's error code.
int32_t SPSgetbboxpgraph(SPSpgraphhandle h, double* xmin, double* ymin, double* xmax,
                         double* ymax) noexcept;
// U's path as stored (not re-expressed under the CTM): 0, else the error.
int32_t SPSaddpathpgraph(SPSpgraphhandle h, int32_t operand, const SPSuserpath* u, int32_t rule,
                         int32_t per_contour) noexcept;
int32_t SPSsimplifypgraph(SPSpgraphhandle h) noexcept;
// A new user path under the current CTM, or null: for an empty result
// (no error set) or on failure (the error left set).
SPSuserpath* SPSgetpathpgraph(SPSpgraphhandle h, int32_t selector);
SPSuserpath* SPSgetedgespgraph(SPSpgraphhandle h);

// The graph a handle names, or null with code 8 (for tests).
struct SPSpgraph* SPS_pgraph_from_handle(SPSpgraphhandle h) noexcept;

#endif
