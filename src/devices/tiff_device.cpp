// The TIFF page device: one single-image TIFF file per page, written
// through libtiff.
#include "devices/tiff_device.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "devices/dither.h"
#include "devices/fb.h"
#include "devices/fb_file.h"
#include "interp/dict.h"

namespace {

// Writes a rendered page as a TIFF file of its own through libtiff. The four operators differ in
// the raster kind they hand to the shared raster code, which uses kTiff to create devices and to
// call back for the file. tiff_write_page opens the file, sets the common tags, adds or overrides
// tags by kind, then writes the rows from the top down. Mono and gray rows come straight from the
// buffer; the other two kinds are built from the colour planes.
int tiff_page = 1;

// Fits the writer to RasterFormat::write, which returns nothing, so the -1 of a failed page stops
// here.
void write_page(RasterFileDevice* rec) { tiff_write_page(rec); }

bool any_kind(int kind) { return kind >= RASTER_MONO && kind <= RASTER_TRUECOLOR; }

const RasterFormat kTiff = {
    .setup_name = "setup_tiff_device",
    .create_failed = "Could not create TIFF device!\n",
    .counter = &tiff_page,
    .setup = setup_tiff_device,
    .write = write_page,
    .accepts = any_kind,
};

void op_tiff(int kind) { raster_device_op(kTiff, kind); }
void op_setmonotiffdevice() { op_tiff(RASTER_MONO); }
void op_setgraytiffdevice() { op_tiff(RASTER_GRAY); }
void op_setcolormaptiffdevice() { op_tiff(RASTER_COLORMAP); }
void op_settruecolortiffdevice() { op_tiff(RASTER_TRUECOLOR); }

const SableOperator tiff_ops[] = {
    {.handler = op_setmonotiffdevice, .unwind = nullptr, .name = "setmonotiffdevice"},
    {.handler = op_setgraytiffdevice, .unwind = nullptr, .name = "setgraytiffdevice"},
    {.handler = op_setcolormaptiffdevice, .unwind = nullptr, .name = "setcolormaptiffdevice"},
    {.handler = op_settruecolortiffdevice, .unwind = nullptr, .name = "settruecolortiffdevice"},
};

void install_handlers()
{
    // libtiff keeps these handlers for the whole process, so tiff_write_page sets them again
    // before it opens a file.
    TIFFSetWarningHandler(tiff_message_handler);
    TIFFSetErrorHandler(tiff_message_handler);
}

}  // namespace

void init_tiff_device_ops()
{
    install_handlers();
    sable_add_ops(tiff_ops, static_cast<int>(std::size(tiff_ops)));
}

SPSdevice* setup_tiff_device(int kind, const char* name, int x0px, int y0px, int width, int height,
                             int dpi)
{
    return raster_setup_device(kTiff, kind, name, x0px, y0px, width, height, dpi, tiff_output_page,
                               tiff_destroy);
}

void tiff_output_page(SPSdevice* device, int) { raster_output_page(kTiff, device); }

void tiff_destroy(SPSdevice* device) { raster_destroy(kTiff, device, true); }

void tiff_message_handler(const char* module, const char* format, va_list)
{
    // The message is printed through %s and not used as a format, so its conversions appear as
    // they are and the argument list is left unread.
    std::printf("Tiff Error: %s %s\n", module ? module : "", format ? format : "");
    std::fflush(stdout);
}

TIFF* sable_tiff_open(const char* name, const char* mode)
{
    std::printf("name = %s %s \n", name, mode);
    std::fflush(stdout);
    return TIFFOpen(name, mode);
}

int tiff_set_basic_fields(TIFF* tif, int width, int height, int bits, double xres, double yres,
                          int compression)
{
    // TIFFSetField is variadic, so the casts must give the type libtiff reads for the tag.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bits));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<uint16_t>(compression));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, xres);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, yres);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(1));
    // A strip holds as many whole rows as fit in 8192 bytes. At 8 bits and 1000 pixels a row is
    // 1000 bytes, giving 8 rows; a row over 8192 bytes gives 0, which is raised to 1. The 64-bit
    // product keeps wide rows from overflowing.
    int64_t row_bytes = (static_cast<int64_t>(bits) * width + 7) / 8;
    int64_t rows = row_bytes > 0 ? 8192 / row_bytes : height;
    rows = std::max<int64_t>(1, std::min<int64_t>(height, rows));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rows));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, static_cast<uint16_t>(PLANARCONFIG_CONTIG));
    return 0;
}

int tiff_set_photometric(TIFF* tif, int photometric, const uint16_t* red, const uint16_t* green,
                         const uint16_t* blue)
{
    // libtiff reads 2^bits entries from a colour map, so bits per sample must be set before this
    // call and may not exceed 8 with the 256-entry maps of tiff_write_page.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, static_cast<uint16_t>(photometric));
    // libtiff keeps its own copy of the maps.
    if (photometric == PHOTOMETRIC_PALETTE && red && green && blue)
        TIFFSetField(tif, TIFFTAG_COLORMAP, red, green, blue);
    return 0;
}

int tiff_write_page(RasterFileDevice* rec)
{
    install_handlers();
    // The l in the mode asks libtiff for little-endian byte order.
    TIFF* tif = sable_tiff_open(rec->name, "wl");
    if (!tif)
        return -1;
    const int width = rec->width, height = rec->height;
    TIFFSetField(tif, TIFFTAG_SOFTWARE, "The Marrowfield 2.20");
    tiff_set_basic_fields(tif, width, height, rec->bits, rec->dpi, rec->dpi, rec->compression);
    uint16_t map[3][256] = {};
    switch (rec->kind) {
    case RASTER_MONO:
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, static_cast<uint32_t>(FILETYPE_PAGE));
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(0), static_cast<uint16_t>(0));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, static_cast<uint16_t>(RESUNIT_INCH));
        // Replaces the strip size set by tiff_set_basic_fields: the whole page becomes one strip.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
        TIFFSetField(tif, TIFFTAG_FILLORDER, static_cast<uint16_t>(FILLORDER_LSB2MSB));
        TIFFSetField(tif, TIFFTAG_ORIENTATION, static_cast<uint16_t>(ORIENTATION_TOPLEFT));
        // libtiff knows these two fax tags once a CCITT compression is selected, so they must
        // follow tiff_set_basic_fields.
        TIFFSetField(tif, TIFFTAG_GROUP4OPTIONS, static_cast<uint32_t>(0));
        TIFFSetField(tif, TIFFTAG_CLEANFAXDATA, static_cast<uint16_t>(0));
        tiff_set_photometric(tif, PHOTOMETRIC_MINISWHITE, nullptr, nullptr, nullptr);
        break;
    case RASTER_GRAY:
        // TIFF colour maps hold 16-bit values, so the gray level moves to the high byte: 128
        // becomes 32768.
        for (int i = 0; i < 256; i++)
            map[0][i] = map[1][i] = map[2][i] = static_cast<uint16_t>(i * 256);
        tiff_set_photometric(tif, PHOTOMETRIC_PALETTE, map[0], map[1], map[2]);
        break;
    case RASTER_COLORMAP: {
        uint8_t r[256] = {}, g[256] = {}, b[256] = {};
        SPS_init_rgbdither(r, g, b);
        // Entries from 128 up stay zero from the initialiser.
        for (int i = 0; i < 128; i++) {
            map[0][i] = static_cast<uint16_t>(r[i] << 8);
            map[1][i] = static_cast<uint16_t>(g[i] << 8);
            map[2][i] = static_cast<uint16_t>(b[i] << 8);
        }
        tiff_set_photometric(tif, PHOTOMETRIC_PALETTE, map[0], map[1], map[2]);
        break;
    }
    default:
        // Overrides the single sample set earlier. The planar configuration stays contiguous, so
        // rgb_pack_row has to supply interleaved rows.
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(3));
        tiff_set_photometric(tif, PHOTOMETRIC_RGB, nullptr, nullptr, nullptr);
        break;
    }
    uint8_t* row = nullptr;
    bool ok = true;
    if (rec->kind >= RASTER_COLORMAP) {
        // Sized for packed RGB; a dithered row uses a third of it.
        row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * 3));
        ok = row != nullptr;
    }
    // Rows go in ascending order, as libtiff needs for compressed strips, and the first failure
    // ends the loop.
    for (int y = 0; ok && y < height; y++) {
        size_t at = static_cast<size_t>(y) * rec->stride;
        uint8_t* data = rec->buffer + at;
        if (rec->kind == RASTER_COLORMAP) {
            SPS_dither_rgbplanes(row, rec->red + at, rec->green + at, rec->blue + at, 0, y, width);
            data = row;
        } else if (rec->kind == RASTER_TRUECOLOR) {
            rgb_pack_row(row, rec->red + at, rec->green + at, rec->blue + at, width);
            data = row;
        }
        ok = TIFFWriteScanline(tif, data, static_cast<uint32_t>(y), 0) == 1;
    }
    std::free(row);
    // TIFFClose writes out what is pending and frees the handle, so it must also run after a
    // failed row.
    TIFFClose(tif);
    return ok ? 0 : -1;
}
