// Operand checks shared by the graphics operators that are registered
// before their module is built: they take their operands as the finished
// operators will and do nothing with them.
#ifndef SABLEX_GRAPHICS_OPS_INTERIM_OPS_H
#define SABLEX_GRAPHICS_OPS_INTERIM_OPS_H

#include "interp/error.h"
#include "interp/object.h"
#include "interp/vm.h"

// Pops a number (integer or real): stackunderflow, then typecheck.
inline SableObject gops_pop_number()
{
    SableObject o = sable_pop();
    if (!sable_is_number(o))
        sable_error(SABLE_TYPECHECK);
    return o;
}

// Pops a procedure (an array or packed array): stackunderflow, then
// typecheck.
inline SableObject gops_pop_proc()
{
    SableObject o = sable_pop();
    if (!sable_is(o, SABLE_T_ARRAY) && !sable_is(o, SABLE_T_PACKEDARRAY))
        sable_error(SABLE_TYPECHECK);
    return o;
}

#endif
