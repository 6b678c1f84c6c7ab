// String construction, decimal conversions and the string operators.
#include "interp/strops.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "interp/control.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/memory.h"
#include "interp/typeops.h"
#include "interp/vm.h"

namespace {

// ---------------------------------------------------------------- helpers

// Pops seek and string for the two search operators.
void pop_search_operands(SableObject& string, SableObject& seek)
{
    sable_need(2);
    // The seek string lies on top of the stack, so it comes off before the string to be searched.
    seek = sable_pop_type(SABLE_T_STRING);
    string = sable_pop_type(SABLE_T_STRING);
    sable_need_readable(string);
    sable_need_readable(seek);
}

bool matches_at(const SableObject& string, const SableObject& seek, int at)
{
    // An empty seek matches anywhere, and testing its length first avoids reading a byte of either
    // string. Otherwise the first bytes are compared before memcmp is called. The caller must
    // ensure that at + seek.length stays within the string.
    return seek.length == 0 ||
           (string.value.s[at] == seek.value.s[0] &&
            std::memcmp(string.value.s + at, seek.value.s, seek.length) == 0);
}

// ---------------------------------------------------------------- operators

void op_string()
{
    int n = sable_pop_type(SABLE_T_INTEGER).value.i;
    if (n < 0)
        sable_error(SABLE_RANGECHECK);
    if (n > SABLE_MAX_LENGTH)  // the length field holds 16 bits
        sable_error(SABLE_LIMITCHECK);
    SableObject s;
    if (!new_string(&s, n))
        sable_error(SABLE_VMERROR);
    // A program sees the new string as all zero bytes, whatever the storage held before.
    std::memset(s.value.s, 0, size_t(n));
    sable_opush(s);
}

void op_anchorsearch()
{
    SableObject string, seek;
    pop_search_operands(string, seek);
    // The length test must come first, because matches_at does no bounds check.
    if (string.length >= seek.length && matches_at(string, seek, 0)) {
        SableObject post, match;
        sable_opush(*sable_substring(&post, &string, seek.length, string.length - seek.length));
        sable_opush(*sable_substring(&match, &string, 0, seek.length));
        sable_opush(sable_bool(true));
        return;
    }
    sable_opush(string);
    sable_opush(sable_bool(false));
}

void op_search()
{
    SableObject string, seek;
    pop_search_operands(string, seek);
    // The bound includes the last position where seek still fits, and a seek longer than the
    // string skips the loop. Searching (abcbc) for (bc) stops at 1 with end 3, leaving post (bc),
    // match (bc), pre (a) and true on top.
    for (int at = 0; at + seek.length <= string.length; at++) {
        if (!matches_at(string, seek, at))
            continue;
        int end = at + seek.length;
        SableObject post, match, pre;
        sable_opush(*sable_substring(&post, &string, end, string.length - end));
        sable_opush(*sable_substring(&match, &string, at, seek.length));
        sable_opush(*sable_substring(&pre, &string, 0, at));
        sable_opush(sable_bool(true));
        return;
    }
    sable_opush(string);
    sable_opush(sable_bool(false));
}

const SableOperator stringops[] = {
    {.handler = op_string, .unwind = nullptr, .name = "string"},
    {.handler = op_anchorsearch, .unwind = nullptr, .name = "anchorsearch"},
    {.handler = op_search, .unwind = nullptr, .name = "search"},
};

}  // namespace

// ---------------------------------------------------------------- strings

SableObject* sable_make_string(SableObject* out, const char* bytes, int length)
{
    if (!new_string(out, length))
        sable_error(SABLE_VMERROR);
    // With length 0 nothing is copied, so bytes may then be null.
    if (length > 0)
        std::memcpy(out->value.s, bytes, size_t(length));
    return out;
}

SableObject* sable_substring(SableObject* out, const SableObject* string, int start, int length)
{
    *out = *string;
    // The pointer and the offset must advance together: start 3 in a string with offset 10 gives
    // offset 13. All other fields come from the source, including its executable attribute, which
    // push_result in typeops.cpp clears afterwards.
    out->value.s += start;
    out->offset = static_cast<uint16_t>(out->offset + start);
    out->length = static_cast<uint16_t>(length);
    return out;
}

char* sable_strndup(const char* bytes, int n)
{
    // The sum is unsigned, so adding room for the terminator cannot overflow an int. Exactly n
    // bytes are copied, even past a NUL among them.
    auto* copy = static_cast<char*>(sable_malloc(static_cast<unsigned>(n) + 1));
    if (!copy)
        return nullptr;
    if (n > 0)
        std::memcpy(copy, bytes, size_t(n));
    copy[n] = 0;
    return copy;
}

char* sable_strdup(const char* text)
{
    return sable_strndup(text, static_cast<int>(std::strlen(text)));
}

// ---------------------------------------------------------------- conversions

int sable_atoi(const char* text, int* overflow)
{
    *overflow = 0;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        text++;
    int64_t value = 0;  // reaches 2147483648 for the most negative int
    for (; *text; text++) {
        int digit = *text - '0';
        // Tested before multiplying: at 214748364 a further 8 overflows a positive number but
        // still fits a negative one. Each character up to the NUL is taken as a digit, so the text
        // must hold nothing else.
        if (value > 214748364 || (value == 214748364 && digit > (negative ? 8 : 7))) {
            *overflow = 1;
            return negative ? -2147483647 - 1 : 2147483647;
        }
        value = value * 10 + digit;
    }
    return static_cast<int>(negative ? -value : value);
}

double sable_atof(const char* text)
{
    // Keeps the sign and all digits for strtod, should the fast path give up.
    const char* start = text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        text++;
    double value = 0;
    while (*text >= '0' && *text <= '9')
        value = value * 10 + (*text++ - '0');
    if (*text == 0)
        return negative ? -value : value;
    if (*text != 'e' && *text != 'E') {
        text++;  // the decimal point
        double scale = 0.1;
        while (*text >= '0' && *text <= '9') {
            value += (*text++ - '0') * scale;
            scale /= 10;
        }
        // Text such as 1.5e3 stops at the e; the partial sum is dropped and strtod reads it all
        // again.
        if (*text == 0)
            return negative ? -value : value;
    }
    // The worker thread runs in the "C" locale, so strtod reads a period.
    return std::strtod(start, nullptr);
}

void stringops_init()
{
    // The count comes from the table, so a new row is registered without another change.
    sable_add_ops(stringops, static_cast<int>(std::size(stringops)));
}
