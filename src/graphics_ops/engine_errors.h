// How the graphics operators turn a failed engine entry into a PostScript
// error: one table from engine codes to errors, and for each operator the
// set of codes it reports as their own error.
#ifndef SABLEX_GRAPHICS_OPS_ENGINE_ERRORS_H
#define SABLEX_GRAPHICS_OPS_ENGINE_ERRORS_H

#include "engine/frame.h"
#include "interp/error.h"

// A set of engine codes, one bit per code.
constexpr unsigned gops_code(int code) { return 1u << code; }

// The PostScript error an engine code names; undefinedresult for a code
// that names none.
constexpr int gops_engine_error(int code)
{
    switch (code) {
    case SPS_ENOCURRENTPOINT: return SABLE_NOCURRENTPOINT;
    case SPS_EVMERROR: return SABLE_VMERROR;
    case SPS_ELIMITCHECK: return SABLE_LIMITCHECK;
    case SPS_ERANGECHECK: return SABLE_RANGECHECK;
    case SPS_EINVALIDFONT: return SABLE_INVALIDFONT;
    case SPS_EUNDEFINED: return SABLE_UNDEFINED;
    case SPS_EDEVICEERROR: return SABLE_DEVICEERROR;
    default: return SABLE_UNDEFINEDRESULT;
    }
}

// Raises the error of engine code `code` when it is in `passed`, else
// `otherwise`; nothing when `otherwise` is 0 and the code is not passed.
inline void gops_raise_engine_error(int code, unsigned passed, int otherwise)
{
    bool pass = code >= 0 && code < 32 && (passed & gops_code(code));
    int error = pass ? gops_engine_error(code) : otherwise;
    if (error)
        sable_error(error);
}

#endif
