// Stroke rendering into shapes. Not built yet: its entries below are seams.
#ifndef SABLEX_ENGINE_STROKE_H
#define SABLEX_ENGINE_STROKE_H

struct SPSshape;
struct SPSpath;
struct SPSmatrix;
struct SPSgstate;

// Seam until stroking is built: strokes nothing, fails with code 2 and
// returns null.
SPSshape* SPS_stroke_shape(SPSshape* shape, SPSpath* path, const SPSgstate* gs);
// Seam until stroke rendering is built: fails with code 2.
int SPS_rectstroke_shape(const SPSmatrix* ctm, double x, double y, double w, double h,
                         const SPSmatrix* m, SPSgstate* gs);

#endif
