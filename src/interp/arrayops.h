// The array and mark operators: array, [, ], aload, astore, cleartomark
// and counttomark.
#ifndef SABLEX_INTERP_ARRAYOPS_H
#define SABLEX_INTERP_ARRAYOPS_H

#include "interp/object.h"

// Elements [start, start + count) of `array` as a new array object that
// shares its storage (value and offset advanced by `start`). No checks:
// callers check the bounds. Returns `result`.
SableObject* make_subarray(SableObject* result, const SableObject* array, int start, int count);

// The handler of [ (and of <<): pushes a mark.
void arrayops_mark();

// Job start: registers array, [, ], aload, astore, cleartomark and
// counttomark.
void arrayops_init();

#endif
