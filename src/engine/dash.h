// Dash patterns of the graphics state and the cutting of flattened paths
// into dashes before they are stroked (PostScript Language Reference 4.5,
// setdash).
#ifndef SABLEX_ENGINE_DASH_H
#define SABLEX_ENGINE_DASH_H

#include <cstdint>

struct SPSgstate;
struct SPSpath;

constexpr int SPS_MAXDASH = 11;

// Shared by reference between the current and the saved graphics states and
// never changed after creation: setdash makes a new one.
struct SPSdashpattern {
    int32_t refcount;
    int32_t count;  // 1 .. SPS_MAXDASH
    double offset;  // user units
    double elements[SPS_MAXDASH];  // the first `count` used; none negative, not all 0
};

// Replaces the current gstate's pattern. Null elements or n = 0 make the line
// solid. -1 with code 5 for n < 0, an element below 0 (or not finite), every
// element 0 or an offset that is not finite; code 4 for n > 11; code 3 when
// the pattern cannot be allocated. The old pattern stays on failure.
int SPSsetdash(const double* elements, int n, double offset) noexcept;
// Copies the current pattern: `elements` needs room for 11. A solid line gives
// n = 0 and offset 0 and leaves the elements untouched. Returns 0.
int SPScurrentdash(double* elements, int* n, double* offset) noexcept;
// Drops the state's reference and clears its pointer; the pattern is freed at
// 0. Panics (raises) on a count that goes below 0.
void SPS_kill_dash(SPSgstate* gs);
// Adds one reference (null ignored).
void SPS_dash_addref(SPSdashpattern* dash) noexcept;

// Cuts a device-space path into the dashes of gs's pattern, measured in user
// space through gs's CTM. Curves are flattened first with gs's flatness.
// Returns a new path of movetos and linetos (an input closepath becomes open
// dashes), or `path` itself with one more reference when the line is solid or
// the path empty; null for a null path, with code 2 for a singular CTM, or
// with code 3 when memory runs out. Raises only on a broken path reference
// count (panic).
SPSpath* SPS_dashpath(SPSpath* path, SPSgstate* gs);

#endif
