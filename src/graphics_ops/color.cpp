// The colour operators, the colour functions and the screens. Until the
// colour functions are built, the setters check and pop their operands
// and keep nothing.
#include "graphics_ops/color.h"

#include <iterator>

#include "graphics_ops/interim_ops.h"
#include "interp/dict.h"
#include "interp/scanner.h"
#include "interp/vm.h"

namespace {

void op_set_one_proc()
{
    sable_need(1);
    gops_pop_proc();
}

void op_setcolortransfer()
{
    sable_need(4);
    for (int i = 0; i < 4; i++)
        gops_pop_proc();
}

// frequency angle proc, popped proc first
void pop_screen()
{
    gops_pop_proc();
    gops_pop_number();
    gops_pop_number();
}

void op_setscreen()
{
    sable_need(3);
    pop_screen();
}

void op_setcolorscreen()
{
    sable_need(12);
    for (int i = 0; i < 4; i++)
        pop_screen();
}

const SableOperator color_ops[] = {
    {.handler = op_set_one_proc, .unwind = nullptr, .name = "settransfer"},
    {.handler = op_setscreen, .unwind = nullptr, .name = "setscreen"},
};

const SableOperator color_level2_ops[] = {
    {.handler = op_setcolortransfer, .unwind = nullptr, .name = "setcolortransfer"},
    {.handler = op_set_one_proc, .unwind = nullptr, .name = "setblackgeneration"},
    {.handler = op_set_one_proc, .unwind = nullptr, .name = "setundercolorremoval"},
    {.handler = op_setcolorscreen, .unwind = nullptr, .name = "setcolorscreen"},
};

}  // namespace

void color_init()
{
    sable_add_ops(color_ops, static_cast<int>(std::size(color_ops)));
    if (sable_level2_syntax)
        sable_add_ops(color_level2_ops, static_cast<int>(std::size(color_level2_ops)));
}
