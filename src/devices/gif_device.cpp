// The GIF page device: a GIF89a file per page with a fixed 256-entry
// palette, white transparent, and LZW-coded palette indices.
#include "devices/gif_device.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "devices/dither.h"
#include "devices/fb_file.h"
#include "interp/dict.h"

namespace {

// Turns the colour planes of a rendered page into a GIF file. The operator enters the shared
// raster code with kGif, whose callbacks create a page's device and write its file. gif_write_page
// writes the header and palette, then PixelReader dithers the planes into palette indices a row at
// a time and the LZW coder packs these into length-prefixed sub-blocks. The coder's state and the
// palette are shared by the whole file, so two encodings must not overlap.
int gif_page = 1;
uint8_t gif_red[256], gif_green[256], gif_blue[256];

// ---------------------------------------------------------------- LZW

constexpr int kHashSize = 5003;
constexpr int kMaxCode = 4096;
constexpr int kClearCode = 256;
constexpr int kEndCode = 257;
constexpr int kFirstFree = 258;

// A used htab slot holds (pixel << 12) + prefix code and an empty one -1; codetab at the same
// index holds the code given to that string. accum keeps the bits not yet written, lowest first.
struct LzwState {
    std::FILE* file;
    int32_t htab[kHashSize];
    uint16_t codetab[kHashSize];
    int n_bits;
    int maxcode;
    int free_ent;
    bool clear_flag;
    uint32_t accum;
    int accum_bits;
    int packet_len;
    uint8_t packet[256];
};

LzwState lzw;

void flush_packet()
{
    // A zero length byte ends GIF image data, so an empty packet must not be written.
    if (lzw.packet_len > 0) {
        std::fputc(lzw.packet_len, lzw.file);
        std::fwrite(lzw.packet, 1, static_cast<size_t>(lzw.packet_len), lzw.file);
        lzw.packet_len = 0;
    }
}

void put_byte(uint8_t c)
{
    lzw.packet[lzw.packet_len++] = c;
    if (lzw.packet_len >= 254)
        flush_packet();
}

void gif_lzw_clear_hash(int size)
{
    for (int i = 0; i < size; i++)
        lzw.htab[i] = -1;
}

void gif_lzw_output(int code)
{
    // Fewer than 8 bits remain from the previous call and a code has at most 12, so the 32-bit
    // accumulator cannot overflow.
    lzw.accum |= static_cast<uint32_t>(code) << lzw.accum_bits;
    lzw.accum_bits += lzw.n_bits;
    while (lzw.accum_bits >= 8) {
        put_byte(static_cast<uint8_t>(lzw.accum & 0xFF));
        lzw.accum >>= 8;
        lzw.accum_bits -= 8;
    }
    // The width changes after the code has gone out, in step with a decoder. Once code 511 is
    // assigned, free_ent is 512: the next code is still written in 9 bits, then n_bits becomes 10
    // and maxcode 1023. At 12 bits maxcode is 4096, which free_ent does not exceed, so codes stay
    // within 12 bits.
    if (lzw.free_ent > lzw.maxcode || lzw.clear_flag) {
        if (lzw.clear_flag) {
            lzw.n_bits = 9;
            lzw.maxcode = 511;
            lzw.clear_flag = false;
        } else {
            lzw.n_bits++;
            lzw.maxcode = lzw.n_bits == 12 ? kMaxCode : (1 << lzw.n_bits) - 1;
        }
    }
    if (code == kEndCode) {
        while (lzw.accum_bits > 0) {
            put_byte(static_cast<uint8_t>(lzw.accum & 0xFF));
            lzw.accum >>= 8;
            lzw.accum_bits -= 8;
        }
        flush_packet();
        std::fflush(lzw.file);
    }
}

// Restarts the dictionary when the codes up to 4095 are used up. The clear code itself still goes
// out at the old width; the flag then takes the following codes back to 9 bits.
void clear_block()
{
    gif_lzw_clear_hash(kHashSize);
    lzw.free_ent = kFirstFree;
    lzw.clear_flag = true;
    gif_lzw_output(kClearCode);
}

// Codes the pixels `next` gives (-1 after the last) as image data
// sub-blocks; the source is called directly, not through a pointer.
template <class Source>
void gif_lzw_compress(int init_bits, std::FILE* file, Source& next)
{
    lzw.file = file;
    lzw.n_bits = init_bits;
    lzw.maxcode = (1 << init_bits) - 1;
    lzw.free_ent = kFirstFree;
    lzw.clear_flag = false;
    lzw.accum = 0;
    lzw.accum_bits = 0;
    lzw.packet_len = 0;
    gif_lzw_clear_hash(kHashSize);
    gif_lzw_output(kClearCode);
    int ent = next();
    // An empty source is coded as a single pixel of index 0.
    if (ent < 0)
        ent = 0;
    for (int c = next(); c >= 0; c = next()) {
        int32_t fcode = (c << 12) + ent;
        // Both operands are below 4096, so the XOR is too and stays inside the 5003 slots. Pixel 5
        // after code 300 gives 80 ^ 300 = 380, with fcode 5 * 4096 + 300 = 20780.
        int i = (c << 4) ^ ent;
        if (lzw.htab[i] == fcode) {
            ent = lzw.codetab[i];
            continue;
        }
        if (lzw.htab[i] >= 0) {
            // 5003 is prime, so steps of disp can reach the whole table, and at most 3838 strings
            // are stored between clears, so a free slot ends the search.
            int disp = i == 0 ? 1 : kHashSize - i;
            bool found = false;
            for (;;) {
                i -= disp;
                if (i < 0)
                    i += kHashSize;
                if (lzw.htab[i] == fcode) {
                    found = true;
                    break;
                }
                if (lzw.htab[i] <= 0)
                    break;
            }
            if (found) {
                ent = lzw.codetab[i];
                continue;
            }
        }
        gif_lzw_output(ent);
        ent = c;
        if (lzw.free_ent < kMaxCode) {
            lzw.codetab[i] = static_cast<uint16_t>(lzw.free_ent++);
            lzw.htab[i] = fcode;
        } else {
            clear_block();
        }
    }
    gif_lzw_output(ent);
    gif_lzw_output(kEndCode);
}

// A source over a plain array of indices.
struct GifArraySource {
    const uint8_t* data;
    int64_t count, at;
    int operator()() { return at < count ? data[at++] : -1; }
};

// ---------------------------------------------------------------- pixels

// Reads a page's planes from the top down, a row of palette indices at a
// time.
struct PixelReader {
    const RasterFileDevice* rec;
    uint8_t* row;
    int64_t left;
    int y, x;

    int operator()()
    {
        // A call after the end gives -1 again; gif_lzw_compress makes such a call when the source
        // is empty.
        if (left <= 0)
            return -1;
        if (x == 0) {
            size_t at = static_cast<size_t>(y) * rec->stride;
            SPS_dither_rgbplanes(row, rec->red + at, rec->green + at, rec->blue + at, 0, y,
                              rec->width);
            y++;
        }
        int v = row[x];
        if (++x == rec->width)
            x = 0;
        left--;
        return v;
    }
};

void gif_write_page(RasterFileDevice* rec)
{
    std::FILE* f = std::fopen(rec->name, "wb");
    if (!f)
        return;
    PixelReader reader{rec, static_cast<uint8_t*>(std::malloc(static_cast<size_t>(rec->width))),
                       static_cast<int64_t>(rec->width) * rec->height, 0, 0};
    gif_write_header(f, rec->width, rec->height);
    if (reader.row)
        gif_lzw_compress(9, f, reader);
    std::free(reader.row);
    // The zero-length sub-block ends the image data, and 0x3B is the GIF trailer.
    std::fputc(0, f);
    std::fputc(0x3B, f);
    std::fclose(f);
}

bool colormap_only(int kind) { return kind == RASTER_COLORMAP; }

const RasterFormat kGif = {
    .setup_name = "setup_gif_device",
    .create_failed = "Could not create GIF device!\n",
    .counter = &gif_page,
    .setup = setup_gif_device,
    .write = gif_write_page,
    .accepts = colormap_only,
};

void op_setcolormapgifdevice() { raster_device_op(kGif, RASTER_COLORMAP); }

const SableOperator gif_ops[] = {
    {.handler = op_setcolormapgifdevice, .unwind = nullptr, .name = "setcolormapgifdevice"},
};

}  // namespace


void gif_lzw_compress_array(int init_bits, std::FILE* file, const uint8_t* indices, int64_t count)
{
    GifArraySource src{indices, count, 0};
    gif_lzw_compress(init_bits, file, src);
}

void init_gif_device_ops() { sable_add_ops(gif_ops, static_cast<int>(std::size(gif_ops))); }

SPSdevice* setup_gif_device(int kind, const char* name, int x0px, int y0px, int width, int height,
                            int dpi)
{
    return raster_setup_device(kGif, kind, name, x0px, y0px, width, height, dpi, gif_output_page,
                               gif_destroy);
}

void gif_output_page(SPSdevice* device, int) { raster_output_page(kGif, device); }

void gif_destroy(SPSdevice* device) { raster_destroy(kGif, device, true); }

// Writes the low byte first, as GIF requires: 640 becomes 0x80, 0x02. Bits above the sixteenth are
// dropped.
void gif_put_word(int value, std::FILE* file)
{
    std::fputc(value & 0xFF, file);
    std::fputc((value >> 8) & 0xFF, file);
}

int gif_palette_index(int r, int g, int b)
{
    for (int i = 0; i < 256; i++)
        if (gif_red[i] == r && gif_green[i] == g && gif_blue[i] == b)
            return i;
    return 0;
}

void gif_write_header(std::FILE* f, int width, int height)
{
    std::fputs("GIF89a", f);
    gif_put_word(width, f);
    gif_put_word(height, f);
    std::fputc(0xF7, f);
    std::fputc(0, f);
    std::fputc(0, f);
    // The palette must be filled before gif_palette_index looks for white below. Its upper half is
    // set to black.
    SPS_init_rgbdither(gif_red, gif_green, gif_blue);
    std::memset(gif_red + 128, 0, 128);
    std::memset(gif_green + 128, 0, 128);
    std::memset(gif_blue + 128, 0, 128);
    for (int i = 0; i < 256; i++) {
        std::fputc(gif_red[i], f);
        std::fputc(gif_green[i], f);
        std::fputc(gif_blue[i], f);
    }
    const uint8_t gce[8] = {0x21, 0xF9, 4, 1, 0, 0,
                            static_cast<uint8_t>(gif_palette_index(255, 255, 255)), 0};
    std::fwrite(gce, 1, sizeof gce, f);
    std::fputc(0x2C, f);
    gif_put_word(0, f);
    gif_put_word(0, f);
    gif_put_word(width, f);
    gif_put_word(height, f);
    std::fputc(0, f);
    // This is the LZW minimum code size: 8 puts the clear code at 256 and starts codes at 9 bits,
    // matching kClearCode and the init_bits that gif_write_page passes.
    std::fputc(8, f);
}
