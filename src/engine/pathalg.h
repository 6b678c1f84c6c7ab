// The planar-graph path algebra. Not built yet: only its start-up reset exists, as a seam.
#ifndef SABLEX_ENGINE_PATHALG_H
#define SABLEX_ENGINE_PATHALG_H

struct SPSpath;

// Seam until the path algebra is built: null with code 2.
SPSpath* SPS_selfunionpath(SPSpath* path, int rule);

// Start-up reset of the module's state (a seam: there is no state yet).
void SPS_init_pathalg() noexcept;

#endif
