// Rectangles, classified matrices, points, table-driven angles, the uniform
// cubic flattener and the integer helpers of the graphics model.
#include "model/geom.h"

#include <bit>
#include <cmath>

#include "platform/saturate.h"

namespace {

// ---------------------------------------------------------------- tables

constexpr int kTableSteps = 4096;  // a quarter turn of sines, an eighth of arctangents

// Both tables hold one entry more than kTableSteps, so that the end of the range has its own entry
// and interpolation between i and i + 1 stays inside for i up to 4095.
struct AngleTables {
    float sine[kTableSteps + 1];     // sin(i·π/8192)
    uint32_t atan[kTableSteps + 1];  // atan(i/4096) in angle units, rounded
};

AngleTables build_tables() noexcept
{
    AngleTables t{};
    const double pi = 3.14159265358979323846;
    for (int i = 0; i <= kTableSteps; i++) {
        t.sine[i] = static_cast<float>(std::sin(i * pi / 8192.0));
        // Radians become angle units by 2^28 / 2π, and adding 0.5 before the floor rounds to
        // nearest. The last entry, atan(1) = π/4, becomes 0x2000000, an eighth of a turn.
        t.atan[i] = static_cast<uint32_t>(
            std::floor(std::atan(i / 4096.0) * 268435456.0 / (2.0 * pi) + 0.5));
    }
    return t;
}

// Built when the library is loaded, before any job can ask for an angle.
const AngleTables tables = build_tables();

MrwPoint flatten_buffer[MRW_FLATTEN_POINTS];

// ---------------------------------------------------------------- helpers

double min2(double a, double b) { return a < b ? a : b; }
// If either value is NaN the comparison is false and b is returned; min2 does the same.
double max2(double a, double b) { return a > b ? a : b; }

MrwPoint half_of(MrwPoint p, MrwPoint q) { return {(p.x + q.x) / 2, (p.y + q.y) / 2}; }

// One uniform subdivision step of the flattener: the curve over [i0, i1]
// with inner control points c1, c2 and its outer points already stored.
void flatten_range(int i0, int i1, MrwPoint c1, MrwPoint c2) noexcept
{
    // The 32 steps of the full range halve evenly, 32, 16, 8, 4, 2, 1. A range of one step gives m
    // == i0 and ends the recursion, so each index from 1 to 31 is written once.
    const int m = (i0 + i1) / 2;
    if (m == i0 || m == i1)
        return;
    // De Casteljau halving: l1 and l2 become the inner control points of the left half, r1 and r2
    // those of the right half.
    const MrwPoint l1 = half_of(flatten_buffer[i0], c1);
    const MrwPoint h = half_of(c1, c2);
    const MrwPoint r2 = half_of(c2, flatten_buffer[i1]);
    const MrwPoint l2 = half_of(l1, h);
    const MrwPoint r1 = half_of(h, r2);
    // Store the middle point before recursing: it is the outer point of both halves and each call
    // reads it from the buffer. For 0..32 this is index 16, the point at t = 1/2.
    flatten_buffer[m] = half_of(l2, r1);
    flatten_range(i0, m, l1, l2);
    flatten_range(m, i1, r1, r2);
}

}  // namespace

// ---------------------------------------------------------------- rectangles

void rect_union(const MrwRect* a, const MrwRect* b, MrwRect* out) noexcept
{
    *out = {min2(a->xmin, b->xmin), min2(a->ymin, b->ymin), max2(a->xmax, b->xmax),
            max2(a->ymax, b->ymax)};
}

void rect_inflate(MrwRect* r, double d) noexcept
{
    // The sides are not put back in order: x from 0 to 10 with d = -6 becomes xmin 6 and xmax 4.
    r->xmin -= d;
    r->ymin -= d;
    r->xmax += d;
    r->ymax += d;
}

int rect_intersect(const MrwRect* a, const MrwRect* b, MrwRect* out) noexcept
{
    // The comparisons are strict, so x ranges 0..5 and 5..9 pass and give xmin = xmax = 5.
    if (a->xmin > b->xmax || b->xmin > a->xmax || a->ymin > b->ymax || b->ymin > a->ymax)
        return 0;
    *out = {max2(a->xmin, b->xmin), max2(a->ymin, b->ymin), min2(a->xmax, b->xmax),
            min2(a->ymax, b->ymax)};
    return 1;
}

int rect_contains(const MrwRect* outer, const MrwRect* inner) noexcept
{
    // Containment is tested as "the overlap equals inner". An inner with swapped sides still
    // works: x 8..2 against outer 0..10 overlaps as 8..2, and both normalise to 2..8. The outer
    // rectangle must already be in order, because it goes to rect_intersect as it stands.
    MrwRect both;
    if (!rect_intersect(outer, inner, &both))
        return 0;
    MrwRect x, y;
    rect_normalize(&both, &x);
    rect_normalize(inner, &y);
    const MrwPoint x0{x.xmin, x.ymin}, x1{x.xmax, x.ymax};
    const MrwPoint y0{y.xmin, y.ymin}, y1{y.xmax, y.ymax};
    // Exact comparison is enough here, since the corners are only picked by min2 and max2 and
    // never computed.
    return pt_equal(&x0, &y0) && pt_equal(&x1, &y1);
}

void rect_normalize(const MrwRect* r, MrwRect* out) noexcept
{
    *out = {min2(r->xmin, r->xmax), min2(r->ymin, r->ymax), max2(r->xmin, r->xmax),
            max2(r->ymin, r->ymax)};
}

void rect_to_int_box(const MrwRect* r, int32_t* x, int32_t* y, int32_t* w, int32_t* h) noexcept
{
    // Low sides round down and high sides up: x from 1.2 to 3.5 gives x = 1 and width 4 - 1 = 3. A
    // rectangle with no width at 2.0 gives 2 - 2 = 0, which is raised to 1.
    MrwRect n;
    rect_normalize(r, &n);
    *x = fix_floor(n.xmin);
    *y = fix_floor(n.ymin);
    // The difference of two saturated int32 values needs 33 bits.
    const int64_t width = int64_t(fix_ceil(n.xmax)) - *x;
    const int64_t height = int64_t(fix_ceil(n.ymax)) - *y;
    *w = width < 1 ? 1 : platform_clamp_i32(width);
    *h = height < 1 ? 1 : platform_clamp_i32(height);
}

// ---------------------------------------------------------------- matrices

unsigned mat_identity(MrwMatrix* m) noexcept
{
    *m = {1, 0, 0, 1, 0, 0};
    return 0;
}

int mat_is_identity(const MrwMatrix* m) noexcept
{
    return m->a == 1.0 && m->b == 0.0 && m->c == 0.0 && m->d == 1.0 && m->tx == 0.0 &&
           m->ty == 0.0;
}

unsigned mat_classify(const MrwMatrix* m) noexcept
{
    // Scaling by 2 with tx = 5 gives 1 | 2 | 4 = 7. A NaN term compares unequal to everything and
    // so sets its bit, which keeps it in the later arithmetic.
    unsigned cls = 0;
    if (m->a != 1.0)
        cls |= MRW_MAT_A;
    if (m->d != 1.0)
        cls |= MRW_MAT_D;
    if (m->tx != 0.0)
        cls |= MRW_MAT_TX;
    if (m->ty != 0.0)
        cls |= MRW_MAT_TY;
    if (m->b != 0.0)
        cls |= MRW_MAT_B;
    if (m->c != 0.0)
        cls |= MRW_MAT_C;
    return cls;
}

void mat_multiply(const MrwMatrix* m1, const MrwMatrix* m2, MrwMatrix* out) noexcept
{
    // Points go through p first, so p's translation passes through q's linear part: moving by 5 in
    // x and then scaling by 2 gives tx = 2 * 5 = 10.
    const MrwMatrix p = m1[0], q = m2[0];
    *out = {q.a * p.a + q.b * p.c,
            q.a * p.b + q.b * p.d,
            q.c * p.a + q.d * p.c,
            q.c * p.b + q.d * p.d,
            q.a * p.tx + q.b * p.ty + q.tx,
            q.c * p.tx + q.d * p.ty + q.ty};
}

unsigned mat_multiply_classified(unsigned class1, unsigned class2, const MrwMatrix* m1,
                                 const MrwMatrix* m2, MrwMatrix* out) noexcept
{
    const MrwMatrix p = m1[0], q = m2[0];
    // The union can claim more than the product needs: scaling by 2 and then by 0.5 gives the
    // identity but class 3. Extra bits cost only multiplications.
    const unsigned cls = class1 | class2;
    if (class1 == 0) {
        *out = q;
        return cls;
    }
    if (class2 == 0) {
        *out = p;
        return cls;
    }
    // A class needs six bits, so multiplying class2 by 64 gives each pair its own key. Only exact
    // pairs match: a translation along x alone has class 4, not 12, and takes the general product.
    switch (class2 * 64 + class1) {
    case 12 * 64 + 12:  // translation, then translation
        *out = p;
        out->tx = p.tx + q.tx;
        out->ty = p.ty + q.ty;
        break;
    // 51 is A, D, B and C without TX or TY, so q has no translation of its own to add to the
    // transformed one.
    case 51 * 64 + 12:  // translation, then a full linear part
        *out = q;
        out->tx = q.a * p.tx + q.b * p.ty;
        out->ty = q.c * p.tx + q.d * p.ty;
        break;
    // Neither class has B or C, so those terms are written as 0 and each axis is scaled
    // separately.
    case 3 * 64 + 15:  // scaling with translation, then scaling
        *out = {p.a * q.a, 0, 0, p.d * q.d, p.tx * q.a, p.ty * q.d};
        break;
    case 3 * 64 + 3:  // scaling, then scaling
        *out = p;
        out->a = p.a * q.a;
        out->d = p.d * q.d;
        break;
    case 3 * 64 + 12:  // translation, then scaling
        *out = q;
        out->tx = p.tx * q.a;
        out->ty = p.ty * q.d;
        break;
    default:
        mat_multiply(&p, &q, out);
        break;
    }
    return cls;
}

void mat_transform_point(const MrwPoint* p, const MrwMatrix* m, MrwPoint* out) noexcept
{
    const MrwPoint v = *p;
    *out = {m->a * v.x + m->b * v.y + m->tx, m->c * v.x + m->d * v.y + m->ty};
}

void mat_transform_segment(unsigned cls, const MrwMatrix* m, const MrwPoint* p,
                           MrwPoint* out) noexcept
{
    // Both coordinates are read before out is written, because ny may need the old x when out is
    // p.
    const double x = p->x, y = p->y;
    double nx, ny;
    // A bit set without need does no harm, but a missing one drops its term: with cls = MRW_MAT_TX
    // and a = 2 the result is x + tx and the scale is lost. Combinations without a case of their
    // own use the full formula.
    switch (cls & (MRW_MAT_A | MRW_MAT_TX | MRW_MAT_B)) {
    case 0: nx = x; break;
    case MRW_MAT_A: nx = m->a * x; break;
    case MRW_MAT_TX: nx = x + m->tx; break;
    case MRW_MAT_A | MRW_MAT_TX: nx = m->a * x + m->tx; break;
    case MRW_MAT_B: nx = m->b * y + x; break;
    case MRW_MAT_B | MRW_MAT_TX: nx = m->b * y + m->tx + x; break;
    default: nx = m->b * y + m->a * x + m->tx; break;
    }
    switch (cls & (MRW_MAT_D | MRW_MAT_TY | MRW_MAT_C)) {
    case 0: ny = y; break;
    case MRW_MAT_D: ny = m->d * y; break;
    case MRW_MAT_TY: ny = m->ty + y; break;
    case MRW_MAT_D | MRW_MAT_TY: ny = m->d * y + m->ty; break;
    case MRW_MAT_C: ny = m->c * x + y; break;
    case MRW_MAT_C | MRW_MAT_TY: ny = m->c * x + m->ty + y; break;
    default: ny = m->d * y + m->c * x + m->ty; break;
    }
    *out = {nx, ny};
}

void mat_transform_vector(const MrwPoint* v, const MrwMatrix* m, MrwPoint* out) noexcept
{
    // tx and ty are left out because a direction or a difference of points does not change when
    // the plane is moved.
    const MrwPoint p = *v;
    *out = {m->a * p.x + m->b * p.y, m->c * p.x + m->d * p.y};
}

void mat_transform_rect(unsigned cls, const MrwMatrix* m, const MrwRect* r, MrwRect* out) noexcept
{
    const MrwRect s = *r;
    // Without b and c each axis maps on its own, so two opposite corners fix the box.
    MrwPoint p0{s.xmin, s.ymin}, p1{s.xmax, s.ymax};
    mat_transform_segment(cls, m, &p0, &p0);
    mat_transform_segment(cls, m, &p1, &p1);
    MrwRect box{p0.x, p0.y, p1.x, p1.y};
    // With rotation or shear any of the four corners can be an extreme. The other two are taken
    // from the saved copy s, as p0 and p1 are already transformed.
    if (cls & (MRW_MAT_B | MRW_MAT_C)) {
        MrwPoint p2{s.xmin, s.ymax}, p3{s.xmax, s.ymin};
        mat_transform_segment(cls, m, &p2, &p2);
        mat_transform_segment(cls, m, &p3, &p3);
        box = {min2(min2(p0.x, p1.x), min2(p2.x, p3.x)), min2(min2(p0.y, p1.y), min2(p2.y, p3.y)),
               max2(max2(p0.x, p1.x), max2(p2.x, p3.x)), max2(max2(p0.y, p1.y), max2(p2.y, p3.y))};
    }
    // A negative scale swaps the sides: x 1..3 with a = -1 gives -1..-3, put in order as -3..-1.
    rect_normalize(&box, out);
}

unsigned mat_rotation(MrwAngle angle, MrwMatrix* out) noexcept
{
    const double s = fixed_sin(angle), c = fixed_cos(angle);
    *out = {c, -s, s, c, 0, 0};
    // The full linear class is returned even for angle 0, where the matrix is the identity. It
    // never leaves out a needed term and lets mat_multiply_classified use its path for a
    // translation followed by a linear part.
    return MRW_MAT_LINEAR;
}

unsigned mat_scaling(double sx, double sy, MrwMatrix* out) noexcept
{
    *out = {sx, 0, 0, sy, 0, 0};
    return (sx != 1.0 ? MRW_MAT_A : 0u) | (sy != 1.0 ? MRW_MAT_D : 0u);
}

int mat_invert(const MrwMatrix* m, MrwMatrix* out) noexcept
{
    const MrwMatrix p = *m;
    // For {2, 0, 0, 4, 6, 8} det is 8 and the inverse is {0.5, 0, 0, 0.25, -3, -2}. Only an exact
    // 0 is refused, so a tiny determinant yields very large terms.
    const double det = p.a * p.d - p.b * p.c;
    if (det == 0.0)
        return -1;
    *out = {p.d / det,  -(p.b / det), -(p.c / det), p.a / det, (p.b * p.ty - p.tx * p.d) / det,
            (p.tx * p.c - p.ty * p.a) / det};
    return 0;
}

// ---------------------------------------------------------------- points

int pt_equal(const MrwPoint* p, const MrwPoint* q) noexcept
{
    return p->x == q->x && p->y == q->y;
}

void pt_midpoint(const MrwPoint* p, const MrwPoint* q, MrwPoint* out) noexcept
{
    *out = {(p->x + q->x) * 0.5, (p->y + q->y) * 0.5};
}

double pt_distance(const MrwPoint* p, const MrwPoint* q) noexcept
{
    const double dx = q->x - p->x, dy = q->y - p->y;
    const double d2 = dx * dx + dy * dy;
    // Differences around 1e-170 also end here, because their squares underflow to 0.
    if (d2 == 0.0)
        return 1e-9;
    const double d = std::sqrt(d2);
    return d < 1e-9 ? 1e-9 : d;
}

MrwAngle pt_angle(const MrwPoint* p, const MrwPoint* q) noexcept
{
    return fixed_atan2(q->y - p->y, q->x - p->x);
}

double pt_line_offset(const MrwPoint* p, const MrwPoint* q, const MrwPoint* r) noexcept
{
    // theta is the direction of the line's normal, and the result is r - p projected onto it. For
    // p (0, 0), q (10, 0), r (3, 2) theta is a quarter turn and the offset is 2. When p equals q
    // there is no normal, so theta points at r and the projection is the distance.
    const MrwAngle theta = pt_equal(p, q) ? pt_angle(p, r) : pt_angle(p, q) + MRW_ANGLE_QUARTER;
    return (r->y - p->y) * fixed_sin(theta) + (r->x - p->x) * fixed_cos(theta);
}

void pt_add(const MrwPoint* a, const MrwPoint* b, MrwPoint* out) noexcept
{
    *out = {a->x + b->x, a->y + b->y};
}

void pt_sub(const MrwPoint* a, const MrwPoint* b, MrwPoint* out) noexcept
{
    *out = {a->x - b->x, a->y - b->y};
}

void pt_scale(double s, const MrwPoint* v, MrwPoint* out) noexcept
{
    *out = {s * v->x, s * v->y};
}

MrwPoint* pt_lerp(MrwPoint* out, double t, const MrwPoint* p, const MrwPoint* q) noexcept
{
    *out = {p->x + t * (q->x - p->x), p->y + t * (q->y - p->y)};
    return out;
}

int pt_near(const MrwPoint* p, const MrwPoint* q) noexcept
{
    return std::fabs(p->x - q->x) < MRW_NEAR && std::fabs(p->y - q->y) < MRW_NEAR;
}

int pt_side_of_line(const MrwPoint* p, const MrwPoint* q, const MrwPoint* r) noexcept
{
    // For p (0, 0), q (1, 0), r (0, 1) k is 1 and the result is -1. Equal p and q make k 0, which
    // counts as on the line.
    const double k = (q->x - p->x) * (r->y - p->y) - (q->y - p->y) * (r->x - p->x);
    return k > 0 ? -1 : k < 0 ? 1 : 0;
}

int solve_quadratic(double a, double b, double c, double* r1, double* r2) noexcept
{
    if (a != 0.0) {
        // t² - 3t + 2 gives disc = 1 with r1 = 1 and r2 = 2; the same equation with all signs
        // reversed gives r1 = 2 and r2 = 1, because s is divided by a negative a.
        const double disc = b * b - 4 * a * c;
        if (disc > 0.0) {
            const double s = std::sqrt(disc);
            *r1 = -(b / (2 * a)) - s / (2 * a);
            *r2 = s / (2 * a) - b / (2 * a);
            return 2;
        }
        if (disc == 0.0) {
            *r1 = b * -0.5 / a;
            return 1;
        }
        return 0;
    }
    if (b != 0.0) {
        *r1 = -(c / b);
        return 1;
    }
    // With a and b both 0 no root is reported, even for c = 0, where every t would do. r1 and r2
    // stay untouched.
    return 0;
}

// ---------------------------------------------------------------- angles

double fixed_sin(MrwAngle angle) noexcept
{
    // The low 26 bits are the position within a quarter turn. The quarter bit mirrors it, so one
    // table serves the rising and falling quarters, and the half bit flips the sign at the end.
    const uint32_t q = angle & 0x3FFFFFF;
    const uint32_t u = (angle & MRW_ANGLE_QUARTER) ? MRW_ANGLE_QUARTER - q : q;
    // The upper part picks the entry and the low 14 bits the fraction: an eighth of a turn,
    // 0x2000000, gives i = 2048 and f = 0. At exactly a quarter turn i is 4096, the last entry,
    // and f = 0 keeps sine[i + 1] from being read.
    const uint32_t i = u >> 14, f = u & 0x3FFF;
    double v = tables.sine[i];
    if (f != 0)
        v = v + (double(tables.sine[i + 1]) - double(tables.sine[i])) * f * (1.0 / 16384);
    return (angle & MRW_ANGLE_HALF) ? -v : v;
}

double fixed_cos(MrwAngle angle) noexcept
{
    // The sum may wrap at 2^32, a whole number of turns, so the low 28 bits stay right.
    return fixed_sin(angle + MRW_ANGLE_QUARTER);
}

MrwAngle fixed_atan2(double y, double x) noexcept
{
    // neg says whether the table angle is subtracted from base. The table covers only an eighth of
    // a turn, so base is the axis nearest the vector and the ratio is always smaller over larger.
    bool neg = (y < 0) != (x < 0);
    const double ay = std::fabs(y), ax = std::fabs(x);
    uint32_t base = x < 0 ? MRW_ANGLE_HALF : 0;
    double ratio;
    if (ax >= ay) {
        // ax >= ay with ax zero means both are zero, which would divide 0 by 0.
        if (ax == 0.0)
            return 0;
        ratio = ay / ax;
    } else {
        // Here the vector is nearer the y axis. 0xFC000000 and 0xC000000 are the same
        // three-quarter turn once the result is masked.
        if (neg)
            base = x >= 0 ? 0xFC000000u : MRW_ANGLE_QUARTER;
        else
            base = x >= 0 ? MRW_ANGLE_QUARTER : 0xC000000u;
        ratio = ax / ay;
        // Measured from the y axis the angle runs the other way: (x, y) = (1, 2) gives a quarter
        // turn minus atan(0.5).
        neg = !neg;
    }
    // ratio lies in [0, 1]; the bound keeps the table index in range for
    // any input (NaN saturates to 0).
    uint32_t r = static_cast<uint32_t>(platform_saturate_i32(ratio * 268435456.0 + 0.5));
    if (r > 0x10000000u)
        r = 0x10000000u;
    // Twelve bits of index and sixteen of fraction: ratio 0.5 gives i = 2048, f = 0. Ratio 1 gives
    // i = 4096 with f = 0, so the entry after the last is not read.
    const uint32_t i = r >> 16, f = r & 0xFFFF;
    uint32_t a = tables.atan[i];
    if (f != 0) {
        // Neighbouring entries differ by at most about 10430 units, so step times 65535 is near
        // 6.8e8 and fits int32.
        const int32_t step = int32_t(tables.atan[i + 1]) - int32_t(tables.atan[i]);
        a += static_cast<uint32_t>((step * int32_t(f)) >> 16);
    }
    // A subtraction from 0 wraps and the mask brings it back: for x = 1, y = -1 it gives
    // 0xE000000, seven eighths of a turn.
    return (neg ? base - a : base + a) & MRW_ANGLE_MASK;
}

MrwAngle fixed_angle_from_degrees(double degrees) noexcept
{
    const int64_t units = platform_saturate_i64(degrees * MRW_ANGLE_PER_DEGREE);
    // Narrowing keeps the low 32 bits: -90 degrees is about -67108864 units and becomes about
    // 0xFC000000, three quarters of a turn in its low 28 bits. The result is not masked, so
    // compare angles only after masking.
    return static_cast<MrwAngle>(static_cast<uint64_t>(units));
}

// ---------------------------------------------------------------- flattening and integers

const MrwPoint* bez_flatten(MrwPoint p0, MrwPoint p1, MrwPoint p2, MrwPoint p3, int* count) noexcept
{
    // The ends go in first, because flatten_range reads them from the buffer. The points come in
    // by value, so they may be entries of an earlier result.
    flatten_buffer[0] = p0;
    flatten_buffer[MRW_FLATTEN_POINTS - 1] = p3;
    flatten_range(0, MRW_FLATTEN_POINTS - 1, p1, p2);
    *count = MRW_FLATTEN_POINTS;
    return flatten_buffer;
}

int32_t fix_floor(double v) noexcept
{
    const int32_t t = platform_saturate_i32(v);
    // Truncating -2.5 gives -2, which lies above v, so 1 is taken off to reach -3. A v below the
    // int32 range also lies under t, and the INT32_MIN test stops t - 1 from overflowing.
    return (double(t) > v && t != INT32_MIN) ? t - 1 : t;
}

int32_t fix_ceil(double v) noexcept
{
    const int32_t t = platform_saturate_i32(v);
    // The mirror of fix_floor: 2.1 truncates to 2 and is raised to 3, while INT32_MAX is kept to
    // avoid overflow.
    return (double(t) < v && t != INT32_MAX) ? t + 1 : t;
}

int headroom_bits(double v) noexcept
{
    const double a = std::fabs(v) + 2.0;
    // Written as a negated <= so that NaN also returns 0.
    if (!(a <= 2147483647.0))
        return 0;
    const auto n = static_cast<uint32_t>(a);
    // v = 1000 gives n = 1002, ten bits wide, and so 21. n is at least 2, so the result is at most
    // 29.
    return 31 - std::bit_width(n);
}
