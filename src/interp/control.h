// Control operators and the switches they own.
#ifndef SABLEX_INTERP_CONTROL_H
#define SABLEX_INTERP_CONTROL_H

// Set while superexec runs its procedure: operators then skip their access
// checks.
extern int sable_superexec_active;

#endif
