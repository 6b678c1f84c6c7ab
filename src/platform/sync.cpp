// Auto-reset event on a condition variable.
#include "platform/sync.h"

// Keeps two flags under one mutex: a signal that a single successful wait consumes, and a
// cancellation that no method here clears, so later waits return false at once even with a signal
// pending.
void MrwAutoResetEvent::set()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        signalled_ = true;
    }
    cv_.notify_one();
}

void MrwAutoResetEvent::reset()
{
    std::lock_guard<std::mutex> hold(lock_);
    signalled_ = false;
}

bool MrwAutoResetEvent::wait()
{
    std::unique_lock<std::mutex> hold(lock_);
    cv_.wait(hold, [this] { return signalled_ || cancelled_; });
    if (cancelled_)
        return false;
    signalled_ = false;
    return true;
}

void MrwAutoResetEvent::cancel_waits()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        cancelled_ = true;
    }
    cv_.notify_all();
}
