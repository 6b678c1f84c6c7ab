// CGM text output: the pending text run, its merger and the text elements.
#include <cmath>
#include <cstring>
#include <string>

#include "api/fontmap.h"
#include "api/options.h"
#include "model/text_block.h"
#include "model/text_family.h"
#include "model/text_glyph.h"
#include "writers/cgm/cgm.h"
#include "writers/common/binout.h"
#include "writers/common/text_angle.h"
#include "writers/common/text_lines.h"

namespace {

constexpr int kRunMax = 1023;

struct TextRun {
    char text[kRunMax + 1];
    int length;
    double sx, sy, ex, ey;
    int halign;
    std::uint8_t rgb[3];
    double size;
    int angle;
    MrwMatrix matrix;
    std::uint32_t family;
    std::uint32_t style;
    double tolerance;
};
TextRun g_run;

bool continues(const TextRun& run, double sx, double sy, int halign, const std::uint8_t rgb[3],
               double size, int angle, std::uint32_t family, std::uint32_t style) noexcept
{
    if (run.halign != halign || run.size != size || std::memcmp(run.rgb, rgb, 3) != 0 ||
        run.angle != angle || run.family != family || run.style != style)
        return false;
    const double dx = std::fabs(run.ex - sx), dy = std::fabs(run.ey - sy);
    if (angle == 0)
        return dx <= run.tolerance && dy <= 0.1;
    if (angle == 90)
        return dy <= run.tolerance && dx <= 0.1;
    return false;
}

// Faces' cap heights as shares of their size, each measured once per page:
// CGM's CHARACTER HEIGHT is the height of the capitals, not the font size.
struct CapShare {
    std::uint32_t family, style;
    double share;
};
constexpr int kCapFaces = 16;
CapShare g_caps[kCapFaces];
int g_cap_count, g_cap_next;

// Used when the face cannot be measured: the capitals of the usual Latin
// faces stand about 0.72 of the size.
constexpr double kCapShareFallback = 0.72;

double cap_height(std::uint32_t family, std::uint32_t style, double size) noexcept
{
    for (int i = 0; i < g_cap_count; ++i)
        if (g_caps[i].family == family && g_caps[i].style == style)
            return g_caps[i].share * size;
    double h = 0;
    tiCapHeight(static_cast<int>(family), style, 10.0, &h);
    const CapShare face = {family, style, h > 0 ? h / 10.0 : kCapShareFallback};
    if (g_cap_count < kCapFaces)
        g_caps[g_cap_count++] = face;
    else {
        g_caps[g_cap_next] = face;
        g_cap_next = (g_cap_next + 1) % kCapFaces;
    }
    return face.share * size;
}

}  // namespace

int cgm_map_char(int code) noexcept
{
    if (code < 128)
        return code;
    if (code == 147 || code == 148)
        return 45;
    if (code == 259)
        return 39;
    return code;
}

int cgm_font_index(const char* family, int style) noexcept
{
    const char* name = family ? family : "";
    const char* mapped = nullptr;
    int mapped_style = style;
    if (fontmap_lookup(name, style, &mapped, &mapped_style) && mapped) {
        name = mapped;
        style = mapped_style;
    }
    static const char* const kFour[] = {"AvantGarde", "Bookman", "Courier", "Helvetica",
                                        "Helvetica-Narrow", "NewCenturySchlbk", "Palatino"};
    // Offsets of the styles normal, bold, italic, bold italic in a group
    // listed as normal, italic, bold, bold italic.
    static const int kStyleOffset[4] = {0, 2, 1, 3};
    if (style < 0 || style > 3)
        return 8;
    for (int k = 0; k < 7; ++k)
        if (std::strcmp(name, kFour[k]) == 0)
            return 4 * k + 1 + kStyleOffset[style];
    if (std::strcmp(name, "Symbol") == 0 && style == 0)
        return 29;
    // The font list names this family by its roman face; the family itself
    // is "Times" in the usual font lists.
    if (std::strcmp(name, "Times-Roman") == 0 || std::strcmp(name, "Times") == 0)
        return 30 + kStyleOffset[style];
    if (std::strcmp(name, "ZapfChancery") == 0 && style == 2)
        return 34;
    if (std::strcmp(name, "ZapfDingbats") == 0 && style == 0)
        return 35;
    return 8;
}

int cgm_put_char_orientation(FILE* f, double xu, double yu, double xb, double yb) noexcept
{
    const int w[4] = {cgm_vdc_length(xu), cgm_vdc_length(yu), cgm_vdc_length(xb),
                      cgm_vdc_length(yb)};
    return cgm_put_words(f, 5, 16, w, 4);
}

int cgm_put_text(FILE* f, int x, int y, const char* text) noexcept
{
    const int len = text ? static_cast<int>(std::strlen(text)) : 0;
    if (len == 0)
        return 0;
    if (cgm_put_header(f, 4, 4, 6 + (len >= 255 ? 3 : 1) + len, 1) != 0 ||
        cgm_put_int16(f, x) != 0 || cgm_put_int16(f, y) != 0 || cgm_put_int16(f, 1) != 0)
        return -1;
    return cgm_put_string(f, text);
}

int cgm_flush_text(FILE* f) noexcept
{
    if (g_run.length == 0)
        return 0;
    const MrwOptions* o = opt_get_options();
    const MrwMatrix& m = g_run.matrix;
    cgm_put_char_orientation(f, -m.b, m.d, m.a, -m.c);
    cgm_put_text_alignment(f, g_run.halign, 4);
    cgm_put_text_colour(f, g_run.rgb);
    // Underlining is no face of its own.
    const std::uint32_t face = g_run.style & ~TF_STYLE_UNDERLINE;
    cgm_put_text_font_index(f, cgm_font_index(writer_family_name(g_run.family),
                                              static_cast<int>(face)));
    cgm_put_character_height(f, cgm_vdc_clamp(o->scaling_factor * o->scaletext *
                                              cap_height(g_run.family, face, g_run.size)));
    const int status = cgm_put_text(f, cgm_vdc_x(g_run.sx), cgm_vdc_y(g_run.sy), g_run.text);
    g_run.length = 0;
    g_run.text[0] = '\0';
    return status;
}

void cgm_text_reset() noexcept
{
    g_run.length = 0;
    g_run.text[0] = '\0';
    // Another job may bring other fonts under the same family ids.
    g_cap_count = g_cap_next = 0;
}

void cgm_render_text_run(FILE* f, double sx, double sy, double ex, double ey, int halign,
                         const std::uint8_t rgb[3], double size, int angle,
                         const MrwMatrix* matrix, std::uint32_t family, std::uint32_t style,
                         const char* text) noexcept
{
    if (!text || !*text)
        return;
    int len = static_cast<int>(std::strlen(text));
    if (len > kRunMax)
        len = kRunMax;  // one line holds at most the run's room
    if (g_run.length > 0 &&
        continues(g_run, sx, sy, halign, rgb, size, angle, family, style) &&
        g_run.length + len <= kRunMax) {
        std::memcpy(g_run.text + g_run.length, text, static_cast<std::size_t>(len));
        g_run.length += len;
        g_run.text[g_run.length] = '\0';
        g_run.ex = ex;
        g_run.ey = ey;
        return;
    }
    // A piece that does not continue the run, or would overflow it, starts
    // a new one.
    cgm_flush_text(f);
    std::memcpy(g_run.text, text, static_cast<std::size_t>(len));
    g_run.text[len] = '\0';
    g_run.length = len;
    g_run.sx = sx;
    g_run.sy = sy;
    g_run.ex = ex;
    g_run.ey = ey;
    g_run.halign = halign;
    std::memcpy(g_run.rgb, rgb, 3);
    g_run.size = size;
    g_run.angle = angle;
    if (matrix)
        g_run.matrix = *matrix;
    else
        mat_identity(&g_run.matrix);
    g_run.family = family;
    g_run.style = style;
    g_run.tolerance = size / 4;
}

int cgm_render_text(MrwRenderer* r, MrwRenderAttrs*, const MrwTextPlacement* text, int,
                    int) noexcept
{
    if (!text || !text->block)
        return 0;
    try {
        MrwMatrix m;
        tiGetBlockMatrix(text->block, &m);
        const int angle = text_angle_tenths(m) / 10;  // the run keeps degrees
        const double factor = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
        const bool merge = opt_get_options()->chars2string != 0;
        for (const WriterTextLine& l : writer_text_lines(text->block)) {
            if (l.codes.empty())
                continue;
            std::string line;
            for (int code : l.codes)
                line.push_back(static_cast<char>(cgm_map_char(code) & 0xFF));
            MrwPoint advance;
            mat_transform_vector(&l.advance, &m, &advance);
            const std::int32_t c = l.color == -1 ? 0 : l.color;
            const std::uint8_t rgb[3] = {std::uint8_t(c & 0xFF), std::uint8_t(c >> 8 & 0xFF),
                                         std::uint8_t(c >> 16 & 0xFF)};
            const double x = text->origin.x, y = text->origin.y + l.y;
            // Without merging every line is written at once, as a run of its own.
            if (!merge)
                cgm_flush_text(r->file);
            cgm_render_text_run(r->file, x, y, x + advance.x, y + advance.y, 0, rgb,
                                l.size * factor, angle, &m,
                                l.family, l.style, line.c_str());
            if (!merge)
                cgm_flush_text(r->file);
        }
    } catch (...) {
        // No memory for a line: the rest of the block is left out.
    }
    return 0;
}
