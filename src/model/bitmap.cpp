// Image and pattern bitmaps with their pixel accessors.
#include "model/bitmap.h"

#include "model/mem.h"

namespace {

unsigned get8(const MrwBitmap* b, unsigned x, unsigned y)
{
    // Widening y first keeps the offset from wrapping at 32 bits. Coordinates are not checked, so
    // callers must stay inside the bitmap.
    return b->data[size_t(y) * b->row_bytes + x];
}

void set8(MrwBitmap* b, unsigned x, unsigned y, unsigned value)
{
    b->data[size_t(y) * b->row_bytes + x] = static_cast<std::uint8_t>(value);
}

unsigned get1(const MrwBitmap* b, unsigned x, unsigned y)
{
    // The leftmost pixel is the top bit: x = 10 reads byte 1, shifted right by 5.
    return (b->data[size_t(y) * b->row_bytes + x / 8] >> (7 - x % 8)) & 1u;
}

void set1(MrwBitmap* b, unsigned x, unsigned y, unsigned)
{
    // The OR can only turn a bit on; x = 10 sets mask 0x20 in byte 1.
    b->data[size_t(y) * b->row_bytes + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
}

}  // namespace

MrwBitmap* bitmap_new(std::uint32_t width, std::uint32_t height, std::uint32_t bits,
                      std::uint8_t* data) noexcept
{
    auto* b = static_cast<MrwBitmap*>(CorvidMalloc(sizeof(MrwBitmap)));
    if (!b)
        return nullptr;
    // Rounds up to whole bytes in 64 bits, so width * bits cannot wrap: 10 one-bit pixels take 2
    // bytes.
    const std::uint64_t row_bytes = (std::uint64_t(width) * bits + 7) / 8;
    *b = {};
    b->width = width;
    b->height = height;
    b->word1 = 1;
    b->data = data;
    b->planes = 1;
    b->unit = 32;
    b->word2 = 1;
    b->row_align = 32;
    b->bits = bits;
    b->row_bytes = row_bytes > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(row_bytes);
    b->bits_again = bits;
    // Other depths keep the null accessors from the clearing above.
    if (bits == 8) {
        b->get_pixel = get8;
        b->set_pixel = set8;
    } else if (bits == 1) {
        b->get_pixel = get1;
        b->set_pixel = set1;
    }
    return b;
}

void bitmap_free(MrwBitmap* bitmap) noexcept
{
    if (!bitmap)
        return;
    // The pixels go first, because their pointer lives in the record.
    CorvidFree(bitmap->data);
    CorvidFree(bitmap);
}
