// The cache operators: each checks its operands and calls the engine entry
// of the same meaning.
#include "graphics_ops/cacheops.h"

#include <iterator>

#include "engine/cache.h"
#include "engine/upath.h"
#include "graphics_ops/matrixops.h"
#include "graphics_ops/psgstate.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/scanner.h"
#include "interp/vm.h"

namespace {

// ---------------------------------------------------------------- helpers

// The number of operands above the topmost mark; unmatchedmark without one.
int count_to_mark()
{
    // Searches from the top down, so with nested marks the nearest one counts. With mark 1 2 3 on
    // the stack the count is 4 and the mark is at index 0, which gives 4 - 1 - 0 = 3.
    for (int i = sable_ostack.count - 1; i >= 0; i--)
        if (sable_is(sable_ostack.base[i], SABLE_T_MARK))
            return sable_ostack.count - 1 - i;
    // sable_error does not come back, which is why no return follows.
    sable_error(SABLE_UNMATCHEDMARK);
}

// Reads the operand i places below the top without popping it. A real is refused with typecheck,
// even one with a whole value.
int operand_int(int i)
{
    const SableObject& o = sable_operand(i);
    if (!sable_is(o, SABLE_T_INTEGER))
        sable_error(SABLE_TYPECHECK);
    return o.value.i;
}

void push_ints(std::initializer_list<int32_t> values)
{
    for (int32_t v : values)
        sable_opush(sable_int(v));
}

// ---------------------------------------------------------------- operators

void op_setcachelimit()
{
    int blimit = sable_pop_type(SABLE_T_INTEGER).value.i;
    if (SPSsetcachelimit(blimit) < 0)
        sable_error(SABLE_RANGECHECK);
}

// mark size lower upper: the topmost operands replace upper, then lower,
// then size; deeper ones are ignored.
void op_setcacheparams()
{
    int n = count_to_mark();
    int32_t p[3];
    // The engine's current values come first, so a parameter left out keeps its value. For mark 10
    // 20, n is 2: 20 goes to p[2] (upper), 10 to p[1] (lower), and p[0] (size) stays as it was.
    SPScurrentcacheparams(&p[0], &p[1], &p[2]);
    for (int i = 0; i < n && i < 3; i++)
        p[2 - i] = operand_int(i);
    if (SPSsetcacheparams(p[0], p[1], p[2]) < 0)
        sable_error(SABLE_RANGECHECK);
    // The operands and the mark, hence n + 1, go only after the engine has accepted the values.
    sable_ostack.count -= n + 1;
}

void op_currentcacheparams()
{
    int32_t size, lower, upper;
    SPScurrentcacheparams(&size, &lower, &upper);
    sable_opush(sable_mark());
    push_ints({size, lower, upper});
}

void op_cachestatus()
{
    int32_t v[7];
    SPScachestatus(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
    push_ints({v[0], v[1], v[2], v[3], v[4], v[5], v[6]});
}

// The flag is set only once the engine has accepted the metrics. From then on
// color_refuse_in_glyph makes the colour setters raise undefined. setcharwidth leaves the flag
// alone, so a glyph that declares only its width may still set colours.
void op_setcachedevice()
{
    double m[6];
    sable_pop_reals(m, 6);
    if (SPSsetcachedevice(m[0], m[1], m[2], m[3], m[4], m[5]) < 0)
        sable_error(SABLE_UNDEFINED);
    sable_gstate->flags |= SABLE_GS_CACHEDEVICE;
}

void op_setcharwidth()
{
    double w[2];
    sable_pop_reals(w, 2);
    if (SPSsetcharwidth(w[0], w[1]) < 0)
        sable_error(SABLE_UNDEFINED);
}

// Does nothing and touches no operand, so a program that calls it runs on without an error.
void op_ucache() {}

void op_setucacheparams()
{
    int n = count_to_mark();
    int32_t bsize, bmax, rsize, rmax, blimit;
    // Only blimit is used further on; the other four values are read because the call delivers
    // them together. With nothing above the mark, the current limit is handed back to the engine
    // unchanged.
    SPSucachestatus(&bsize, &bmax, &rsize, &rmax, &blimit);
    if (n == 1)
        blimit = operand_int(0);
    if (SPSsetucacheparams(blimit) < 0)
        sable_error(SABLE_RANGECHECK);
    sable_ostack.count -= n + 1;
}

// Leaves a mark below the five values, as currentcacheparams does with its three, whereas
// cachestatus pushes its seven without one.
void op_ucachestatus()
{
    int32_t bsize, bmax, rsize, rmax, blimit;
    SPSucachestatus(&bsize, &bmax, &rsize, &rmax, &blimit);
    sable_opush(sable_mark());
    push_ints({bsize, bmax, rsize, rmax, blimit});
}

const SableOperator cache_ops[] = {
    {.handler = op_cachestatus, .unwind = nullptr, .name = "cachestatus"},
    {.handler = op_setcachedevice, .unwind = nullptr, .name = "setcachedevice"},
    {.handler = op_setcharwidth, .unwind = nullptr, .name = "setcharwidth"},
    {.handler = op_setcachelimit, .unwind = nullptr, .name = "setcachelimit"},
    {.handler = op_setcacheparams, .unwind = nullptr, .name = "setcacheparams"},
    {.handler = op_currentcacheparams, .unwind = nullptr, .name = "currentcacheparams"},
};

const SableOperator ucache_ops[] = {
    {.handler = op_ucache, .unwind = nullptr, .name = "ucache"},
    {.handler = op_setucacheparams, .unwind = nullptr, .name = "setucacheparams"},
    {.handler = op_ucachestatus, .unwind = nullptr, .name = "ucachestatus"},
};

}  // namespace

void cacheops_init()
{
    sable_add_ops(cache_ops, static_cast<int>(std::size(cache_ops)));
    if (sable_level2_ops)
        sable_add_ops(ucache_ops, static_cast<int>(std::size(ucache_ops)));
}
