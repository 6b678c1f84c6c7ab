// Sampled images: the data pull, the placement on the device, the samplers,
// the lookup tables, the 1:1 copy and the renderers of every colour space.
#include "engine/image.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/color.h"
#include "engine/colorfn.h"
#include "engine/device.h"
#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/image_impl.h"
#include "engine/shape.h"
#include "engine/span.h"

// ------------------------------------------------------------------ helpers

namespace {

int fail(int code) noexcept
{
    SPS_seterror(code);
    return -1;
}

bool valid_bits(int bits) noexcept { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }

// The checks before the device sees the description: 0 or the code. The
// row length is checked too, since the samplers index rows by it.
int check_image(const SPSimagedesc* d, int space) noexcept
{
    if (d->sourcekind != 0 && d->sourcekind != 1)
        return SPS_ERANGECHECK;
    if (d->width < 0 || d->height < 0)
        return SPS_ERANGECHECK;
    if (d->sourcekind == 0)
        return 0;
    if (!valid_bits(d->bitspercomponent))
        return SPS_ERANGECHECK;
    int cpp = d->multiplesources ? 1 : SPS_space_components(space);
    if (d->bytesperrow < SPS_image_row_bytes(d->width, d->bitspercomponent, cpp))
        return SPS_ERANGECHECK;
    return 0;
}

// Offers the image to a device slot; an empty slot goes on.
template <class Slot, class... Args>
int offer(Slot slot, Args... args)
{
    return slot ? SPS_image_offer_result(slot(args...)) : 1;
}

// -------------------------------------------------------------- samplers

template <int Bits>
inline unsigned extract(const uint8_t* row, int64_t index) noexcept
{
    if constexpr (Bits == 8)
        return row[index];
    else if constexpr (Bits == 4)
        return (index & 1) ? row[index >> 1] & 0x0Fu : row[index >> 1] >> 4;
    else if constexpr (Bits == 2)
        return (row[index >> 2] >> (6 - 2 * (index & 3))) & 3u;
    else
        return (row[index >> 3] >> (7 - (index & 7))) & 1u;
}

template <int Bits, bool Interleaved>
void sample(uint8_t* out, double u, double v, int count, const SPSsampler* s) noexcept
{
    const int64_t cpp = Interleaved ? s->componentsperpixel : 1;
    const int64_t ci = Interleaved ? s->component : 0;
    const uint8_t* data = s->data;
    const int64_t bpr = s->bytesperrow;
    const uint8_t* lut = s->lookup;
    image_walk(u, v, s->du, s->dv, count, s->lastcolumn, s->lastrow,
               [&](int k, int32_t col, int32_t row) {
                   out[k] = lut[extract<Bits>(data + row * bpr, col * cpp + ci)];
               });
}

SPSsamplefn plain_sampler(int bits) noexcept
{
    switch (bits) {
    case 1: return SPS_sample1;
    case 2: return SPS_sample2;
    case 4: return SPS_sample4;
    case 8: return SPS_sample8;
    default: return nullptr;
    }
}

SPSsamplefn interleaved_sampler(int bits) noexcept
{
    switch (bits) {
    case 1: return SPS_sample_interleaved1;
    case 2: return SPS_sample_interleaved2;
    case 4: return SPS_sample_interleaved4;
    case 8: return SPS_sample_interleaved8;
    default: return nullptr;
    }
}

// ---------------------------------------------------------- lookup tables

// t(i) = trunc(v(i) x 255) clamped, v(i) = d0 + i (d1 - d0) / (n - 1). The
// product is formed as (d0 (n - 1) + i (d1 - d0)) x 255 / (n - 1), the same
// value without the rounding of the quotient first: decode (1, 0) then
// gives exactly 255 - i, where the plain form gives 254 - i for half of
// the 8-bit samples.
int decode_step(const double* pair, int i, int n, double scale) noexcept
{
    double v = (pair[0] * (n - 1) + i * (pair[1] - pair[0])) * scale / (n - 1);
    return platform_saturate_i32(v);
}

uint8_t clamp_byte(int v) noexcept { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Fills entries 0 .. 2^bits - 1; `map` turns t(i) into the device byte.
template <class Map>
void build_table(uint8_t* lut, const double* pair, int bits, Map map) noexcept
{
    int n = 1 << bits;
    for (int i = 0; i < n; i++)
        lut[i] = map(clamp_byte(decode_step(pair, i, n, 255.0)));
}

constexpr std::array<uint8_t, 256> kIdentity = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; i++)
        t[i] = static_cast<uint8_t>(i);
    return t;
}();

// A state without colour functions (never after start-up) transfers nothing.
const uint8_t* transfer(int table) noexcept
{
    const SPScolorfunctions* fn = SPS_gstate.colorfunctions;
    return fn ? fn->tables[table] : kIdentity.data();
}

int32_t identity_bits() noexcept
{
    const SPScolorfunctions* fn = SPS_gstate.colorfunctions;
    return fn ? fn->identity : SPS_IDENTITY_RED | SPS_IDENTITY_GREEN | SPS_IDENTITY_BLUE |
                                   SPS_IDENTITY_GRAY;
}

bool unit_decode(const SPSimagedesc* d, int ncomp) noexcept
{
    for (int c = 0; c < ncomp; c++)
        if (d->decode[c][0] != 0.0 || d->decode[c][1] != 1.0)
            return false;
    return true;
}

// ------------------------------------------------------------- renderers

enum class Output { kGray, kRgb, kCmyk };

// What one renderer decided before its row loop.
struct Plan {
    Output output;
    int ncomp;  // sampled components (Indexed: the one index)
    bool interleaved;
    bool fast;
    const SPSindexed* indexed;  // null but for Indexed images
    SPSsampler s[4];
};

// The 1:1 copy of one component: columns c0 .. c0 + n - 1 of the row, the
// ones outside the image repeating its edge samples exactly as the sampler
// clamps them.
void copy_run(uint8_t* out, const uint8_t* row, int64_t c0, int n, const SPSsampler& s) noexcept
{
    const int64_t cpp = s.componentsperpixel;
    const uint8_t* at = row + s.component;
    int64_t left = std::clamp<int64_t>(-c0, 0, n);
    int64_t right = std::clamp<int64_t>(int64_t{s.lastcolumn} - c0 + 1, left, n);
    std::memset(out, at[0], static_cast<size_t>(left));
    if (cpp == 1) {
        std::memcpy(out + left, at + (c0 + left), static_cast<size_t>(right - left));
    } else {
        const uint8_t* p = at + (c0 + left) * cpp;
        for (int64_t k = left; k < right; k++, p += cpp)
            out[k] = *p;
    }
    std::memset(out + right, at[s.lastcolumn * cpp], static_cast<size_t>(n - right));
}

// The fast path for one span; false when the span must be sampled (a start
// the fixed-point walk would not take either).
bool copy_span(const Plan& p, uint8_t* const* planes, double u, double v, int n) noexcept
{
    if (!image_run_tame(u, v, 1.0, 0.0, n))
        return false;
    int64_t c0 = image_fixed(u) >> kImageFracBits;
    int32_t row = image_clamp(image_fixed(v) >> kImageFracBits, p.s[0].lastrow);
    for (int c = 0; c < p.ncomp; c++)
        copy_run(planes[c], p.s[c].data + int64_t{row} * p.s[c].bytesperrow, c0, n, p.s[c]);
    return true;
}

// Sampled indexes to colours, pixel by pixel through the lookup string.
void expand_indexed(const Plan& p, uint8_t* const* planes, int n) noexcept
{
    const uint8_t* index = planes[0];
    const uint8_t* lookup = p.indexed->lookup;
    if (p.output == Output::kGray) {
        const uint8_t* gray = transfer(SPS_TABLE_GRAY);
        for (int k = 0; k < n; k++)
            planes[1][k] = gray[lookup[index[k]]];
        return;
    }
    const uint8_t* r = transfer(SPS_TABLE_RED);
    const uint8_t* g = transfer(SPS_TABLE_GREEN);
    const uint8_t* b = transfer(SPS_TABLE_BLUE);
    for (int k = 0; k < n; k++) {
        const uint8_t* e = lookup + 3 * index[k];
        planes[1][k] = r[e[0]];
        planes[2][k] = g[e[1]];
        planes[3][k] = b[e[2]];
    }
}

// A device that asks the engine to render must take the rows; one that
// leaves the slot empty fails the image instead of being called through null.
bool row_slot(const Plan& p) noexcept
{
    const SPSdeviceprocs* procs = SPS_gstate.device->procs;
    switch (p.output) {
    case Output::kGray: return procs->grayrow != nullptr;
    case Output::kRgb: return procs->rgbrow != nullptr;
    default: return procs->cmykrow != nullptr;
    }
}

void emit_row(const Plan& p, uint8_t* const* planes, int x0, int y, int n) noexcept
{
    SPSdevice* dev = SPS_gstate.device;
    const SPSdeviceprocs* procs = dev->procs;
    uint8_t* const* out = p.indexed ? planes + 1 : planes;
    // The row procedures' results are not read: a row the device drops
    // does not stop the image.
    switch (p.output) {
    case Output::kGray: procs->grayrow(dev, x0, y, n, out[0]); break;
    case Output::kRgb: procs->rgbrow(dev, x0, y, n, out[0], out[1], out[2]); break;
    case Output::kCmyk: procs->cmykrow(dev, x0, y, n, out[0], out[1], out[2], out[3]); break;
    }
}

void setup_samplers(Plan& p, const SPSimagedesc* d, const SPSimageplace& place) noexcept
{
    for (int c = 0; c < p.ncomp; c++) {
        SPSsampler& s = p.s[c];
        s.du = place.du;
        s.dv = place.dv;
        s.lastcolumn = d->width - 1;
        s.lastrow = d->height - 1;
        s.bytesperrow = d->bytesperrow;
        s.componentsperpixel = p.interleaved ? p.ncomp : 1;
        s.component = p.interleaved ? c : 0;
        s.data = p.interleaved ? d->data[0] : d->data[c];
    }
}

// The common frame of every renderer: place, sample each span of the area,
// hand the rows to the device. `tables` builds the lookup tables unless the
// plan takes the fast path.
template <class Tables>
int render(SPSimagedesc* d, Plan& p, Tables tables)
{
    const int bits = d->bitspercomponent;
    SPSsamplefn fn = p.interleaved ? interleaved_sampler(bits) : plain_sampler(bits);
    if (!fn || d->width < 0 || d->height < 0 ||
        d->bytesperrow < SPS_image_row_bytes(d->width, bits, p.interleaved ? p.ncomp : 1))
        return fail(SPS_ERANGECHECK);
    if (d->width == 0 || d->height == 0 || !SPS_device_active())
        return 0;
    for (int c = 0; c < (p.interleaved ? 1 : p.ncomp); c++)
        if (!d->data[c])
            return fail(SPS_EUNDEFINEDRESULT);
    SPSimageplace place;
    if (SPS_image_place(d, &place) < 0)
        return -1;
    if (place.area->count == 0)
        return 0;
    int nplanes = p.ncomp;
    if (p.indexed)
        nplanes = 1 + (p.output == Output::kGray ? 1 : 3);
    int64_t stride = 0;
    ImageBlock<uint8_t> rows;
    rows.p = SPS_image_rowbuffer(place.area, nplanes, &stride);
    if (!rows.p)
        return -1;
    uint8_t* planes[4];
    for (int i = 0; i < nplanes; i++)
        planes[i] = rows.p + i * stride;
    if (!row_slot(p))
        return SPS_device_failed();
    setup_samplers(p, d, place);
    const SPSmatrix& n = place.n;
    p.fast = p.fast && !p.indexed && bits == 8 && n.a == 1.0 && n.b == 0.0 &&
             n.c == 0.0 && n.d == 1.0;
    if (!p.fast)
        tables(p);
    SPSpaintbracket bracket;
    const SPSshape* area = place.area;
    for (const SPSspan* sp = area->spans; sp < area->spans + area->count; sp++) {
        if (SPS_cancel_requested())
            return SPS_cancelled();
        int count = sp->x1 - sp->x0 + 1;
        double u, v;
        SPS_matrix_transform(&n, sp->x0 + 0.5, sp->y + 0.5, &u, &v);
        if (!p.fast || !copy_span(p, planes, u, v, count))
            for (int c = 0; c < p.ncomp; c++)
                fn(planes[c], u, v, count, &p.s[c]);
        if (p.indexed)
            expand_indexed(p, planes, count);
        emit_row(p, planes, sp->x0, sp->y, count);
    }
    return 0;
}

// DeviceGray and Separation: one component to the gray row procedure.
int render_gray(SPSimagedesc* d, bool separation)
{
    Plan p{};
    p.output = Output::kGray;
    p.ncomp = 1;
    p.fast = unit_decode(d, 1) && (separation || (identity_bits() & SPS_IDENTITY_GRAY));
    return render(d, p, [&](Plan& q) {
        const uint8_t* gray = transfer(SPS_TABLE_GRAY);
        build_table(q.s[0].lookup, d->decode[0], d->bitspercomponent,
                    [&](uint8_t t) { return separation ? t : gray[t]; });
    });
}

int render_space(SPSimagedesc* d, int space)
{
    switch (space) {
    case SPS_DEVICERGB: return SPS_image_rgb(d);
    case SPS_DEVICECMYK: return SPS_image_cmyk(d);
    case SPS_DEVICEGRAY: return render_gray(d, false);
    case SPS_SEPARATION: return render_gray(d, true);
    case SPS_INDEXED: return SPS_image_indexed(d);
    default: return fail(SPS_EUNDEFINED);
    }
}

// The engine's own drawing once the device has declined the image whole.
int draw_image(SPSimagedesc* d, int space)
{
    SPSpaintbracket bracket;
    int nsources = SPS_image_source_count(d, space);
    if (nsources < 0)
        return -1;
    SPSimagedata held;
    if (SPS_image_read(d, nsources, &held) < 0)
        return -1;
    SPSdevice* dev = SPS_gstate.device;
    if (SPS_device_active() && offer(dev->procs->beginimage, dev, d) < 0)
        return -1;
    int rv = render_space(d, space);
    dev = SPS_gstate.device;
    if (SPS_device_active() && dev->procs->endimage && dev->procs->endimage(dev, d) == -1)
        rv = SPS_device_failed();
    return rv;
}

}  // namespace

// ----------------------------------------------------------- shared parts

int64_t SPS_image_row_bytes(int64_t width, int bits, int components) noexcept
{
    return (width * bits * components + 7) / 8;
}

int SPS_image_offer_result(int answer) noexcept
{
    if (answer == -1)
        return SPS_device_failed();
    return answer == 0 ? 0 : 1;
}

int SPS_image_source_count(const SPSimagedesc* desc, int space) noexcept
{
    if (!desc->multiplesources)
        return 1;
    switch (space) {
    case SPS_DEVICEGRAY:
    case SPS_DEVICERGB:
    case SPS_DEVICECMYK:
    case SPS_SEPARATION:
    case SPS_INDEXED: return SPS_space_components(space);
    default: return fail(SPS_EUNDEFINED);
    }
}

SPSimagedata::~SPSimagedata()
{
    for (int i = 0; i < 4; i++) {
        if (installed && installed->data[i] == buffers[i])
            installed->data[i] = nullptr;
        SPS_FREE(buffers[i]);
    }
}

int SPS_image_alloc(const SPSimagedesc* desc, int nsources, SPSimagedata* held) noexcept
{
    int64_t size = SPS_image_source_bytes(desc);
    if (size < 0 || nsources < 1 || nsources > 4)
        return fail(SPS_ERANGECHECK);
    if (!SPS_image_size_allowed(size, nsources))
        return fail(SPS_ELIMITCHECK);
    for (int i = 0; i < nsources; i++) {
        held->buffers[i] = static_cast<uint8_t*>(SPS_MALLOC(static_cast<size_t>(size ? size : 1)));
        if (!held->buffers[i])
            return fail(SPS_EVMERROR);
    }
    return 0;
}

int SPS_image_read(SPSimagedesc* desc, int nsources, SPSimagedata* held)
{
    if (desc->data[0]) {
        for (int i = 1; i < nsources; i++)
            if (!desc->data[i])
                return fail(SPS_EUNDEFINEDRESULT);
        return 0;
    }
    if (desc->sourcekind != 1)
        return fail(SPS_ERANGECHECK);
    if (!desc->read)
        return fail(SPS_EUNDEFINEDRESULT);
    if (SPS_image_alloc(desc, nsources, held) < 0)
        return -1;
    int64_t size = SPS_image_source_bytes(desc);
    for (int i = 0; i < nsources; i++)
        std::memset(held->buffers[i], 0, static_cast<size_t>(size));
    if (desc->read(size, nsources, held->buffers) < 0)
        return fail(SPS_EUNDEFINED);
    held->installed = desc;
    for (int i = 0; i < nsources; i++)
        desc->data[i] = held->buffers[i];
    return 0;
}

SPSimageplace::~SPSimageplace() { SPSdeleteshape(area); }

int SPS_image_place(const SPSimagedesc* desc, SPSimageplace* place) noexcept
{
    SPSmatrix inverse;
    if (SPS_matrix_invert(&inverse, &desc->imagematrix) < 0)
        return fail(SPS_EUNDEFINEDRESULT);
    SPS_matrix_multiply(&inverse, &SPS_gstate.ctm, &place->m);
    if (SPS_matrix_invert(&place->n, &place->m) < 0)
        return fail(SPS_EUNDEFINEDRESULT);
    SPS_matrix_dtransform(&place->n, 1.0, 0.0, &place->du, &place->dv);
    place->area = SPSnewshape();
    if (!place->area)
        return -1;
    if (!SPS_recttoshape(place->area, &place->m, 0.0, 0.0, desc->width, desc->height))
        return -1;
    return 0;
}

uint8_t* SPS_image_rowbuffer(const SPSshape* area, int planes, int64_t* stride) noexcept
{
    // The box comes from the clip or the device bounds, both int32.
    int64_t width = int64_t{area->xmax} - area->xmin + 4;
    if (width < 4 || !SPS_image_size_allowed(width, planes)) {
        SPS_seterror(SPS_ELIMITCHECK);
        return nullptr;
    }
    *stride = width;
    auto* p = static_cast<uint8_t*>(SPS_MALLOC(static_cast<size_t>(width * planes)));
    if (!p)
        SPS_seterror(SPS_EVMERROR);
    return p;
}

SPSpaintbracket::SPSpaintbracket() noexcept
{
    SPSdevice* dev = SPS_gstate.device;
    if (!SPS_device_active() || !dev->procs->beginpaint)
        return;
    device = dev;
    device->refcount++;
    device->procs->beginpaint(device);
}

SPSpaintbracket::~SPSpaintbracket()
{
    if (!device)
        return;
    if (device->procs->endpaint)
        device->procs->endpaint(device);
    try {
        SPS_release_device(device);
    } catch (...) {
        // Only a device's destroy procedure raises here; the bracket is
        // closed and the first error, if any, is already on its way.
    }
}

// ---------------------------------------------------------------- samplers

void SPS_sample1(uint8_t* o, double u, double v, int n, const SPSsampler* s) noexcept
{
    sample<1, false>(o, u, v, n, s);
}
void SPS_sample2(uint8_t* o, double u, double v, int n, const SPSsampler* s) noexcept
{
    sample<2, false>(o, u, v, n, s);
}
void SPS_sample4(uint8_t* o, double u, double v, int n, const SPSsampler* s) noexcept
{
    sample<4, false>(o, u, v, n, s);
}
void SPS_sample8(uint8_t* o, double u, double v, int n, const SPSsampler* s) noexcept
{
    sample<8, false>(o, u, v, n, s);
}
void SPS_sample_interleaved1(uint8_t* o, double u, double v, int n, const SPSsampler* s) noexcept
{
    sample<1, true>(o, u, v, n, s);
}
void SPS_sample_interleaved2(uint8_t* o, double u, double v, int n, const SPSsampler* s) noexcept
{
    sample<2, true>(o, u, v, n, s);
}
void SPS_sample_interleaved4(uint8_t* o, double u, double v, int n, const SPSsampler* s) noexcept
{
    sample<4, true>(o, u, v, n, s);
}
void SPS_sample_interleaved8(uint8_t* o, double u, double v, int n, const SPSsampler* s) noexcept
{
    sample<8, true>(o, u, v, n, s);
}

// --------------------------------------------------------------- renderers

int SPS_image_rgb(SPSimagedesc* d)
{
    Plan p{};
    p.output = Output::kRgb;
    p.ncomp = 3;
    p.interleaved = !d->multiplesources;
    const int32_t all = SPS_IDENTITY_RED | SPS_IDENTITY_GREEN | SPS_IDENTITY_BLUE;
    p.fast = unit_decode(d, 3) && (identity_bits() & all) == all;
    return render(d, p, [&](Plan& q) {
        static const int table[3] = {SPS_TABLE_RED, SPS_TABLE_GREEN, SPS_TABLE_BLUE};
        for (int c = 0; c < 3; c++) {
            const uint8_t* t = transfer(table[c]);
            build_table(q.s[c].lookup, d->decode[c], d->bitspercomponent,
                        [&](uint8_t x) { return t[x]; });
        }
    });
}

int SPS_image_cmyk(SPSimagedesc* d)
{
    Plan p{};
    p.output = Output::kCmyk;
    p.ncomp = 4;
    p.interleaved = !d->multiplesources;
    const int32_t all =
        SPS_IDENTITY_RED | SPS_IDENTITY_GREEN | SPS_IDENTITY_BLUE | SPS_IDENTITY_GRAY;
    p.fast = unit_decode(d, 4) && (identity_bits() & all) == all;
    return render(d, p, [&](Plan& q) {
        // Inks go through the transfer of their complement's gun.
        static const int table[4] = {SPS_TABLE_RED, SPS_TABLE_GREEN, SPS_TABLE_BLUE,
                                     SPS_TABLE_GRAY};
        for (int c = 0; c < 4; c++) {
            const uint8_t* t = transfer(table[c]);
            build_table(q.s[c].lookup, d->decode[c], d->bitspercomponent,
                        [&](uint8_t x) { return static_cast<uint8_t>(255 - t[255 - x]); });
        }
    });
}

int SPS_image_indexed(SPSimagedesc* d)
{
    const SPSindexed* ix = SPS_gstate.colorspace.indexed;
    if (SPS_gstate.colorspace.id != SPS_INDEXED || !ix || !ix->lookup)
        return fail(SPS_EUNDEFINED);
    Plan p{};
    switch (ix->base.id) {
    case SPS_DEVICERGB: p.output = Output::kRgb; break;
    case SPS_DEVICEGRAY: p.output = Output::kGray; break;
    default: return fail(SPS_EUNDEFINED);
    }
    p.ncomp = 1;
    p.interleaved = true;
    p.indexed = ix;
    return render(d, p, [&](Plan& q) { SPS_image_index_table(d, ix->hival, q.s[0].lookup); });
}

void SPS_image_index_table(const SPSimagedesc* d, int hival, uint8_t* table) noexcept
{
    hival = std::clamp(hival, 0, 255);
    int bits = std::clamp(d->bitspercomponent, 1, 8);
    int n = 1 << bits;
    for (int i = 0; i < n; i++)
        table[i] = static_cast<uint8_t>(std::clamp(decode_step(d->decode[0], i, n, 1.0), 0, hival));
}

// ------------------------------------------------------------- entry point

int SPSimage_op(SPSimagedesc* desc)
{
    if (!SPS_device_active())
        return 0;
    const int space = SPS_gstate.colorspace.id;
    if (int code = check_image(desc, space))
        return fail(code);
    SPSdevice* dev = SPS_gstate.device;
    int r = 1;
    if (desc->sourcekind == 0)
        r = offer(dev->procs->image0, dev, desc, space);
    if (r > 0)
        r = offer(dev->procs->image, dev, desc, space);
    if (r <= 0)
        return r;
    // An OPI placement the device did not take has no samples to draw, and
    // an image without samples has nothing to show.
    if (desc->sourcekind == 0 || desc->width == 0 || desc->height == 0)
        return 0;
    return draw_image(desc, space);
}
