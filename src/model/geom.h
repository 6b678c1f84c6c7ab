// The graphics model's arithmetic floor: points, rectangles, classified affine
// matrices, fixed-point angles, a uniform cubic flattener and integer helpers.
#ifndef SABLEX_MODEL_GEOM_H
#define SABLEX_MODEL_GEOM_H

#include <cstdint>

// ---------------------------------------------------------------- records

// A point in model millimetres, y growing downwards from the page top.
struct MrwPoint {
    double x;
    double y;
};

// A rectangle; normalised when xmin <= xmax and ymin <= ymax. The primitive
// layer marks an uncomputed bounds cache with xmax < xmin.
struct MrwRect {
    double xmin;
    double ymin;
    double xmax;
    double ymax;
};

// x' = a·x + b·y + tx, y' = c·x + d·y + ty: the transpose of the engine's
// PostScript order.
struct MrwMatrix {
    double a;
    double b;
    double c;
    double d;
    double tx;
    double ty;
};

// Fixed-point angle: 2^28 units to a full turn, measured from +x towards +y.
// Only the low 28 bits count; arithmetic wraps in unsigned 32 bits.
using MrwAngle = uint32_t;

constexpr MrwAngle MRW_ANGLE_QUARTER = 0x4000000;
constexpr MrwAngle MRW_ANGLE_HALF = 0x8000000;
constexpr MrwAngle MRW_ANGLE_MASK = 0xFFFFFFF;
// Degrees to angle units: 2^28 / 360.
constexpr double MRW_ANGLE_PER_DEGREE = 268435456.0 / 360.0;

// The matrix class word: one bit per term that differs from the identity,
// found by exact comparison. Callers keep it beside the matrix so the
// classified operations can skip multiplications by 1 and additions of 0.
enum : unsigned {
    MRW_MAT_A = 1,   // a != 1
    MRW_MAT_D = 2,   // d != 1
    MRW_MAT_TX = 4,  // tx != 0
    MRW_MAT_TY = 8,  // ty != 0
    MRW_MAT_B = 16,  // b != 0
    MRW_MAT_C = 32,  // c != 0
    MRW_MAT_SCALE = MRW_MAT_A | MRW_MAT_D,
    MRW_MAT_TRANSLATE = MRW_MAT_TX | MRW_MAT_TY,
    MRW_MAT_LINEAR = MRW_MAT_SCALE | MRW_MAT_B | MRW_MAT_C,
};

// Number of points bez_flatten produces.
constexpr int MRW_FLATTEN_POINTS = 33;

// ---------------------------------------------------------------- rectangles
// None of these raises or allocates; outputs may alias inputs.

// out = the smallest rectangle holding a and b.
void rect_union(const MrwRect* a, const MrwRect* b, MrwRect* out) noexcept;
// Moves every side outwards by d (inwards for a negative d), in place.
void rect_inflate(MrwRect* r, double d) noexcept;
// 0 when a and b are apart (out untouched); else 1 with out = their overlap.
// Rectangles that only touch overlap with zero width or height.
int rect_intersect(const MrwRect* a, const MrwRect* b, MrwRect* out) noexcept;
// 1 when inner lies within outer, corners of inner taken in either order.
int rect_contains(const MrwRect* outer, const MrwRect* inner) noexcept;
// out = r with each pair of sides put in order.
void rect_normalize(const MrwRect* r, MrwRect* out) noexcept;
// The integer box covering r (corners in either order), width and height at
// least 1. Values beyond the int32 range saturate.
void rect_to_int_box(const MrwRect* r, int32_t* x, int32_t* y, int32_t* w, int32_t* h) noexcept;

// ---------------------------------------------------------------- matrices
// Results may be written over an input: every operation computes into
// temporaries first. None raises or allocates.

// Sets the identity; returns its class, 0.
unsigned mat_identity(MrwMatrix* m) noexcept;
// 1 when m is exactly {1, 0, 0, 1, 0, 0}.
int mat_is_identity(const MrwMatrix* m) noexcept;
// The class word of m.
unsigned mat_classify(const MrwMatrix* m) noexcept;
// out = the map that applies m1 first, then m2.
void mat_multiply(const MrwMatrix* m1, const MrwMatrix* m2, MrwMatrix* out) noexcept;
// The same product with fast paths for translations and scalings chosen by
// the two classes; the values equal mat_multiply's. Returns class1 | class2,
// a superset of the product's class.
unsigned mat_multiply_classified(unsigned class1, unsigned class2, const MrwMatrix* m1,
                                 const MrwMatrix* m2, MrwMatrix* out) noexcept;
// out = m applied to p.
void mat_transform_point(const MrwPoint* p, const MrwMatrix* m, MrwPoint* out) noexcept;
// The same map computing only the terms that cls says are present; used for
// segment points, control points and point lists.
void mat_transform_segment(unsigned cls, const MrwMatrix* m, const MrwPoint* p,
                           MrwPoint* out) noexcept;
// out = the linear part of m applied to v.
void mat_transform_vector(const MrwPoint* v, const MrwMatrix* m, MrwPoint* out) noexcept;
// out = the box of r transformed by m (all four corners when m rotates or
// shears).
void mat_transform_rect(unsigned cls, const MrwMatrix* m, const MrwRect* r, MrwRect* out) noexcept;
// out = the rotation by angle; returns 51 whatever the angle.
unsigned mat_rotation(MrwAngle angle, MrwMatrix* out) noexcept;
// out = the scaling by sx, sy; returns its class.
unsigned mat_scaling(double sx, double sy, MrwMatrix* out) noexcept;
// 0 with out = the inverse; -1 when the determinant is exactly 0 (out
// untouched).
int mat_invert(const MrwMatrix* m, MrwMatrix* out) noexcept;

// ---------------------------------------------------------------- points

// 1 when both coordinates are exactly equal.
int pt_equal(const MrwPoint* p, const MrwPoint* q) noexcept;
void pt_midpoint(const MrwPoint* p, const MrwPoint* q, MrwPoint* out) noexcept;
// Euclidean distance, never below 1e-9 so that callers may divide by it.
double pt_distance(const MrwPoint* p, const MrwPoint* q) noexcept;
// The angle of the direction p -> q.
MrwAngle pt_angle(const MrwPoint* p, const MrwPoint* q) noexcept;
// Signed distance of r from the line p -> q, positive on the side that the
// direction turned a quarter towards +y points to; for p equal to q, the
// distance from p to r.
double pt_line_offset(const MrwPoint* p, const MrwPoint* q, const MrwPoint* r) noexcept;
// out = a + b, a - b, s·v; out may alias an input.
void pt_add(const MrwPoint* a, const MrwPoint* b, MrwPoint* out) noexcept;
void pt_sub(const MrwPoint* a, const MrwPoint* b, MrwPoint* out) noexcept;
void pt_scale(double s, const MrwPoint* v, MrwPoint* out) noexcept;
// out = p + t·(q - p); returns out.
MrwPoint* pt_lerp(MrwPoint* out, double t, const MrwPoint* p, const MrwPoint* q) noexcept;
// The tolerance of pt_near, in millimetres.
constexpr double MRW_NEAR = 0.001;
// 1 when both coordinate differences are below MRW_NEAR.
int pt_near(const MrwPoint* p, const MrwPoint* q) noexcept;
// -1, 0 or 1 when r lies left of, on or right of the line p -> q (with y
// upwards): the opposite sign of (q - p) × (r - p).
int pt_side_of_line(const MrwPoint* p, const MrwPoint* q, const MrwPoint* r) noexcept;
// Real roots of a·t² + b·t + c = 0 written to r1 (and r2); returns how many
// (0, 1 or 2; two roots are not sorted).
int solve_quadratic(double a, double b, double c, double* r1, double* r2) noexcept;

// ---------------------------------------------------------------- angles
// Table-driven with linear interpolation; the tables are built once when
// the library is loaded.

double fixed_sin(MrwAngle angle) noexcept;
double fixed_cos(MrwAngle angle) noexcept;
// The angle of the vector (x, y); 0 for the zero vector.
MrwAngle fixed_atan2(double y, double x) noexcept;
// Degrees to an angle by truncating degrees × 2^28/360. The product goes
// through 64 bits, so negative and large angles wrap as angles do instead
// of overflowing a 32-bit conversion.
MrwAngle fixed_angle_from_degrees(double degrees) noexcept;

// ---------------------------------------------------------------- flattening and integers

// Fills the module's flattening buffer with the curve's points at t = k/32,
// k = 0..32, sets *count to 33 and returns the buffer. Borrowed: the next
// call overwrites it, so callers copy what they keep. Not reentrant.
const MrwPoint* bez_flatten(MrwPoint p0, MrwPoint p1, MrwPoint p2, MrwPoint p3, int* count) noexcept;
// Integer floor and ceiling; values beyond the int32 range saturate.
int32_t fix_floor(double v) noexcept;
int32_t fix_ceil(double v) noexcept;
// Free high bits of the integer part of |v| + 2 in a signed 32-bit word: 0
// when it does not fit. The fixed-point walkers choose their scale with it.
int headroom_bits(double v) noexcept;

#endif
