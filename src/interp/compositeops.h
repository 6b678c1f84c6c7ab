// The composite-object operators: length, get, put, getinterval,
// putinterval, copy and token.
#ifndef SABLEX_INTERP_COMPOSITEOPS_H
#define SABLEX_INTERP_COMPOSITEOPS_H

#include "interp/object.h"

// Scans the first object of a string's bytes into `*object`: 1, or 0 when
// the bytes hold only blanks and comments. With `post` non-null, also
// makes a new string of the bytes the scanner did not consume. Raises the
// scanner's errors and VMerror.
int sable_scan_string(const SableObject& string, SableObject* object, SableObject* post);

// Job start: registers length, put, get, getinterval, putinterval, copy
// and token.
void compositeops_init();

#endif
