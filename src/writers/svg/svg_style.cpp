// The SVG writer's style tables: shape and text styles shared by equal
// elements through XML entities declared in the document head.
#include <cmath>
#include <cstring>

#include "api/fontmap.h"
#include "platform/c_locale.h"
#include "writers/svg/svg_impl.h"
#include "writers/svg/svg_text_lines.h"

namespace {

// Widths and sizes this close (millimetres) share a style.
constexpr double STYLE_TOLERANCE = 0.001;

bool same_rgb(const std::uint8_t a[3], const std::uint8_t b[3]) noexcept
{
    return std::memcmp(a, b, 3) == 0;
}

// Width counts even when both strokes are off, because svg_put_doctype writes stroke-width in
// either case. The colour of a stroke that is off is ignored, since select_style leaves old bytes
// there.
bool same_stroke(const SvgStroke& a, const SvgStroke& b) noexcept
{
    if (std::fabs(a.width - b.width) > STYLE_TOLERANCE || a.on != b.on)
        return false;
    return !a.on || same_rgb(a.rgb, b.rgb);
}

// Two fills that are off are equal whatever colour bytes they still hold.
bool same_fill(const SvgFill& a, const SvgFill& b) noexcept
{
    return a.on == b.on && (!a.on || same_rgb(a.rgb, b.rgb));
}

bool same_text(const SvgTextStyle& a, const SvgTextStyle& b) noexcept
{
    return a.family == b.family && a.style == b.style && same_rgb(a.rgb, b.rgb) &&
           std::fabs(a.size - b.size) <= STYLE_TOLERANCE;
}

void put_color(FILE* file, const char* key, int on, const std::uint8_t rgb[3])
{
    if (on)
        c_fprintf(file, "%s:#%02X%02X%02X; ", key, rgb[0], rgb[1], rgb[2]);
    else
        c_fprintf(file, "%s:none; ", key);
}

// A font name as it may stand inside an entity value and a CSS property:
// characters that would end the value or start a reference are dropped.
std::string css_family(const char* name)
{
    // A null name, or one with nothing left after the filter, becomes "serif", so the property is
    // not left empty. "A&B;" comes out as "AB".
    std::string out;
    for (const char* p = name; p && *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 32 && c < 127 && !std::strchr("\"'&%<>;:{}\\", c))
            out += static_cast<char>(c);
    }
    return out.empty() ? std::string("serif") : out;
}

}  // namespace

SvgStyles& svg_styles() noexcept
{
    static SvgStyles styles;
    return styles;
}

// Must run between documents: entries left from the last one would be declared again, and indices
// handed out before the reset no longer name anything.
void svg_styles_reset() noexcept
{
    SvgStyles& s = svg_styles();
    s.shapes.clear();
    s.texts.clear();
    s.clip_id = 0;
}

// The position returned becomes the number in the element's entity reference, so entries must keep
// their places until the document is done. The first match wins and its values are the ones
// declared: after a width of 0.1000, one of 0.1006 gets the same index and is drawn at 0.1000.
std::size_t svg_shape_style_index(const SvgStroke& stroke, const SvgFill& fill)
{
    std::vector<SvgShapeStyle>& shapes = svg_styles().shapes;
    for (std::size_t i = 0; i < shapes.size(); ++i)
        if (same_stroke(shapes[i].stroke, stroke) && same_fill(shapes[i].fill, fill))
            return i;
    shapes.push_back({stroke, fill});
    return shapes.size() - 1;
}

std::size_t svg_text_style_index(const SvgTextStyle& style)
{
    std::vector<SvgTextStyle>& texts = svg_styles().texts;
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (same_text(texts[i], style))
            return i;
    texts.push_back(style);
    return texts.size() - 1;
}

// Entity numbers are the table positions that put_style_ref and svg_put_text wrote, so both tables
// must be complete by now: a style added later would be referenced without a declaration.
void svg_put_doctype(FILE* file, double scale)
{
    const SvgStyles& s = svg_styles();
    for (std::size_t n = 0; n < s.shapes.size(); ++n) {
        const SvgShapeStyle& st = s.shapes[n];
        c_fprintf(file, "<!ENTITY sto%zu \"", n);
        put_color(file, "fill", st.fill.on, st.fill.rgb);
        put_color(file, "stroke", st.stroke.on, st.stroke.rgb);
        c_fprintf(file, "stroke-width:%.2f\">\n", c_finite(st.stroke.width * scale));
    }
    for (std::size_t n = 0; n < s.texts.size(); ++n) {
        const SvgTextStyle& t = s.texts[n];
        const char* name = svg_family_name(t.family);
        const char* mapped = nullptr;
        int mapped_style = 0;
        if (fontmap_lookup(name, static_cast<int>(t.style), &mapped, &mapped_style) == 1 && mapped)
            name = mapped;
        c_fprintf(file, "<!ENTITY stt%zu \"font-family:%s; font-size:%.2f;", n,
                  css_family(name).c_str(), c_finite(t.size * scale));
        if (t.style & 1)
            c_fprintf(file, " font-weight:bold;");
        if (t.style & 2)
            c_fprintf(file, " font-style:italic;");
        c_fprintf(file, " fill:#%02X%02X%02X\">\n", t.rgb[0], t.rgb[1], t.rgb[2]);
    }
}

// Red sits in the lowest byte: 0x00336699 gives 0x99, 0x66, 0x33.
void svg_color_bytes(std::int32_t packed, std::uint8_t rgb[3]) noexcept
{
    const std::uint32_t v = static_cast<std::uint32_t>(packed);
    rgb[0] = static_cast<std::uint8_t>(v & 0xFF);
    rgb[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    rgb[2] = static_cast<std::uint8_t>((v >> 16) & 0xFF);
}

// With x0 at 10 and a scale of 2, a model x of 15 becomes 10.
double svg_x(const SvgRenderer* r, double x) noexcept
{
    return c_finite((x - r->x0) * r->scale);
}

// The sign is kept: a larger model y is a larger SVG y.
double svg_y(const SvgRenderer* r, double y) noexcept
{
    return c_finite((y - r->y0) * r->scale);
}
