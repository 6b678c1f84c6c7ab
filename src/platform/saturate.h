// The one saturating conversion from double to integer: every number that
// comes from a document becomes an integer through these helpers.
#ifndef SABLEX_PLATFORM_SATURATE_H
#define SABLEX_PLATFORM_SATURATE_H

#include <cstdint>

// Truncates toward zero like a C cast, but clamps to the int32 range instead
// of invoking undefined behaviour; NaN gives 0.
inline int32_t platform_saturate_i32(double v) noexcept
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The same for int64; 9223372036854775807 is not a double, so the upper test
// uses 2^63.
inline int64_t platform_saturate_i64(double v) noexcept
{
    if (!(v == v))
        return 0;
    if (v >= 9223372036854775808.0)
        return INT64_MAX;
    if (v <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(v);
}

// Clamps an int64 into the int32 range.
inline int32_t platform_clamp_i32(int64_t v) noexcept
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

#endif
