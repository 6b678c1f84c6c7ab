// What the SVG writer's files share: the renderer record, the current
// stroke and fill, the style tables and the number output.
#ifndef SABLEX_WRITERS_SVG_SVG_IMPL_H
#define SABLEX_WRITERS_SVG_SVG_IMPL_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "writers/svg/svg.h"
#include "writers/svg/svg_text_lines.h"

struct SvgStroke {
    int on;
    int zero;
    std::string dash;  // kept, but no entity carries it
    double width;      // millimetres
    std::uint8_t rgb[3];
};

struct SvgFill {
    int on;
    std::uint8_t rgb[3];
};

struct SvgShapeStyle {
    SvgStroke stroke;
    SvgFill fill;
};

struct SvgTextStyle {
    std::uint32_t family;
    double size;  // millimetres
    std::uint32_t style;
    std::uint8_t rgb[3];
};

// The renderer record: the model's part first, so callbacks reach the
// writer's state through one cast.
struct SvgRenderer {
    MrwRenderer base;
    double x0, y0;  // the drawing box's lower corner, millimetres
    double scale;   // SVG units per millimetre
    SvgStroke stroke;
    SvgFill fill;
    MrwMatrix run_matrix;  // placement of the block that began the pending run
};

inline SvgRenderer* svg_of(MrwRenderer* r) noexcept
{
    return reinterpret_cast<SvgRenderer*>(r);
}

// Module-wide style tables and the clip number (svg_styles_reset).
struct SvgStyles {
    std::vector<SvgShapeStyle> shapes;
    std::vector<SvgTextStyle> texts;
    int clip_id = 0;
};
SvgStyles& svg_styles() noexcept;

// The index of an equal shape style (the current stroke and fill),
// appended when none is equal.
std::size_t svg_shape_style_index(const SvgStroke& stroke, const SvgFill& fill);
std::size_t svg_text_style_index(const SvgTextStyle& style);
// The head's entity declarations for both tables; `scale` is SVG units
// per millimetre.
void svg_put_doctype(FILE* file, double scale);

// A model x or y as an SVG coordinate, and a length in millimetres as SVG
// units; all finite.
double svg_x(const SvgRenderer* r, double x) noexcept;
double svg_y(const SvgRenderer* r, double y) noexcept;

// One line of a text block placed at `text`: a text element of its own, or
// with the chars2string option offered to the pending text run, which is
// written when the line does not continue it.
void svg_write_text_line(MrwRenderer* renderer, const MrwRenderAttrs* attrs,
                         const MrwTextPlacement* text, const SvgTextBlockInfo& info,
                         const SvgTextLine& line);

// An image (fill mode 4 of the render attributes) as an image element
// holding its pixels as an embedded PNG, mapped onto its three corners.
// Nothing is written for a picture that cannot be read.
void svg_put_image(SvgRenderer* r, const MrwRenderAttrs* attrs);

// The packed 0x00BBGGRR colour's bytes.
void svg_color_bytes(std::int32_t packed, std::uint8_t rgb[3]) noexcept;

#endif
