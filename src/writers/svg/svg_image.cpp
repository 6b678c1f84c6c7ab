// The SVG writer's images: the pixels of a Graphic as an embedded PNG in an
// image element mapped onto the Graphic's three corners.
#include <limits>

#include <zlib.h>

#include "model/bitmap.h"
#include "model/prim.h"
#include "platform/c_locale.h"
#include "writers/svg/svg_impl.h"

namespace {

// Images beyond this many pixels are left out rather than held in memory
// three times over (pixels, PNG, base64).
constexpr std::size_t MAX_PIXELS = std::size_t{1} << 26;

void put_be32(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

void put_chunk(std::string& png, const char* type, const std::string& data)
{
    put_be32(png, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    put_be32(png, static_cast<std::uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// The image's RGB rows, each behind PNG's filter byte 0. 1-bit pixels are
// black where set; 8-bit pixels go through the colour table (gray without
// one). Empty for other depths or pictures too large.
std::string filtered_rows(const MrwImageRecord& image)
{
    const MrwBitmap* b = image.bitmap;
    if (!b || !b->data || (b->bits != 1 && b->bits != 8))
        return {};
    const std::size_t w = b->width, h = b->height;
    if (w == 0 || h == 0 || w > MAX_PIXELS / h)
        return {};
    const std::uint8_t* const* table =
        b->bits == 8 && image.decode ? image.decode->tables : nullptr;
    std::string rows;
    rows.reserve(h * (1 + 3 * w));
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* row = b->data + y * b->row_bytes;
        rows += '\0';
        for (std::size_t x = 0; x < w; ++x) {
            std::uint8_t rgb[3];
            if (b->bits == 1) {
                const bool set = row[x / 8] & (0x80 >> (x % 8));
                rgb[0] = rgb[1] = rgb[2] = set ? 0 : 255;
            } else {
                const std::uint8_t v = row[x];
                for (int c = 0; c < 3; ++c)
                    rgb[c] = table && table[c] ? table[c][v] : v;
            }
            rows.append(reinterpret_cast<const char*>(rgb), 3);
        }
    }
    return rows;
}

std::string png_of(const MrwImageRecord& image)
{
    const std::string rows = filtered_rows(image);
    if (rows.empty())
        return {};
    uLongf packed_size = compressBound(rows.size());
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                  reinterpret_cast<const Bytef*>(rows.data()), rows.size(), 6) != Z_OK)
        return {};
    packed.resize(packed_size);
    std::string header;
    put_be32(header, image.bitmap->width);
    put_be32(header, image.bitmap->height);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    std::string png("\x89PNG\r\n\x1a\n", 8);
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", {});
    return png;
}

std::string base64(const std::string& in)
{
    static const char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < in.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, in.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k)
            v = v << 8 | (k < n ? static_cast<std::uint8_t>(in[i + k]) : 0);
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? digits[(v >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

}  // namespace

void svg_put_image(SvgRenderer* r, const MrwRenderAttrs* attrs)
{
    if (!attrs->image)
        return;
    const std::string png = png_of(*attrs->image);
    if (png.empty())
        return;
    const double w = attrs->image->bitmap->width, h = attrs->image->bitmap->height;
    // Pixel (0, 0) sits at P1; rows run towards P2, columns towards P0.
    const MrwPoint& p0 = attrs->p0;
    const MrwPoint& p1 = attrs->p1;
    const MrwPoint& p2 = attrs->p2;
    const double s = r->scale;
    c_fprintf(r->base.file,
              "<image width=\"%.0f\" height=\"%.0f\" preserveAspectRatio=\"none\"\n"
              "\ttransform=\"matrix(%f %f %f %f %.2f %.2f)\"\n\txlink:href=\"data:image/png;base64,",
              w, h, c_finite((p2.x - p1.x) * s / w), c_finite((p2.y - p1.y) * s / w),
              c_finite((p0.x - p1.x) * s / h), c_finite((p0.y - p1.y) * s / h), svg_x(r, p1.x),
              svg_y(r, p1.y));
    const std::string text = base64(png);
    std::fwrite(text.data(), 1, text.size(), r->base.file);
    c_fprintf(r->base.file, "\"/>\n");
}
