// The Unicode characters that the model's Latin character codes stand for,
// and their UTF-8 form, for writers whose formats carry Unicode text.
#ifndef SABLEX_WRITERS_COMMON_UNICODE_CHAR_H
#define SABLEX_WRITERS_COMMON_UNICODE_CHAR_H

#include <cstdint>

// The Unicode code point of a model character code: ASCII and Latin-1
// codes stand for themselves; the extra glyphs at 128-159 (Lslash ...
// perthousand) and 256-261 (quotedblbase ... trademark) get their own
// characters. -1 for a code that stands for no character (negative, or
// above 261).
std::int32_t mrw_char_unicode(int code) noexcept;

// Writes the UTF-8 bytes of a code point (below 0x110000, not a surrogate)
// into out and returns their number, 1 to 4; 0 for anything else.
int mrw_utf8_encode(std::int32_t code_point, char out[4]) noexcept;

#endif
