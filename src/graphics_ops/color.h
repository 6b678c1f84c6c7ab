// The colour operators, the colour functions and the screens.
#ifndef SABLEX_GRAPHICS_OPS_COLOR_H
#define SABLEX_GRAPHICS_OPS_COLOR_H

// Job start: registers the operators.
void color_init();

#endif
