// Object equality and ordering, and the relational and boolean operators.
#ifndef SABLEX_INTERP_RELOPS_H
#define SABLEX_INTERP_RELOPS_H

#include "interp/object.h"

// 1 when the objects are equal as dictionary keys and for `eq`, else 0.
// Numbers compare by value (an integer through a 32-bit float against a
// real), strings and names by their bytes, arrays by their first element
// and length, other composites by identity. A real that is not a number
// equals every real. Never raises.
int tokens_equal(const SableObject* a, const SableObject* b);

// The order of two numbers (both as 32-bit floats) or of two strings
// (unsigned bytes, then length): negative, 0 or positive. Other pairs
// give 0; callers check the types. Never raises.
int tokens_compare(const SableObject* a, const SableObject* b);

// Job start: registers eq, ne, ge, gt, le, lt, and, not, or, xor and
// bitshift.
void relops_init();

#endif
