// The PostScript path construction, query and painting operators
// (PostScript Language Reference 4.4, 4.5, 8.2) and the path operator table
// they share with the user-path and path-algebra operators.
#ifndef SABLEX_GRAPHICS_OPS_PATHOPS_H
#define SABLEX_GRAPHICS_OPS_PATHOPS_H

// Job start: registers the path operators that are built: the Level 1 set
// always, the Level 2 ones when sable_level2_ops is set and the extension
// ones when sable_extensions is set.
void pathops_init();

// The cubic Bezier segment of a smooth spline through P0..P3 between P1 and
// P2: `out` receives C1.x C1.y C2.x C2.y. Tension 0 gives a Catmull-Rom
// like curve, 1 a straight line. Never raises.
void spline_to_bezier(const double p[8], double tension, double out[4]) noexcept;

#endif
