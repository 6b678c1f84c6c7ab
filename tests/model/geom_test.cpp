// Rectangles, classified matrices, table angles, the flattener and the
// integer helpers of the model's geometry.
#include "model/geom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Compares all six terms exactly, without a tolerance; 0.0 and -0.0 still count as equal.
bool same(const MrwMatrix& p, const MrwMatrix& q)
{
    return p.a == q.a && p.b == q.b && p.c == q.c && p.d == q.d && p.tx == q.tx && p.ty == q.ty;
}

// A random matrix whose class is exactly cls: terms named by the class get
// values that are neither 0 nor 1, the others their identity values.
MrwMatrix random_of_class(unsigned cls, std::mt19937& rng)
{
    std::uniform_real_distribution<double> v(-50.0, 50.0);
    // A term outside the class returns its identity value without drawing a random number.
    auto term = [&](unsigned bit, double identity) {
        if (!(cls & bit))
            return identity;
        // Draws again on 0 or 1, because an identity value would clear the term's bit and the
        // matrix would fall into another class.
        double x;
        do
            x = v(rng);
        while (x == 0.0 || x == 1.0);
        return x;
    };
    // A braced list is evaluated from left to right, so a given seed yields the same matrices each
    // run.
    return {term(MRW_MAT_A, 1), term(MRW_MAT_B, 0), term(MRW_MAT_C, 0),
            term(MRW_MAT_D, 1), term(MRW_MAT_TX, 0), term(MRW_MAT_TY, 0)};
}

TEST(GeomMatrix, ClassifiedProductEqualsPlainProductForEveryClassPair)
{
    std::mt19937 rng(24);
    // Six class bits make 64 classes, and each pair is tried with four random matrices.
    for (unsigned c1 = 0; c1 < 64; c1++) {
        for (unsigned c2 = 0; c2 < 64; c2++) {
            for (int trial = 0; trial < 4; trial++) {
                const MrwMatrix m1 = random_of_class(c1, rng), m2 = random_of_class(c2, rng);
                ASSERT_EQ(mat_classify(&m1), c1);
                MrwMatrix plain, fast;
                mat_multiply(&m1, &m2, &plain);
                // The returned class is the union of the two inputs' bits, for example 1 and 2
                // give 3. The product itself must match the plain one exactly, so the shortcut may
                // skip terms but not round differently.
                EXPECT_EQ(mat_multiply_classified(c1, c2, &m1, &m2, &fast), c1 | c2);
                ASSERT_TRUE(same(plain, fast)) << "classes " << c1 << ", " << c2;
            }
        }
    }
}

TEST(GeomMatrix, ProductMayOverwriteAnInput)
{
    const MrwMatrix m2{2, 0.5, -1, 3, 4, 5};
    MrwMatrix m1{1, 2, 3, 4, 5, 6}, expect;
    mat_multiply(&m1, &m2, &expect);
    // The output is also the first input. A product that stored terms as it went would read
    // overwritten values for the later ones.
    mat_multiply(&m1, &m2, &m1);
    EXPECT_TRUE(same(m1, expect));
}

TEST(GeomMatrix, ClassifiedPointMapEqualsPlainMapForEveryClass)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> v(-100.0, 100.0);
    for (unsigned cls = 0; cls < 64; cls++) {
        const MrwMatrix m = random_of_class(cls, rng);
        MrwPoint p{v(rng), v(rng)}, plain, fast;
        mat_transform_point(&p, &m, &plain);
        mat_transform_segment(cls, &m, &p, &fast);
        EXPECT_NEAR(fast.x, plain.x, 1e-9) << cls;
        EXPECT_NEAR(fast.y, plain.y, 1e-9) << cls;
        // Writing x before y has been worked out from the old x would spoil this result. It is
        // compared exactly, since the same arithmetic runs as in the call above.
        mat_transform_segment(cls, &m, &p, &p);  // in place
        EXPECT_TRUE(p.x == fast.x && p.y == fast.y);
    }
}

TEST(GeomMatrix, ClassesCompareExactly)
{
    // A difference of 1e-7 in one term is enough to leave the identity class.
    const MrwMatrix ident{1, 0, 0, 1, 0, 0}, near{1.0000001, 0, 0, 1, 0, 0};
    EXPECT_EQ(mat_classify(&ident), 0u);
    EXPECT_EQ(mat_is_identity(&ident), 1);
    EXPECT_EQ(mat_classify(&near), 1u);
    EXPECT_EQ(mat_is_identity(&near), 0);
    MrwMatrix r;
    EXPECT_EQ(mat_rotation(0, &r), 51u);  // the rotation by 0 claims every term
    // Classifying looks at the values rather than at what the constructor claimed: 51 is 1 + 2 +
    // 16 + 32, yet all terms hold identity values. The negative zero in b compares equal to 0 and
    // sets no bit.
    EXPECT_EQ(mat_classify(&r), 0u);
    EXPECT_TRUE(std::signbit(r.b));
    // A scaling claims only the factors that differ from 1: bit 1 for x, bit 2 for y.
    EXPECT_EQ(mat_scaling(1, 1, &r), 0u);
    EXPECT_EQ(mat_scaling(2, 1, &r), 1u);
    EXPECT_EQ(mat_scaling(1, 3, &r), 2u);
}

TEST(GeomMatrix, InverseOfARotationUndoesIt)
{
    MrwMatrix rot, inv, prod;
    // 0x2000000 is an eighth of a turn, 45 degrees, so all four linear terms take part.
    mat_rotation(0x2000000, &rot);
    ASSERT_EQ(mat_invert(&rot, &inv), 0);
    mat_multiply(&rot, &inv, &prod);
    EXPECT_NEAR(prod.a, 1, 1e-12);
    EXPECT_NEAR(prod.b, 0, 1e-12);
    EXPECT_NEAR(prod.c, 0, 1e-12);
    EXPECT_NEAR(prod.d, 1, 1e-12);
    // The determinant is 1 * 4 - 2 * 2 = 0. The call fails and must leave the output as it was.
    const MrwMatrix singular{1, 2, 2, 4, 7, 7};
    MrwMatrix untouched{9, 9, 9, 9, 9, 9};
    EXPECT_EQ(mat_invert(&singular, &untouched), -1);
    EXPECT_EQ(untouched.a, 9);
}

TEST(GeomMatrix, TransformedRectangleIsTheBoxOfItsCorners)
{
    const MrwRect r{0, 0, 2, 1};
    MrwMatrix m;
    // The corner (2, 1) goes to (-1, 2), which gives x from -1 to 0 and y from 0 to 2.
    unsigned cls = mat_rotation(MRW_ANGLE_QUARTER, &m);  // (x, y) -> (-y, x)
    MrwRect out;
    mat_transform_rect(cls, &m, &r, &out);
    EXPECT_NEAR(out.xmin, -1, 1e-12);
    EXPECT_NEAR(out.xmax, 0, 1e-12);
    EXPECT_NEAR(out.ymin, 0, 1e-12);
    EXPECT_NEAR(out.ymax, 2, 1e-12);
    // A negative factor turns 0..2 into 0..-2, so the ends must be put back in order.
    cls = mat_scaling(-1, 2, &m);
    mat_transform_rect(cls, &m, &r, &out);
    EXPECT_EQ(out.xmin, -2);
    EXPECT_EQ(out.xmax, 0);
    EXPECT_EQ(out.ymax, 2);
}

TEST(GeomAngle, ArctangentAtTheQuarterPoints)
{
    // A full turn is 0x10000000 units, so a quarter is 0x4000000. Results run from 0 upwards
    // instead of going negative, and the undefined direction (0, 0) gives 0.
    struct Case {
        double y, x;
        MrwAngle angle;
    } cases[] = {
        // y, x, expected angle
        {0, 0, 0},
        {0, 1, 0},
        {1, 0, 0x4000000},
        {0, -1, 0x8000000},
        {-1, 0, 0xC000000},
        {1, 1, 0x2000000},
        {1, -1, 0x6000000},
        {-1, -1, 0xA000000},
        {-1, 1, 0xE000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fixed_atan2(c.y, c.x), c.angle) << c.y << ", " << c.x;
}

TEST(GeomAngle, ArctangentFollowsTheLibraryWithinATableStep)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> v(-10.0, 10.0);
    for (int i = 0; i < 2000; i++) {
        const double y = v(rng), x = v(rng);
        // Converts radians to units of 1/268435456 turn; negative angles are then moved up by a
        // full turn to match the range of fixed_atan2.
        double expect = std::atan2(y, x) / (2 * M_PI) * 268435456.0;
        if (expect < 0)
            expect += 268435456.0;
        double diff = std::fabs(double(fixed_atan2(y, x)) - expect);
        // Measures the shorter way round the circle: 1 and 268435455 are 2 units apart, not
        // 268435454.
        diff = std::fmin(diff, 268435456.0 - diff);
        EXPECT_LT(diff, 4.0) << y << ", " << x;
    }
}

TEST(GeomAngle, SineTablePointsAndSymmetry)
{
    EXPECT_EQ(fixed_sin(0), 0.0);
    EXPECT_EQ(fixed_sin(0x4000000), 1.0);
    EXPECT_EQ(fixed_sin(0x8000000), 0.0);
    // The comparison with 0.0 also accepts -0.0, so the sign at half a turn needs its own check.
    EXPECT_TRUE(std::signbit(fixed_sin(0x8000000)));
    EXPECT_EQ(fixed_sin(0xC000000), -1.0);
    EXPECT_EQ(fixed_cos(0), 1.0);
    // One table entry spans 0x4000 units, or 16384 entries to a turn, so entry 1 is the sine of 2
    // pi / 16384 = pi / 8192.
    EXPECT_EQ(fixed_sin(0x4000), float(std::sin(M_PI / 8192)));  // table entry 1
    EXPECT_EQ(fixed_sin(0x2000000), float(std::sin(M_PI / 4)));  // table entry 2048
    std::mt19937 rng(3);
    for (int i = 0; i < 1000; i++) {
        const MrwAngle a = rng() & MRW_ANGLE_MASK;
        // A whole turn only changes bits above the low 28, which the lookup must ignore.
        EXPECT_EQ(fixed_sin(0x10000000 + a), fixed_sin(a));
        EXPECT_NEAR(fixed_sin(a), std::sin(a * (2 * M_PI / 268435456.0)), 1e-6);
        EXPECT_NEAR(fixed_cos(a), std::cos(a * (2 * M_PI / 268435456.0)), 1e-6);
    }
}

TEST(GeomAngle, DegreesWrapThroughSixtyFourBits)
{
    struct Case {
        double degrees;
        MrwAngle angle;  // low 28 bits
    } cases[] = {
        // degrees, angle
        {90, 0x4000000},
        {-90, 0xC000000},
        {45, 0x2000000},
        {-270, 0x4000000},
        {720 + 180, 0x8000000},
        {-1e7 * 360, 0},
    };
    // Only the low 28 bits are compared, so -90 degrees appears as 0x10000000 - 0x4000000 =
    // 0xC000000. Ten million turns back exceed 32 bits but fit in 64 and come out as 0.
    for (const Case& c : cases)
        EXPECT_EQ(fixed_angle_from_degrees(c.degrees) & MRW_ANGLE_MASK, c.angle) << c.degrees;
    fixed_angle_from_degrees(1e300);  // saturates, no undefined conversion
}

TEST(GeomRect, IntersectionContainmentAndIntegerBoxes)
{
    // edge touches a along x = 10 and counts as an intersection of zero width; gap misses it by
    // 0.5 and leaves out unwritten.
    const MrwRect a{0, 0, 10, 10}, edge{10, 2, 20, 8}, gap{10.5, 2, 20, 8};
    MrwRect out{-1, -1, -1, -1};
    EXPECT_EQ(rect_intersect(&a, &edge, &out), 1);
    EXPECT_EQ(out.xmin, 10);
    EXPECT_EQ(out.xmax, 10);
    out = {-1, -1, -1, -1};
    EXPECT_EQ(rect_intersect(&a, &gap, &out), 0);
    EXPECT_EQ(out.xmin, -1);

    // swapped has its corners in reverse order, yet it is contained like the ordered rectangle
    // 2..8.
    const MrwRect swapped{8, 8, 2, 2}, outside{2, 2, 11, 8};
    EXPECT_EQ(rect_contains(&a, &a), 1);
    EXPECT_EQ(rect_contains(&a, &outside), 0);
    EXPECT_EQ(rect_contains(&a, &swapped), 1);

    struct Case {
        MrwRect r;
        int32_t x, y, w, h;
    } cases[] = {
        // rectangle, x, y, w, h
        {{0.2, 0.2, 0.4, 0.4}, 0, 0, 1, 1},
        {{-1.5, 2.0, 3.0, 2.0}, -2, 2, 5, 1},
        {{3.0, 2.0, -1.5, 2.0}, -2, 2, 5, 1},
        {{-1e12, 0, 1e12, 1}, INT32_MIN, 0, INT32_MAX, 1},
    };
    // Edges are rounded outwards: -1.5..3 becomes x = -2 with width 5. A height of 0 is raised to
    // 1, reversed corners give the same box, and huge values stop at the int32 limits.
    for (const Case& c : cases) {
        int32_t x, y, w, h;
        rect_to_int_box(&c.r, &x, &y, &w, &h);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

TEST(GeomPoint, DistanceOffsetAndQuadratics)
{
    const MrwPoint o{0, 0}, p{3, 4}, east{10, 0}, above{5, 2};
    // Coinciding points yield 1e-9 instead of 0.
    EXPECT_EQ(pt_distance(&o, &o), 1e-9);
    EXPECT_EQ(pt_distance(&o, &p), 5);
    EXPECT_NEAR(pt_line_offset(&o, &east, &above), 2, 1e-6);
    // A line whose two points coincide has no direction; the result is then the distance to that
    // point, 5 for (3, 4).
    EXPECT_NEAR(pt_line_offset(&o, &o, &p), 5, 1e-5);

    // A double root counts once, and a = 0 falls back to the linear equation: 2x - 4 = 0 gives 2.
    // The order of two roots follows (-b - root) / 2a first, which is why a negative a reverses
    // it.
    struct Case {
        double a, b, c;
        int n;
        double r1, r2;
    } cases[] = {
        // a, b, c, roots, r1, r2
        {0, 0, 5, 0, 0, 0},
        {1, -2, 1, 1, 1, 0},
        {1, 0, -1, 2, -1, 1},
        {-1, 0, 1, 2, 1, -1},  // negative a: r1 is the larger
        {0, 2, -4, 1, 2, 0},
        {1, 0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        double r1 = 0, r2 = 0;
        EXPECT_EQ(solve_quadratic(c.a, c.b, c.c, &r1, &r2), c.n);
        if (c.n >= 1) {
            EXPECT_EQ(r1, c.r1);
        }
        if (c.n == 2) {
            EXPECT_EQ(r2, c.r2);
        }
    }
}

TEST(GeomFlatten, StraightCubicGivesEvenSteps)
{
    int n = 0;
    const MrwPoint* pts = bez_flatten({0, 0}, {1, 2}, {2, 4}, {3, 6}, &n);
    // 32 equal steps in t with both ends included. The control points are evenly spaced, so x is
    // simply 3t and y is 6t.
    ASSERT_EQ(n, 33);
    for (int k = 0; k < n; k++) {
        EXPECT_DOUBLE_EQ(pts[k].x, 3.0 * k / 32);
        EXPECT_DOUBLE_EQ(pts[k].y, 6.0 * k / 32);
    }
    const MrwPoint* again = bez_flatten({0, 0}, {0, 10}, {10, 10}, {10, 0}, &n);
    // The second call returns the same buffer, so it overwrites the first curve. A caller that
    // needs both must copy the points; the checks below read the new curve through the old
    // pointer.
    EXPECT_EQ(again, pts);
    EXPECT_EQ(pts[0].y, 0);
    EXPECT_DOUBLE_EQ(pts[16].x, 5);
    EXPECT_DOUBLE_EQ(pts[16].y, 7.5);  // the curve point at t = 1/2
}

TEST(GeomInteger, FloorCeilingAndHeadroom)
{
    // Rounds towards minus infinity, where a plain integer conversion would give -1.
    EXPECT_EQ(fix_floor(-1.5), -2);
    EXPECT_EQ(fix_floor(2.0), 2);
    EXPECT_EQ(fix_ceil(2.1), 3);
    EXPECT_EQ(fix_ceil(-2.9), -2);
    EXPECT_EQ(fix_floor(-1e300), INT32_MIN);
    EXPECT_EQ(fix_ceil(1e300), INT32_MAX);
    EXPECT_EQ(headroom_bits(0), 29);
    // 300 shifted left by 22 bits is 1258291200 and fits in a signed 32-bit integer, while 23 bits
    // would overflow it. 3e9 does not fit even unshifted, so it gets 0, and so does NaN.
    EXPECT_EQ(headroom_bits(300), 22);
    EXPECT_EQ(headroom_bits(3e9), 0);
    EXPECT_EQ(headroom_bits(-5), headroom_bits(5));
    EXPECT_EQ(headroom_bits(NAN), 0);
}

}  // namespace
