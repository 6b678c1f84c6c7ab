// Font enumeration over the font directory's "Fonts.ini".
#ifndef SABLEX_API_FONTENUM_H
#define SABLEX_API_FONTENUM_H

#include "sablex/mrw.h"

// mrwEnumFonts: 1 when the font list was read, 0 when it could not be.
int mrw_enum_fonts(MrwFontCallback callback, void* user) noexcept;
// mrwEnumFontsW: the same with UTF-16 strings; 0.
int mrw_enum_fonts_w(MrwFontCallbackW callback, void* user) noexcept;
// The "default" mapping of mrwMapFont: the default font becomes the face of
// target_style of the last family named `target`.
void mrw_map_default_font(const char* target, int target_style) noexcept;

#endif
