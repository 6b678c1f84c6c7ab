// The image description record that the image operators build and the
// engine, the devices and the glyph cache read, the OPI placement record it
// may carry, and the size rules every reader of its data follows.
#ifndef SABLEX_ENGINE_IMAGEDESC_H
#define SABLEX_ENGINE_IMAGEDESC_H

#include <cstdint>

#include "engine/matrix.h"

// An image that lives in an outside file named by OPI comments. Made and
// freed by the interpreter; the engine hands it on and never reads it.
struct SPSopirecord {
    char* filename;
    char* colorname;  // null: none
    char* graymap;    // null: none
    int32_t cropleft, croptop;
    int32_t pixelwidth, pixelheight;
    int32_t transparency;  // 0 or 1
    double xresolution, yresolution;
    int32_t samplesperpixel;
};

// Fills each of `nsources` buffers with `count` bytes from its source;
// negative on failure. Raises when the PostScript data procedure does. The
// buffers stay the engine's, which frees them however the call ends (also
// when it raises); a callback that frees one anyway must set its pointer in
// `buffers` to null, or the engine frees it a second time.
using SPSimagereadfn = int (*)(int64_t count, int nsources, uint8_t** buffers);
// Stores one data pointer per source and returns their common length, or -1.
// For the devices; the engine never calls it.
using SPSimagefetchfn = int (*)(int nsources, uint8_t** pointers);

// Built on its caller's stack; the engine never frees it.
struct SPSimagedesc {
    int32_t sourcekind;  // 1 sample data; 0 an OPI placement (no samples)
    int32_t width;
    int32_t height;
    int32_t bytesperrow;  // of one source
    int32_t bitspercomponent;
    int32_t multiplesources;
    SPSmatrix imagematrix;  // user space to image space
    uint8_t* data[4];       // one per source; null until read
    double decode[4][2];    // (d0, d1) per component
    SPSimagereadfn read;
    SPSimagefetchfn fetch;
    SPSopirecord* opi;
};

// The most sample data the engine holds for one image, all sources
// together. A document names image sizes freely (65536 x 65536 samples
// with one byte of data behind them costs it nothing), and the engine pulls
// the whole image into memory before it renders, so anything larger is
// refused with code 4 rather than asked of the heap. 256 MiB holds a
// 9000 x 9000 RGB image.
constexpr int64_t SPS_MAX_IMAGE_BYTES = int64_t{1} << 28;

// The bytes of one source (height x bytes per row) in 64 bits; -1 when
// either is negative.
inline int64_t SPS_image_source_bytes(const SPSimagedesc* d) noexcept
{
    if (d->height < 0 || d->bytesperrow < 0)
        return -1;
    return static_cast<int64_t>(d->height) * static_cast<int64_t>(d->bytesperrow);
}

// 1 when `nsources` buffers of `bytes` each stay within SPS_MAX_IMAGE_BYTES.
inline int SPS_image_size_allowed(int64_t bytes, int nsources) noexcept
{
    return nsources > 0 && bytes >= 0 && bytes <= SPS_MAX_IMAGE_BYTES / nsources;
}

#endif
