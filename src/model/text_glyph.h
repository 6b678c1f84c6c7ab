// The text module's measuring and drawing of a block's glyphs.
//
// Not built yet beyond what the Text primitive calls: these entries are
// stand-ins until the text model lands (see text_glyph.cpp).
#ifndef SABLEX_MODEL_TEXT_GLYPH_H
#define SABLEX_MODEL_TEXT_GLYPH_H

#include <cstdint>

#include "model/geom.h"
#include "model/prim_attr.h"

struct MrwTextBlock;
struct MrwRenderer;

// One glyph bitmap placed on the page, as a glyph callback receives it.
struct MrwGlyphDraw {
    MrwPoint at;                // the bitmap's corner, page units
    std::uint32_t width_bits;   // rounded up to a multiple of 32
    std::uint32_t height;
    const std::uint8_t* bits;   // borrowed for the call
    MrwColor color;
    int underline;
    MrwPoint underline_from, underline_to;
    double underline_thickness;
};
using MrwGlyphFn = int (*)(void* user, const MrwGlyphDraw* glyph);

// What tiDrawBlock draws with.
struct MrwGlyphContext {
    MrwGlyphFn glyph;
    void* user;
    MrwRenderer* renderer;
    MrwMatrix matrix;  // a copy of the renderer's page matrix
};

// Lays the block out when marked and hands every glyph to the context's
// callback. 0, or -1 when the block cannot be drawn.
int tiDrawBlock(MrwTextBlock* block, MrwGlyphContext* context) noexcept;
// The box of the laid-out text in page coordinates. 0, or -1 (out
// untouched) when it cannot be measured.
int tiBlockBox(MrwTextBlock* block, MrwRect* out) noexcept;

#endif
