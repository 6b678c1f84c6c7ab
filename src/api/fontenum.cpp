// Font enumeration. The font list is a command file read by the parser
// library, which is not built yet: until it is, the list cannot be read.
#include "api/fontenum.h"

int mrw_enum_fonts(MrwFontCallback, void*) noexcept
{
    return 0;
}

int mrw_enum_fonts_w(MrwFontCallbackW, void*) noexcept
{
    return 0;
}

void mrw_map_default_font(const char*, int) noexcept
{
}
