// The array and mark operators.
#include "interp/arrayops.h"

#include <iterator>

#include "interp/dict.h"
#include "interp/error.h"
#include "interp/typeops.h"
#include "interp/vm.h"

namespace {

// The index of the topmost mark on the operand stack; unmatchedmark when
// there is none.
int topmost_mark()
{
    // The search runs down from the top, so with nested marks the innermost open one is found.
    for (int i = sable_ostack.count - 1; i >= 0; i--)
        if (sable_is(sable_ostack.base[i], SABLE_T_MARK))
            return i;
    sable_error(SABLE_UNMATCHEDMARK);
}

SableObject new_array(int n)
{
    // The length and offset fields hold 16 bits.
    if (n > SABLE_MAX_ARRAY_LENGTH)
        sable_error(SABLE_LIMITCHECK);
    SableObject a;
    if (!sable_new_array(&a, n))
        sable_error(SABLE_VMERROR);
    return a;
}

// A length of 0 gives an empty array. The elements are set to null before the object is pushed, so
// a program never sees unset storage.
void op_array()
{
    int n = sable_pop_type(SABLE_T_INTEGER).value.i;
    if (n < 0)
        sable_error(SABLE_RANGECHECK);
    SableObject a = new_array(n);
    for (int i = 0; i < n; i++)
        a.value.a[i] = sable_null();
    sable_opush(a);
}

void op_build_array()
{
    int mark = topmost_mark();
    int n = sable_ostack.count - 1 - mark;
    // The stack count is lowered only after the copy, so the elements stay on the stack while the
    // array is allocated. With a mark at index 1 and a count of 5, n is 3, indexes 2 to 4 are
    // copied and the count becomes 1, which drops the mark too.
    SableObject a = new_array(n);
    for (int i = 0; i < n; i++)
        a.value.a[i] = sable_ostack.base[mark + 1 + i];
    sable_ostack.count = mark;
    sable_opush(a);
}

void op_aload()
{
    SableObject a = sable_pop_type(SABLE_T_ARRAY);
    if (!sable_readable(a))
        sable_error(SABLE_INVALIDACCESS);
    for (int i = 0; i < a.length; i++)
        sable_opush(a.value.a[i]);
    sable_opush(a);
}

void op_astore()
{
    SableObject a = sable_pop_type(SABLE_T_ARRAY);
    if (!sable_writable(a))
        sable_error(SABLE_INVALIDACCESS);
    // The array is already popped, so this counts only the elements below it.
    sable_need(a.length);
    sable_array_cow(&a);
    // With 5 objects left and an array of length 3, first is 2: objects 2 to 4 fill elements 0 to
    // 2 in stack order, and the array replaces them.
    int first = sable_ostack.count - a.length;
    for (int i = 0; i < a.length; i++)
        a.value.a[i] = sable_ostack.base[first + i];
    sable_ostack.count = first;
    sable_opush(a);
}

void op_cleartomark() { sable_ostack.count = topmost_mark(); }

// The count is taken before the push, so a mark on top gives 0.
void op_counttomark() { sable_opush(sable_int(sable_ostack.count - 1 - topmost_mark())); }

const SableOperator arrayops[] = {
    {.handler = op_array, .unwind = nullptr, .name = "array"},
    {.handler = arrayops_mark, .unwind = nullptr, .name = "["},
    {.handler = op_build_array, .unwind = nullptr, .name = "]"},
    {.handler = op_aload, .unwind = nullptr, .name = "aload"},
    {.handler = op_astore, .unwind = nullptr, .name = "astore"},
    {.handler = op_cleartomark, .unwind = nullptr, .name = "cleartomark"},
    {.handler = op_counttomark, .unwind = nullptr, .name = "counttomark"},
};

}  // namespace

// The whole object is copied first, so the result keeps the type and access of the source. The
// pointer and the offset must move together: start 2 on an array whose offset is 3 gives offset 5.
SableObject* make_subarray(SableObject* result, const SableObject* array, int start, int count)
{
    *result = *array;
    result->value.a += start;
    result->offset = static_cast<uint16_t>(result->offset + start);
    result->length = static_cast<uint16_t>(count);
    return result;
}

void arrayops_mark() { sable_opush(sable_mark()); }

void arrayops_init() { sable_add_ops(arrayops, static_cast<int>(std::size(arrayops))); }
