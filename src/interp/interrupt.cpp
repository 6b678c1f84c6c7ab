// Storage of the interrupt switches.
#include "interp/interrupt.h"

std::atomic<int> sable_interrupt_pending{0};
std::atomic<int> sable_interrupt_enabled{1};
