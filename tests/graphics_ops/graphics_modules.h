// What the graphics operator tests and the path benchmark share: the start
// of the three graphics modules and of the engine for one harness job. No
// GoogleTest here, so the benchmark can use it.
#ifndef SABLEX_TESTS_GRAPHICS_OPS_GRAPHICS_MODULES_H
#define SABLEX_TESTS_GRAPHICS_OPS_GRAPHICS_MODULES_H

#include "engine/frame.h"
#include "graphics_ops/matrixops.h"
#include "graphics_ops/pathops.h"
#include "graphics_ops/psgstate.h"
#include "interp/dict.h"
#include "interp/language_ops.h"
#include "interp/vm.h"

// Registers the language and graphics operators the harness has not
// started (it starts what the job runner's table lists); then starts the
// engine when asked: 0, or -1 when the engine did not start.
inline int start_graphics_modules(bool engine)
{
    register_language_ops();
    if (!sable_dict_get_cstr(&sable_systemdict, "gsave"))
        psgstate_init();
    if (!sable_dict_get_cstr(&sable_systemdict, "matrix"))
        matrixops_init();
    if (!sable_dict_get_cstr(&sable_systemdict, "newpath"))
        pathops_init();
    return engine ? SPSstartup() : 0;
}

// Stops the engine however many times it was started.
inline void stop_graphics_engine()
{
    while (SPS_startcount() > 0)
        SPSshutdown();
}

#endif
