// The critical-section and auto-reset event stand-ins.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/sync.h"

namespace {

TEST(CriticalSection, IsReentrantOnOneThread)
{
    MrwCriticalSection cs;
    std::lock_guard<MrwCriticalSection> a(cs);
    std::lock_guard<MrwCriticalSection> b(cs);  // a callback re-entering the API
    SUCCEED();
}

TEST(AutoResetEvent, ASetBeforeTheWaitIsKeptForOneWait)
{
    MrwAutoResetEvent ev;
    ev.set();
    ev.set();  // two sets while nobody waits leave one wake-up
    EXPECT_TRUE(ev.wait());
    std::atomic<bool> woke{false};
    std::thread t([&] {
        woke = ev.wait();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke.load());
    ev.set();
    t.join();
    EXPECT_TRUE(woke.load());
}

TEST(AutoResetEvent, CancelWakesWaitersWithFalse)
{
    MrwAutoResetEvent ev;
    std::atomic<int> result{-1};
    std::thread t([&] { result = ev.wait() ? 1 : 0; });
    ev.cancel_waits();
    t.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(ev.wait());  // stays cancelled
}

}  // namespace
