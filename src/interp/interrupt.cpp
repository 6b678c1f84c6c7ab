// The interrupt switches and the host's cancel.
#include "interp/interrupt.h"

#include <chrono>

#include "interp/error.h"

std::atomic<int> sable_interrupt_pending{0};
std::atomic<int> sable_interrupt_enabled{1};
std::atomic<int> sable_host_cancel{0};

namespace {

// Long enough for a document's interrupt handler and the job's own error
// reporting, short enough that a cancel ends any job well within a second.
constexpr auto kCancelGrace = std::chrono::milliseconds(200);

// Written and read by the worker only.
std::chrono::steady_clock::time_point cancel_deadline;
bool cancel_armed = true;

}  // namespace

void sable_host_cancel_request() noexcept
{
    int none = 0;
    sable_host_cancel.compare_exchange_strong(none, 1);
}

void sable_host_cancel_clear() noexcept { sable_host_cancel.store(0); }

void sable_host_cancel_arm(bool on) noexcept { cancel_armed = on; }

bool sable_host_cancel_pending() noexcept
{
    return cancel_armed && sable_host_cancel.load(std::memory_order_relaxed) != 0;
}

void sable_poll_cancel(bool may_interrupt)
{
    int state = sable_host_cancel.load(std::memory_order_relaxed);
    if (state == 0 || !cancel_armed)
        return;
    auto now = std::chrono::steady_clock::now();
    if (state == 1) {
        sable_host_cancel.store(2);
        cancel_deadline = now + kCancelGrace;
        if (may_interrupt)
            sable_error(SABLE_INTERRUPT);
        return;
    }
    if (now >= cancel_deadline)
        sable_end_job(2);
}
