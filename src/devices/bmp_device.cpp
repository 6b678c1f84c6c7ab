// The BMP page device and the BMP file writer.
#include "devices/bmp_device.h"

#include <cstdlib>
#include <iterator>

#include "devices/dither.h"
#include "devices/fb.h"
#include "devices/fb_file.h"
#include "interp/dict.h"

namespace {

// Supplies four PostScript operators that select a BMP page device, and writes a rendered page out
// as a BMP file. The operators, the set-up function and the page and destroy callbacks all pass
// the kBmp table to the shared raster code, which reaches bmp_write_page through its write entry.
// That function drives the writer in a fixed order: open, header, palette unless true colour, rows
// from the bottom up, close. The header call must come before palette and rows, because it stores
// in BmpWriter the row size and palette count they use.
int bmp_page = 1;

// A page is tens of megabytes: large writes let the kernel take the page
// cache in large pieces, several times faster than 4 KB ones.
constexpr size_t kFileBuffer = 1 << 18;

void bmp_write_page(RasterFileDevice* rec);

// A range test that relies on the RASTER_ constants being ordered from mono to true colour, as do
// the <= and >= tests in bmp_write_page.
bool any_kind(int kind) { return kind >= RASTER_MONO && kind <= RASTER_TRUECOLOR; }

const RasterFormat kBmp = {
    .setup_name = "setup_bmp_device",
    .create_failed = "Could not create BMP device!\n",
    .counter = &bmp_page,
    .setup = setup_bmp_device,
    .write = bmp_write_page,
    .accepts = any_kind,
};

void bmp_write_page(RasterFileDevice* rec)
{
    BmpWriter* w = bmp_open(rec->name, "wb");
    if (!w)
        return;
    const int width = rec->width, height = rec->height;
    if (!bmp_write_header(w, width, height, rec->bits, rec->dpi)) {
        bmp_close(w);
        return;
    }
    // Entries not set below stay 0, which is black. In mono only index 0 becomes white, so a 1 bit
    // prints black.
    uint8_t red[256] = {}, green[256] = {}, blue[256] = {};
    if (rec->kind == RASTER_MONO) {
        red[0] = green[0] = blue[0] = 255;
    } else if (rec->kind == RASTER_GRAY) {
        for (int i = 0; i < 256; i++)
            red[i] = green[i] = blue[i] = static_cast<uint8_t>(i);
    } else if (rec->kind == RASTER_COLORMAP) {
        // Besides filling palette entries 0 to 127, this builds the tables that
        // SPS_dither_rgbplanes reads, so it must run before the row loop.
        SPS_init_rgbdither(red, green, blue);
    }
    bool ok = rec->kind == RASTER_TRUECOLOR || bmp_write_palette(w, red, green, blue);
    uint8_t* row = nullptr;
    // Mono and gray rows go to the file straight from the frame buffer; only the colour kinds need
    // a scratch row, at most three bytes a pixel.
    if (rec->kind >= RASTER_COLORMAP) {
        row = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(width) * 3 + 4, 1));
        ok = ok && row;
    }
    // With a positive height in the header, BMP stores the bottom row first: at height 100, k = 0
    // writes page row 99. The first failure ends the loop, and the writer is still closed below.
    for (int k = 0; ok && k < height; k++) {
        int y = height - 1 - k;
        size_t at = static_cast<size_t>(y) * rec->stride;
        if (rec->kind <= RASTER_GRAY) {
            ok = bmp_write_row(w, rec->buffer + at);
        } else if (rec->kind == RASTER_COLORMAP) {
            // The dither pattern is anchored to the file row k, not to the page row y.
            SPS_dither_rgbplanes(row, rec->red + at, rec->green + at, rec->blue + at, 0, k, width);
            ok = bmp_write_row(w, row);
        } else {
            // Blue is passed first because 24-bit BMP pixels are stored blue, green, red.
            rgb_pack_row(row, rec->blue + at, rec->green + at, rec->red + at, width);
            ok = bmp_write_row(w, row);
        }
    }
    std::free(row);
    bmp_close(w);
}

void op_bmp(int kind) { raster_device_op(kBmp, kind); }
void op_setmonobmpdevice() { op_bmp(RASTER_MONO); }
void op_setgraybmpdevice() { op_bmp(RASTER_GRAY); }
void op_setcolormapbmpdevice() { op_bmp(RASTER_COLORMAP); }
void op_settruecolorbmpdevice() { op_bmp(RASTER_TRUECOLOR); }

const SableOperator bmp_ops[] = {
    {.handler = op_setmonobmpdevice, .unwind = nullptr, .name = "setmonobmpdevice"},
    {.handler = op_setgraybmpdevice, .unwind = nullptr, .name = "setgraybmpdevice"},
    {.handler = op_setcolormapbmpdevice, .unwind = nullptr, .name = "setcolormapbmpdevice"},
    {.handler = op_settruecolorbmpdevice, .unwind = nullptr, .name = "settruecolorbmpdevice"},
};

}  // namespace

void init_bmp_device_ops() { sable_add_ops(bmp_ops, static_cast<int>(std::size(bmp_ops))); }

SPSdevice* setup_bmp_device(int kind, const char* name, int x0px, int y0px, int width, int height,
                            int dpi)
{
    return raster_setup_device(kBmp, kind, name, x0px, y0px, width, height, dpi, bmp_output_page,
                               bmp_destroy);
}

void bmp_output_page(SPSdevice* device, int) { raster_output_page(kBmp, device); }

// A job that never outputs its page still gets its first page's file, as
// with the GIF and TIFF devices.
void bmp_destroy(SPSdevice* device) { raster_destroy(kBmp, device, true); }

// ---------------------------------------------------------------- writer

void bmp_put_le16(std::FILE* f, uint32_t v)
{
    std::fputc(static_cast<int>(v & 0xFF), f);
    std::fputc(static_cast<int>((v >> 8) & 0xFF), f);
}

// Low half first, byte by byte, so the result doesn't depend on the host's byte order: 1078
// (0x436) is written as 36 04 00 00.
void bmp_put_le32(std::FILE* f, uint32_t v)
{
    bmp_put_le16(f, v & 0xFFFF);
    bmp_put_le16(f, v >> 16);
}

BmpWriter* bmp_open(const char* name, const char* mode)
{
    std::FILE* f = std::fopen(name, mode);
    if (!f)
        return nullptr;
    // setvbuf has to come before any other operation on the stream.
    std::setvbuf(f, nullptr, _IOFBF, kFileBuffer);
    auto* w = static_cast<BmpWriter*>(std::calloc(1, sizeof(BmpWriter)));
    if (!w) {
        std::fclose(f);
        return nullptr;
    }
    w->file = f;
    return w;
}

int bmp_write_header(BmpWriter* w, int width, int height, int bits, int dpi)
{
    std::FILE* f = w->file;
    // Bytes of pixel data before padding, rounded up: 10 pixels at 1 bit give 2, 5 pixels at 24
    // bits give 15. The product is widened to 64 bits so that it can't overflow an int.
    w->row_bytes = static_cast<int32_t>((static_cast<int64_t>(width) * bits + 7) / 8);
    w->palette_entries = bits == 24 ? 0 : 1 << bits;
    // Dots per inch to pixels per metre, truncated: 300 dpi gives 11811.
    uint32_t ppm = static_cast<uint32_t>(dpi / 0.0254);
    std::fputs("BM", f);
    // Holds the place of the file size, which bmp_close fills in at offset 2.
    bmp_put_le32(f, 0);
    bmp_put_le32(f, 0);
    // Offset of the pixels: 14 + 40 header bytes plus 4 per palette entry, so 62 at 1 bit, 1078 at
    // 8 bits and 54 at 24 bits.
    bmp_put_le32(f, 54 + 4 * static_cast<uint32_t>(w->palette_entries));
    bmp_put_le32(f, 40);
    bmp_put_le32(f, static_cast<uint32_t>(width));
    bmp_put_le32(f, static_cast<uint32_t>(height));
    bmp_put_le16(f, 1);
    bmp_put_le16(f, static_cast<uint32_t>(bits));
    bmp_put_le32(f, 0);
    bmp_put_le32(f, 0);
    bmp_put_le32(f, ppm);
    bmp_put_le32(f, ppm);
    bmp_put_le32(f, static_cast<uint32_t>(w->palette_entries));
    bmp_put_le32(f, 0);
    return !std::ferror(f);
}

int bmp_write_palette(BmpWriter* w, const uint8_t* red, const uint8_t* green, const uint8_t* blue)
{
    for (int i = 0; i < w->palette_entries; i++) {
        const uint8_t entry[4] = {blue[i], green[i], red[i], 0};
        std::fwrite(entry, 1, 4, w->file);
    }
    return !std::ferror(w->file);
}

// Reads exactly row_bytes from the row and takes the padding to a multiple of 4 from its own
// zeros: 15 bytes get 1 more, 16 get none.
int bmp_write_row(BmpWriter* w, const uint8_t* row)
{
    static const uint8_t pad[4] = {};
    std::fwrite(row, 1, static_cast<size_t>(w->row_bytes), w->file);
    std::fwrite(pad, 1, static_cast<size_t>((4 - w->row_bytes % 4) % 4), w->file);
    return !std::ferror(w->file);
}

// Measures the file by seeking to its end, so all rows must be written by now. Also frees the
// writer, which can't be used afterwards.
void bmp_close(BmpWriter* w)
{
    std::FILE* f = w->file;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fseek(f, 2, SEEK_SET);
    bmp_put_le32(f, static_cast<uint32_t>(size));
    std::fclose(f);
    std::free(w);
}
