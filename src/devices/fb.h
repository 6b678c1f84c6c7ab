// The frame-buffer devices: 1-bit monochrome, 8-bit gray and three-plane
// RGB raster devices that render a page into memory for the file writers.
#ifndef SABLEX_DEVICES_FB_H
#define SABLEX_DEVICES_FB_H

#include <cstdint>

#include "devices/dither.h"
#include "engine/device.h"

using FbOutputFn = void (*)(SPSdevice* device, int argument);
using FbDestroyFn = void (*)(SPSdevice* device);
using FbRedrawFn = void (*)(uint8_t* buffer, int x0, int y0, int x1, int y1);

// The RGB planes hold each sample's complement (255 - value): zeroed memory
// is a white page, so the rows a page leaves white are never written and
// cost no memory. Read them through rgb_sample.
struct RgbFrameDevice {
    SPSdevice base;  // first: the slots reach the record by a cast
    int32_t width, height, stride;
    uint8_t red, green, blue;  // the current colour, as stored
    uint8_t* rplane;
    uint8_t* gplane;
    uint8_t* bplane;
    FbOutputFn output;
    FbDestroyFn destroy;
    bool blank;  // nothing but white painted yet: the planes are all zero
    // Nothing but grays painted yet: only the red plane is written, and
    // stands for all three; the first colour copies it to the others.
    bool one_plane;
};

// A stored RGB plane byte as its sample value, and a value as stored.
constexpr uint8_t rgb_sample(uint8_t stored) { return static_cast<uint8_t>(255 - stored); }

struct GrayFrameDevice {
    SPSdevice base;
    int32_t nesting;
    uint8_t gray;
    int32_t width, height, stride;
    uint8_t* buffer;
    int32_t dirty;
    int32_t dx0, dy0, dx1, dy1;
    FbRedrawFn redraw;
    FbOutputFn output;
    FbDestroyFn destroy;
    bool owns_buffer;
};

struct MonoFrameDevice {
    SPSdevice base;
    int32_t nesting;
    int32_t level;
    uint16_t pattern[16];
    int32_t width, height, stride;
    uint8_t* buffer;
    int32_t dirty;
    int32_t dx0, dy0, dx1, dy1;
    FbRedrawFn redraw;
    FbOutputFn output;
    FbDestroyFn destroy;
    bool owns_buffer;
    SPSscreen screen;
    uint8_t patbytes[16][2];  // pattern rows in buffer byte order
    uint8_t* scratch;         // one row of gray samples for the dither
    bool blank;               // nothing but white painted yet: the buffer is all zero
};

// Each returns the device (reference count 0) or null. The RGB device is
// always given its planes, zeroed (a white page); the others allocate
// height x stride bytes when given none (stride 0: the row padded to 4
// bytes). A buffer given to the monochrome device, here or as a new
// frame, is zeroed: a white page.
RgbFrameDevice* rgb_create_device(int width, int height, int stride, int dpi, uint8_t* red,
                                  uint8_t* green, uint8_t* blue, FbOutputFn output,
                                  FbDestroyFn destroy);
GrayFrameDevice* gray_create_device(int width, int height, int stride, int dpi, uint8_t* buffer,
                                    FbOutputFn output, FbDestroyFn destroy);
MonoFrameDevice* mono_create_device(int width, int height, int stride, int dpi, uint8_t* buffer,
                                    FbOutputFn output, FbDestroyFn destroy);

// The planes of an RGB device's page as a writer reads them: while the
// page is all gray, the red plane for all three.
void rgb_page_planes(const SPSdevice* device, uint8_t** red, uint8_t** green, uint8_t** blue) noexcept;

// n pixels of three planes' rows, as stored, to their samples as triples
// (p0, p1, p2), the order of a file's pixel: blue, green, red for BMP.
void rgb_pack_row(uint8_t* out, const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, int n) noexcept;

// Gives a frame-buffer device of any kind a new frame: `buffer` (the RGB
// device's red plane, `green` and `blue` its others; null for the other
// kinds) of width x height pixels, rows `stride` bytes apart, holding the
// device-space rectangle whose corner is (x0, y0), which becomes the
// device bounds. The buffers stay the caller's. False, the device as it
// was, when the rectangle leaves the int range or memory runs out.
bool fb_set_frame(SPSdevice* device, int x0, int y0, int width, int height, int stride,
                  uint8_t* buffer, uint8_t* green, uint8_t* blue);

#endif
