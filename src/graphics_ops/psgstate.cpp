// The graphics-state operators. Until the graphics-state stack is built,
// initgraphics and showpage only check what they are given.
#include "graphics_ops/psgstate.h"

#include <iterator>

#include "interp/dict.h"
#include "interp/error.h"
#include "interp/vm.h"

namespace {

void op_initgraphics() {}

// The number of copies comes from #copies on the dictionary stack.
void op_showpage()
{
    const SableObject* copies = sable_load_cstr("#copies");
    if (!copies)
        sable_error(SABLE_UNDEFINED);
    if (!sable_is(*copies, SABLE_T_INTEGER))
        sable_error(SABLE_TYPECHECK);
}

const SableOperator psgstate_ops[] = {
    {.handler = op_initgraphics, .unwind = nullptr, .name = "initgraphics"},
    {.handler = op_showpage, .unwind = nullptr, .name = "showpage"},
};

}  // namespace

void psgstate_init()
{
    sable_add_ops(psgstate_ops, static_cast<int>(std::size(psgstate_ops)));
}
