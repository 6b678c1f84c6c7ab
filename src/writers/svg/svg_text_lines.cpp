// Reading text blocks for the SVG writer. The text model cannot make
// blocks yet (a Text primitive's block is always null), so a block reads
// as having no lines and every family as the default family; these become
// walks over the block's lines, items and run attributes when it can.
#include "writers/svg/svg_text_lines.h"

#include "model/text_family.h"

int svg_text_block_info(MrwTextBlock* block, SvgTextBlockInfo* out) noexcept
{
    if (!block)
        return -1;
    // A block exists only once the text model builds them; until then
    // there is no placement to read.
    (void)out;
    return -1;
}

std::vector<SvgTextLine> svg_text_block_lines(MrwTextBlock*)
{
    return {};
}

const char* svg_family_name(std::uint32_t) noexcept
{
    return tfGetDefaultFamilyName();
}
