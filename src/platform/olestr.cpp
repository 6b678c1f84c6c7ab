// BSTR allocation: a 32-bit byte count, the UTF-16 text and a NUL unit.
#include "platform/olestr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
// Builds the block layout the other functions rely on: the returned pointer lies past the 4-byte
// count, which excludes the NUL. Three units take 4 + 8 = 12 bytes and store a count of 6.
BSTR alloc_units(const MrwOleChar* text, unsigned n)
{
    auto* block = static_cast<unsigned char*>(std::malloc(4 + (n + 1) * sizeof(MrwOleChar)));
    if (!block)
        return nullptr;
    uint32_t bytes = n * sizeof(MrwOleChar);
    std::memcpy(block, &bytes, 4);
    BSTR s = reinterpret_cast<BSTR>(block + 4);
    // An empty string may come with a null text, which memcpy must not be given.
    if (n)
        std::memcpy(s, text, n * sizeof(MrwOleChar));
    s[n] = 0;
    return s;
}
}  // namespace

BSTR SysAllocString(const MrwOleChar* text)
{
    unsigned n = 0;
    if (text)
        while (text[n])
            n++;
    return alloc_units(text, n);
}

unsigned SysStringLen(BSTR s)
{
    if (!s)
        return 0;
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<unsigned char*>(s) - 4, 4);
    return bytes / sizeof(MrwOleChar);
}

void SysFreeString(BSTR s)
{
    // The malloc block starts at the count, 4 bytes before s.
    if (s)
        std::free(reinterpret_cast<unsigned char*>(s) - 4);
}

BSTR ole_string_from_ansi(const char* text, unsigned max_chars)
{
    MrwOleChar units[256];
    unsigned n = 0;
    if (max_chars > 255)
        max_chars = 255;
    // The unsigned char cast keeps byte 0xE9 as 0x00E9; a signed char would widen to 0xFFE9.
    for (const char* p = text ? text : ""; *p && n < max_chars; p++)
        units[n++] = static_cast<unsigned char>(*p);
    return alloc_units(units, n);
}
