// The colour operators' module under its earlier name: the job runner's
// table includes this header; the module is graphics_ops/colorops.h.
#ifndef SABLEX_GRAPHICS_OPS_COLOR_H
#define SABLEX_GRAPHICS_OPS_COLOR_H

#include "graphics_ops/colorops.h"

#endif
