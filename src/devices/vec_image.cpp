// The vector device's images: gray images as 1-bit or 8-bit gray bitmaps,
// colour images as 8-bit indices into the dither palette, image masks as
// 1-bit bitmaps, each a Graphic placed by three corners in millimetres; an
// image placed by reference (OPI) is drawn as its frame.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "devices/vec_device.h"
#include "engine/color.h"
#include "engine/colorfn.h"
#include "engine/gstate.h"
#include "engine/image_impl.h"
#include "engine/imagedesc.h"
#include "engine/matrix.h"
#include "engine/paint.h"
#include "model/builder.h"
#include "model/mem.h"

namespace {

// ---------------------------------------------------------------- records

// The image being built, from its placement to its hand-over.
struct ImageState {
    int width, height, bits;
    std::uint32_t size;      // of data
    std::uint32_t row_bytes;  // of one source row as copied
    std::uint32_t padded;     // of one bitmap row
    SPSmatrix saved_ctm;
    double corners[6];
    std::uint8_t* index_row;
    std::uint8_t* rows[3];  // red, green, blue after the transfer functions
    std::uint8_t* decode[3];
    std::uint8_t* data;
    bool first_row;
    std::uint32_t position;  // byte offset (gray) or row number (colour)
    bool skip;
};
ImageState image = {};


VecDevicePrivate* priv_of(SPSdevice* device) noexcept
{
    return &reinterpret_cast<VecDevice*>(device)->priv;
}

std::uint8_t to_byte(double v) noexcept
{
    double scaled = v * 255.0;
    if (!(scaled > 0.0))
        return 0;
    return scaled >= 255.0 ? 255 : static_cast<std::uint8_t>(scaled);
}

void free_rows() noexcept
{
    std::free(image.index_row);
    image.index_row = nullptr;
    for (std::uint8_t*& r : image.rows) {
        std::free(r);
        r = nullptr;
    }
}

// Bytes of a bitmap row, padded to an even count; 0 when the width does not
// give one the model can hold.
std::int64_t padded_row_bytes(std::int64_t width, int bits) noexcept
{
    return ((bits * width + 15) / 8) & ~std::int64_t{1};
}

// True, after a message, when the bitmap of a width x height image of
// `bits` would pass what one image may hold.
bool too_large(int width, int height, int bits) noexcept
{
    if (width <= 0 || height <= 0 || padded_row_bytes(width, bits) * height <= SPS_MAX_IMAGE_BYTES)
        return false;
    vec_say("Warning: image of %d x %d samples is too large! Skipping image!\n", width, height);
    return true;
}

// ---------------------------------------------------------------- placement

// The three corners of a width x height image in millimetres, with the
// image and model matrices of the device. False for a placement that
// cannot be inverted or lands nowhere finite; the CTM is the job's again.
bool place_corners(SPSdevice* device, int width, int height, const SPSmatrix* im)
{
    VecDevicePrivate* p = priv_of(device);
    SPSmatrix inverse;
    if (SPS_matrix_invert(&inverse, im) != 0)
        return false;
    SPScurrentmatrix(&image.saved_ctm);
    SPSconcatmatrix(&inverse, &image.saved_ctm, &p->image_matrix);
    vec_set_model_matrix(&p->model_matrix);
    SPSsetmatrix(&image.saved_ctm);
    const double s = vec_unit_scale();
    const double corner[3][2] = {{0, double(height)}, {0, 0}, {double(width), 0}};
    for (int k = 0; k < 3; k++) {
        double dx = 0, dy = 0, x = 0, y = 0;
        SPS_matrix_transform(&p->image_matrix, corner[k][0], corner[k][1], &dx, &dy);
        if (SPS_matrix_itransform(&p->model_matrix, dx, dy, &x, &y) != 0 ||
            !std::isfinite(x / s) || !std::isfinite(y / s))
            return false;
        image.corners[2 * k] = x / s;
        image.corners[2 * k + 1] = y / s;
    }
    return true;
}

// Starts an image of width x height samples of `bits` (1 or 8) whose
// unwritten samples hold `blank`. False, with nothing to hand over, when it
// is empty, too large or memory runs out.
bool VEC_imagePlacement(SPSdevice* device, int width, int height, int bits, const SPSmatrix* im,
                        std::uint8_t blank)
{
    image.skip = true;
    image.data = nullptr;
    for (std::uint8_t*& t : image.decode)
        t = nullptr;
    if (width <= 0 || height <= 0)
        return false;
    if (too_large(width, height, bits))
        return false;
    std::int64_t padded = padded_row_bytes(width, bits);
    std::int64_t size = padded * height;
    if (!place_corners(device, width, height, im))
        return false;
    image.width = width;
    image.height = height;
    image.bits = bits;
    image.padded = static_cast<std::uint32_t>(padded);
    image.size = static_cast<std::uint32_t>(size);
    if (bits == 8) {
        for (std::uint8_t*& t : image.decode)
            t = static_cast<std::uint8_t*>(CorvidMalloc(256));
    }
    image.data = static_cast<std::uint8_t*>(CorvidMalloc(image.size));
    bool ok = image.data && (bits != 8 || (image.decode[0] && image.decode[1] && image.decode[2]));
    if (!ok) {
        vec_say("Warning: Can't create image buffer! Skipping image!\n");
        CorvidFree(image.data);
        image.data = nullptr;
        for (std::uint8_t*& t : image.decode) {
            CorvidFree(t);
            t = nullptr;
        }
        return false;
    }
    // A row that never arrives stays unpainted.
    std::memset(image.data, blank, image.size);
    image.position = 0;
    image.first_row = true;
    image.skip = false;
    return true;
}

// Hands the finished image to the builder, which takes its buffers.
void hand_over() noexcept
{
    if (image.skip) {
        CorvidFree(image.data);
        for (std::uint8_t* t : image.decode)
            CorvidFree(t);
    } else {
        const double* c = image.corners;
        mrw_add_image(c[0], c[1], c[2], c[3], c[4], c[5], static_cast<std::uint32_t>(image.width),
                      static_cast<std::uint32_t>(image.height),
                      static_cast<std::uint32_t>(image.bits), image.decode[0], image.decode[1],
                      image.decode[2], image.data, image.size);
    }
    image.data = nullptr;
    for (std::uint8_t*& t : image.decode)
        t = nullptr;
    image.skip = true;
}

// ---------------------------------------------------------------- rows

// Copies one row of `n` samples of the image's bits to the bitmap.
void put_row(const std::uint8_t* samples, int n)
{
    if (image.first_row) {
        image.row_bytes = static_cast<std::uint32_t>((image.bits * static_cast<std::int64_t>(n) + 7) / 8);
        if (image.row_bytes > image.padded)
            image.row_bytes = image.padded;
        image.first_row = false;
    }
    if (image.position + image.padded > image.size)
        return;
    std::memcpy(image.data + image.position, samples, image.row_bytes);
    if (image.padded > image.row_bytes)
        image.data[image.position + image.row_bytes] = 255;
    image.position += image.padded;
}

void VEC_grayImageRow(const std::uint8_t* samples, int n)
{
    if (image.skip)
        return;
    if (image.first_row && image.bits == 8) {
        SPScolorfn red = nullptr, green = nullptr, blue = nullptr, gray = nullptr;
        SPScurrentcolortransfer(&red, &green, &blue, &gray);
        for (int i = 0; i < 256; i++) {
            double v = i / 255.0;
            std::uint8_t level = to_byte(gray ? gray(v) : v);
            for (std::uint8_t* t : image.decode)
                t[i] = level;
        }
    }
    put_row(samples, n);
}

// Samples of 1, 2 or 4 bits, most significant first, to 8-bit levels.
void VEC_unpackSamples(const std::uint8_t* source, std::uint8_t* target, int bits, int n) noexcept
{
    if (!source || !target || n < 1 || (bits != 1 && bits != 2 && bits != 4))
        return;
    const int per_byte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    const unsigned scale = 255 / mask;
    for (int i = 0; i < n; i++) {
        unsigned byte = source[i / per_byte];
        unsigned shift = static_cast<unsigned>(8 - bits * (i % per_byte + 1));
        target[i] = static_cast<std::uint8_t>(((byte >> shift) & mask) * scale);
    }
}

void VEC_transferPalette() noexcept
{
    SPScolorfn fn[4] = {};
    SPScurrentcolortransfer(&fn[0], &fn[1], &fn[2], &fn[3]);
    for (int k = 0; k < 3; k++) {
        const std::uint8_t* palette = vec_palette(k);
        for (int i = 0; i < 256; i++) {
            double v = palette[i] / 255.0;
            image.decode[k][i] = to_byte(fn[k] ? fn[k](v) : v);
        }
    }
}

// One colour row (components already 8-bit) to palette indices at row `row`.
void VEC_rgbRowToIndex(int row, int n, const std::uint8_t* const comp[4], int ncomp)
{
    if (image.skip)
        return;
    if (image.first_row) {
        image.index_row = static_cast<std::uint8_t*>(std::calloc(image.padded, 1));
        for (std::uint8_t*& r : image.rows)
            r = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(n)));
        if (!image.index_row || !image.rows[0] || !image.rows[1] || !image.rows[2]) {
            free_rows();
            image.skip = true;
            return;
        }
        VEC_transferPalette();
        image.first_row = false;
    }
    SPScolorfn fn[4] = {};
    SPScurrentcolortransfer(&fn[0], &fn[1], &fn[2], &fn[3]);
    for (int i = 0; i < n; i++) {
        for (int k = 0; k < 3; k++) {
            unsigned v = comp[k][i];
            if (ncomp == 4) {
                unsigned ink = v + comp[3][i];
                v = 255 - (ink > 255 ? 255 : ink);
            }
            double d = v / 255.0;
            image.rows[k][i] = to_byte(fn[k] ? fn[k](d) : d);
        }
    }
    SPS_dither_rgbrow(image.index_row, image.rows[0], image.rows[1], image.rows[2], 0, row, n);
    if (static_cast<std::uint64_t>(row + 1) * image.padded <= image.size)
        std::memcpy(image.data + static_cast<std::size_t>(row) * image.padded, image.index_row,
                    image.padded);
    image.position = static_cast<std::uint32_t>(row + 1);
}

// ---------------------------------------------------------------- data

// The number of sources an image reads, or -1 when the space takes none.
int source_count(const SPSimagedesc* desc, int space) noexcept
{
    if (!desc->multiplesources)
        return 1;
    switch (space) {
    case SPS_DEVICERGB: return 3;
    case SPS_DEVICECMYK: return 4;
    case SPS_DEVICEGRAY:
    case SPS_SEPARATION:
    case SPS_INDEXED: return 1;
    default: return -1;
    }
}

// Makes the samples readable: 0, or -1 when they cannot be read or a row
// holds fewer bytes than its samples need.
int read_samples(SPSimagedesc* desc, int sources, int samples_per_pixel, int bits,
                 SPSimagedata* held)
{
    if (SPS_image_read(desc, sources, held) < 0)
        return -1;
    std::int64_t need = (static_cast<std::int64_t>(desc->width) * bits * samples_per_pixel + 7) / 8;
    return desc->bytesperrow >= need ? 0 : -1;
}

// An image placed by reference has no samples: its frame is drawn instead.
void draw_frame(SPSdevice* device, const SPSimagedesc* desc)
{
    if (desc->width <= 0 || desc->height <= 0)
        return;
    if (!place_corners(device, desc->width, desc->height, &desc->imagematrix))
        return;
    const double* c = image.corners;
    double r = 0, g = 0, b = 0;
    SPScurrentrgbcolor(&r, &g, &b);
    VEC_applyTransfer(&r, &g, &b);
    mrw_set_stroke_rgb(r, g, b);
    mrw_set_line_width(0);
    MrwContourRecord pieces[3] = {
        {1, 0, {{c[2], c[3]}, {}, {}}},
        {1, 0, {{c[4], c[5]}, {}, {}}},
        {1, 0, {{c[4] + c[0] - c[2], c[5] + c[1] - c[3]}, {}, {}}},
    };
    mrw_add_contour(pieces, c[0], c[1], 3, 1);
    mrw_end_path();
}

int gray_image(SPSdevice* device, SPSimagedesc* desc)
{
    const int bits = desc->bitspercomponent;
    const int w = desc->width;
    if (bits == 2 || bits == 4) {
        if (!VEC_imagePlacement(device, w, desc->height, 8, &desc->imagematrix, 255)) {
            hand_over();
            return 0;
        }
        auto* row = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(w)));
        if (!row) {
            vec_say("Warning: Can't create image buffer! Skipping gray image!\n");
            image.skip = true;
            hand_over();
            return 0;
        }
        std::memset(row, 255, static_cast<std::size_t>(w));
        for (int y = 0; y < desc->height; y++) {
            VEC_unpackSamples(desc->data[0] + static_cast<std::int64_t>(y) * desc->bytesperrow, row,
                              bits, w);
            VEC_grayImageRow(row, w);
        }
        std::free(row);
    } else {
        if (!VEC_imagePlacement(device, w, desc->height, bits, &desc->imagematrix, bits == 1 ? 0 : 255)) {
            hand_over();
            return 0;
        }
        auto* row = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(desc->bytesperrow) + 1));
        if (!row) {
            image.skip = true;
            hand_over();
            return 0;
        }
        for (int y = 0; y < desc->height; y++) {
            const std::uint8_t* src = desc->data[0] + static_cast<std::int64_t>(y) * desc->bytesperrow;
            std::memcpy(row, src, static_cast<std::size_t>(desc->bytesperrow));
            if (bits == 1)
                for (int i = 0; i < desc->bytesperrow; i++)
                    row[i] = static_cast<std::uint8_t>(~row[i]);
            VEC_grayImageRow(row, w);
        }
        std::free(row);
    }
    hand_over();
    return 0;
}

// RGB and CMYK, interleaved in one source or one source per component.
int colour_image(SPSdevice* device, SPSimagedesc* desc, int ncomp)
{
    const int bits = desc->bitspercomponent;
    const int w = desc->width;
    const bool multi = desc->multiplesources != 0;
    const std::size_t width = static_cast<std::size_t>(w);
    std::uint8_t* comp[4] = {};
    std::uint8_t* expanded = nullptr;
    bool ok = true;
    for (int k = 0; k < ncomp; k++)
        ok = (comp[k] = static_cast<std::uint8_t*>(std::malloc(width))) != nullptr && ok;
    if (bits < 8) {
        expanded = static_cast<std::uint8_t*>(std::malloc(width * (multi ? 1 : ncomp)));
        ok = ok && expanded;
    }
    auto release = [&] {
        for (std::uint8_t* c : comp)
            std::free(c);
        std::free(expanded);
    };
    if (!ok) {
        vec_say(ncomp == 3 ? (multi ? "Warning: Can't create image buffer! Skipping RGB image!\n"
                                : "Warning: Can't create image buffer! Skipping RGB image.")
                       : (multi ? "" : "Warning: Can't create image buffer! Skipping CMYK image."));
        release();
        return 0;
    }
    // Palette index 0 is white.
    if (!VEC_imagePlacement(device, w, desc->height, 8, &desc->imagematrix, 0)) {
        release();
        hand_over();
        return 0;
    }
    for (int y = 0; y < desc->height && !image.skip; y++) {
        const std::int64_t at = static_cast<std::int64_t>(y) * desc->bytesperrow;
        const std::uint8_t* rows[4] = {};
        if (multi) {
            for (int k = 0; k < ncomp; k++) {
                const std::uint8_t* src = desc->data[k] + at;
                if (bits < 8) {
                    VEC_unpackSamples(src, expanded, bits, w);
                    std::memcpy(comp[k], expanded, width);
                    rows[k] = comp[k];
                } else {
                    rows[k] = src;
                }
            }
        } else {
            const std::uint8_t* src = desc->data[0] + at;
            if (bits < 8) {
                VEC_unpackSamples(src, expanded, bits, w * ncomp);
                src = expanded;
            }
            for (int i = 0; i < w; i++)
                for (int k = 0; k < ncomp; k++)
                    comp[k][i] = src[static_cast<std::size_t>(i) * ncomp + k];
            for (int k = 0; k < ncomp; k++)
                rows[k] = comp[k];
        }
        VEC_rgbRowToIndex(y, w, rows, ncomp);
    }
    release();
    hand_over();
    free_rows();
    return 0;
}

// An Indexed image over a gray, RGB or CMYK base: each sample becomes its
// entry of the lookup table, and the entries are drawn as an 8-bit image
// of the base space; over any other base nothing is recorded.
int indexed_image(SPSdevice* device, const SPSimagedesc* desc)
{
    const SPSindexed* ix = SPS_gstate.colorspace.indexed;
    if (SPS_gstate.colorspace.id != SPS_INDEXED || !ix || !ix->lookup)
        return 0;
    const int base = ix->base.id;
    const int ncomp = base == SPS_DEVICERGB ? 3 : base == SPS_DEVICECMYK ? 4 : base == SPS_DEVICEGRAY ? 1 : 0;
    if (ncomp == 0)
        return 0;
    const int w = desc->width, h = desc->height, bits = desc->bitspercomponent;
    if (w <= 0 || h <= 0)
        return 0;
    std::uint8_t index[256];
    SPS_image_index_table(desc, ix->hival, index);
    const std::size_t row = static_cast<std::size_t>(w) * ncomp;
    auto* colours = static_cast<std::uint8_t*>(std::malloc(row * static_cast<std::size_t>(h)));
    if (!colours) {
        vec_say("Warning: Can't create image buffer! Skipping image!\n");
        return 0;
    }
    const unsigned mask = (1u << bits) - 1;
    const int per_byte = 8 / bits;
    for (int y = 0; y < h; y++) {
        const std::uint8_t* src = desc->data[0] + static_cast<std::int64_t>(y) * desc->bytesperrow;
        std::uint8_t* out = colours + static_cast<std::size_t>(y) * row;
        for (int x = 0; x < w; x++) {
            unsigned shift = static_cast<unsigned>(8 - bits * (x % per_byte + 1));
            unsigned sample = (src[x / per_byte] >> shift) & mask;
            std::memcpy(out + static_cast<std::size_t>(x) * ncomp, ix->lookup + index[sample] * ncomp,
                        static_cast<std::size_t>(ncomp));
        }
    }
    SPSimagedesc expanded = *desc;
    expanded.bitspercomponent = 8;
    expanded.bytesperrow = static_cast<std::int32_t>(row);
    expanded.multiplesources = 0;
    expanded.data[0] = colours;
    int rv = ncomp == 1 ? gray_image(device, &expanded) : colour_image(device, &expanded, ncomp);
    std::free(colours);
    return rv;
}

}  // namespace

// ---------------------------------------------------------------- slots

int VEC_image(SPSdevice* device, SPSimagedesc* desc, int space)
{
    if (!desc)
        return -1;
    if (desc->sourcekind == 0 && !desc->data[0]) {
        draw_frame(device, desc);
        return 0;
    }
    const int sources = source_count(desc, space);
    if (sources < 0)
        return -1;
    const int bits = desc->bitspercomponent;
    const bool drawn = space == SPS_DEVICERGB || space == SPS_DEVICECMYK ||
                       space == SPS_DEVICEGRAY || space == SPS_INDEXED;
    const int ncomp = space == SPS_DEVICERGB ? 3 : space == SPS_DEVICECMYK ? 4 : 1;
    if (drawn && sources != 1 && sources != ncomp)
        return -1;
    // The engine could not hold such an image either; it is refused before
    // its data are asked for.
    if (too_large(desc->width, desc->height, ncomp == 1 && bits == 1 && space != SPS_INDEXED ? 1 : 8))
        return -1;
    // The samples are read even for an image that is not drawn: left in
    // the document's file, they would be read as PostScript.
    SPSimagedata held;
    if (read_samples(desc, sources, sources == 1 ? ncomp : 1, bits, &held) < 0)
        return -1;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8) {
        vec_say("Skipping %d bit image!\n", bits);
        return 0;
    }
    if (!drawn)
        return 0;
    if (space == SPS_INDEXED)
        return indexed_image(device, desc);
    return ncomp == 1 ? gray_image(device, desc) : colour_image(device, desc, ncomp);
}

int VEC_imagemask(SPSdevice* device, SPSimagedesc* desc)
{
    if (!desc)
        return -1;
    if (desc->sourcekind == 0 && !desc->data[0]) {
        draw_frame(device, desc);
        return 0;
    }
    if (too_large(desc->width, desc->height, 1))
        return -1;
    SPSimagedata held;
    if (read_samples(desc, 1, 1, 1, &held) < 0)
        return -1;
    const std::size_t n = static_cast<std::size_t>(desc->bytesperrow);
    auto* row = static_cast<std::uint8_t*>(std::malloc(n ? n : 1));
    if (!row) {
        vec_say("Warning: Can't create imagemask buffer! Skipping imagemask!\n");
        return 0;
    }
    if (VEC_imagePlacement(device, desc->width, desc->height, 1, &desc->imagematrix, 0)) {
        const bool invert = desc->decode[0][0] == 0.0;
        for (int y = 0; y < desc->height; y++) {
            std::memcpy(row, desc->data[0] + static_cast<std::int64_t>(y) * desc->bytesperrow, n);
            if (invert)
                for (std::size_t i = 0; i < n; i++)
                    row[i] = static_cast<std::uint8_t>(~row[i]);
            put_row(row, desc->width);
        }
    }
    hand_over();
    std::free(row);
    return 0;
}

void vec_image_reset(bool release) noexcept
{
    if (release) {
        free_rows();
        CorvidFree(image.data);
        for (std::uint8_t* t : image.decode)
            CorvidFree(t);
    }
    image = {};
    image.skip = true;
}
