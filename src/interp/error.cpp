// The error numbers' names and the two raise helpers.
#include "interp/error.h"

// Maps error numbers to names and raises errors as C++ exceptions, so leaving an operator runs the
// destructors on the way to the catch.
int sable_error_index = 0;

namespace {
// Position is the error number, so the order must follow the enum: 18 gives "typecheck".
const char* const error_names[SABLE_ERROR_COUNT] = {
    nullptr,           "dictfull",        "dictstackoverflow",
    "dictstackunderflow", "execstackoverflow", "interrupt",
    "invalidaccess",   "invalidexit",     "invalidfileaccess",
    "invalidfont",     "invalidrestore",  "ioerror",
    "limitcheck",      "nocurrentpoint",  "rangecheck",
    "stackoverflow",   "stackunderflow",  "syntaxerror",
    "typecheck",       "undefined",       "undefinedfilename",
    "undefinedresult", "unimplemented",   "unmatchedmark",
    "unregistered",    "VMerror",         "deviceerror",
    "memallocerror",
};
static_assert(sizeof error_names / sizeof error_names[0] == SABLE_ERROR_COUNT);
}  // namespace

const char* sable_error_name(int n) noexcept
{
    return n > 0 && n < SABLE_ERROR_COUNT ? error_names[n] : nullptr;
}

void sable_error(int n)
{
    // Set before the throw, so the number outlives the exception.
    sable_error_index = n;
    throw SableError{n};
}

void sable_end_job(int reason)
{
    // A type of its own, so sable_execute's SableError catch lets it through.
    throw SableJobEnd{reason};
}
