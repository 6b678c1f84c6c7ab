// Hexadecimal and ASCII85 decoding steps, shared by the scanner's <...>
// and <~...~> strings, readhexstring and the decode filters.
#ifndef SABLEX_INTERP_CODEC_H
#define SABLEX_INTERP_CODEC_H

#include <cstdint>

// 0-15 for a hexadecimal digit byte, -1 for any other value.
inline int hex_digit_value(int c) noexcept
{
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// Adds one digit value to a pending high half (-1 when none): true when
// that completes a byte into `out`. Values below 0 are passed over.
inline bool hex_pair_add(int& high, int value, unsigned char& out) noexcept
{
    if (value < 0)
        return false;
    if (high < 0) {
        high = value;
        return false;
    }
    out = static_cast<unsigned char>(high << 4 | value);
    high = -1;
    return true;
}

// The four bytes of a whole ASCII85 group, high byte first.
inline void put_be32(uint32_t v, unsigned char* out) noexcept
{
    for (int i = 0; i < 4; i++)
        out[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// The bytes of a final ASCII85 group of k digits (2 to 4): completed with
// u digits, k - 1 bytes, as the reference defines. Fewer digits give none.
inline int finish_ascii85_group(uint32_t acc, int k, unsigned char* out) noexcept
{
    if (k < 2)
        return 0;
    for (int i = k; i < 5; i++)
        acc = acc * 85 + 84;
    for (int i = 0; i < k - 1; i++)
        out[i] = static_cast<unsigned char>(acc >> (24 - 8 * i));
    return k - 1;
}

#endif
