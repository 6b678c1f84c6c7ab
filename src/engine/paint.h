// The path and paint entry points behind the PostScript path construction
// and painting operators (PostScript Language Reference 4.4, 4.5): they work
// on the current path and CTM, copy a shared path before changing it, offer
// whole operations to the device and otherwise paint through shapes.
//
// All return 0, or -1 with the engine code (1 no current point, 2 singular
// CTM, 3 memory, 5 range, 9 device). Those that paint or set a colour may
// raise through the colour and transfer procedures; pathforall raises when
// its callbacks do. Graphics-state brackets they open are closed however
// they end.
#ifndef SABLEX_ENGINE_PAINT_H
#define SABLEX_ENGINE_PAINT_H

#include "engine/path.h"

// ---- Construction (user coordinates; angles in degrees) ----
int SPSnewpath();
int SPSmoveto(double x, double y);
int SPSrmoveto(double dx, double dy);
int SPSlineto(double x, double y);
int SPSrlineto(double dx, double dy);
int SPScurveto(double x1, double y1, double x2, double y2, double x3, double y3);
int SPSrcurveto(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3);
int SPSclosepath();
int SPSarc(double cx, double cy, double r, double a1, double a2);
int SPSarcn(double cx, double cy, double r, double a1, double a2);
int SPSarcto(double x1, double y1, double x2, double y2, double r, double* xt1, double* yt1,
             double* xt2, double* yt2);
int SPSarct(double x1, double y1, double x2, double y2, double r);
int SPScurrentpoint(double* x, double* y);

// ---- Replacement: the result becomes the current path ----
int SPSflattenpath();
int SPSboundpath_op();
int SPSreversepath();
int SPSdashpath();
int SPSstrokepath();
int SPSstrokeoutline();
int SPSstrokeoutline_exp();

// ---- Boxes and tests ----
int SPSpathbbox(double* llx, double* lly, double* urx, double* ury);
int SPSsetbbox(double llx, double lly, double urx, double ury);
// 1 when there is no current path or it is empty, else 0.
int SPSispathempty();
// 1 for an empty path or one whose box is a point, 0 otherwise, -1 when
// the box cannot be had.
int SPSispathdegenerate();

// ---- Iteration in user space ----
// The record's iterator holds a reference to the path until the end call.
int SPSpathforallstart(SPSpathforallrecord* record);
int SPSpathforallnext(SPSpathforallrecord* record);
int SPSpathforallend(SPSpathforallrecord* record);

using SPSforallpoint = void (*)(void* user, double x, double y);
using SPSforallcurve = void (*)(void* user, double x1, double y1, double x2, double y2,
                                double x3, double y3);
using SPSforallclose = void (*)(void* user);
// Calls one callback per element (a null callback skips its elements). The
// iterator is released also when a callback raises.
int SPSpathforall(void* user, SPSforallpoint moveto, SPSforallpoint lineto,
                  SPSforallcurve curveto, SPSforallclose closepath);
// The same for the vector device; returns 0.
int SPSpathforall_entry(void* user, SPSforallpoint moveto, SPSforallpoint lineto,
                        SPSforallcurve curveto, SPSforallclose closepath);

// ---- Diagnostics on the standard error stream ----
int SPSdumppath();
int SPSenumeratepath();

// ---- Painting ----
int SPSfill();
int SPSeofill();
int SPSstroke();
int SPSrectfill(double x, double y, double w, double h);
// `m` (null for none) is concatenated to the CTM for the stroke only.
int SPSrectstroke(double x, double y, double w, double h, const SPSmatrix* m);
int SPSerasepage();

#endif
