// Matrices: products (aliasing included), inverses and the CTM entries.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/matrix.h"
#include "engine_fixture.h"

namespace {

// EXPECT_DOUBLE_EQ allows a few units in the last place, so products computed in a different order
// still match. A NaN matches nothing.
void expect_matrix(const SPSmatrix& m, const SPSmatrix& want)
{
    EXPECT_DOUBLE_EQ(m.a, want.a);
    EXPECT_DOUBLE_EQ(m.b, want.b);
    EXPECT_DOUBLE_EQ(m.c, want.c);
    EXPECT_DOUBLE_EQ(m.d, want.d);
    EXPECT_DOUBLE_EQ(m.tx, want.tx);
    EXPECT_DOUBLE_EQ(m.ty, want.ty);
}

TEST(Matrix, ProductAppliesTheFirstOperandFirst)
{
    // Points are multiplied from the left, so scale x move scales first: (1, 1) becomes (2, 3),
    // then (12, 23).
    SPSmatrix scale = {2, 0, 0, 3, 0, 0}, move = {1, 0, 0, 1, 10, 20}, r;
    SPS_matrix_multiply(&scale, &move, &r);
    double x, y;
    SPS_matrix_transform(&r, 1, 1, &x, &y);
    EXPECT_EQ(x, 12.0);
    EXPECT_EQ(y, 23.0);
    // In the other order the point moves to (11, 21) first and is then scaled to (22, 63).
    SPS_matrix_multiply(&move, &scale, &r);
    SPS_matrix_transform(&r, 1, 1, &x, &y);
    EXPECT_EQ(x, 22.0);
    EXPECT_EQ(y, 63.0);
}

TEST(Matrix, MultiplyIntoAnOperandSquaresCorrectly)
{
    SPSmatrix m = {1, 2, 3, 4, 5, 6}, want;
    SPSmatrix copy = m;
    SPS_matrix_multiply(&copy, &copy, &want);
    // All three arguments are the same matrix, so the product has to be complete before any entry
    // is overwritten. The literal result below keeps both calls from being wrong in the same way;
    // its tx is 5 * 1 + 6 * 3 + 5 = 28.
    SPS_matrix_multiply(&m, &m, &m);
    expect_matrix(m, want);
    expect_matrix(m, {7, 10, 15, 22, 28, 40});
}

TEST(Matrix, PreAndPostOperationsMatchProducts)
{
    const SPSmatrix base = {1, 2, 3, 4, 5, 6};
    // Each operation is compared with a full product by the matrix it stands for. The flag picks
    // the side, and with this base the two orders give different results.
    struct Case {
        const char* name;
        void (*op)(SPSmatrix*);
        SPSmatrix other;
        bool post;  // m x other, else other x m
    };
    const double c = std::cos(0.5), s = std::sin(0.5);
    // The lambdas capture nothing, which is what lets them convert to plain function pointers; the
    // operands are therefore written out inside them.
    const Case cases[] = {
        {"posttranslate", [](SPSmatrix* m) { SPS_matrix_posttranslate(m, 7, 8); }, {1, 0, 0, 1, 7, 8}, true},
        {"postscale", [](SPSmatrix* m) { SPS_matrix_postscale(m, 2, 3); }, {2, 0, 0, 3, 0, 0}, true},
        {"postrotate", [](SPSmatrix* m) { SPS_matrix_postrotate(m, 0.5); }, {c, s, -s, c, 0, 0}, true},
        {"translate", [](SPSmatrix* m) { SPS_matrix_translate(m, 7, 8); }, {1, 0, 0, 1, 7, 8}, false},
        {"scale", [](SPSmatrix* m) { SPS_matrix_scale(m, 2, 3); }, {2, 0, 0, 3, 0, 0}, false},
        {"rotate", [](SPSmatrix* m) { SPS_matrix_rotate(m, 0.5); }, {c, s, -s, c, 0, 0}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SPSmatrix m = base, want;
        k.op(&m);
        if (k.post)
            SPS_matrix_multiply(&base, &k.other, &want);
        else
            SPS_matrix_multiply(&k.other, &base, &want);
        expect_matrix(m, want);
    }
}

TEST(Matrix, InverseUndoesTheMatrixAndMayAlias)
{
    SPSmatrix m = {2, 1, 1, 3, 4, 5}, inv, prod;
    ASSERT_EQ(SPS_matrix_invert(&inv, &m), 0);
    SPS_matrix_multiply(&m, &inv, &prod);
    const double got[6] = {prod.a, prod.b, prod.c, prod.d, prod.tx, prod.ty};
    const double want[6] = {1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(got[i], want[i], 1e-12);
    // Source and destination are the same, so the inverse must not read entries it has already
    // replaced.
    ASSERT_EQ(SPS_matrix_invert(&m, &m), 0);
    expect_matrix(m, inv);
    double x, y;
    SPS_matrix_transform(&inv, 3, 4, &x, &y);
    // Written out again because m now holds its own inverse.
    SPSmatrix orig = {2, 1, 1, 3, 4, 5};
    double bx, by;
    // Transforming back through the original must agree with transforming forward through the
    // inverse.
    ASSERT_EQ(SPS_matrix_itransform(&orig, 3, 4, &bx, &by), 0);
    EXPECT_DOUBLE_EQ(bx, x);
    EXPECT_DOUBLE_EQ(by, y);
}

TEST(Matrix, SingularOrNaNMatrixFailsWithCode2AndLeavesOutputs)
{
    // The second has nonzero entries but the determinant 1 * 4 - 2 * 2 = 0. In the last two the
    // determinant is NaN (infinity times zero is NaN as well), which a plain comparison with zero
    // would let through.
    const SPSmatrix singular[] = {
        {0, 0, 0, 0, 5, 5}, {1, 2, 2, 4, 0, 0}, {NAN, 0, 0, 1, 0, 0}, {INFINITY, 0, 0, 0, 0, 0}};
    for (const SPSmatrix& m : singular) {
        SCOPED_TRACE(m.a);
        // The nines would show a partial result written before the failure.
        SPSmatrix out = {9, 9, 9, 9, 9, 9};
        SPS_seterror(0);
        EXPECT_EQ(SPSinvertmatrix(&m, &out), -1);
        EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINEDRESULT);
        EXPECT_EQ(out.a, 9.0);
        double x = 1, y = 2;
        EXPECT_EQ(SPSmatrixitransform(&m, &x, &y), -1);
        EXPECT_EQ(SPSmatrixidtransform(&m, &x, &y), -1);
        EXPECT_EQ(x, 1.0);
        EXPECT_EQ(y, 2.0);
    }
}

TEST(Matrix, EntryPointsBuildTheirMatrices)
{
    SPSmatrix m;
    SPSmatrixscale(&m, 2, 3);
    expect_matrix(m, {2, 0, 0, 3, 0, 0});
    SPSmatrixtranslate(&m, 2, 3);
    expect_matrix(m, {1, 0, 0, 1, 2, 3});
    // The entry point takes degrees.
    SPSmatrixrotate(&m, 90);
    // The runtime's cosine of pi/2 as a double, not an exact zero.
    EXPECT_EQ(m.a, std::cos(3.141592653589793 / 2));
    EXPECT_NE(m.a, 0.0);
    // The sine of the same angle does round to exactly 1.
    EXPECT_EQ(m.b, 1.0);
}

TEST(Matrix, NaNNeverComparesEqual)
{
    SPSmatrix m = {NAN, 0, 0, 1, 0, 0};
    // Even a matrix compared with itself must differ, so equal pointers cannot serve as a
    // shortcut.
    EXPECT_EQ(SPS_matrix_equal(&m, &m), 0);
    EXPECT_EQ(SPS_matrix_equal2x2(&m, &m), 0);
    // The NaN sits in ty only. The 2x2 comparison ignores the translation and reports equality;
    // the full one does not.
    SPSmatrix n = {1, 0, 0, 1, 0, NAN};
    EXPECT_EQ(SPS_matrix_equal2x2(&n, &n), 1);
    EXPECT_EQ(SPS_matrix_equal(&n, &n), 0);
}

// The CTM is part of the global graphics state, so these tests need the engine fixture, while the
// ones above work on plain values.
class CtmTest : public EngineTest {};

TEST_F(CtmTest, ConcatPremultipliesTheCtm)
{
    SPSmatrix s = {2, 0, 0, 2, 0, 0};
    SPStranslate(10, 0);
    // The new matrix applies before the old CTM: (1, 1) is doubled to (2, 2), then moved to (12,
    // 2). The other order would give x = 22.
    SPSconcat(&s);
    double x = 1, y = 1;
    SPStransform(&x, &y);
    EXPECT_EQ(x, 12.0);
    EXPECT_EQ(y, 2.0);
    ASSERT_EQ(SPSitransform(&x, &y), 0);
    EXPECT_DOUBLE_EQ(x, 1.0);
    EXPECT_DOUBLE_EQ(y, 1.0);
    SPSinitmatrix();
    SPSmatrix cur;
    SPScurrentmatrix(&cur);
    expect_matrix(cur, SPS_identity_matrix);
}

TEST_F(CtmTest, ItransformThroughASingularCtmFailsAndKeepsThePoint)
{
    // Only the translation is nonzero, so every point lands on (5, 5) and none can be mapped back.
    SPSmatrix z = {0, 0, 0, 0, 5, 5};
    SPSsetmatrix(&z);
    double x = 3, y = 4;
    EXPECT_EQ(SPSitransform(&x, &y), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINEDRESULT);
    EXPECT_EQ(x, 3.0);
    EXPECT_EQ(y, 4.0);
}

}  // namespace
