// Seams for the scanner and executor pieces not in the tree yet.
#include "interp/ops_seams.h"

#include "interp/error.h"

int sable_extensions = 1;
int sable_trace = 0;
SableObject sable_token;

int scan(SableStream*) { sable_error(SABLE_UNIMPLEMENTED); }
