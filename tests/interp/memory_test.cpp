// The guarded allocator: markers, fills, ceiling, counters, engine layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "interp/error.h"
#include "interp/exec.h"
#include "interp/memory.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Steps back over the 8 bytes in front of a body: four that read as zero for an empty block, then
// four marker bytes of 0x55. The result is also the address std::free takes, which the tests that
// trash a marker depend on.
unsigned char* raw(void* body) { return static_cast<unsigned char*>(body) - 8; }

// Runs f, expecting it to end the job with `message` on standard error.
template <typename F> void expect_fatal(F f, const char* message)
{
    CaptureStderr();
    bool ended = false;
    try {
        f();
    } catch (const SableJobEnd&) {
        ended = true;
    }
    // Reached both after a normal return of f and after the catch, so the capture opened above is
    // closed in either case.
    std::string err = GetCapturedStderr();
    EXPECT_TRUE(ended);
    // A search, not a comparison, so other text may surround the message; on failure the whole
    // capture is shown.
    EXPECT_NE(err.find(message), std::string::npos) << err;
}

TEST(GuardedAllocator, ZeroByteBlockHasMarkersAndFrees)
{
    // The counters carry over from one test to the next, so tests compare with a starting value
    // and not with zero.
    uint32_t frees = sable_memory_counters().frees;
    void* p = sable_xalloc(0);
    ASSERT_NE(p, nullptr);
    unsigned char* h = raw(p);
    // The OR of the four bytes is zero only when each of them is.
    EXPECT_EQ(0, h[0] | h[1] | h[2] | h[3]);
    EXPECT_EQ(0x55, h[4]);
    EXPECT_EQ(0x55, h[7]);
    // With no body the tail marker follows the head directly, at offset 8 + 0. The letter U is
    // 0x55, so the string stands for four marker bytes.
    EXPECT_EQ(0, std::memcmp(h + 8, "UUUU", 4));
    sable_xfree(p);
    EXPECT_EQ(frees + 1, sable_memory_counters().frees);
}

TEST(GuardedAllocator, FillsFreshBodiesAndCountsBytes)
{
    uint32_t in_use = sable_memory_counters().in_use;
    auto* p = static_cast<unsigned char*>(sable_xalloc(5));
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(0xFF, p[i]);
    // The count grows by exactly the 5 bytes asked for; the head, the tail and any rounding are
    // left out.
    EXPECT_EQ(in_use + 5, sable_memory_counters().in_use);
    sable_xfree(p);
    EXPECT_EQ(in_use, sable_memory_counters().in_use);
}

TEST(GuardedAllocator, FreeingTheSameBodyTwiceIsReported)
{
    // The first free returns the heap block; a copy of its frame stands in
    // for the memory the second free reads.
    void* p = sable_xalloc(4);
    // 8 bytes of head, 4 of body and 4 of tail make 16. The copy has to be taken before the free,
    // while the block may still be read.
    unsigned char copy[16];
    std::memcpy(copy, raw(p), 16);
    sable_xfree(p);
    copy[4] = copy[5] = 0xAA;  // what the first free left behind
    // The report must come before the block is handed to the heap, because this body lies in a
    // local array that std::free could not take.
    expect_fatal([&] { sable_xfree(copy + 8); }, "sable_xfree: memory block has already been freed.\n");
}

TEST(GuardedAllocator, OneByteOverrunIsReportedAtFree)
{
    auto* p = static_cast<unsigned char*>(sable_xalloc(10));
    p[10] = 0;  // one past the body: the first tail byte
    expect_fatal([&] { sable_xfree(p); }, "sable_xfree: memory has been trashed at the end of a block.\n");
    // The job ended before sable_xfree gave the block back, so the test returns the frame to the
    // heap itself.
    std::free(raw(p));
}

TEST(GuardedAllocator, TrashedHeadIsReported)
{
    auto* p = static_cast<unsigned char*>(sable_xalloc(4));
    raw(p)[6] = 0;
    expect_fatal([&] { sable_xfree(p); }, "sable_xfree: memory has been trashed at the head of a block.\n");
    std::free(raw(p));
    auto* q = static_cast<unsigned char*>(sable_xalloc(4));
    // Byte 4 lies in the other half of the head marker from byte 6 above, and damage there is
    // reported in different words.
    raw(q)[4] = 1;
    expect_fatal([&] { sable_xfree(q); }, "sable_xfree: was trashed at the head of a block.\n");
    std::free(raw(q));
}

TEST(GuardedAllocator, ReallocKeepsContentsAndMovesTheTail)
{
    auto* p = static_cast<unsigned char*>(sable_xalloc(3));
    std::memcpy(p, "abc", 3);
    // Growing may move the block, so the old pointer is replaced by the result.
    p = static_cast<unsigned char*>(sable_xrealloc(p, 100));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(0, std::memcmp(p, "abc", 3));
    EXPECT_EQ(0, std::memcmp(p + 100, "UUUU", 4));
    // Shrinking from 100 to 2 puts the tail at p + 2, over the "c" that was kept until now.
    p = static_cast<unsigned char*>(sable_xrealloc(p, 2));
    EXPECT_EQ(0, std::memcmp(p + 2, "UUUU", 4));
    sable_xfree(p);
}

TEST(GuardedAllocator, CeilingRefusesAllocationAndGrowthAndKeepsTheBlock)
{
    uint32_t saved = sable_memory_ceiling;
    auto* p = static_cast<unsigned char*>(sable_xalloc(16));
    std::memcpy(p, "keep", 4);
    // Leaves room for 8 more bytes: a request for 9 is one too many, and growing from 16 to 64
    // needs 48 more.
    sable_memory_ceiling = sable_memory_counters().in_use + 8;
    EXPECT_EQ(nullptr, sable_xalloc(9));
    // The null result is not stored in p, since a refused growth leaves the old block in place and
    // it still has to be freed.
    EXPECT_EQ(nullptr, sable_xrealloc(p, 64));
    EXPECT_EQ(0, std::memcmp(p, "keep", 4));
    EXPECT_EQ(0x55, raw(p)[4]);  // markers intact after the failure
    // The ceiling is a global, so it is put back before other tests allocate.
    sable_memory_ceiling = saved;
    sable_xfree(p);
}

TEST(GuardedAllocator, RequestsNearFourGigabytesDoNotWrap)
{
    // In 32 bits, adding 8 bytes of head and 4 of tail would wrap 0xFFFFFFFF to 11 and 0xFFFFFFF8
    // to 4, and a tiny block would pass for a huge one.
    EXPECT_EQ(nullptr, sable_xalloc(0xFFFFFFFFu));
    EXPECT_EQ(nullptr, sable_xalloc(0xFFFFFFF8u));
}

TEST(EngineAllocator, CountsPeakOnShrinkAndFree)
{
    // A copy of the counters as they stand now, whereas c below refers to the live ones and shows
    // the effect of the later free.
    SableMemoryCounters before = sable_memory_counters();
    void* p = sable_sps_xalloc(100);
    p = sps_xrealloc(p, 40);
    const SableMemoryCounters& c = sable_memory_counters();
    EXPECT_EQ(before.sps_in_use + 40, c.sps_in_use);
    // At least, not exactly: earlier tests may already have pushed the peak higher.
    EXPECT_GE(c.sps_peak, before.sps_in_use + 100);
    // The running total keeps the full 100 bytes; shrinking to 40 takes nothing off it.
    EXPECT_EQ(before.sps_overall + 100, c.sps_overall);
    sps_xfree(p);
    EXPECT_EQ(before.sps_in_use, c.sps_in_use);
    EXPECT_EQ(before.sps_frees + 1, c.sps_frees);
    EXPECT_EQ(before.sps_allocations + 1, c.sps_allocations);
}

TEST(EngineAllocator, FailureEndsTheJob)
{
    expect_fatal([] { sable_sps_xalloc(0xFFFFFFF0u); },
                 "sable_sps_xalloc: can't allocate space for graphics!\n");
}

TEST(HookTable, NullBlockReallocatesAsAllocationAndNullFreeIsIgnored)
{
    void* p = sable_alloc_hooks.reallocate(nullptr, 12, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    sable_alloc_hooks.free(p, __FILE__, __LINE__);
    sable_alloc_hooks.free(nullptr, __FILE__, __LINE__);
    // Zeroed allocation gives null even for a single byte.
    EXPECT_EQ(nullptr, sable_alloc_hooks.allocate_zeroed(1, 1, __FILE__, __LINE__));
}

TEST(JobMemory, ReportsBlocksLeftAtTheEndOfAJob)
{
    // Follows the order of a job: reset the cleanups, start the memory module, allocate, then run
    // the cleanups, which is when the report is written.
    sable_cleanup_reset();
    sable_init_memory();
    void* leaked = sable_malloc(40);
    CaptureStderr();
    sable_run_job_cleanups();
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("40 bytes in 1 blocks were not freed"), std::string::npos) << err;
    sable_free(leaked);

    sable_init_memory();
    CaptureStderr();
    sable_run_job_cleanups();
    // A job that leaves no block behind prints nothing at all.
    EXPECT_EQ("", GetCapturedStderr());
}

TEST(JobMemory, BlocksFromBeforeTheFirstJobDoNotWrapTheCounters)
{
    void* early = sable_xalloc(1000);  // as attach-time memory would be
    sable_install_guarded_allocator();
    sable_cleanup_reset();
    sable_init_memory();  // the first job zeroes the counters
    // Taking 1000 from a counter of zero would wrap to 4294966296, which would look like almost 4
    // GB in use.
    sable_xfree(early);
    void* later = sable_xalloc(16);
    EXPECT_NE(nullptr, later);
    // Had the counter wrapped, it would now stand at 4294966312, far above this bound.
    EXPECT_LT(sable_memory_counters().in_use, 0x7fffffffu);
    sable_xfree(later);
    testing::internal::CaptureStderr();
    sable_run_job_cleanups();
    testing::internal::GetCapturedStderr();
}

TEST(JobMemory, ReportWritesBytesInUse)
{
    CaptureStderr();
    sable_xalloc_report();
    std::string err = GetCapturedStderr();
    // Position 0 means that the report begins with this text.
    EXPECT_EQ(0u, err.find("sable_xalloc: ")) << err;
    EXPECT_NE(err.find(" bytes in use out of "), std::string::npos);
}

}  // namespace
