// Linear congruential generator with the classic C runtime's constants, so
// sequences match what PostScript programs saw on the original platform.
#include "interp/random.h"

namespace {
unsigned long long state = 1;
}

void sable_srand(unsigned seed) noexcept { state = seed; }

int sable_rand() noexcept
{
    state = (state * 214013ULL + 2531011ULL) & 0xFFFFFFFFULL;
    return static_cast<int>((state >> 16) & 0x7FFF);
}

unsigned sable_rand_state() noexcept { return static_cast<unsigned>(state); }
