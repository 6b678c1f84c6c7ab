// The baseline angle of a text block's placement, as text writers need it.
#ifndef SABLEX_WRITERS_COMMON_TEXT_ANGLE_H
#define SABLEX_WRITERS_COMMON_TEXT_ANGLE_H

#include "model/geom.h"

// The baseline angle of a placement in tenths of a degree, counter-
// clockwise with y up; 0 for the identity and for a matrix that gives no
// finite angle.
int text_angle_tenths(const MrwMatrix& m) noexcept;

#endif
