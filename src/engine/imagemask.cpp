// Image masks: packed mask rows to the device, masks as shapes and the clip
// to a mask.
#include "engine/imagemask.h"

#include <algorithm>

#include "engine/device.h"
#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/image.h"
#include "engine/image_impl.h"
#include "engine/shape.h"

// ------------------------------------------------------------------ helpers

namespace {

int fail(int code) noexcept
{
    SPS_seterror(code);
    return -1;
}

// 0 or the code; kind 0 only where `placement` allows it.
int check_mask(const SPSimagedesc* d, bool placement) noexcept
{
    if (d->sourcekind != 1 && !(placement && d->sourcekind == 0))
        return SPS_ERANGECHECK;
    if (d->width < 0 || d->height < 0 || d->bitspercomponent != 1)
        return SPS_ERANGECHECK;
    if (d->sourcekind == 1 && d->bytesperrow < SPS_image_row_bytes(d->width, 1, 1))
        return SPS_ERANGECHECK;
    return 0;
}

// The output bit of a sample s is trunc(d(1 - s)) clamped to 0..1: sample 0
// takes d1 and sample 1 takes d0, so decode (1, 0) paints the 1 samples.
uint8_t decode_bit(double d) noexcept
{
    return static_cast<uint8_t>(std::clamp(platform_saturate_i32(d), 0, 1));
}

// Everything the rows of one mask need, freed on every way out.
struct MaskRows {
    SPSimageplace place;
    ImageBlock<uint8_t> row;
    ImageBlock<const uint8_t*> table;
    uint8_t decode[2];

    // 0, or -1 with code 2, 3 or 4. The data must be in desc->data[0].
    int setup(const SPSimagedesc* d) noexcept
    {
        if (SPS_image_place(d, &place) < 0)
            return -1;
        int64_t stride;
        row.p = SPS_image_rowbuffer(place.area, 1, &stride);
        if (!row.p)
            return -1;
        int64_t bytes = int64_t{d->height} * static_cast<int64_t>(sizeof(const uint8_t*));
        if (!SPS_image_size_allowed(bytes, 1))
            return fail(SPS_ELIMITCHECK);
        table.p = static_cast<const uint8_t**>(SPS_MALLOC(static_cast<size_t>(bytes ? bytes : 1)));
        if (!table.p)
            return fail(SPS_EVMERROR);
        for (int32_t r = 0; r < d->height; r++)
            table.p[r] = d->data[0] + int64_t{r} * d->bytesperrow;
        decode[0] = decode_bit(d->decode[0][1]);
        decode[1] = decode_bit(d->decode[0][0]);
        return 0;
    }

    // Samples one span of the area into the row buffer.
    void sample(const SPSimagedesc* d, const SPSspan* span) noexcept
    {
        SPS_maskrow_to_spans(row.p, span, &place.n, table.p, decode, place.du, place.dv,
                             d->width - 1, d->height - 1);
    }
};

// Adds the runs of 1 bits of a packed row of n pixels from x0 as spans of
// row y; whole bytes of 0x00 and 0xFF are passed in one step. Bits past the
// n-th are cleared, so a partial last byte is never 0xFF.
int add_runs(SPSshape* shape, const uint8_t* bits, int32_t y, int32_t x0, int n) noexcept
{
    int64_t start = -1;  // first pixel of the open run
    // Pixel x is painted or not: opens or closes a run.
    auto edge = [&](bool on, int64_t x) {
        if (on == (start >= 0))
            return 0;
        if (on) {
            start = x;
            return 0;
        }
        int rv = SPS_addspan(shape, y, static_cast<int32_t>(start), static_cast<int32_t>(x - 1));
        start = -1;
        return rv;
    };
    for (int i = 0; 8 * i < n; i++) {
        const uint8_t b = bits[i];
        const int64_t at = int64_t{x0} + 8 * i;
        if (b == 0x00 || b == 0xFF) {
            if (edge(b == 0xFF, at) < 0)
                return -1;
            continue;
        }
        for (int k = 0; k < 8; k++)
            if (edge((b >> (7 - k)) & 1, at + k) < 0)
                return -1;
    }
    return edge(false, int64_t{x0} + n);
}

// The engine's own drawing once the device has declined the mask whole.
int draw_mask(SPSimagedesc* d)
{
    SPSpaintbracket bracket;
    SPSimagedata held;
    if (SPS_image_read(d, 1, &held) < 0)
        return -1;
    SPSdevice* dev = SPS_gstate.device;
    if (!SPS_device_active())
        return 0;
    if (dev->procs->beginimagemask && dev->procs->beginimagemask(dev, d) == -1)
        return SPS_device_failed();
    int rv = 0;
    MaskRows rows;
    if (!dev->procs->imagemaskrow) {
        // A device that asks the engine to render must take the rows.
        rv = SPS_device_failed();
    } else if (rows.setup(d) < 0) {
        rv = -1;
    } else {
        SPSpaintbracket inner;
        const SPSshape* area = rows.place.area;
        for (const SPSspan* sp = area->spans; sp < area->spans + area->count; sp++) {
            rows.sample(d, sp);
            dev->procs->imagemaskrow(dev, sp->x0, sp->y, sp->x1 - sp->x0 + 1, rows.row.p);
        }
    }
    // The end slot pairs with the begin slot, also after a failure.
    if (dev->procs->endimagemask && dev->procs->endimagemask(dev, d) == -1)
        rv = SPS_device_failed();
    return rv;
}

// The CTM as it was, however the clip ends.
struct CtmRestore {
    SPSmatrix saved = SPS_gstate.ctm;
    CtmRestore() = default;
    CtmRestore(const CtmRestore&) = delete;
    CtmRestore& operator=(const CtmRestore&) = delete;
    ~CtmRestore() { SPS_gstate.ctm = saved; }
};

// A new shape dropped on every way out unless taken.
struct ShapeHold {
    SPSshape* shape = SPSnewshape();
    ShapeHold() = default;
    ShapeHold(const ShapeHold&) = delete;
    ShapeHold& operator=(const ShapeHold&) = delete;
    ~ShapeHold() { SPSdeleteshape(shape); }
    SPSshape* take()
    {
        SPSshape* s = shape;
        shape = nullptr;
        return s;
    }
};

}  // namespace

// -------------------------------------------------------------- mask rows

void SPS_maskrow_to_spans(uint8_t* out, const SPSspan* span, const SPSmatrix* n,
                          const uint8_t* const* rows, const uint8_t* decode, double du,
                          double dv, int32_t lastcolumn, int32_t lastrow) noexcept
{
    const int count = span->x1 - span->x0 + 1;
    double u, v;
    SPS_matrix_transform(n, span->x0 + 0.5, span->y + 0.5, &u, &v);
    unsigned acc = 0;
    // Whole bytes: the pixels past the span are sampled too and cleared
    // below.
    image_walk(u, v, du, dv, (count + 7) & ~7, lastcolumn, lastrow,
               [&](int k, int32_t col, int32_t row) {
                   unsigned s = (rows[row][col >> 3] >> (7 - (col & 7))) & 1u;
                   acc = (acc << 1) | decode[s];
                   if ((k & 7) == 7) {
                       out[k >> 3] = static_cast<uint8_t>(acc);
                       acc = 0;
                   }
               });
    if (count & 7)
        out[count >> 3] &= static_cast<uint8_t>(0xFF << (8 - (count & 7)));
}

// ------------------------------------------------------------ entry points

int SPSimagemask(SPSimagedesc* desc)
{
    if (!SPS_device_active())
        return 0;
    if (int code = check_mask(desc, true))
        return fail(code);
    SPSdevice* dev = SPS_gstate.device;
    int r = 1;
    if (desc->sourcekind == 0 && dev->procs->imagemask0)
        r = SPS_image_offer_result(dev->procs->imagemask0(dev, desc));
    if (r > 0 && dev->procs->imagemask)
        r = SPS_image_offer_result(dev->procs->imagemask(dev, desc));
    if (r <= 0)
        return r;
    // An OPI placement the device did not take has no samples to draw.
    if (desc->sourcekind == 0 || desc->width == 0 || desc->height == 0)
        return 0;
    return draw_mask(desc);
}

SPSshape* SPS_imagemask_shape(SPSshape* shape, SPSimagedesc* desc)
{
    if (int code = check_mask(desc, false)) {
        SPS_seterror(code);
        return nullptr;
    }
    SPS_clearshape(shape);
    if (desc->width == 0 || desc->height == 0) {
        shape->flags = SPS_SHAPE_NORMAL;
        return shape;
    }
    SPSimagedata held;
    if (SPS_image_read(desc, 1, &held) < 0)
        return nullptr;
    MaskRows rows;
    if (rows.setup(desc) < 0)
        return nullptr;
    SPSpaintbracket bracket;
    const SPSshape* area = rows.place.area;
    for (const SPSspan* sp = area->spans; sp < area->spans + area->count; sp++) {
        rows.sample(desc, sp);
        if (add_runs(shape, rows.row.p, sp->y, sp->x0, sp->x1 - sp->x0 + 1) < 0)
            return nullptr;
    }
    shape->flags = SPS_SHAPE_NORMAL | (SPS_shapeisrect(shape) ? uint32_t{SPS_SHAPE_RECT} : 0u);
    return shape;
}

int SPSimagemaskclip(SPSimagedesc* desc)
{
    if (int code = check_mask(desc, false))
        return fail(code);
    SPSmatrix inverse;
    if (SPS_matrix_invert(&inverse, &desc->imagematrix) < 0)
        return fail(SPS_EUNDEFINEDRESULT);
    {
        CtmRestore restore;
        SPS_matrix_concat(&SPS_gstate.ctm, &inverse);
        if (SPS_rectclip(0.0, 0.0, desc->width, desc->height) < 0)
            return -1;
    }
    ShapeHold mask;
    if (!mask.shape || !SPS_imagemask_shape(mask.shape, desc))
        return -1;
    SPSgstate* gs = &SPS_gstate;
    if (!gs->clip) {
        gs->clip = mask.take();
        return 0;
    }
    ShapeHold both;
    if (!both.shape || SPS_intersectshapes(mask.shape, gs->clip, both.shape) < 0)
        return -1;
    SPSdeleteshape(gs->clip);
    gs->clip = both.take();
    return 0;
}
