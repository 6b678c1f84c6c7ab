// The planar-graph path algebra. Not built yet: only its start-up reset exists, as a seam.
#ifndef SABLEX_ENGINE_PATHALG_H
#define SABLEX_ENGINE_PATHALG_H

#include <cstdint>

struct SPSpath;

// Seam until the path algebra is built: null with code 2.
SPSpath* SPS_selfunionpath(SPSpath* path, int rule);
// Seams until the path algebra is built: the current path would become its
// self-union by the nonzero, respectively even-odd, rule; both fail with
// code 2 and leave the path.
int32_t SPSunionpath() noexcept;
int32_t SPSeounionpath() noexcept;

// Start-up reset of the module's state (a seam: there is no state yet).
void SPS_init_pathalg() noexcept;

#endif
