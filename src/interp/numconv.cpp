// Number conversions with the original platform's results.
#include "interp/numconv.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Skips up to two digits; false when a third follows.
bool skip_field(const char*& p, const char* end)
{
    // No digits at all also pass, since width and precision are optional.
    int digits = 0;
    while (p < end && is_digit(*p)) {
        p++;
        if (++digits > 2)
            return false;
    }
    return true;
}

}  // namespace

int32_t sable_real_to_int(double v) noexcept
{
    // The bounds are open and one beyond the range below, because truncation comes after:
    // -2147483648.9 still gives -2147483648. NaN fails both comparisons and takes the fallback.
    if (v > -2147483649.0 && v < 2147483648.0)
        return static_cast<int32_t>(v);
    return INT32_MIN;
}

float sable_to_real(double v) noexcept
{
    // FLT_MAX is 2^128 - 2^104, so half a step above it is 2^103. Exactly halfway rounds to
    // infinity, hence the strict comparison below. NaN passes on to the cast.
    if (v > FLT_MAX || v < -FLT_MAX) {
        // Values just past FLT_MAX still round to it.
        if (std::fabs(v) < static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103))
            return v > 0 ? FLT_MAX : -FLT_MAX;
        return v > 0 ? INFINITY : -INFINITY;
    }
    return static_cast<float>(v);
}

int sable_real_format_ok(const char* bytes, int length) noexcept
{
    // Zero bytes must be ruled out first: strchr below also matches its set's terminator, so a
    // zero byte would count as a flag or a conversion letter.
    if (length > SABLE_REAL_FORMAT_MAX || std::memchr(bytes, 0, size_t(length)))
        return 0;
    const char* p = bytes;
    const char* end = bytes + length;
    int conversions = 0;
    while (p < end) {
        if (*p++ != '%')
            continue;
        if (++conversions > 1)
            return 0;
        while (p < end && std::strchr("-+ #0", *p))
            p++;
        if (!skip_field(p, end))
            return 0;
        if (p < end && *p == '.') {
            p++;
            if (!skip_field(p, end))
                return 0;
        }
        // "%%" fails here, as the second percent sign is no conversion letter.
        if (p == end || !std::strchr("eEfgG", *p))
            return 0;
        p++;
    }
    return conversions == 1;
}

int sable_format_real(char* out, const char* format, double v) noexcept
{
    char text[SABLE_REAL_TEXT_MAX + 1];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::snprintf(text, sizeof text, format, v);
#pragma GCC diagnostic pop
    // snprintf returns the full length even when it cuts the text, so 52 characters are detected
    // and out stays untouched.
    if (n < 0 || n > SABLE_REAL_TEXT_MAX)
        return -1;
    std::memcpy(out, text, size_t(n));
    return n;
}
