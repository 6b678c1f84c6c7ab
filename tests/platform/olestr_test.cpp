// Length-prefixed UTF-16 strings.
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/olestr.h"

namespace {

// Checks that converting a byte string to a BSTR sets the length, the terminator and the cut at
// the limit, and that a copy keeps the length.
TEST(OleString, CarriesItsByteCountAndANulUnit)
{
    BSTR s = ole_string_from_ansi("wmf\xe9", 100);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 4u);
    uint32_t bytes;
    // A BSTR points at its first unit and the byte count sits in the four bytes before it: 4 units
    // of 2 bytes give 8.
    std::memcpy(&bytes, reinterpret_cast<unsigned char*>(s) - 4, 4);
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(s[0], 'w');
    EXPECT_EQ(s[3], 0xE9);  // Latin-1 byte to the same code point
    EXPECT_EQ(s[4], 0);
    SysFreeString(s);
}

TEST(OleString, IsCutAtTheLimit)
{
    std::string text(150, 'x');
    BSTR s = ole_string_from_ansi(text.c_str(), 100);
    EXPECT_EQ(SysStringLen(s), 100u);
    BSTR copy = SysAllocString(s);
    EXPECT_EQ(SysStringLen(copy), 100u);
    SysFreeString(copy);
    SysFreeString(s);
    SysFreeString(nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
}

}  // namespace
