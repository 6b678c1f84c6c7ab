// The Type 1 cipher (Adobe Type 1 Font Format 7.1): one step for eexec
// sections and charstrings alike, shared by the interpreter's eexec and the
// font library.
#ifndef SABLEX_FONTS_TYPE1_T1_CIPHER_H
#define SABLEX_FONTS_TYPE1_T1_CIPHER_H

#include <cstdint>

// The starting keys of eexec sections and of charstrings.
constexpr uint16_t t1_eexec_key = 55665;
constexpr uint16_t t1_charstring_key = 4330;
constexpr uint16_t t1_cipher_c1 = 52845;
constexpr uint16_t t1_cipher_c2 = 22719;

// Deciphers one byte and advances the key. Only the low 16 bits of the key
// take part, so a 16-bit key is the whole state.
inline unsigned char t1_decipher(uint16_t& key, unsigned char c) noexcept
{
    unsigned char plain = static_cast<unsigned char>(c ^ (key >> 8));
    key = static_cast<uint16_t>((c + key) * t1_cipher_c1 + t1_cipher_c2);
    return plain;
}

// Enciphers one byte and advances the key (test fixtures and tools).
inline unsigned char t1_encipher(uint16_t& key, unsigned char plain) noexcept
{
    unsigned char c = static_cast<unsigned char>(plain ^ (key >> 8));
    key = static_cast<uint16_t>((c + key) * t1_cipher_c1 + t1_cipher_c2);
    return c;
}

#endif
