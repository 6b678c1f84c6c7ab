// Span emission and clipping. Not built yet: only its start-up reset exists, as a seam.
#ifndef SABLEX_ENGINE_SPAN_H
#define SABLEX_ENGINE_SPAN_H

// Start-up reset of the module's state (a seam: there is no state yet).
void SPS_init_span() noexcept;

#endif
