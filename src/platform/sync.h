// Stand-ins for a Windows critical section and auto-reset event.
#ifndef SABLEX_PLATFORM_SYNC_H
#define SABLEX_PLATFORM_SYNC_H

#include <condition_variable>
#include <mutex>

// Re-entrant like a critical section: a completion callback that calls back
// into the API on the worker thread must not deadlock.
using MrwCriticalSection = std::recursive_mutex;

// An auto-reset event: set() wakes one waiter, or the next wait when nobody
// waits; a successful wait resets it.
class MrwAutoResetEvent {
public:
    void set();
    void reset();
    // Waits until set; false when the wait was abandoned by cancel_waits().
    bool wait();
    // Wakes every waiter with a false result (used at unload).
    void cancel_waits();

private:
    std::mutex lock_;
    std::condition_variable cv_;
    bool signalled_ = false;
    bool cancelled_ = false;
};

#endif
