// What the BMP, GIF and TIFF page devices share: the record tying a frame
// buffer to an output file, page sizing from the page-box table, page
// names, the device operator and the page-output chain.
#ifndef SABLEX_DEVICES_FB_FILE_H
#define SABLEX_DEVICES_FB_FILE_H

#include <cstddef>
#include <cstdint>

#include "engine/device.h"

enum RasterKind : int32_t { RASTER_MONO = 0, RASTER_GRAY = 1, RASTER_COLORMAP = 2, RASTER_TRUECOLOR = 3 };

struct RasterFileDevice {
    int32_t kind;
    char name[1024];
    int32_t buffer_bytes;
    int32_t dpi;
    int32_t bits;
    int32_t width, height;
    int32_t stride;
    uint8_t* buffer;
    uint8_t* red;
    uint8_t* green;
    uint8_t* blue;
    int32_t compression;
    int32_t spare;
};

// A page's device rectangle: origin and size in pixels.
struct RasterPageBox {
    int x0, y0, width, height;
};

// One page-file format: its messages, page counter, setup and writer.
struct RasterFormat {
    const char* setup_name;     // "setup_bmp_device"
    const char* create_failed;  // "Could not create BMP device!\n"
    int* counter;               // the number of the page being rendered
    SPSdevice* (*setup)(int kind, const char* name, int x0px, int y0px, int width, int height,
                        int dpi);
    void (*write)(RasterFileDevice* rec);
    bool (*accepts)(int kind);
};

// The box of page n at d dpi; a page past the table's end is empty.
RasterPageBox raster_page_box(int page, int dpi) noexcept;

// Whether `name` may be written as page n's file (sable_page_name of the
// job's output path); a refusal is reported.
bool raster_may_write_page(const char* name, int page) noexcept;

// The record and the frame-buffer device of one page, or null.
SPSdevice* raster_setup_device(const RasterFormat& format, int kind, const char* name, int x0px,
                               int y0px, int width, int height, int dpi, void (*output)(SPSdevice*, int),
                               void (*destroy)(SPSdevice*));

// The device operator of a format: pops the file name and installs page 1.
void raster_device_op(const RasterFormat& format, int kind);

// A page output: writes the page's file and installs the next page's device.
void raster_output_page(const RasterFormat& format, SPSdevice* device);

// Device destruction: writes a page that no page output wrote when
// `write_first` and it is the first, then frees the record.
void raster_destroy(const RasterFormat& format, SPSdevice* device, bool write_first);

#endif
