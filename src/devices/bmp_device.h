// The BMP page device: its four selecting operators and the BMP file writer.
#ifndef SABLEX_DEVICES_BMP_DEVICE_H
#define SABLEX_DEVICES_BMP_DEVICE_H

#include <cstdint>
#include <cstdio>

#include "engine/device.h"

struct BmpWriter {
    std::FILE* file;
    int32_t row_bytes;
    int32_t palette_entries;
};

// Registers setmonobmpdevice, setgraybmpdevice, setcolormapbmpdevice and
// settruecolorbmpdevice.
void init_bmp_device_ops();

SPSdevice* setup_bmp_device(int kind, const char* name, int x0px, int y0px, int width, int height,
                            int dpi);
void bmp_output_page(SPSdevice* device, int argument);
void bmp_destroy(SPSdevice* device);

// The writer: header, palette and rows return 1 while the file has no
// error, else 0; bmp_close writes the file size and closes.
BmpWriter* bmp_open(const char* name, const char* mode);
int bmp_write_header(BmpWriter* w, int width, int height, int bits, int dpi);
int bmp_write_palette(BmpWriter* w, const uint8_t* red, const uint8_t* green, const uint8_t* blue);
int bmp_write_row(BmpWriter* w, const uint8_t* row);
void bmp_close(BmpWriter* w);
void bmp_put_le16(std::FILE* f, uint32_t v);
void bmp_put_le32(std::FILE* f, uint32_t v);

#endif
