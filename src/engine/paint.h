// The path and paint entry points on the current path. Not built yet: the
// entries below are seams.
#ifndef SABLEX_ENGINE_PAINT_H
#define SABLEX_ENGINE_PAINT_H

// Seam until stroking is built: fails with code 2 and leaves the path.
int SPSstrokepath();

#endif
