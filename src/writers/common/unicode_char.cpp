// Model character codes to Unicode code points, and UTF-8 encoding.
#include "writers/common/unicode_char.h"

namespace {

// Codes 128-159 of the Latin set, in code order.
constexpr std::int32_t EXTRA_LOW[32] = {
    0x0141, 0x0152, 0x0160, 0x0178, 0x017D, 0x0142, 0x0153, 0x0161,  // Lslash..scaron
    0x017E, 0x02D8, 0x2022, 0x02C7, 0x00B8, 0x02C6, 0x2020, 0x2021,  // zcaron..daggerdbl
    0x02D9, 0x0131, 0x2026, 0x2014, 0x2013, 0xFB01, 0xFB02, 0x0192,  // dotaccent..florin
    0x2044, 0x0060, 0x2039, 0x203A, 0x02DD, 0x2212, 0x02DB, 0x2030,  // fraction..perthousand
};
// Codes 256-261: quotedblbase quotedblleft quotedblright quotesingle tilde
// trademark.
constexpr std::int32_t EXTRA_HIGH[6] = {0x201E, 0x201C, 0x201D, 0x0027, 0x02DC, 0x2122};

}  // namespace

std::int32_t mrw_char_unicode(int code) noexcept
{
    if (code < 0 || code > 261)
        return -1;
    // The range check above bounds the index: 261 gives 5, the last entry.
    if (code >= 256)
        return EXTRA_HIGH[code - 256];
    // Codes below 128 and from 160 to 255 miss both tables and are their own code points.
    if (code >= 128 && code < 160)
        return EXTRA_LOW[code - 128];
    return code;
}

int mrw_utf8_encode(std::int32_t cp, char out[4]) noexcept
{
    // Surrogates and values past 0x10FFFF have no UTF-8 form; out is then left untouched.
    if (cp < 0 || cp >= 0x110000 || (cp >= 0xD800 && cp < 0xE000))
        return 0;
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    // Two bytes carry 5 and 6 bits: 0x152 becomes C5 92.
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    // Three bytes carry 4, 6 and 6 bits: 0x2014 becomes E2 80 94.
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    // Four bytes carry 3, 6, 6 and 6 bits: 0x10FFFF becomes F4 8F BF BF. No terminator follows, so
    // the caller must go by the returned count.
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}
