// Stroke rendering into shapes. Not built yet: a seam.
#ifndef SABLEX_ENGINE_STROKE_H
#define SABLEX_ENGINE_STROKE_H

struct SPSshape;
struct SPSpath;
struct SPSgstate;

// Seam until stroking is built: strokes nothing, fails with code 2 and
// returns null.
SPSshape* SPS_stroke_shape(SPSshape* shape, SPSpath* path, const SPSgstate* gs);

#endif
