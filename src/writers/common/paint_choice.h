// Which colour a stroke or fill block paints with, by its pattern word: the
// rule the WMF, EMF and WPG writers share.
#ifndef SABLEX_WRITERS_COMMON_PAINT_CHOICE_H
#define SABLEX_WRITERS_COMMON_PAINT_CHOICE_H

#include <cstdint>

#include "model/prim_attr.h"

enum class WriterPaint { null, colour, bitmap };

// The paint of `p`: null for pattern word -1 or no colour at all; the
// second colour for -2 and the colour for 0 when present; for a pattern
// bitmap, a pen takes the colour (or the second colour for a hairline)
// and a fill reports `bitmap`. The chosen colour's packed value goes to
// *packed.
WriterPaint writer_pick_paint(const MrwPaint& p, std::int32_t* packed, bool pen,
                              double half_width) noexcept;

// The dash string of a primitive's attributes (borrowed), or null when it
// has no dash.
const char* writer_dash_text(const MrwRenderAttrs* attrs) noexcept;

#endif
