// The array and mark operators.
#include "ops_fixture.h"

namespace {

using ArrayopsTest = OpsTest;
using ArrayopsProgramTest = OpsProgramTest;

// In the failing rows the operands are still on the stack beside the error: `-1 array` leaves -1
// with a rangecheck, and `1 2 [ 10 20 ] readonly astore` leaves all three.
TEST_F(ArrayopsProgramTest, Operators)
{
    check({
        {"3 array", "[null null null]", 0},
        {"0 array", "[]", 0},
        {"-1 array", "-1", SABLE_RANGECHECK},
        {"65536 array", "65536", SABLE_LIMITCHECK},
        {"1.0 array", "1.0", SABLE_TYPECHECK},
        {"[ 1 2 ]", "[1 2]", 0},
        {"[ ]", "[]", 0},
        {"0 [ 1 [ 2 ] ]", "0 [1 [2]]", 0},
        {"1 ]", "1", SABLE_UNMATCHEDMARK},
        {"[ 1 2 ] aload", "1 2 [1 2]", 0},
        {"1 aload", "1", SABLE_TYPECHECK},
        {"[ 1 ] executeonly aload", "[1]", SABLE_INVALIDACCESS},
        {"1 2 3 [ 10 20 ] astore", "1 [2 3]", 0},
        {"1 [ 10 20 ] astore", "1 [10 20]", SABLE_STACKUNDERFLOW},
        {"1 2 [ 10 20 ] readonly astore", "1 2 [10 20]", SABLE_INVALIDACCESS},
        {"0 [ 1 2 cleartomark", "0", 0},
        {"1 cleartomark", "1", SABLE_UNMATCHEDMARK},
        {"[ 1 2 counttomark", "-mark- 1 2 2", 0},
        {"[ counttomark", "-mark- 0", 0},
        {"1 counttomark", "1", SABLE_UNMATCHEDMARK},
    });
}

// The second row drops the array that `aload` pushes back, so `xcheck` sees the integer 1 from
// inside the procedure, not the procedure itself.
TEST_F(ArrayopsProgramTest, BuiltArraysAreLiteral)
{
    check({{"[ 1 ] xcheck", "false", 0}, {"{ 1 } aload pop xcheck", "false", 0}});
}

TEST_F(ArrayopsTest, SubarraysShareTheirStorage)
{
    SableObject a;
    ASSERT_TRUE(sable_new_array(&a, 4));
    for (int i = 0; i < 4; i++)
        a.value.a[i] = sable_int(i);
    // The start counts from the source subarray, not from the block: `sub` covers elements 1 to 3
    // of `a`, and `subsub`, starting 1 into `sub`, covers elements 2 and 3.
    SableObject sub, subsub;
    make_subarray(&sub, &a, 1, 3);
    make_subarray(&subsub, &sub, 1, 2);
    EXPECT_EQ(a.offset + 2, subsub.offset);
    EXPECT_EQ(a.value.a + 2, subsub.value.a);
    EXPECT_EQ(2, subsub.length);
    EXPECT_EQ(sable_array_block(a), sable_array_block(subsub));
}

}  // namespace
