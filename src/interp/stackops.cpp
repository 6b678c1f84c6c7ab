// The operand-stack operators.
#include "interp/stackops.h"

#include <algorithm>
#include <iterator>

#include "interp/dict.h"
#include "interp/error.h"
#include "interp/vm.h"

namespace {

// Rearranges the operand stack in place, where sable_operand(0) is the top object. Handlers that
// take operands check their number or type before the objects below are moved or copied.
// stackops_init passes the table of handlers to sable_add_ops, which makes the operators known at
// job start.
void op_dup()
{
    sable_need(1);
    SableObject top = sable_operand(0);
    sable_opush(top);
}

void op_index()
{
    int n = sable_pop_type(SABLE_T_INTEGER).value.i;
    if (n < 0)
        sable_error(SABLE_RANGECHECK);
    // The index itself is already popped, so with three objects left 0 copies the top, 2 the
    // lowest, and 3 is an underflow.
    if (n >= sable_ostack.count)
        sable_error(SABLE_STACKUNDERFLOW);
    SableObject o = sable_operand(n);
    sable_opush(o);
}

// The top n objects rotate in place; positive j moves them toward the top
// (PostScript Language Reference 8.2, roll).
void op_roll()
{
    sable_need(2);
    int j = sable_pop_type(SABLE_T_INTEGER).value.i;
    int n = sable_pop_type(SABLE_T_INTEGER).value.i;
    if (n < 0)
        sable_error(SABLE_RANGECHECK);
    if (n == 0)
        return;
    if (n > sable_ostack.count)
        sable_error(SABLE_STACKUNDERFLOW);
    // C++ gives the remainder the sign of j, so a negative one is moved into 0 to n - 1. With n 3
    // and j -1 the shift is 2, and a b c becomes b c a.
    int shift = j % n;
    if (shift < 0)
        shift += n;
    SableObject* end = sable_ostack.base + sable_ostack.count;
    std::rotate(end - n, end - shift, end);
}

void op_clear() { sable_ostack.count = 0; }

void op_count() { sable_opush(sable_int(sable_ostack.count)); }

void op_exch()
{
    sable_need(2);
    std::swap(sable_operand(0), sable_operand(1));
}

const SableOperator stackops[] = {
    {.handler = stackops_pop, .unwind = nullptr, .name = "pop", .quick = SABLE_Q_POP},
    {.handler = op_dup, .unwind = nullptr, .name = "dup", .quick = SABLE_Q_DUP},
    {.handler = op_index, .unwind = nullptr, .name = "index", .quick = SABLE_Q_INDEX},
    {.handler = op_roll, .unwind = nullptr, .name = "roll"},
    {.handler = op_clear, .unwind = nullptr, .name = "clear"},
    {.handler = op_count, .unwind = nullptr, .name = "count"},
    {.handler = op_exch, .unwind = nullptr, .name = "exch", .quick = SABLE_Q_EXCH},
};

}  // namespace

void stackops_pop() { sable_pop(); }

void stackops_init() { sable_add_ops(stackops, static_cast<int>(std::size(stackops))); }
