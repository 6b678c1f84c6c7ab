// The operand-stack operators: pop, dup, index, roll, clear, count, exch.
#ifndef SABLEX_INTERP_STACKOPS_H
#define SABLEX_INTERP_STACKOPS_H

// The pop handler: pops one operand (stackunderflow), nothing else. Other
// modules register it for operators that ignore their operand.
void stackops_pop();

// Job start: registers pop, dup, index, roll, clear, count and exch.
void stackops_init();

#endif
