// The outline stroker. Not built yet: only its start-up reset exists, as a seam.
#ifndef SABLEX_ENGINE_STROKEOUTLINE_H
#define SABLEX_ENGINE_STROKEOUTLINE_H

struct SPSpath;
struct SPSgstate;

// Seam until the outline stroker is built: null with code 2.
SPSpath* SPS_strokeoutline_experimental(SPSpath* path, SPSgstate* gs);

// Start-up reset of the module's state (a seam: there is no state yet).
void SPS_init_strokeoutline() noexcept;

#endif
