// The interrupt switches: written by host threads (mrwCancel) and the
// interrupt signal, polled by the executor between steps.
#ifndef SABLEX_INTERP_INTERRUPT_H
#define SABLEX_INTERP_INTERRUPT_H

#include <atomic>

extern std::atomic<int> sable_interrupt_pending;
// 1 at load; disableinterrupt clears it, clearinterrupt sets it.
extern std::atomic<int> sable_interrupt_enabled;

#endif
