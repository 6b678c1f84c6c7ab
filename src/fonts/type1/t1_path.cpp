// The glyph path store and glyph bitmaps.
#include "fonts/type1/t1_impl.h"

PipeGlyphBitmap t1_bitmap;

// Not built yet: no bitmap is ever made, so there is nothing to free.
void t1_bitmap_free()
{
    t1_bitmap.data = nullptr;
}

// Not built yet: clears the descriptor only.
void t1_bitmap_reset()
{
    t1_bitmap = PipeGlyphBitmap{};
}

// Not built yet: clears the control tables only.
void t1_path_reset()
{
    t1_xtable.count = 0;
    t1_ytable.count = 0;
}
