// The GIF page device: its selecting operator, the GIF89a file writer and
// the variable-length LZW encoder.
#ifndef SABLEX_DEVICES_GIF_DEVICE_H
#define SABLEX_DEVICES_GIF_DEVICE_H

#include <cstdint>
#include <cstdio>

#include "engine/device.h"

// Registers setcolormapgifdevice.
void init_gif_device_ops();

SPSdevice* setup_gif_device(int kind, const char* name, int x0px, int y0px, int width, int height,
                            int dpi);
void gif_output_page(SPSdevice* device, int argument);
void gif_destroy(SPSdevice* device);

void gif_write_header(std::FILE* file, int width, int height);
void gif_put_word(int value, std::FILE* file);
// The first palette entry equal to the colour, 0 when none is.
int gif_palette_index(int r, int g, int b);

// Codes `count` 8-bit palette indices as GIF image data sub-blocks (the
// LZW minimum code size byte is the caller's).
void gif_lzw_compress_array(int init_bits, std::FILE* file, const uint8_t* indices, int64_t count);

#endif
