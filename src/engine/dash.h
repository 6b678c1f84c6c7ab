// Dash patterns of the graphics state. Not built yet: these seams keep the
// line solid.
#ifndef SABLEX_ENGINE_DASH_H
#define SABLEX_ENGINE_DASH_H

struct SPSgstate;
struct SPSdashpattern;

// Seam: no elements makes the line solid (0); a pattern fails with code 2
// and a message until dashes are built.
int SPSsetdash(const double* elements, int n, double offset);
// Seam: copies the pattern into `elements` (room for 11), its count and
// offset; with no pattern (always, until dashes are built) n and offset are
// 0 and the elements are untouched. Returns 0.
int SPScurrentdash(double* elements, int* n, double* offset);
struct SPSpath;
// Seam until dashes are built: the path itself with one more reference when
// the line is solid (as dashing a solid line does), else null with code 2.
SPSpath* SPS_dashpath(SPSpath* path, SPSgstate* gs);
// Seam: drops the state's reference (clears the pointer).
void SPS_kill_dash(SPSgstate* gs);
// Seam: adds one reference to a pattern (none exists yet).
void SPS_dash_addref(SPSdashpattern* dash);

#endif
