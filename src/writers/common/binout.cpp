// Byte-order-fixed output helpers of the binary vector writers.
#include "writers/common/binout.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "interp/codec.h"

namespace {

// Zero bytes count as success, since fwrite then returns 0, which equals n. After a short write
// the bytes already taken stay in the file.
int put_raw(FILE* file, const unsigned char* bytes, size_t n) noexcept
{
    return fwrite(bytes, 1, n, file) == n ? 0 : -1;
}

// The casts keep the low 16 bits only: 0x1234 goes out as 12 34, whatever the machine's own byte
// order.
int put_be16(FILE* file, unsigned v) noexcept
{
    const unsigned char b[2] = {static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v)};
    return put_raw(file, b, 2);
}

} // namespace

int cgm_put_header(FILE* file, int cls, int id, int length, int final) noexcept
{
    // Class sits in bits 12 to 15 and id in bits 5 to 11, which leaves the low five bits for the
    // length: class 4, id 1, length 8 gives 0x4028.
    unsigned word = static_cast<unsigned>(cls & 15) << 12 | static_cast<unsigned>(id & 127) << 5;
    if (length <= 30)
        return put_be16(file, word | static_cast<unsigned>(length & 31));
    // A 31 in the length bits marks the long form, so a length of exactly 31 already needs the
    // second word.
    if (put_be16(file, word | 31) != 0)
        return -1;
    return cgm_put_partition(file, length, final);
}

int cgm_put_partition(FILE* file, int length, int final) noexcept
{
    if (length == 0)
        return 0;
    // The continuation flag takes bit 15, so one partition can state at most 32767 bytes.
    unsigned word = static_cast<unsigned>(length) & 0x7fff;
    if (!final)
        word |= 0x8000;
    return put_be16(file, word);
}

int cgm_put_string(FILE* file, const char* text) noexcept
{
    size_t n = strlen(text);
    if (n < 255) {
        if (put_byte(file, static_cast<int>(n)) != 0)
            return -1;
    } else if (put_byte(file, 255) != 0 || put_be16(file, static_cast<unsigned>(n) & 0x7fff) != 0) {
        return -1;
    }
    // The count and characters of a short string of even length leave the
    // parameter list odd; a long count is two bytes more, so the same rule.
    size_t out = n % 2 == 0 ? n + 1 : n;
    // For an even length the extra byte is the text's own terminating NUL: "ab" goes out as 2, a,
    // b, 0.
    return put_raw(file, reinterpret_cast<const unsigned char*>(text), out);
}

int cgm_put_short_string(FILE* file, const char* text) noexcept
{
    size_t n = strlen(text);
    if (put_byte(file, static_cast<int>(n)) != 0)
        return -1;
    return put_raw(file, reinterpret_cast<const unsigned char*>(text), n);
}

int cgm_put_real32(FILE* file, double value) noexcept
{
    // No file ever holds NaN or infinity: a value outside the single range
    // keeps its sign at the largest finite one.
    if (std::isnan(value))
        value = 0.0;
    else if (value > FLT_MAX)
        value = FLT_MAX;
    else if (value < -FLT_MAX)
        value = -FLT_MAX;
    // The clamps have to come first, because converting a double outside the range of float is
    // undefined.
    float f = static_cast<float>(value);
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    unsigned char b[4];
    put_be32(bits, b);
    return put_raw(file, b, 4);
}

int cgm_put_real(FILE* file, double value) noexcept
{
    return cgm_put_real32(file, value);
}

int cgm_put_int16(FILE* file, int value) noexcept
{
    return put_be16(file, static_cast<unsigned>(value) & 0xffff);
}

int put_le16(FILE* file, int value) noexcept
{
    const unsigned v = static_cast<unsigned>(value);
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    return put_raw(file, b, 2);
}

int put_le32(FILE* file, int value) noexcept
{
    const unsigned v = static_cast<unsigned>(value);
    // Low word first, and low byte first within it: 0x12345678 becomes 78 56 34 12. The unsigned
    // copy makes the shift bring in zeros for negative values.
    if (put_le16(file, static_cast<int>(v & 0xffff)) != 0)
        return -1;
    return put_le16(file, static_cast<int>(v >> 16));
}

int put_byte(FILE* file, int value) noexcept
{
    const unsigned char b = static_cast<unsigned char>(value);
    return put_raw(file, &b, 1);
}

int put_bytes(FILE* file, const void* data, size_t count) noexcept
{
    return put_raw(file, static_cast<const unsigned char*>(data), count);
}
