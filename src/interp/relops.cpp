// Object equality and the relational operators.
#include "interp/relops.h"

#include <cstring>

#include "interp/name.h"

namespace {
bool same_bytes(const unsigned char* a, int alen, const unsigned char* b, int blen)
{
    return alen == blen && (alen == 0 || std::memcmp(a, b, size_t(alen)) == 0);
}
}  // namespace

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
            return a->value.i == b->value.i;
        case SABLE_T_REAL:
            // Reals that are not numbers compare equal to everything.
            return !(a->value.r < b->value.r) && !(b->value.r < a->value.r);
        case SABLE_T_STRING:
            return same_bytes(a->value.s, a->length, b->value.s, b->length);
        case SABLE_T_ARRAY:
            return a->value.a == b->value.a && a->length == b->length;
        default:
            return a->value.p == b->value.p;
        }
    }
    if (ta == SABLE_T_INTEGER && tb == SABLE_T_REAL)
        return static_cast<float>(a->value.i) == b->value.r;
    if (ta == SABLE_T_REAL && tb == SABLE_T_INTEGER)
        return a->value.r == static_cast<float>(b->value.i);
    if (ta == SABLE_T_NAME && tb == SABLE_T_STRING)
        return same_bytes(a->value.name->text.value.s, a->value.name->text.length, b->value.s, b->length);
    if (ta == SABLE_T_STRING && tb == SABLE_T_NAME)
        return tokens_equal(b, a);
    return 0;
}
