// Object equality and ordering, the relational and boolean operators.
#include "ops_fixture.h"

namespace {

using RelopsTest = OpsTest;
using RelopsProgramTest = OpsProgramTest;

TEST_F(RelopsProgramTest, EqualityAcrossTypes)
{
    // Numbers compare by value across types, strings and names by their text, arrays by identity.
    // An integer beside a real is compared in single precision: 16777217 is 2^24 + 1 and rounds to
    // 16777216.0.
    check({
        {"1 1.0 eq", "true", 0},
        {"1 2 ne", "true", 0},
        {"(abc) /abc eq", "true", 0},
        {"/abc (abc) eq", "true", 0},
        {"(abc) (abc) eq", "true", 0},
        {"(abc) (abd) eq", "false", 0},
        {"[1] [1] eq", "false", 0},
        {"1 (1) eq", "false", 0},
        {"true true eq", "true", 0},
        {"16777217 16777216.0 eq", "true", 0},
        {"1 eq", "1", SABLE_STACKUNDERFLOW},
    });
}

TEST_F(RelopsProgramTest, ArraysAreEqualWhenTheyShareStartAndLength)
{
    // getinterval shares the elements of its array, so two separate calls with the same start and
    // length are equal, while a start moved by one makes them differ.
    check({
        {"3 array dup eq", "true", 0},
        {"3 array dup 0 2 getinterval exch 0 2 getinterval eq", "true", 0},
        {"3 array dup 0 2 getinterval exch 1 2 getinterval eq", "false", 0},
    });
}

TEST_F(RelopsTest, IdentityOfOtherComposites)
{
    // Objects of this type are told apart by their pointer alone; a and b only supply two
    // different addresses and are never read.
    SableObject g1 = sable_obj(SABLE_T_GSTATE), g2 = sable_obj(SABLE_T_GSTATE);
    int a, b;
    g1.value.p = &a;
    g2.value.p = &b;
    EXPECT_TRUE(tokens_equal(&g1, &g1));
    EXPECT_FALSE(tokens_equal(&g1, &g2));
}

TEST_F(RelopsProgramTest, DictionariesAreEqualWhenTheyAreTheSame)
{
    check({{"1 dict dup eq", "true", 0}, {"1 dict 1 dict eq", "false", 0}});
}

TEST_F(RelopsTest, NotANumberEqualsEveryRealButNoInteger)
{
    // This is not the == of C++, for which NAN equals nothing. The result depends on the type of
    // the other operand.
    SableObject nan = sable_real(NAN), one = sable_real(1.0f), ione = sable_int(1);
    EXPECT_TRUE(tokens_equal(&nan, &one));
    EXPECT_FALSE(tokens_equal(&nan, &ione));
}

TEST_F(RelopsTest, StringsMustBeReadable)
{
    SableObject s = str("abc");
    sable_set_access(s, SABLE_ACC_EXECUTEONLY);
    for (const char* name : {"eq", "ne", "lt", "ge"}) {
        SCOPED_TRACE(name);
        // A failed operator leaves its operands behind, so the stack is emptied before each round.
        sable_ostack.count = 0;
        push(s);
        push(str("abc"));
        EXPECT_EQ(SABLE_INVALIDACCESS, op(name));
    }
    // With this flag set the access check is passed over. The operands are those that the failed
    // "ge" of the last round left on the stack.
    sable_superexec_active = 1;
    EXPECT_EQ(0, op("eq"));
    // The flag is global and is cleared again for later tests.
    sable_superexec_active = 0;
    EXPECT_EQ("true", stack());
}

TEST_F(RelopsProgramTest, Ordering)
{
    // Strings compare byte by byte as unsigned values, so 0xff sorts after "a", and a prefix sorts
    // before the longer string. Two integers are compared in single precision too, so 16777217 is
    // not greater than 16777216. Names can be equal but have no order.
    check({
        {"(abc) (abd) lt", "true", 0},
        {"(ab) (abc) lt", "true", 0},
        {"(abc) (ab) gt", "true", 0},
        {"(abc) (abc) ge", "true", 0},
        {"(\xff) (a) gt", "true", 0},
        {"1 2.5 le", "true", 0},
        {"2.5 2 gt", "true", 0},
        {"16777217 16777216 gt", "false", 0},
        {"16777217 16777216 ge", "true", 0},
        {"1 (a) lt", "1 (a)", SABLE_TYPECHECK},
        {"/a /b lt", "/a /b", SABLE_TYPECHECK},
        {"1 lt", "1", SABLE_STACKUNDERFLOW},
    });
}

TEST_F(RelopsProgramTest, BooleanAndBitwise)
{
    // In bits, 12 is 1100 and 10 is 1010, so and gives 1000, or gives 1110 and xor gives 0110.
    // Both operands must be of the same kind, two booleans or two integers.
    check({
        {"true false and", "false", 0},
        {"true false or", "true", 0},
        {"true true xor", "false", 0},
        {"12 10 and", "8", 0},
        {"12 10 or", "14", 0},
        {"12 10 xor", "6", 0},
        {"true not", "false", 0},
        {"0 not", "-1", 0},
        {"true 1 and", "true 1", SABLE_TYPECHECK},
        {"1.0 not", "1.0", SABLE_TYPECHECK},
    });
}

TEST_F(RelopsProgramTest, BitshiftCountsModulo32)
{
    // The count is reduced modulo 32 with its sign kept: 33 shifts left by 1, and -36 shifts right
    // by 4, taking 256 to 16. The lowest integer is a multiple of 32 and shifts by nothing.
    // Shifting right copies the sign bit, so -1 stays -1.
    check({
        {"1 3 bitshift", "8", 0},
        {"-8 -1 bitshift", "-4", 0},
        {"1 31 bitshift", "-2147483648", 0},
        {"1 32 bitshift", "1", 0},
        {"1 33 bitshift", "2", 0},
        {"-1 -31 bitshift", "-1", 0},
        {"256 -36 bitshift", "16", 0},
        {"7 -2147483648 bitshift", "7", 0},
        {"1 2147483647 bitshift", "-2147483648", 0},
        {"1 1.0 bitshift", "1 1.0", SABLE_TYPECHECK},
    });
}

}  // namespace
