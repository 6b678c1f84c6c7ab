// Stroke rendering into shapes. Not built yet: its entry below is a seam.
#ifndef SABLEX_ENGINE_STROKE_H
#define SABLEX_ENGINE_STROKE_H

struct SPSmatrix;
struct SPSgstate;

// Seam until stroke rendering is built: fails with code 2.
int SPS_rectstroke_shape(const SPSmatrix* ctm, double x, double y, double w, double h,
                         const SPSmatrix* m, SPSgstate* gs);

#endif
