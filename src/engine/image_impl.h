// What the image samplers and the mask rows share: the sample walk (which
// image column and row each device pixel of a run reads) and a block holder.
#ifndef SABLEX_ENGINE_IMAGE_IMPL_H
#define SABLEX_ENGINE_IMAGE_IMPL_H

#include <cmath>
#include <cstdint>

#include "engine/frame.h"
#include "platform/saturate.h"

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
