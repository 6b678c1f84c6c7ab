// The interpreter's own 15-bit pseudo-random generator; the host's rand()
// state is never touched.
#ifndef SABLEX_INTERP_RANDOM_H
#define SABLEX_INTERP_RANDOM_H

void sable_srand(unsigned seed) noexcept;
// The next value, 0..32767.
int sable_rand() noexcept;
// The generator's state, for rrand.
unsigned sable_rand_state() noexcept;

#endif
