// The arithmetic and mathematical operators.
#ifndef SABLEX_INTERP_MATHOPS_H
#define SABLEX_INTERP_MATHOPS_H

// Job start: registers add to rrand, and arccos and arcsin with the
// extensions. The seed rrand answers is process-wide and survives jobs.
void mathops_init();

#endif
