// Sampled images (PostScript Language Reference 4.10): the engine entry
// behind image and colorimage, the renderers of each colour space and the
// samplers that read one component along a device row.
#ifndef SABLEX_ENGINE_IMAGE_H
#define SABLEX_ENGINE_IMAGE_H

#include <cstdint>

#include "engine/imagedesc.h"
#include "engine/matrix.h"


// One sampled component: the image-space step for one device pixel to the
// right, the clamp limits, where the component sits in the data, and the
// byte each raw sample value becomes.
struct SPSsampler {
    double du, dv;
    int32_t lastcolumn;  // width - 1
    int32_t lastrow;     // height - 1
    int32_t bytesperrow;
    int32_t componentsperpixel;  // 1 for one source per component
    int32_t component;
    const uint8_t* data;
    uint8_t lookup[256];
};

// Writes `count` bytes, each the lookup entry of the sample under (u, v),
// stepping (u, v) by (du, dv) per byte. The sample's column and row are
// truncated and clamped to the image, so centres just outside it take the
// edge sample. Never raise.
using SPSsamplefn = void (*)(uint8_t* out, double u, double v, int count,
                             const SPSsampler* s);
void SPS_sample1(uint8_t* out, double u, double v, int count, const SPSsampler* s) noexcept;
void SPS_sample2(uint8_t* out, double u, double v, int count, const SPSsampler* s) noexcept;
void SPS_sample4(uint8_t* out, double u, double v, int count, const SPSsampler* s) noexcept;
void SPS_sample8(uint8_t* out, double u, double v, int count, const SPSsampler* s) noexcept;
void SPS_sample_interleaved1(uint8_t* out, double u, double v, int count,
                             const SPSsampler* s) noexcept;
void SPS_sample_interleaved2(uint8_t* out, double u, double v, int count,
                             const SPSsampler* s) noexcept;
void SPS_sample_interleaved4(uint8_t* out, double u, double v, int count,
                             const SPSsampler* s) noexcept;
void SPS_sample_interleaved8(uint8_t* out, double u, double v, int count,
                             const SPSsampler* s) noexcept;

// Draws the image in the current colour space on the current device: the
// device is offered it whole first (slots 32 and 7); otherwise the engine
// reads all the data through the read callback and hands the device one row
// of 8-bit values per device row (slots 9, 10 or 11). Nothing happens on a
// missing or suspended device. 0, or -1 with code 2 (no callback, singular
// matrix), 3 (memory), 4 (the data would pass SPS_MAX_IMAGE_BYTES), 5 (bad
// size, kind, bits or bytes per row), 8 (a failing read, an unsupported
// space) or 9 (a device procedure failed). Raises when the read callback
// does; the buffers it was given are freed and the paint brackets closed.
int SPSimage_op(SPSimagedesc* desc);

// The renderers of DeviceRGB, DeviceCMYK and Indexed images whose data are
// in desc->data (the buffers are the caller's): 0, or -1 with code 2, 3, 5
// or 8 (an Indexed base other than DeviceRGB and DeviceGray).
int SPS_image_rgb(SPSimagedesc* desc);
int SPS_image_cmyk(SPSimagedesc* desc);
int SPS_image_indexed(SPSimagedesc* desc);

#endif
