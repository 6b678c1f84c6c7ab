// The interrupt switches: the document's own interrupt (the interrupt
// signal, `signal`), and the host's cancel (mrwCancel), polled by the
// executor between steps and by long loops.
#ifndef SABLEX_INTERP_INTERRUPT_H
#define SABLEX_INTERP_INTERRUPT_H

#include <atomic>

extern std::atomic<int> sable_interrupt_pending;
// 1 at load; disableinterrupt clears it, clearinterrupt sets it.
extern std::atomic<int> sable_interrupt_enabled;

// The host's cancel of the running job: 0 none, 1 asked for, 2 seen. Only
// the host sets it (sable_host_cancel_request); no operator clears it.
extern std::atomic<int> sable_host_cancel;

// Asks for the running job to end (any thread).
void sable_host_cancel_request() noexcept;
// Job start and end: forgets any cancel.
void sable_host_cancel_clear() noexcept;

// Between a job's start and its clean-up steps a cancel may end the job
// (on by default); the clean-up itself must run to its end.
void sable_host_cancel_arm(bool on) noexcept;

// Whether a cancel waits to end the job (armed and asked for); for loops
// that may not raise. Never raises.
bool sable_host_cancel_pending() noexcept;

// Called where a cancel may end the job; cheap when none was asked for.
// The first call after a cancel raises interrupt (when `may_interrupt`),
// so the document's handler runs as for its own interrupt; a job still
// running a short grace later ends outright (SableJobEnd, reason 2),
// whatever the document caught or disabled. Raises.
void sable_poll_cancel(bool may_interrupt);

#endif
