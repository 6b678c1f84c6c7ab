// Stroke rendering: a flattened, device-bounded path stroked straight into a
// span shape, one quadrilateral per segment with join and cap figures drawn
// in a pen frame that follows the path (PostScript Language Reference 4.5,
// stroke); and rectangles stroked without a path.
#ifndef SABLEX_ENGINE_STROKE_H
#define SABLEX_ENGINE_STROKE_H

struct SPSshape;
struct SPSpath;
struct SPSmatrix;
struct SPSgstate;

// Strokes the path with gs's CTM, line width, cap, join, miter limit and
// flatness into `shape` (emptied first; restricted to the clip; not
// normalised). Returns the shape, or null with code 3 when spans cannot be
// stored, with code 2 when the CTM scaled by the line width is singular or
// not a number. Raises only on a broken path reference count (panic).
SPSshape* SPS_stroke_shape(SPSshape* shape, SPSpath* path, const SPSgstate* gs);

// Strokes the rectangle (x, y, w, h) in user space and paints it; m (null
// for none) applies to the stroke, not to the rectangle (PostScript Language
// Reference 8.2, rectstroke). gs must be the current graphics state. Without
// m, or with one that only scales, four bands are painted through the CTM
// with m; an m that rotates or shears is concatenated to gs's CTM (the
// caller brackets the call with gsave and grestore) and the rectangle's path
// is stroked instead. 0, or -1 with code 2 for a singular m, code 3 for
// memory. Raises only on a broken path reference count (panic).
int SPS_rectstroke_shape(const SPSmatrix* ctm, double x, double y, double w, double h,
                         const SPSmatrix* m, SPSgstate* gs);

#endif
