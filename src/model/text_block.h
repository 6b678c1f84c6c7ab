// The text module's blocks: the text of a Text primitive, its optional
// frame and its placement on the page.
//
// Not built yet beyond what the Text primitive calls: these entries are
// stand-ins until the text model lands (see text_block.cpp).
#ifndef SABLEX_MODEL_TEXT_BLOCK_H
#define SABLEX_MODEL_TEXT_BLOCK_H

#include <cstdint>

#include "model/geom.h"
#include "model/path.h"

struct MrwTextBlock;  // heap; made by tiNewBlock

// A block's frame: its four corners and how the text sits in it.
struct MrwTextFrame {
    MrwPointList corners;
    double margin;
    double width;
    double height;
    std::uint32_t fit;   // 0: text clipped to the frame; 1: the frame follows the text
    std::uint32_t draw;  // 1: the outline is drawn with the text's attributes
};

// The block's frame (borrowed), or null when it has none.
MrwTextFrame* tiGetFrame(MrwTextBlock* block) noexcept;
// Places the block by `matrix` (applied after its current placement) and
// marks it for layout. 0, or -1 when the block cannot be placed.
int tiTransformBlock(MrwTextBlock* block, const MrwMatrix* matrix) noexcept;
// Frees every line and the block; null is ignored.
void tiFreeBlock(MrwTextBlock* block) noexcept;

#endif
