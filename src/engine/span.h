// Span emission and clipping. Not built yet: only its start-up reset exists, as a seam.
#ifndef SABLEX_ENGINE_SPAN_H
#define SABLEX_ENGINE_SPAN_H

struct SPSshape;
struct SPSmatrix;

// Seam until span emission is built: null with code 2.
SPSshape* SPS_recttoshape(SPSshape* shape, const SPSmatrix* m, double x, double y, double w,
                          double h);

// Start-up reset of the module's state (a seam: there is no state yet).
void SPS_init_span() noexcept;

#endif
