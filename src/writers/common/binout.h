// Byte-order-fixed writers for the binary vector formats: big-endian CGM
// element headers, strings and numbers, little-endian WMF/WPG/EMF words.
#ifndef SABLEX_WRITERS_COMMON_BINOUT_H
#define SABLEX_WRITERS_COMMON_BINOUT_H

#include <cstddef>
#include <cstdio>

// Every helper writes through `file` with fwrite of one-byte items and
// returns 0 when all its bytes were taken, -1 on a short write. None
// allocates, buffers or raises.

// CGM command header: class (4 bits), id (7 bits) and the parameter length
// in bytes (short form up to 30, else the long form with a second word
// whose bit 15 says "more partitions follow" when `final` is 0).
int cgm_put_header(FILE* file, int cls, int id, int length, int final) noexcept;

// Header word of a further partition; a length of 0 writes nothing.
int cgm_put_partition(FILE* file, int length, int final) noexcept;

// CGM string parameter: count byte (or 255 and a 16-bit count), the text,
// and a NUL pad when the text length is even. `text` is never empty.
int cgm_put_string(FILE* file, const char* text) noexcept;

// One count byte (1..254) and the characters, no pad.
int cgm_put_short_string(FILE* file, const char* text) noexcept;

// IEEE 754 single precision, sign and exponent byte first.
int cgm_put_real32(FILE* file, double value) noexcept;
int cgm_put_real(FILE* file, double value) noexcept;

// Low 16 bits, high byte first.
int cgm_put_int16(FILE* file, int value) noexcept;

// Low 16 bits, low byte first.
int put_le16(FILE* file, int value) noexcept;

// 32 bits, low byte first (written as two put_le16 words).
int put_le32(FILE* file, int value) noexcept;

int put_byte(FILE* file, int value) noexcept;
int put_bytes(FILE* file, const void* data, size_t count) noexcept;

#endif
