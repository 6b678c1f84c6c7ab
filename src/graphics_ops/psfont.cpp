// The font dictionary operators. Until fonts are built, definefont checks
// its operands and gives the font back without making a typeface or
// entering it in FontDirectory, and setfont keeps nothing.
#include "graphics_ops/psfont.h"

#include <iterator>

#include "interp/dict.h"
#include "interp/error.h"
#include "interp/vm.h"

namespace {

// key font -> font
void op_definefont()
{
    sable_need(2);
    SableObject font = sable_pop_type(SABLE_T_DICT);
    sable_pop();
    sable_opush(font);
}

void op_setfont()
{
    sable_need(1);
    sable_pop_type(SABLE_T_DICT);
}

const SableOperator psfont_ops[] = {
    {.handler = op_definefont, .unwind = nullptr, .name = "definefont"},
    {.handler = op_setfont, .unwind = nullptr, .name = "setfont"},
};

}  // namespace

void psfont_init()
{
    sable_add_ops(psfont_ops, static_cast<int>(std::size(psfont_ops)));
}
