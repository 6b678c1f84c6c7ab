// The path construction and painting operators.
#ifndef SABLEX_GRAPHICS_OPS_PATHOPS_H
#define SABLEX_GRAPHICS_OPS_PATHOPS_H

// Job start: registers the operators.
void pathops_init();

#endif
