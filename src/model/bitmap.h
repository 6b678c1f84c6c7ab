// Image and pattern bitmaps of the page model, with their 1- and 8-bit
// pixel accessors.
#ifndef SABLEX_MODEL_BITMAP_H
#define SABLEX_MODEL_BITMAP_H

#include <cstdint>

struct MrwBitmap;
// Pixel accessors: get returns the pixel at (x, y); set stores `value` (an
// 8-bit pixel) or sets the bit (a 1-bit pixel, value ignored).
using MrwGetPixelFn = unsigned (*)(const MrwBitmap* bitmap, unsigned x, unsigned y);
using MrwSetPixelFn = void (*)(MrwBitmap* bitmap, unsigned x, unsigned y, unsigned value);

// Plain heap memory. Rows are row_bytes apart; 1-bit rows hold their
// leftmost pixel in the most significant bit.
struct MrwBitmap {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t word0;       // 0
    std::uint32_t word1;       // 1
    std::uint8_t* data;        // the pixels (owned, see bitmap_new)
    std::uint32_t planes;      // 1
    std::uint32_t unit;        // 32
    std::uint32_t word2;       // 1
    std::uint32_t row_align;   // bits; 32, the builder sets 16
    std::uint32_t bits;        // per pixel
    std::uint32_t row_bytes;
    std::uint32_t bits_again;
    std::uint32_t spare;       // 0
    MrwGetPixelFn get_pixel;   // null unless bits is 1 or 8
    MrwSetPixelFn set_pixel;
};

// A bitmap over `data` (not copied), row bytes (width * bits + 7) / 8. The
// bitmap takes the data over: it must come from CorvidMalloc (or be null)
// and is freed with the bitmap. Null when the record cannot be allocated
// (the data is then still the caller's).
MrwBitmap* bitmap_new(std::uint32_t width, std::uint32_t height, std::uint32_t bits,
                      std::uint8_t* data) noexcept;
// Frees the record and its pixel data; null is ignored.
void bitmap_free(MrwBitmap* bitmap) noexcept;

#endif
