// The image description record that the image operators build and the
// engine, the devices and the glyph cache read.
#ifndef SABLEX_ENGINE_IMAGEDESC_H
#define SABLEX_ENGINE_IMAGEDESC_H

#include <cstdint>

#include "engine/matrix.h"

struct SPSopirecord;

// Fills each of `nsources` buffers with `count` bytes from its source;
// negative on failure. Raises when the PostScript data procedure does.
using SPSimagereadfn = int (*)(int64_t count, int nsources, uint8_t** buffers);

struct SPSimagedesc {
    int32_t sourcekind;  // 1 sample data; 0 an OPI placement (no samples)
    int32_t width;
    int32_t height;
    int32_t bytesperrow;  // of one source
    int32_t bitspercomponent;
    int32_t multiplesources;
    SPSmatrix imagematrix;  // user space to image space
    uint8_t* data[4];       // one per source; null until read
    double decode[4][2];
    SPSimagereadfn read;
    void* fetch;  // carried for the devices; the engine never calls it
    SPSopirecord* opi;
};

// The largest buffer the engine allocates for one source. Sizes come from
// the document; past this the request fails with code 3 instead of asking
// the heap for an absurd block.
constexpr int64_t SPS_MAX_IMAGE_BYTES = int64_t{1} << 31;

// The bytes of one source (height x bytes per row) in 64 bits; -1 when
// either is negative.
inline int64_t SPS_image_source_bytes(const SPSimagedesc* d) noexcept
{
    if (d->height < 0 || d->bytesperrow < 0)
        return -1;
    return static_cast<int64_t>(d->height) * static_cast<int64_t>(d->bytesperrow);
}

#endif
