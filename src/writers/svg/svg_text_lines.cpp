// Reading text blocks for the SVG writer: the placement and default
// alignment, each line's codes, pen advance and first run's attributes, and
// family names, all through the text model.
#include "writers/svg/svg_text_lines.h"

#include "model/text_block.h"
#include "writers/common/text_lines.h"

int svg_text_block_info(MrwTextBlock* block, SvgTextBlockInfo* out) noexcept
{
    if (!block || !out)
        return -1;
    tiGetBlockMatrix(block, &out->matrix);
    out->alignment = block->para.align;
    return 0;
}

std::vector<SvgTextLine> svg_text_block_lines(MrwTextBlock* block)
{
    std::vector<SvgTextLine> lines;
    for (WriterTextLine& w : writer_text_lines(block)) {
        if (w.codes.empty())
            continue;
        lines.push_back({std::move(w.codes), w.y, w.advance, w.family, w.style, w.size, w.color});
    }
    return lines;
}

const char* svg_family_name(std::uint32_t family) noexcept
{
    return writer_family_name(family);
}
