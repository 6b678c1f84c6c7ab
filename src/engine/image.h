// Sampled images (PostScript Language Reference 4.10): the engine entry
// behind image and colorimage, the renderers of each colour space, the
// samplers that read one component along a device row, and the data pull
// and placement that the image masks share.
#ifndef SABLEX_ENGINE_IMAGE_H
#define SABLEX_ENGINE_IMAGE_H

#include <cstdint>

#include "engine/imagedesc.h"
#include "engine/matrix.h"

struct SPSdevice;
struct SPSshape;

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

// ---- Shared with the image masks and the null device ----

// The number of sources an image in `space` reads: 1 without multiple
// sources; with them 3, 4 or 1 by space, and -1 (code 8) for any other.
int SPS_image_source_count(const SPSimagedesc* desc, int space) noexcept;

// The sample data of one image, freed when the holder goes, also while an
// error raised by the read callback unwinds.
struct SPSimagedata {
    uint8_t* buffers[4] = {};
    SPSimagedesc* installed = nullptr;  // its data pointers are cleared again
    SPSimagedata() = default;
    SPSimagedata(const SPSimagedata&) = delete;
    SPSimagedata& operator=(const SPSimagedata&) = delete;
    ~SPSimagedata();
};

// Allocates `nsources` buffers of height x bytes per row into `held`: 0,
// or -1 with code 3, or 4 when they would pass SPS_MAX_IMAGE_BYTES.
int SPS_image_alloc(const SPSimagedesc* desc, int nsources, SPSimagedata* held) noexcept;

// Makes the first `nsources` data pointers of `desc` valid. Pointers the
// caller supplied are kept (all must be there, else code 2). Otherwise the
// buffers are allocated, zero-filled (data that end early leave zero
// samples, not what the heap held), read through the callback in one call
// and installed in `desc` until `held` goes. 0, or -1 with code 2 (no
// callback), 3, 4, 5 (not sample data) or 8 (the callback failed). Raises
// when the callback does.
int SPS_image_read(SPSimagedesc* desc, int nsources, SPSimagedata* held);

// Where an image lands: m maps image space to device space and n back; du,
// dv is n applied to the distance (1, 0); area holds the device pixels of
// the image rectangle inside the clip (or the device).
struct SPSimageplace {
    SPSmatrix m, n;
    double du, dv;
    SPSshape* area = nullptr;
    SPSimageplace() = default;
    SPSimageplace(const SPSimageplace&) = delete;
    SPSimageplace& operator=(const SPSimageplace&) = delete;
    ~SPSimageplace();
};

// Fills `place` for the description under the current CTM: 0, or -1 with
// code 2 (a singular image matrix or CTM) or 3.
int SPS_image_place(const SPSimagedesc* desc, SPSimageplace* place) noexcept;

// Row buffers: `planes` buffers of area width + 4 bytes in one block, or
// null with code 3 (code 4 past the size limit). Free with SPS_FREE.
uint8_t* SPS_image_rowbuffer(const SPSshape* area, int planes, int64_t* stride) noexcept;

// The bytes a row of `width` samples of `bits` x `components` needs,
// computed in 64 bits.
int64_t SPS_image_row_bytes(int64_t width, int bits, int components) noexcept;

// The paint bracket (slots 0 and 1) of the current device, closed on every
// way out. It keeps a reference to the device it opened on, so that a data
// procedure that changes the device cannot leave it open or free it.
struct SPSpaintbracket {
    SPSdevice* device = nullptr;
    SPSpaintbracket() noexcept;
    SPSpaintbracket(const SPSpaintbracket&) = delete;
    SPSpaintbracket& operator=(const SPSpaintbracket&) = delete;
    ~SPSpaintbracket();
};

#endif
