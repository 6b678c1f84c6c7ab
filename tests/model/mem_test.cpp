// The model's plain allocator: zero-filled blocks, resizing that keeps the
// contents, and null handled everywhere.
#include "model/mem.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

bool all_zero(const void* p, unsigned n)
{
    const auto* b = static_cast<const unsigned char*>(p);
    for (unsigned i = 0; i < n; i++)
        if (b[i])
            return false;
    return true;
}

TEST(CorvidMemory, BlocksComeZeroFilled)
{
    for (unsigned size : {1u, 7u, 4096u, 1u << 20}) {
        void* p = CorvidMalloc(size);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(all_zero(p, size)) << size;
        CorvidFree(p);
    }
}

TEST(CorvidMemory, ReallocOfNullGivesAZeroFilledBlock)
{
    void* p = CorvidRealloc(nullptr, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(all_zero(p, 64));
    CorvidFree(p);
}

TEST(CorvidMemory, ReallocKeepsTheContents)
{
    auto* p = static_cast<char*>(CorvidMalloc(16));
    std::memcpy(p, "fifteen chars..", 16);
    p = static_cast<char*>(CorvidRealloc(p, 100000));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "fifteen chars..");
    p = static_cast<char*>(CorvidRealloc(p, 8));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, "fifteen ", 8), 0);
    CorvidFree(p);
}

TEST(CorvidMemory, SizeZeroIsAnOrdinaryBlock)
{
    void* p = CorvidMalloc(0);
    ASSERT_NE(p, nullptr);
    void* q = CorvidRealloc(p, 0);
    ASSERT_NE(q, nullptr);  // not freed behind the caller's back
    CorvidFree(q);
    CorvidFree(nullptr);
}

#if SABLEX_CHECKS
TEST(CorvidMemory, FailedReallocLeavesTheOldBlock)
{
    auto* p = static_cast<char*>(CorvidMalloc(4));
    p[0] = 'k';
    mem_test_fail_after(0);
    EXPECT_EQ(CorvidMalloc(4), nullptr);
    EXPECT_EQ(CorvidRealloc(p, 1000), nullptr);
    mem_test_fail_after(-1);
    EXPECT_EQ(p[0], 'k');
    CorvidFree(p);
}
#endif

}  // namespace
