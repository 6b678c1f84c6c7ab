// Dash patterns of the graphics state. Not built yet: these seams keep the
// line solid.
#ifndef SABLEX_ENGINE_DASH_H
#define SABLEX_ENGINE_DASH_H

struct SPSgstate;
struct SPSdashpattern;

// Seam: no elements makes the line solid (0); a pattern fails with code 2
// and a message until dashes are built.
int SPSsetdash(const double* elements, int n, double offset);
// Seam: drops the state's reference (clears the pointer).
void SPS_kill_dash(SPSgstate* gs);
struct SPSpath;
struct SPSmatrix;
// Seam: the line is solid until dashes are built, so the path comes back
// itself with one more reference.
SPSpath* SPS_dashpath(SPSpath* path, const SPSmatrix* m);
// Seam: adds one reference to a pattern (none exists yet).
void SPS_dash_addref(SPSdashpattern* dash);

#endif
