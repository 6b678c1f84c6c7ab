// Number conversions whose results PostScript programs saw on the original
// platform, made explicit so that no document reaches undefined behaviour:
// real to integer, double to real, and the checked real-number format of
// cvs and sprintf.
#ifndef SABLEX_INTERP_NUMCONV_H
#define SABLEX_INTERP_NUMCONV_H

#include <cstdint>

// Truncates toward zero. A value outside the 32-bit range, or not a
// number, gives -2147483648 (the x86 "integer indefinite" the original
// conversions produced). Never raises.
int32_t sable_real_to_int(double v) noexcept;

// Rounds a double to a 32-bit real; beyond the float range the result is
// the infinity of its sign (IEEE overflow), never undefined behaviour.
float sable_to_real(double v) noexcept;

// 1 when the bytes are one printf conversion for a double: "%", optional
// flags from "-+ #0", an optional width, an optional "." and precision,
// then one of e E f g G, with no other percent sign and no zero byte.
// Width and precision have at most two digits and the whole format at
// most SABLE_REAL_FORMAT_MAX bytes: longer ones cannot fit the 51
// characters a real may take, and huge fields would keep printf busy.
int sable_real_format_ok(const char* bytes, int length) noexcept;

// The longest text a real may take in cvs and sprintf.
constexpr int SABLE_REAL_TEXT_MAX = 51;
constexpr int SABLE_REAL_FORMAT_MAX = 63;

// Formats `v` with a format that passed sable_real_format_ok, in the "C"
// locale's digits: the length written to `out` (at most
// SABLE_REAL_TEXT_MAX bytes, no NUL), or -1 when the text is longer.
int sable_format_real(char* out, const char* format, double v) noexcept;

#endif
