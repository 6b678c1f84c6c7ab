// Walking a text block's lines and items for the text writers.
#include "writers/common/text_lines.h"

#include <cmath>

#include "model/text_block.h"
#include "model/text_family.h"
#include "model/text_glyph.h"
#include "model/text_stream.h"
#include "writers/common/text_angle.h"

std::vector<WriterTextLine> writer_text_lines(MrwTextBlock* block)
{
    std::vector<WriterTextLine> lines;
    if (!block)
        return lines;
    // Item positions are only meaningful once the block is laid out.
    tiLayoutBlock(block);
    const int count = tiLineCount(block);
    for (int i = 0; i < count; ++i) {
        MrwTextLine* l = tiGetLine(block, i);
        // A line without a header item has no y to report and is dropped, so the result can be
        // shorter than the block's line count.
        const MrwTextItem* header = l ? tiLineItem(l->items, -1, 1) : nullptr;
        if (!header)
            continue;
        WriterTextLine line = {};
        line.y = header->y;
        line.color = -1;
        MrwPoint pen = {0, 0};
        bool first = true;
        for (MrwTextItem* item = tiLineItem(l->items, 0, 1); item;
             item = reinterpret_cast<MrwTextItem*>(item->node.next)) {
            if (item->code == TI_CODE_HEADER)
                continue;
            if (first) {
                first = false;
                // Only the first character item is asked for its run, so a line that mixes styles
                // or colours is reported with those it starts with.
                if (const MrwTextAttrs* run = tiGetRunAttrs(block, item, i)) {
                    line.family = run->family;
                    line.style = run->style;
                    line.size = run->size;
                    line.color = run->color.packed;
                }
                // An item's own family wins over its run's, so this test has to follow the copy
                // above.
                if (tiItemHasFamily(item))
                    line.family = static_cast<std::uint32_t>(item->family);
            }
            line.codes.push_back(item->code);
            // The pen adds up from item to item; where it ends is the line's advance, not yet
            // transformed by the block's matrix.
            tiCharAdvance(item, block, &pen, 0);
        }
        line.advance = pen;
        lines.push_back(std::move(line));
    }
    return lines;
}

const char* writer_family_name(std::uint32_t family) noexcept
{
    const char* name = tfGetFamilyName(static_cast<int>(family));
    return name ? name : tfGetDefaultFamilyName();
}

WriterTextPlace writer_text_place(const MrwTextBlock* block) noexcept
{
    WriterTextPlace p;
    tiGetBlockMatrix(block, &p.matrix);
    const MrwMatrix& m = p.matrix;
    // Integer division drops the tenths toward zero: 127 gives 12 and -127 gives -12.
    p.angle = text_angle_tenths(m) / 10;
    // Root of the area scale: a placement that doubles both axes has determinant 4 and factor 2.
    // The fabs keeps the root real for a mirrored one.
    p.size_factor = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
    p.alignment = block->para.align;
    return p;
}
