// Control operators: exec, the conditionals, the loops with their
// continuation markers, exit, stop and stopped, quit, the execution-stack
// queries, currentfile, the interrupt switches and superexec.
#ifndef SABLEX_INTERP_CONTROL_H
#define SABLEX_INTERP_CONTROL_H

// Set while superexec runs its procedure: operators then skip their access
// checks. Cleared at every job start, so one document cannot lift the
// checks for the next.
extern int sable_superexec_active;

// Job start: clears the document switches (superexec, interrupts
// disabled), builds internaldict with the continuation markers and
// superexec, and registers the control operators into systemdict. Raises
// VMerror.
void control_init();

#endif
