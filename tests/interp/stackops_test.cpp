// The operand-stack operators.
#include "ops_fixture.h"

namespace {

using StackopsTest = OpsTest;
using StackopsProgramTest = OpsProgramTest;

// A row holds a program, the operand stack afterwards from bottom to top, and the error number. A
// failed operator leaves its operands in place, so "1 2 3 3 index" still shows all four numbers.
TEST_F(StackopsProgramTest, Operators)
{
    check({
        {"1 2 pop", "1", 0},
        {"pop", "", SABLE_STACKUNDERFLOW},
        {"1 dup", "1 1", 0},
        {"dup", "", SABLE_STACKUNDERFLOW},
        {"1 2 exch", "2 1", 0},
        {"1 exch", "1", SABLE_STACKUNDERFLOW},
        {"1 2 3 clear", "", 0},
        {"count", "0", 0},
        {"1 2 count", "1 2 2", 0},
        {"1 2 3 0 index", "1 2 3 3", 0},
        {"1 2 3 2 index", "1 2 3 1", 0},
        {"1 2 3 3 index", "1 2 3 3", SABLE_STACKUNDERFLOW},
        {"1 2 -1 index", "1 2 -1", SABLE_RANGECHECK},
        {"1 1.0 index", "1 1.0", SABLE_TYPECHECK},
    });
}

// The shift counts modulo the group size: 4 and 2147483647 both leave 1 modulo 3, and so does
// -2147483648, since -2147483649 is a multiple of 3.
TEST_F(StackopsProgramTest, Roll)
{
    check({
        {"1 2 3 3 -1 roll", "2 3 1", 0},
        {"1 2 3 3 1 roll", "3 1 2", 0},
        {"1 2 3 3 0 roll", "1 2 3", 0},
        {"1 2 3 3 3 roll", "1 2 3", 0},
        {"1 2 3 3 4 roll", "3 1 2", 0},
        {"1 2 3 3 -4 roll", "2 3 1", 0},
        {"1 2 3 3 2147483647 roll", "3 1 2", 0},
        {"1 2 3 3 -2147483648 roll", "3 1 2", 0},
        {"1 2 3 2 1 roll", "1 3 2", 0},
        {"1 2 3 4 5 5 0 roll", "1 2 3 4 5", 0},
        {"0 0 roll", "", 0},
        {"1 2 3 4 1 roll", "1 2 3 4 1", SABLE_STACKUNDERFLOW},
        {"1 -1 1 roll", "1 -1 1", SABLE_RANGECHECK},
        {"1 1 1.0 roll", "1 1 1.0", SABLE_TYPECHECK},
        {"1 roll", "1", SABLE_STACKUNDERFLOW},
    });
}

TEST_F(StackopsTest, RollOfTheWholeDeepStack)
{
    // The values 0 to 2999 are rolled down by 1001 places, so 1001 arrives at the bottom and 1000,
    // the last one moved around, on top.
    for (int i = 0; i < 3000; i++)
        push(sable_int(i));
    push(sable_int(3000));
    push(sable_int(-1001));
    ASSERT_EQ(0, op("roll"));
    EXPECT_EQ(1000, sable_operand(0).value.i);
    EXPECT_EQ(1001, sable_ostack.base[0].value.i);
    EXPECT_EQ(3000, sable_ostack.count);
}

}  // namespace
