// Miscellaneous operators: usertime, Sable?, and the extension operators
// break, date, phase-of-moon, sabletrace, info and epsbbox.
#ifndef SABLEX_INTERP_MISCOPS_H
#define SABLEX_INTERP_MISCOPS_H

#include <cstdint>

// The shared empty handler (and unwind hook): does nothing.
void sable_nop();

// Milliseconds on a steady clock since the library was loaded, wrapping
// at 32 bits. Never raises.
int32_t sable_usertime() noexcept;

// The phase of the moon for a local time given as years since 1900 and
// day of the year from 0: 0 new, 1 to 3 waxing, 4 full, 5 to 7 waning.
int sable_moon_phase(int years_since_1900, int day_of_year) noexcept;

// Job start: registers usertime and Sable?, and the extension operators
// when the extensions switch is on.
void miscops_init();

#endif
