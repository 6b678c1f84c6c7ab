// MIF text lines: each line of a text block as a TextLine with its origin,
// alignment, angle, Font and String, merged into runs with the chars2string
// option, and the model's character codes in FrameMaker's character set.
#include <cmath>
#include <cstring>
#include <string>

#include "api/options.h"
#include "model/displaylist.h"
#include "model/text_block.h"
#include "model/text_family.h"
#include "platform/c_locale.h"
#include "writers/common/text_lines.h"
#include "writers/mif/mif.h"
#include "writers/mif/mif_impl.h"

namespace {

// ===========================================================================
// Records

// FrameMaker's character for the model codes 128 to 262, in code order;
// 255 where it has none.
constexpr std::uint8_t kCharMap[135] = {
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 165, 255, 255, 255, 255, 255,  // 128
    255, 255, 255, 209, 208, 222, 223, 255, 255, 96,  255, 255, 255, 45,  255, 255,  // 144
    255, 193, 162, 163, 219, 180, 255, 164, 172, 169, 187, 255, 194, 255, 168, 248,  // 160
    176, 177, 255, 255, 171, 255, 166, 225, 226, 245, 188, 255, 255, 255, 255, 192,  // 176
    203, 231, 229, 204, 128, 129, 174, 130, 233, 131, 230, 232, 237, 234, 235, 236,  // 192
    255, 132, 241, 238, 239, 205, 133, 255, 175, 244, 242, 243, 134, 255, 255, 167,  // 208
    136, 135, 137, 139, 138, 140, 190, 141, 143, 142, 144, 145, 147, 146, 148, 149,  // 224
    255, 150, 152, 151, 153, 155, 154, 255, 191, 157, 156, 158, 159, 255, 255, 216,  // 240
    227, 210, 211, 39,  247, 170, 1,                                                 // 256
};
static_assert(sizeof kCharMap == 262 - 128 + 1, "one entry per code 128 to 262");

constexpr double kPointsPerMm = 72.0 / 25.4;

// Families whose codes are glyph positions of their own font, not Latin
// text: their bytes are written unmapped.
bool symbolic_family(std::uint32_t family) noexcept
{
    const int kind = tfGetFamilyKind(static_cast<int>(family));
    return kind == 1 || kind == 2;
}

std::string line_text(const WriterTextLine& l)
{
    const bool symbolic = symbolic_family(l.family);
    std::string s;
    for (int code : l.codes)
        s.push_back(static_cast<char>(symbolic ? code & 0xFF : mif_map_char(code)));
    return s;
}

void color_bytes(std::int32_t packed, std::uint8_t rgb[3]) noexcept
{
    const std::int32_t c = packed == -1 ? 0 : packed;
    rgb[0] = static_cast<std::uint8_t>(c & 0xFF);
    rgb[1] = static_cast<std::uint8_t>((c >> 8) & 0xFF);
    rgb[2] = static_cast<std::uint8_t>((c >> 16) & 0xFF);
}

void put_line(FILE* f, double x, double y, std::uint32_t alignment, std::uint32_t style,
              const std::uint8_t rgb[3], double size_mm, int angle, std::uint32_t family,
              const char* text) noexcept
{
    mif_put_textline_head(f);
    mif_put_textline(f, x, y, alignment, style, mif_color_tag(rgb[0], rgb[1], rgb[2]),
                     size_mm * kPointsPerMm, angle, writer_family_name(family), text);
    mif_put_close(f);
}

// Offers a line to the merger; a line the run cannot hold is written whole.
void offer(FILE* f, const TextRunAttrs& run, const std::string& text)
{
    const std::size_t max = static_cast<std::size_t>(TEXTRUN_MAX);
    const char* pending = textrun_get(nullptr, nullptr);
    if (text.size() > max || (pending && std::strlen(pending) + text.size() > max)) {
        mif_flush_text(f);
        if (text.size() > max) {
            put_line(f, run.x, run.y, run.alignment, run.style, run.rgb, run.size, run.angle,
                     run.family, text.c_str());
            return;
        }
    }
    if (textrun_add_char(&run, text.c_str(), nullptr)) {
        mif_flush_text(f);
        textrun_add_char(&run, text.c_str(), nullptr);
    }
}

}  // namespace

// ===========================================================================
// Entry points

int mif_map_char(int code) noexcept
{
    if (code >= 0 && code < 128)
        return code;
    if (code >= 128 && code <= 262)
        return kCharMap[code - 128];
    return 255;
}

void mif_put_textline_head(FILE* f) noexcept
{
    std::fputs("<TextLine\n", f);
}

void mif_put_textline(FILE* f, double x, double y, std::uint32_t alignment,
                      std::uint32_t style, int color, double points, int angle,
                      const char* family, const char* text) noexcept
{
    c_fprintf(f, "<TLOrigin %6.2f %6.2f>\n", c_finite(x - mif_origin_x()),
              c_finite(y - mif_origin_y()));
    const int align = static_cast<int>(alignment);
    if (align != mif_cache.alignment) {
        std::fputs(align == 1   ? "<TLAlignment Right>\n"
                   : align == 2 ? "<TLAlignment Center>\n"
                                : "<TLAlignment Left>\n",
                   f);
        mif_cache.alignment = align;
    }
    if (angle != mif_cache.angle || angle != 0) {
        c_fprintf(f, "<Angle %d>\n", angle <= 0 ? angle + 360 : angle);
        mif_cache.angle = angle;
    }
    std::fputs("<Font\n", f);
    const char* name = family ? family : "";
    try {
        if (mif_cache.family != name) {
            const std::string shown = std::strcmp(name, "Times-Roman") == 0 ? "Times" : name;
            c_fprintf(f, "<FFamily `%s'>\n", mif_escape_string(shown.c_str()).c_str());
            mif_cache.family = name;
        }
        const int s = static_cast<int>(style);
        if (s != mif_cache.font_style) {
            std::fputs(s & 4 ? "<FUnderline Yes>\n" : "<FUnderline No>\n", f);
            std::fputs(s & 1 ? "<FWeight `DemiBold'>\n" : "<FWeight `Regular'>\n", f);
            std::fputs(s & 2 ? "<FAngle `Oblique'>\n" : "<FAngle `Regular'>\n", f);
            mif_cache.font_style = s;
        }
        // Compared as written, to a tenth of a point: a size that comes
        // back from millimetres a hair below 12 is still 12.
        const double size = std::round(c_finite(points) * 10.0) / 10.0;
        if (size != static_cast<double>(mif_cache.font_size)) {
            c_fprintf(f, "<FSize %4.1f>\n", size);
            mif_cache.font_size = static_cast<int>(size);
        }
        if (color != mif_cache.font_color) {
            c_fprintf(f, "<FSeparation %d>\n", color < MIF_FIXED_COLORS ? color : 5);
            c_fprintf(f, "<FColor `%s'>\n", mif_color_tag_name(color));
            mif_cache.font_color = color;
        }
        std::fputs(">\n", f);
        c_fprintf(f, "<String `%s'>\n", mif_escape_string(text).c_str());
    } catch (...) {
        // No memory for the escaped text: the string is left empty, the
        // statements stay balanced.
        std::fputs(">\n<String `'>\n", f);
    }
}

void mif_flush_text(FILE* f) noexcept
{
    TextRunAttrs run;
    const char* text = textrun_get(&run, nullptr);
    if (!text)
        return;
    try {
        const std::string copy = text;
        textrun_clear();
        put_line(f, run.x, run.y, run.alignment, run.style, run.rgb, run.size, run.angle,
                 run.family, copy.c_str());
    } catch (...) {
        textrun_clear();
    }
}

int mif_render_text(MrwRenderer* r, MrwRenderAttrs* attrs, const MrwTextPlacement* text, int,
                    int) noexcept
{
    if (!text || !text->block)
        return 0;
    const MrwOptions* o = r->options ? r->options : opt_get_options();
    FILE* f = r->file;
    try {
        const WriterTextPlace place = writer_text_place(text->block);
        const MrwMatrix& m = place.matrix;
        const int angle = place.angle;
        const std::uint32_t alignment = place.alignment;
        for (const WriterTextLine& l : writer_text_lines(text->block)) {
            if (l.codes.empty())
                continue;
            const std::string s = line_text(l);
            const double size = l.size * place.size_factor;
            std::uint8_t rgb[3];
            color_bytes(l.color, rgb);
            const double x = text->origin.x, y = text->origin.y + l.y;
            if (!o->chars2string) {
                put_line(f, x, y, alignment, l.style, rgb, size, angle, l.family, s.c_str());
                continue;
            }
            // The end is the start moved by the line's advance in the
            // block's placement (its linear part: the start already
            // stands at the origin).
            MrwPoint advance;
            mat_transform_vector(&l.advance, &m, &advance);
            TextRunAttrs run = {};
            run.x = x;
            run.y = y;
            run.end_x = x + advance.x;
            run.end_y = y + advance.y;
            run.alignment = alignment;
            run.style = l.style;
            std::memcpy(run.rgb, rgb, 3);
            run.size = size;
            run.angle = angle;
            run.family = l.family;
            run.caller_word = reinterpret_cast<std::uintptr_t>(text->block);
            run.box = attrs ? attrs->stroke_bounds : MrwRect{};
            offer(f, run, s);
        }
    } catch (...) {
        // No memory for a line: the rest of the block is left out.
    }
    return 0;
}
