// Object equality and ordering, and the relational and boolean operators.
#include "interp/relops.h"

#include <cstring>
#include <iterator>

#include "interp/dict.h"
#include "interp/error.h"
#include "interp/name.h"
#include "interp/typeops.h"
#include "interp/vm.h"

namespace {

// ---------------------------------------------------------------- helpers

bool same_bytes(const unsigned char* a, int alen, const unsigned char* b, int blen)
{
    // Lengths are compared first, so memcmp is given one length that holds for both runs. Two
    // empty runs are equal whatever their pointers hold, because memcmp is then skipped.
    return alen == blen && (alen == 0 || std::memcmp(a, b, size_t(alen)) == 0);
}

float as_real(const SableObject& o)
{
    // Anything but an integer is read as a real, so callers must test sable_is_number first.
    // Integers too wide for a float's 24-bit significand are rounded: 16777217 becomes 16777216.0.
    return sable_is(o, SABLE_T_INTEGER) ? static_cast<float>(o.value.i) : o.value.r;
}

// Strings handed to the relational operators must be readable.
void check_string_access(const SableObject& o)
{
    if (sable_is(o, SABLE_T_STRING) && !sable_readable(o))
        sable_error(SABLE_INVALIDACCESS);
}

struct Pair {
    SableObject a, b;
};

Pair pop_pair()
{
    sable_need(2);
    Pair p;
    // The second operand is on top, so b comes off first: `3 5 lt` gives a = 3 and b = 5.
    p.b = sable_pop();
    p.a = sable_pop();
    return p;
}

// ---------------------------------------------------------------- operators

void op_eq()
{
    Pair p = pop_pair();
    check_string_access(p.a);
    check_string_access(p.b);
    sable_opush(sable_bool(tokens_equal(&p.a, &p.b)));
}

void op_ne()
{
    Pair p = pop_pair();
    check_string_access(p.a);
    check_string_access(p.b);
    sable_opush(sable_bool(!tokens_equal(&p.a, &p.b)));
}

// Two numbers or two strings, ordered.
[[gnu::noinline]] int compare_popped_operands()
{
    Pair p = pop_pair();
    bool numbers = sable_is_number(p.a) && sable_is_number(p.b);
    bool strings = sable_is(p.a, SABLE_T_STRING) && sable_is(p.b, SABLE_T_STRING);
    // The type check has to come before tokens_compare, which answers 0 for a mixed pair; ge and
    // le would then push true for a number against a string.
    if (!numbers && !strings)
        sable_error(SABLE_TYPECHECK);
    check_string_access(p.a);
    check_string_access(p.b);
    return tokens_compare(&p.a, &p.b);
}

// The stack is left untouched unless both operands are integers, so compare_popped_operands can
// still count, pop and check them itself. Strings do not get through here, which is why this path
// needs no access check.
inline int compare_operands()
{
    // Two integers, the common case, compared as tokens_compare does.
    if (sable_ostack.count >= 2) {
        const SableObject* top = sable_ostack.base + sable_ostack.count;
        if (sable_is(top[-1], SABLE_T_INTEGER) && sable_is(top[-2], SABLE_T_INTEGER)) {
            float x = static_cast<float>(top[-2].value.i), y = static_cast<float>(top[-1].value.i);
            // Lowering the count drops both operands at once; their values are already in x and y.
            sable_ostack.count -= 2;
            return x < y ? -1 : y < x ? 1 : 0;
        }
    }
    return compare_popped_operands();
}

// The four ordering operators test only the sign of the result. A NaN operand is neither less nor
// greater, so it gives 0: ge and le push true, gt and lt push false.
void op_ge() { sable_opush(sable_bool(compare_operands() >= 0)); }
void op_gt() { sable_opush(sable_bool(compare_operands() > 0)); }
void op_le() { sable_opush(sable_bool(compare_operands() <= 0)); }
void op_lt() { sable_opush(sable_bool(compare_operands() < 0)); }

// Two booleans or two integers through one bitwise operation.
template <typename F> void logical(F f)
{
    // A boolean paired with an integer matches neither branch and raises typecheck. Booleans keep
    // only the low bit of the result, integers all 32 bits: `true false xor` gives 1 and so true,
    // `12 10 and` gives 8.
    Pair p = pop_pair();
    if (sable_is(p.a, SABLE_T_BOOLEAN) && sable_is(p.b, SABLE_T_BOOLEAN))
        sable_opush(sable_bool(f(uint32_t(p.a.value.i), uint32_t(p.b.value.i)) & 1));
    else if (sable_is(p.a, SABLE_T_INTEGER) && sable_is(p.b, SABLE_T_INTEGER))
        sable_opush(sable_int(static_cast<int32_t>(f(uint32_t(p.a.value.i), uint32_t(p.b.value.i)))));
    else
        sable_error(SABLE_TYPECHECK);
}

void op_and() { logical([](uint32_t a, uint32_t b) { return a & b; }); }
void op_or() { logical([](uint32_t a, uint32_t b) { return a | b; }); }
void op_xor() { logical([](uint32_t a, uint32_t b) { return a ^ b; }); }

void op_not()
{
    SableObject a = sable_pop();
    // Booleans need the logical operator, since ~1 is -2 and would still count as true. Integers
    // have their bits flipped, so `5 not` gives -6.
    if (sable_is(a, SABLE_T_BOOLEAN))
        sable_opush(sable_bool(!a.value.i));
    else if (sable_is(a, SABLE_T_INTEGER))
        sable_opush(sable_int(~a.value.i));
    else
        sable_error(SABLE_TYPECHECK);
}

// Shift counts are taken modulo 32, as the original platform's shift
// instructions did; a right shift copies the sign bit.
void op_bitshift()
{
    sable_need(2);
    int32_t shift = sable_pop_type(SABLE_T_INTEGER).value.i;
    int32_t value = sable_pop_type(SABLE_T_INTEGER).value.i;
    int32_t result;
    // The sign of the count picks the direction. It is negated as unsigned so that the most
    // negative integer does not overflow, and the left shift is unsigned so that bits may pass
    // through the sign. `1 33 bitshift` shifts by 33 % 32 = 1 and gives 2, `-8 -1 bitshift` gives
    // -4, and a count of 32 or -32 leaves the value unchanged.
    if (shift >= 0)
        result = static_cast<int32_t>(uint32_t(value) << (uint32_t(shift) % 32));
    else
        result = value >> ((0u - uint32_t(shift)) % 32);
    sable_opush(sable_int(result));
}

// Only the six comparisons carry a quick code; the other entries leave that field
// zero-initialized.
const SableOperator relops[] = {
    {.handler = op_eq, .unwind = nullptr, .name = "eq", .quick = SABLE_Q_EQ},
    {.handler = op_ne, .unwind = nullptr, .name = "ne", .quick = SABLE_Q_NE},
    {.handler = op_ge, .unwind = nullptr, .name = "ge", .quick = SABLE_Q_GE},
    {.handler = op_gt, .unwind = nullptr, .name = "gt", .quick = SABLE_Q_GT},
    {.handler = op_le, .unwind = nullptr, .name = "le", .quick = SABLE_Q_LE},
    {.handler = op_lt, .unwind = nullptr, .name = "lt", .quick = SABLE_Q_LT},
    {.handler = op_and, .unwind = nullptr, .name = "and"},
    {.handler = op_not, .unwind = nullptr, .name = "not"},
    {.handler = op_or, .unwind = nullptr, .name = "or"},
    {.handler = op_xor, .unwind = nullptr, .name = "xor"},
    {.handler = op_bitshift, .unwind = nullptr, .name = "bitshift"},
};

}  // namespace

// ---------------------------------------------------------------- entry points

int tokens_equal(const SableObject* a, const SableObject* b)
{
    uint32_t ta = sable_type(*a), tb = sable_type(*b);
    if (ta == tb) {
        switch (ta) {
        case SABLE_T_NULL:
        case SABLE_T_MARK:
            return 1;
        case SABLE_T_BOOLEAN:
        case SABLE_T_INTEGER:
            // Two integers are compared exactly here, not through floats as in tokens_compare:
            // 16777217 and 16777216 are unequal for eq, yet neither is less for lt.
            return a->value.i == b->value.i;
        case SABLE_T_REAL:
            // Reals that are not numbers compare equal to everything.
            return !(a->value.r < b->value.r) && !(b->value.r < a->value.r);
        case SABLE_T_STRING:
            return same_bytes(a->value.s, a->length, b->value.s, b->length);
        case SABLE_T_ARRAY:
            // Elements are not examined, so `[1] [1] eq` is false: the two arrays have separate
            // storage.
            return a->value.a == b->value.a && a->length == b->length;
        case SABLE_T_DICT:  // one that grew may still be referred to at its old block
            return sable_dict_block(*a) == sable_dict_block(*b);
        default:
            return a->value.p == b->value.p;
        }
    }
    // Equal types have already returned, so this is one integer against one real. The integer is
    // rounded first, which makes 16777217 equal to 16777216.0.
    if (sable_is_number(*a) && sable_is_number(*b))
        return as_real(*a) == as_real(*b);
    if (ta == SABLE_T_NAME && tb == SABLE_T_STRING)
        return same_bytes(a->value.name->text.value.s, a->value.name->text.length, b->value.s, b->length);
    // Swapping the operands reaches the name-and-string case above, so the recursion is one call
    // deep.
    if (ta == SABLE_T_STRING && tb == SABLE_T_NAME)
        return tokens_equal(b, a);
    return 0;
}

int tokens_compare(const SableObject* a, const SableObject* b)
{
    if (sable_is_number(*a) && sable_is_number(*b)) {
        float x = as_real(*a), y = as_real(*b);
        return x < y ? -1 : y < x ? 1 : 0;
    }
    if (!sable_is(*a, SABLE_T_STRING) || !sable_is(*b, SABLE_T_STRING))
        return 0;
    int n = a->length < b->length ? a->length : b->length;
    // The common prefix decides first. If it is equal or empty, the shorter string sorts first:
    // "ab" against "abc" gives 2 - 3 = -1. Callers may rely on the sign only, not on the size of
    // the result.
    int c = n ? std::memcmp(a->value.s, b->value.s, size_t(n)) : 0;
    if (c)
        return c;
    return int(a->length) - int(b->length);
}

void relops_init() { sable_add_ops(relops, static_cast<int>(std::size(relops))); }
