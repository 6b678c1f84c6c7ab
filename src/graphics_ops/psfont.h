// The font dictionary operators.
#ifndef SABLEX_GRAPHICS_OPS_PSFONT_H
#define SABLEX_GRAPHICS_OPS_PSFONT_H

// Job start: registers the operators.
void psfont_init();

#endif
