// The piecewise path stroker. Not built yet: only its start-up reset exists, as a seam.
#ifndef SABLEX_ENGINE_STROKEPATH_H
#define SABLEX_ENGINE_STROKEPATH_H

struct SPSpath;
struct SPSgstate;

// Seam until the stroker is built: null with code 2.
SPSpath* SPS_strokepath(SPSpath* path, SPSgstate* gs);

// Start-up reset of the module's state (a seam: there is no state yet).
void SPS_init_strokepath() noexcept;

#endif
