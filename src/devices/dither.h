// Dithering of the raster devices: the 16 x 16 threshold screens by which
// gray values become black and white pixels, and the fixed 128-colour
// palette with the ordered dither by which RGB samples become its indices.
#ifndef SABLEX_DEVICES_DITHER_H
#define SABLEX_DEVICES_DITHER_H

#include <cstdint>

// A threshold screen: 16 rows of 16 thresholds from 1 to 255; a pixel whose
// gray value is below the entry for its row and column (modulo 16) is black.
using SPSscreen = const int32_t (*)[16];

// The screen for a resolution: 180, 300, 600 and 1200 dpi have their own,
// every other resolution the default dispersed screen. Shared constant
// tables; the caller does not own them.
SPSscreen SPS_threshold_screen(int dpi) noexcept;

// n gray bytes of a row at device position (x, y) to n bits, 1 for black,
// packed most significant bit first; a last partial byte is left-aligned
// with zero low bits. `target` may be `source` itself.
void SPS_dither_row(uint8_t* target, const uint8_t* source, int n, int x, int y,
                    SPSscreen screen) noexcept;

// The 16 x 16 pattern of one gray level: row r's bits, most significant
// first, are 1 where level < screen[r][c].
void SPS_dither_pattern(int level, uint16_t pattern[16], SPSscreen screen) noexcept;

// Fills palette entries 0 to 127 (entry r * 32 + g * 4 + b, level 0 the
// full intensity: 0 white, 127 black), leaves 128 to 255 as they are, and
// builds the dither tables.
void SPS_init_rgbdither(uint8_t red[256], uint8_t green[256], uint8_t blue[256]) noexcept;

// n RGB samples of a row at device position (x, y) to palette indices; the
// tables must have been built by SPS_init_rgbdither.
void SPS_dither_rgbrow(uint8_t* target, const uint8_t* red, const uint8_t* green,
                       const uint8_t* blue, int x, int y, int n) noexcept;

// The same for a row of an RGB frame device's planes, which hold each
// sample's complement.
void SPS_dither_rgbplanes(uint8_t* target, const uint8_t* red, const uint8_t* green,
                          const uint8_t* blue, int x, int y, int n) noexcept;

// Zeroes the dither tables and their state words; every engine start calls it.
void SPS_clear_dither_tables() noexcept;

#endif
