// What the images, the image masks and the null device share inside the
// engine: the data pull, the placement on the device, the row buffers, the
// paint bracket and the sample walk (which image column and row each device
// pixel of a run reads).
#ifndef SABLEX_ENGINE_IMAGE_IMPL_H
#define SABLEX_ENGINE_IMAGE_IMPL_H

#include <cmath>
#include <cstdint>

#include "engine/frame.h"
#include "engine/imagedesc.h"
#include "engine/matrix.h"
#include "platform/saturate.h"

struct SPSdevice;
struct SPSshape;

// ------------------------------------------------------------ data, place

// The answer of a device offered a whole image or mask: 1 to go on, 0 when
// the device drew it, -1 (code 9) when it failed.
int SPS_image_offer_result(int answer) noexcept;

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

// The index each sample value 0 .. 2^bits - 1 of an Indexed image decodes
// to, clamped to 0 .. hival; `table` holds 256 entries.
void SPS_image_index_table(const SPSimagedesc* d, int hival, uint8_t* table) noexcept;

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

// ------------------------------------------------------------ sample walk

// Positions step in 32.32 fixed point: exact, so a run at 1:1 reads
// consecutive columns whatever the fraction of its start (double steps can
// round across an integer and skip a column), and cheaper than doubles. The
// walk stays in fixed point only while every position of the run is below
// 2^30 in size, far from the int64 limit; other runs (images of more than
// 2^30 samples a side, or near-singular matrices) step in doubles.
constexpr int kImageFracBits = 32;
constexpr double kImageFixedOne = 4294967296.0;
constexpr double kImageTameLimit = 1073741824.0;

inline int64_t image_fixed(double x) noexcept
{
    return static_cast<int64_t>(std::floor(x * kImageFixedOne));
}

// False for NaN and infinities as well.
inline bool image_run_tame(double u, double v, double du, double dv, int count) noexcept
{
    double n = count;
    return std::fabs(u) + n * std::fabs(du) < kImageTameLimit &&
           std::fabs(v) + n * std::fabs(dv) < kImageTameLimit;
}

// Truncation clamped to [0, last] equals the floor clamped to it, which is
// what the arithmetic shift of a fixed-point position gives.
inline int32_t image_clamp(int64_t i, int32_t last) noexcept
{
    return i < 0 ? 0 : i > last ? last : static_cast<int32_t>(i);
}

// Calls visit(k, column, row) for the count pixels of a run that starts at
// image position (u, v) and steps by (du, dv). When the row does not change
// along the run it is computed once, so that the visitor's row address is
// loop-invariant.
template <class Visit>
inline void image_walk(double u, double v, double du, double dv, int count, int32_t lastcol,
                       int32_t lastrow, Visit&& visit) noexcept
{
    if (image_run_tame(u, v, du, dv, count)) {
        int64_t uf = image_fixed(u), vf = image_fixed(v);
        const int64_t duf = image_fixed(du), dvf = image_fixed(dv);
        if (dvf == 0) {
            const int32_t row = image_clamp(vf >> kImageFracBits, lastrow);
            for (int k = 0; k < count; k++, uf += duf)
                visit(k, image_clamp(uf >> kImageFracBits, lastcol), row);
            return;
        }
        for (int k = 0; k < count; k++, uf += duf, vf += dvf)
            visit(k, image_clamp(uf >> kImageFracBits, lastcol),
                  image_clamp(vf >> kImageFracBits, lastrow));
        return;
    }
    for (int k = 0; k < count; k++, u += du, v += dv)
        visit(k, image_clamp(platform_saturate_i64(u), lastcol),
              image_clamp(platform_saturate_i64(v), lastrow));
}

// A block of engine memory freed on every way out.
template <class T>
struct ImageBlock {
    T* p = nullptr;
    ImageBlock() = default;
    ImageBlock(const ImageBlock&) = delete;
    ImageBlock& operator=(const ImageBlock&) = delete;
    ~ImageBlock() { SPS_FREE(p); }
};

#endif
