// Text runs to glyphs: character advances, font boxes, cap heights and
// underline metrics measured with the families' Type 1 fonts, and drawing a
// block's glyphs as bitmaps through a callback. One font is loaded into the
// rasteriser at a time. Nothing here raises.
#ifndef SABLEX_MODEL_TEXT_GLYPH_H
#define SABLEX_MODEL_TEXT_GLYPH_H

#include "model/geom.h"
#include "model/text_block.h"

// What a glyph callback receives for one drawn character.
struct TiGlyph {
    double x, y;         // the bitmap's lower-left corner, page units
    int width_bits;      // rounded up to a multiple of 32
    int height;
    const unsigned char* bits;  // rows top first, MSB first, width_bits / 8 bytes each
    MrwColor color;
    int underline;
    MrwPoint underline_from, underline_to;
    double underline_thickness;
};

struct TiGlyphContext {
    void (*glyph)(void* user, const TiGlyph* glyph);
    void* user;
};

void tiCharAdvance(MrwTextItem* item, MrwTextBlock* block, MrwPoint* pen, int store) noexcept;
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
void tiDrawBlock(MrwTextBlock* block, const TiGlyphContext* context) noexcept;
void tiDrawItem(MrwTextItem* item, MrwTextBlock* block, const TiGlyphContext* context,
                const MrwPoint* origin) noexcept;
void tiBlockBox(MrwTextBlock* block, MrwRect* out) noexcept;
void tiFlipMatrix(const MrwMatrix* in, MrwMatrix* out) noexcept;
// The item n places after a line's header (n = -1: the header); with
// exact 0, the one after that.
MrwTextItem* tiLineItem(MrwListNode* list, int n, int exact) noexcept;
// The 256 glyph names the model's text fonts are opened with.
const char* const* tiModelEncoding() noexcept;

#endif
