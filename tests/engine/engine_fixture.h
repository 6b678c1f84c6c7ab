// Shared fixtures of the engine tests: a started engine, and allocator hooks
// that count live blocks and can fail a chosen allocation.
#ifndef SABLEX_TESTS_ENGINE_FIXTURE_H
#define SABLEX_TESTS_ENGINE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/path.h"

// Counting hooks: `fail_at` > 0 fails that allocation (1 = the next one)
// and every later one while `fail_rest` is set.
struct TestAlloc {
    static inline long live = 0;
    static inline long calls = 0;
    static inline long fail_at = 0;
    static inline bool fail_rest = false;

    static bool refuse()
    {
        ++calls;
        return fail_at > 0 && (calls == fail_at || (fail_rest && calls > fail_at));
    }
    static void* allocate(size_t n)
    {
        if (refuse())
            return nullptr;
        void* p = std::malloc(n ? n : 1);
        if (p)
            live++;
        return p;
    }
    static void* reallocate(void* p, size_t n)
    {
        if (refuse())
            return nullptr;
        return std::realloc(p, n ? n : 1);
    }
    static void release(void* p)
    {
        live--;
        std::free(p);
    }
    static void install()
    {
        live = calls = fail_at = 0;
        fail_rest = false;
        SPS_set_allocator(allocate, nullptr, reallocate, release);
    }
    // Fails the n-th allocation from now on (and all after it with `rest`).
    static void fail_from_now(long n, bool rest = false)
    {
        fail_at = calls + n;
        fail_rest = rest;
    }
    static void stop_failing() { fail_at = 0; }
    static void uninstall() { SPS_set_allocator(nullptr, nullptr, nullptr, nullptr); }
};

// A started engine with counting hooks; checks at the end that every path
// and every block was given back.
class EngineTest : public testing::Test {
protected:
    void SetUp() override
    {
        TestAlloc::install();
        ASSERT_EQ(SPSstartup(), 0);
    }
    void TearDown() override
    {
        TestAlloc::stop_failing();
        while (SPS_startcount() > 0)
            SPSshutdown();
        EXPECT_EQ(SPS_live_paths(), 0);
        EXPECT_EQ(TestAlloc::live, 0);
        TestAlloc::uninstall();
    }
    SPSpath* path() { return SPS_gstate.path; }
};

#endif
