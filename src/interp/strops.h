// String construction and conversions, and the string operators string,
// anchorsearch and search.
#ifndef SABLEX_INTERP_STROPS_H
#define SABLEX_INTERP_STROPS_H

#include "interp/object.h"

// A new string holding a copy of the bytes. Raises VMerror.
SableObject* sable_make_string(SableObject* out, const char* bytes, int length);
// Bytes [start, start + length) of `string`, sharing its storage; no checks.
SableObject* sable_substring(SableObject* out, const SableObject* string, int start, int length);
// NUL-terminated copies from the hook table; null when no memory.
char* sable_strdup(const char* text);
char* sable_strndup(const char* bytes, int n);
// Decimal text (optional sign, digits) to int, saturating with *overflow = 1.
int sable_atoi(const char* text, int* overflow);
// Decimal text to double; plain decimals take a fast path.
double sable_atof(const char* text);

// Job start: registers string, anchorsearch and search.
void stringops_init();

#endif
