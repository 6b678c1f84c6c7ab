// The lines of a text block as the text writers read them: each line's
// character codes, the pen advance over it, its header's y and the run
// attributes of its first character item.
#ifndef SABLEX_WRITERS_COMMON_TEXT_LINES_H
#define SABLEX_WRITERS_COMMON_TEXT_LINES_H

#include <cstdint>
#include <vector>

#include "model/geom.h"

struct MrwTextBlock;

struct WriterTextLine {
    std::vector<int> codes;  // the character items' codes, in order
    double y;                // the header item's y, block units
    MrwPoint advance;        // pen advance over the line from (0, 0)
    std::uint32_t family;
    std::uint32_t style;     // 1 bold, 2 italic, 4 underline
    double size;             // millimetres
    std::int32_t color;      // packed 0x00BBGGRR, -1 absent
};

// The block's lines in order, laid out first when the block asks for it;
// lines without character items are kept, with no codes and no run
// attributes. Empty for a null block.
std::vector<WriterTextLine> writer_text_lines(MrwTextBlock* block);

// How a block stands on the page, as the text writers use it.
struct WriterTextPlace {
    MrwMatrix matrix;        // the block's placement
    int angle;               // baseline angle, whole degrees (truncated)
    double size_factor;      // sqrt |ad - bc|: what the placement does to sizes
    std::uint32_t alignment; // the block's horizontal alignment word
};

// The placement of a block (not null); never raises.
WriterTextPlace writer_text_place(const MrwTextBlock* block) noexcept;

// A family's name: the model's, or the default family's name when the
// model has no family at all (a style still needs a face to name).
// Borrowed.
const char* writer_family_name(std::uint32_t family) noexcept;

#endif
