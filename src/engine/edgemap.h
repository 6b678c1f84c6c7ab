// The edge map that traces shapes into outlines. Not built yet: only its start-up reset exists, as a seam.
#ifndef SABLEX_ENGINE_EDGEMAP_H
#define SABLEX_ENGINE_EDGEMAP_H

// Start-up reset of the module's state (a seam: there is no state yet).
void SPS_init_edgemap() noexcept;

#endif
