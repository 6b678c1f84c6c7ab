// Text runs to glyphs: character advances, font boxes, cap heights and
// underline metrics measured with the families' Type 1 fonts, and drawing a
// block's glyphs as bitmaps through a callback. One font is loaded into the
// rasteriser at a time. Nothing here raises.
#ifndef SABLEX_MODEL_TEXT_GLYPH_H
#define SABLEX_MODEL_TEXT_GLYPH_H

#include <cstdint>

#include "model/geom.h"
#include "model/text_block.h"

struct MrwRenderer;

// One glyph bitmap placed on the page, as a glyph callback receives it.
struct MrwGlyphDraw {
    MrwPoint at;               // the bitmap's lower-left corner, page units
    std::uint32_t width_bits;  // rounded up to a multiple of 32
    std::uint32_t height;
    const std::uint8_t* bits;  // rows top first, MSB first; borrowed for the call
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

void tiCharAdvance(MrwTextItem* item, MrwTextBlock* block, MrwPoint* pen, int store) noexcept;
// The advance of `code` in the family's style (underline aside) at `size`
// millimetres: 1 and *advance (x right, y up), or 0 when the font cannot
// be opened or lacks the glyph (reported).
int tiCodeAdvance(int family, uint32_t style, double size, int code, MrwPoint* advance) noexcept;
// The height of "I" in millimetres; *height untouched when it is missing.
void tiCapHeight(int family, uint32_t style, double size, double* height) noexcept;
// Lower-left x, y, upper-right x, y of the item's font at its size (mm);
// zeros when the font cannot be opened.
void tiFontBox(MrwTextBlock* block, MrwTextItem* item, double out[4]) noexcept;
void tiUnderlineMetrics(MrwTextBlock* block, MrwTextItem* item, double* thickness,
                        double* position) noexcept;
int tiMapCode(int family, int code) noexcept;
void tiSetGlyphMatrix(const MrwMatrix* matrix, double size) noexcept;
void tiForgetFont() noexcept;
// Lays the block out when marked and hands every glyph to the context's
// callback; 0, or -1 for a null block.
int tiDrawBlock(MrwTextBlock* block, MrwGlyphContext* context) noexcept;
void tiDrawItem(MrwTextItem* item, MrwTextBlock* block, const MrwGlyphContext* context,
                const MrwPoint* origin) noexcept;
// The box of the laid-out text in page coordinates; 0, or -1 (out
// untouched) for a null block.
int tiBlockBox(MrwTextBlock* block, MrwRect* out) noexcept;
void tiFlipMatrix(const MrwMatrix* in, MrwMatrix* out) noexcept;
// The item n places after a line's header (n = -1: the header); with
// exact 0, the one after that.
MrwTextItem* tiLineItem(MrwListNode* list, int n, int exact) noexcept;
// The 256 glyph names the model's text fonts are opened with.
const char* const* tiModelEncoding() noexcept;

#endif
