// Bitmaps: row sizes and the 1- and 8-bit pixel accessors.
#include "model/bitmap.h"

#include <gtest/gtest.h>

#include "model/mem.h"

namespace {

TEST(BitmapTest, OneBitPixelsAreMostSignificantFirst)
{
    auto* data = static_cast<std::uint8_t*>(CorvidMalloc(4));
    MrwBitmap* b = bitmap_new(10, 2, 1, data);
    ASSERT_NE(b, nullptr);
    // Ten 1-bit pixels round up to 2 bytes, so pixel (9, 1) is in byte 2 + 1 = 3. It is the second
    // bit from the top there, 0x40.
    EXPECT_EQ(b->row_bytes, 2u);
    b->set_pixel(b, 0, 0, 1);
    b->set_pixel(b, 9, 1, 1);
    EXPECT_EQ(data[0], 0x80);
    EXPECT_EQ(data[3], 0x40);
    EXPECT_EQ(b->get_pixel(b, 9, 1), 1u);
    EXPECT_EQ(b->get_pixel(b, 8, 1), 0u);
    bitmap_free(b);
}

TEST(BitmapTest, EightBitPixelsAreBytesAndOtherDepthsHaveNoAccessors)
{
    auto* data = static_cast<std::uint8_t*>(CorvidMalloc(6));
    MrwBitmap* b = bitmap_new(3, 2, 8, data);
    ASSERT_NE(b, nullptr);
    b->set_pixel(b, 2, 1, 200);
    // Row 1 starts at byte 3, so x = 2 lands in byte 5.
    EXPECT_EQ(data[5], 200);
    EXPECT_EQ(b->get_pixel(b, 2, 1), 200u);
    bitmap_free(b);
    MrwBitmap* four = bitmap_new(3, 1, 4, nullptr);
    ASSERT_NE(four, nullptr);
    // Three 4-bit pixels are 12 bits, rounded up to 2 bytes. The bitmap is still created, so
    // callers must check the accessors for null before using them.
    EXPECT_EQ(four->row_bytes, 2u);
    EXPECT_EQ(four->get_pixel, nullptr);
    EXPECT_EQ(four->set_pixel, nullptr);
    bitmap_free(four);
}

}  // namespace
