// Object equality and ordering, and the relational and boolean operators.
#ifndef SABLEX_INTERP_RELOPS_H
#define SABLEX_INTERP_RELOPS_H

#include "interp/object.h"

// 1 when the objects are equal as dictionary keys and for `eq`, else 0.
// Numbers compare by value (an integer through a 32-bit float against a
// real), strings and names by their bytes, composites by identity.
int tokens_equal(const SableObject* a, const SableObject* b);

#endif
