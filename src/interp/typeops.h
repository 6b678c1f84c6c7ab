// Type, attribute and conversion operators, the statusdict operators and
// setstdio, with the access tests and the text form of simple objects
// that other operator modules share.
#ifndef SABLEX_INTERP_TYPEOPS_H
#define SABLEX_INTERP_TYPEOPS_H

#include "interp/control.h"
#include "interp/error.h"
#include "interp/object.h"
#include "interp/vm.h"

// Access tests of the operators: a container that is read must be
// unlimited or read-only, one that is written unlimited; both pass while
// superexec runs. A dictionary's access lives in its block.
inline bool sable_readable(const SableObject& o)
{
    uint32_t acc = sable_access(o);
    return sable_superexec_active || acc == SABLE_ACC_UNLIMITED || acc == SABLE_ACC_READONLY;
}
inline bool sable_writable(const SableObject& o)
{
    return sable_superexec_active || sable_access(o) == SABLE_ACC_UNLIMITED;
}
// The same tests raising invalidaccess when they fail.
inline void sable_need_readable(const SableObject& o)
{
    if (!sable_readable(o))
        sable_error(SABLE_INVALIDACCESS);
}
inline void sable_need_writable(const SableObject& o)
{
    if (!sable_writable(o))
        sable_error(SABLE_INVALIDACCESS);
}

// The text of a simple object as cvs and sprintf write it, into `buffer`
// (no NUL): its length, or -1 when it is longer than `capacity` (a real
// also when its text would exceed 51 characters). Booleans give true or
// false, integers decimal, reals the current real-number format, names
// and operators their names, strings their bytes, anything else
// "--nostringval--". Never raises.
int object_to_text(const SableObject* object, char* buffer, int capacity);

// Job start: the real-number format back to "%G"; registers the type and
// conversion operators (setcvsprecision and sprintf with the extensions).
// Raises VMerror.
void typeops_init();
// Job start: a new statusdict in systemdict with setdostartpage,
// dostartpage and setjobtimeout. Raises VMerror.
void statusdict_init();
// Job start: registers setstdio.
void setstdio_init();

#endif
