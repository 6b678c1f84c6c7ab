// Seams for the scanner and executor switches the operator modules use
// until those modules are in the tree.
#ifndef SABLEX_INTERP_OPS_SEAMS_H
#define SABLEX_INTERP_OPS_SEAMS_H

#include "interp/object.h"

struct SableStream;

extern int sable_extensions;
extern int sable_trace;
extern SableObject sable_token;
// Not built yet: raises unimplemented.
int scan(SableStream* stream);

#endif
