// Arithmetic operators: integer overflow into reals, the platform's
// results at the edges of the integers, and results outside a function's
// domain.
#include "ops_fixture.h"

#include "interp/numconv.h"

namespace {

using MathopsProgramTest = OpsProgramTest;

// Runs short PostScript programs and compares the stack they leave, as text, and the error number,
// where 0 means none. In the rows that fail, the expected stack shows the operands put back as
// they were. The remaining tests call an operator's handler or the number conversions directly,
// without a program.
TEST_F(MathopsProgramTest, IntegerOverflowGivesReals)
{
    // The switch to reals comes exactly at the 32-bit edge: 65535 * 32768 = 2147450880 stays an
    // integer, 65536 * 65536 = 4294967296 does not.
    check({
        {"1 2 add", "3", 0},
        {"2147483647 1 add", "2.14748365e+09", 0},
        {"-2147483648 -1 add", "-2.14748365e+09", 0},
        {"-2147483648 1 sub", "-2.14748365e+09", 0},
        {"-2147483647 1 sub", "-2147483648", 0},
        {"2147483647 -1 sub", "2.14748365e+09", 0},
        {"65536 65536 mul", "4.2949673e+09", 0},
        {"65535 32768 mul", "2147450880", 0},
        {"-65536 32768 mul", "-2147483648", 0},
        {"1 0.5 add", "1.5", 0},
        {"3 2 sub", "1", 0},
        {"1 (a) add", "1 (a)", SABLE_TYPECHECK},
        {"1 add", "1", SABLE_STACKUNDERFLOW},
    });
}

TEST_F(MathopsProgramTest, DivisionAndRemainders)
{
    // Quotients are cut toward zero and remainders take the sign of the dividend: -7 = 2 * -3 - 1.
    // The lowest integer divided by -1 would be 2147483648, which does not fit, but its remainder
    // is simply 0.
    check({
        {"1 2 div", "0.5", 0},
        {"4 2 div", "2.0", 0},
        {"1 0 div", "1 0", SABLE_UNDEFINEDRESULT},
        {"1 0.0 div", "1 0.0", SABLE_UNDEFINEDRESULT},
        {"7 -2 idiv", "-3", 0},
        {"-7 2 idiv", "-3", 0},
        {"1 0 idiv", "1 0", SABLE_UNDEFINEDRESULT},
        {"-2147483648 -1 idiv", "-2147483648 -1", SABLE_UNDEFINEDRESULT},
        {"7 2.0 idiv", "7 2.0", SABLE_TYPECHECK},
        {"-7 2 mod", "-1", 0},
        {"7 -2 mod", "1", 0},
        {"-2147483648 -1 mod", "0", 0},
        {"1 0 mod", "1 0", SABLE_UNDEFINEDRESULT},
    });
}

TEST_F(MathopsProgramTest, SignsAndRounding)
{
    // The lowest integer has no positive counterpart, and abs and neg return it unchanged instead
    // of a real. Halves round upward, so 2.5 gives 3.0 and -2.5 gives -2.0.
    check({
        {"-2147483648 abs", "-2147483648", 0},
        {"-2147483648 neg", "-2147483648", 0},
        {"-5 abs", "5", 0},
        {"-2.5 abs", "2.5", 0},
        {"2.5 neg", "-2.5", 0},
        {"2.5 round", "3.0", 0},
        {"-2.5 round", "-2.0", 0},
        {"3 round", "3", 0},
        {"2.3 ceiling", "3.0", 0},
        {"-2.3 floor", "-3.0", 0},
        {"-2.7 truncate", "-2.0", 0},
        {"3e9 truncate", "-2.14748365e+09", 0},
        {"7 floor", "7", 0},
        {"(a) abs", "(a)", SABLE_TYPECHECK},
    });
}

TEST_F(MathopsProgramTest, TranscendentalFunctions)
{
    // Angles are in degrees from 0 up, so -1 0 atan gives 270. Apart from 0 0 atan, arguments
    // outside a domain give nan or an infinity and no error.
    check({
        {"0 -1 atan", "180.0", 0},
        {"-1 0 atan", "270.0", 0},
        {"1 1 atan", "45.0", 0},
        {"0 0 atan", "0 0", SABLE_UNDEFINEDRESULT},
        {"16 sqrt", "4.0", 0},
        {"-1 sqrt", "-nan", 0},
        {"0 ln", "-inf", 0},
        {"100 log", "2.0", 0},
        {"2 10 exp", "1024.0", 0},
        {"-8 0.5 exp", "-nan", 0},
        {"0 cos", "1.0", 0},
        {"90 sin", "1.0", 0},
        {"1 arcsin", "90.0", 0},
        {"2 arccos", "nan", 0},
        {"1e38 1e-38 div", "inf", 0},
        {"1e38 10 mul", "inf", 0},
    });
}

TEST_F(MathopsProgramTest, RandomNumbersComeFromTheLibrarysGenerator)
{
    check({
        {"5 srand rrand", "5", 0},
        {"5.0 srand", "5.0", SABLE_TYPECHECK},
        {"srand", "", SABLE_STACKUNDERFLOW},
    });
    Outcome first = ps("42 srand rand rand");
    EXPECT_EQ(first.stack, ps("42 srand rand rand").stack);
    // The seed outlives the job; the generator's state does not matter.
    EXPECT_EQ("42", ps("rand pop rrand").stack);
}

using MathopsTest = OpsTest;

TEST_F(MathopsTest, RandStaysWithin15Bits)
{
    for (int i = 0; i < 1000; i++) {
        ASSERT_EQ(0, op("rand"));
        int v = pop().value.i;
        ASSERT_TRUE(v >= 0 && v <= 32767) << v;
    }
}

TEST(NumConv, RealToIntegerGivesTheIndefiniteIntegerOutsideTheRange)
{
    EXPECT_EQ(2147483647, sable_real_to_int(2147483647.9));
    // The fraction is dropped before the range counts, so this value fits. The next one does not,
    // and gets the same lowest integer as its result.
    EXPECT_EQ(-2147483647 - 1, sable_real_to_int(-2147483648.9));
    EXPECT_EQ(-2147483647 - 1, sable_real_to_int(2147483648.0));
    EXPECT_EQ(-2147483647 - 1, sable_real_to_int(NAN));
    EXPECT_EQ(-2147483647 - 1, sable_real_to_int(-INFINITY));
    EXPECT_EQ(-3, sable_real_to_int(-3.99));
}

TEST(NumConv, DoublesBeyondTheRealRangeBecomeInfinities)
{
    EXPECT_EQ(INFINITY, sable_to_real(1e300));
    EXPECT_EQ(-INFINITY, sable_to_real(-1e39));
    // Just above the largest real, but much nearer to it than half a step, so it rounds back down
    // instead of becoming infinite.
    EXPECT_EQ(FLT_MAX, sable_to_real(double(FLT_MAX) * (1 + 1e-9)));
    EXPECT_TRUE(std::isnan(sable_to_real(NAN)));
    EXPECT_EQ(1.5f, sable_to_real(1.5));
}

}  // namespace
