// Small object makers the graphics operator modules share.
#ifndef SABLEX_GRAPHICS_OPS_GOPS_UTIL_H
#define SABLEX_GRAPHICS_OPS_GOPS_UTIL_H

#include "interp/error.h"
#include "interp/object.h"
#include "interp/vm.h"

// A new dictionary with room for n entries; raises VMerror.
inline SableObject gops_new_dict(int n)
{
    SableObject d;
    if (!sable_new_dict(&d, n))
        sable_error(SABLE_VMERROR);
    return d;
}

// A new array of n elements; raises VMerror.
inline SableObject gops_new_array(int n)
{
    SableObject a;
    if (!sable_new_array(&a, n))
        sable_error(SABLE_VMERROR);
    return a;
}

#endif
