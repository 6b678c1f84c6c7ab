// The SVG writer's one window on the text model: a block's placement, its
// lines with their character codes, pen advances and run attributes, and
// family names. Everything the writer reads from a text block goes through
// here, so it is the only file to change as the text model grows.
#ifndef SABLEX_WRITERS_SVG_SVG_TEXT_LINES_H
#define SABLEX_WRITERS_SVG_SVG_TEXT_LINES_H

#include <cstdint>
#include <vector>

#include "model/geom.h"

struct MrwTextBlock;

// One line as the writer needs it, with the run attributes of its first
// character item.
struct SvgTextLine {
    std::vector<int> codes;  // the character items' codes, in order
    double y;                // the header item's y, block units
    MrwPoint advance;        // pen advance over the line from (0, 0)
    std::uint32_t family;
    std::uint32_t style;     // 1 bold, 2 italic, 4 underline
    double size;             // millimetres
    std::int32_t color;      // packed 0x00BBGGRR, -1 absent
};

// The block's placement matrix and its default horizontal alignment.
struct SvgTextBlockInfo {
    MrwMatrix matrix;
    std::uint32_t alignment;
};

// 0 and the block's placement and alignment, or -1 when the block cannot
// be read (then it has no lines to write).
int svg_text_block_info(MrwTextBlock* block, SvgTextBlockInfo* out) noexcept;
// The block's lines in order (empty when it has none or cannot be read).
std::vector<SvgTextLine> svg_text_block_lines(MrwTextBlock* block);
// A family's name (borrowed until the next call).
const char* svg_family_name(std::uint32_t family) noexcept;

#endif
