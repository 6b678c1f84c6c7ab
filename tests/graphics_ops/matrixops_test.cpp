// The matrix operators and the matrix array conversions.
#include "gops_fixture.h"

namespace {

using MatrixopsTest = GopsProgramTest;

// Each new matrix is applied before the current one. In 1 2 translate 3 4 scale the scale leaves
// the offset 1 2 alone, and concat with offset 1 1 under [2 0 0 2 5 6] gives 2*1+5 = 7 and 2*1+6 =
// 8; the opposite order would give 6 7.
TEST_F(MatrixopsTest, MatricesComeFromTheCtmAndTheOperands)
{
    check({
        {"matrix", "[1.0 0.0 0.0 1.0 0.0 0.0]", 0},
        {"72 72 scale matrix currentmatrix", "[72.0 0.0 0.0 72.0 0.0 0.0]", 0},
        {"72 72 scale initmatrix matrix currentmatrix", "[1.0 0.0 0.0 1.0 0.0 0.0]", 0},
        {"72 72 scale matrix defaultmatrix", "[1.0 0.0 0.0 1.0 0.0 0.0]", 0},
        {"[1 2 3 4 5 6] identmatrix", "[1.0 0.0 0.0 1.0 0.0 0.0]", 0},
        {"1 2 translate 3 4 scale matrix currentmatrix", "[3.0 0.0 0.0 4.0 1.0 2.0]", 0},
        {"[2 0 0 2 5 6] setmatrix [1 0 0 1 1 1] concat matrix currentmatrix",
         "[2.0 0.0 0.0 2.0 7.0 8.0]", 0},
        {"90 rotate matrix currentmatrix 1 get", "1.0", 0},
        {"matrix readonly currentmatrix", "[1.0 0.0 0.0 1.0 0.0 0.0]", 0},
    });
}

// With an array on top, translate, scale and rotate write their result there and leave the CTM as
// it was. The old elements may be nulls or a string, because they are overwritten without a type
// check.
TEST_F(MatrixopsTest, MatrixFormsWriteIntoTheOperandWithoutReadingIt)
{
    // concatmatrix applies its first matrix first, so the offset 10 20 stays unscaled; the other
    // order would give 20 40. For the inverse of [2 0 0 4 8 8] the offsets are -8/2 = -4 and -8/4
    // = -2, and the expected text keeps the sign of the negated zeros.
    check({
        {"1 2 6 array translate", "[1.0 0.0 0.0 1.0 1.0 2.0]", 0},
        {"1 2 [0 0 0 0 0 0] translate", "[1.0 0.0 0.0 1.0 1.0 2.0]", 0},
        {"3 4 [(a) 0 0 0 0 0] scale", "[3.0 0.0 0.0 4.0 0.0 0.0]", 0},
        {"90 matrix rotate 2 get", "-1.0", 0},
        {"1 2 [0 0 0 0 0 0] translate pop matrix currentmatrix", "[1.0 0.0 0.0 1.0 0.0 0.0]", 0},
        {"[2 0 0 2 0 0] [1 0 0 1 10 20] matrix concatmatrix", "[2.0 0.0 0.0 2.0 10.0 20.0]", 0},
        {"[2 0 0 4 8 8] matrix invertmatrix", "[0.5 -0.0 -0.0 0.25 -4.0 -2.0]", 0},
    });
}

// transform adds the offset and dtransform leaves it out: under [2 0 0 2 1 1] the point 1 2
// becomes 3 5, the distance 1 2 becomes 2 4. The inverse forms undo exactly that.
TEST_F(MatrixopsTest, PointsAndDistancesGoThroughTheCtmOrTheOperand)
{
    check({
        {"72 72 scale 1 2 transform", "72.0 144.0", 0},
        {"1 2 [2 0 0 2 1 1] transform", "3.0 5.0", 0},
        {"1 2 [2 0 0 2 1 1] dtransform", "2.0 4.0", 0},
        {"3 5 [2 0 0 2 1 1] itransform", "1.0 2.0", 0},
        {"2 4 [2 0 0 2 1 1] idtransform", "1.0 2.0", 0},
        {"2 2 scale 10 10 translate 0 0 transform itransform", "0.0 0.0", 0},
    });
}

// Each case's stack is what the error leaves: the operands put back.
TEST_F(MatrixopsTest, OperandsAreCheckedInOrder)
{
    // The top operand selects the form, then the count is checked, then the types. In 1 (a)
    // transform the string is taken for a matrix, which needs two numbers below it, so the error
    // is stackunderflow; with 0 1 (a) the count is met and it becomes a typecheck.
    check({
        {"setmatrix", "", SABLE_STACKUNDERFLOW},
        {"[1 0 0 1 0] setmatrix", "[1 0 0 1 0]", SABLE_RANGECHECK},
        {"[1 0 0 1 0 (a)] setmatrix", "[1 0 0 1 0 (a)]", SABLE_TYPECHECK},
        {"1 setmatrix", "1", SABLE_TYPECHECK},
        {"(a) concat", "(a)", SABLE_TYPECHECK},
        {"currentmatrix", "", SABLE_STACKUNDERFLOW},
        {"5 array currentmatrix", "[null null null null null]", SABLE_RANGECHECK},
        {"1 translate", "1", SABLE_STACKUNDERFLOW},
        {"(a) 1 translate", "(a) 1", SABLE_TYPECHECK},
        {"1 2 (a) translate", "1 2 (a)", SABLE_TYPECHECK},
        {"2 matrix translate", "2 [1.0 0.0 0.0 1.0 0.0 0.0]", SABLE_STACKUNDERFLOW},
        {"1 2 7 array translate", "1 2 [null null null null null null null]", SABLE_RANGECHECK},
        {"(a) 2 matrix scale", "(a) 2 [1.0 0.0 0.0 1.0 0.0 0.0]", SABLE_TYPECHECK},
        {"rotate", "", SABLE_STACKUNDERFLOW},
        {"matrix rotate", "[1.0 0.0 0.0 1.0 0.0 0.0]", SABLE_STACKUNDERFLOW},
        {"matrix matrix concatmatrix", "[1.0 0.0 0.0 1.0 0.0 0.0] [1.0 0.0 0.0 1.0 0.0 0.0]",
         SABLE_STACKUNDERFLOW},
        {"1 matrix matrix concatmatrix",
         "1 [1.0 0.0 0.0 1.0 0.0 0.0] [1.0 0.0 0.0 1.0 0.0 0.0]", SABLE_TYPECHECK},
        {"[1 2] [(a)] matrix concatmatrix", "[1 2] [(a)] [1.0 0.0 0.0 1.0 0.0 0.0]",
         SABLE_RANGECHECK},
        {"matrix matrix 5 array concatmatrix",
         "[1.0 0.0 0.0 1.0 0.0 0.0] [1.0 0.0 0.0 1.0 0.0 0.0] [null null null null null]",
         SABLE_RANGECHECK},
        {"matrix 1 invertmatrix", "[1.0 0.0 0.0 1.0 0.0 0.0] 1", SABLE_TYPECHECK},
        {"(a) 2 [1 0 0 1 0 0] transform", "(a) 2 [1 0 0 1 0 0]", SABLE_TYPECHECK},
        {"1 2 [1 0 0 1 0] transform", "1 2 [1 0 0 1 0]", SABLE_RANGECHECK},
        {"1 (a) transform", "1 (a)", SABLE_STACKUNDERFLOW},
        {"0 1 (a) transform", "0 1 (a)", SABLE_TYPECHECK},
    });
}

// [1 2 2 4 0 0] has no zero among its first four elements, yet its determinant is 1*4 - 2*2 = 0.
// The forward transform needs no inverse, so it still works under 0 0 scale.
TEST_F(MatrixopsTest, SingularMatricesHaveNoInverse)
{
    check({
        {"1 2 [0 0 0 0 0 0] itransform", "1 2 [0 0 0 0 0 0]", SABLE_UNDEFINEDRESULT},
        {"1 1 [1 2 2 4 0 0] idtransform", "1 1 [1 2 2 4 0 0]", SABLE_UNDEFINEDRESULT},
        {"[0 0 0 0 0 0] matrix invertmatrix", "[0 0 0 0 0 0] [1.0 0.0 0.0 1.0 0.0 0.0]",
         SABLE_UNDEFINEDRESULT},
        {"0 0 scale 1 1 itransform", "1 1", SABLE_UNDEFINEDRESULT},
        {"0 0 scale 1 1 idtransform", "1 1", SABLE_UNDEFINEDRESULT},
        {"0 0 scale 1 1 transform", "0.0 0.0", 0},
    });
}

TEST_F(MatrixopsTest, ElementsAndResultsAreSinglePrecision)
{
    // The expected texts carry nine significant digits, enough to tell neighbouring
    // single-precision values apart: 0.1 shows as 0.100000001 and 1/3 as 0.333333343.
    check({
        // 2^24 + 1 has no single-precision form: it reads as 2^24.
        {"[16777217 0 0 1 0 0] setmatrix matrix currentmatrix 0 get", "16777216.0", 0},
        {"0.1 0.2 matrix translate 4 get", "0.100000001", 0},
        {"[3 0 0 1 0 0] matrix invertmatrix 0 get", "0.333333343", 0},
    });
}

TEST_F(MatrixopsTest, WrittenElementsBecomeLiteralUnlimitedReals)
{
    // Element 0 starts as an executable name and element 1 as a string. identmatrix must replace
    // the whole object, not just its value: if the executable attribute survived, xcheck would
    // give true.
    check({{"[/a cvx (b) 0 0 0 0] dup 1 get readonly pop dup 0 get pop identmatrix dup 0 get "
            "xcheck exch 1 get rcheck",
            "false true", 0}});
}

}  // namespace
