// Path bounding to the device. Not built yet: only its start-up reset exists, as a seam.
#ifndef SABLEX_ENGINE_BOUNDPATH_H
#define SABLEX_ENGINE_BOUNDPATH_H

struct SPSpath;

// Seam until path bounding is built: null with code 2.
SPSpath* SPSboundpath(SPSpath* path);

// Start-up reset of the module's state (a seam: there is no state yet).
void SPS_init_boundpath() noexcept;

#endif
