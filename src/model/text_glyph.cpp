// Stand-ins for the text module's glyph measuring and drawing until the
// text model lands: no block can be measured or drawn yet.
#include "model/text_glyph.h"

int tiDrawBlock(MrwTextBlock*, MrwGlyphContext*) noexcept
{
    return -1;
}

int tiBlockBox(MrwTextBlock*, MrwRect*) noexcept
{
    return -1;
}
