// The graphics-state operators.
#ifndef SABLEX_GRAPHICS_OPS_PSGSTATE_H
#define SABLEX_GRAPHICS_OPS_PSGSTATE_H

// Job start: registers the operators.
void psgstate_init();

#endif
