// Font enumeration over the font directory's "Fonts.ini".
#ifndef SABLEX_API_FONTENUM_H
#define SABLEX_API_FONTENUM_H

#include "sablex/mrw.h"

// Size of each name buffer of an enumeration, the NUL included; longer names
// are cut to fit.
constexpr int MRW_FONT_NAME_SIZE = 128;

// mrwEnumFonts: calls back once per family of the font list, in file order,
// with the family and its four face names ("" for a face not given). 1 when
// the font list was read, 0 when there is no "FontPath", the file cannot be
// opened or reading failed. A null callback is not called. Never raises.
int mrw_enum_fonts(MrwFontCallback callback, void* user) noexcept;
// mrwEnumFontsW: the same with BSTRs freed after each call; 0.
int mrw_enum_fonts_w(MrwFontCallbackW callback, void* user) noexcept;
// The "default" mapping of mrwMapFont: the default font becomes the face of
// target_style (0 to 3; any other value gives "Helvetica") of the last family
// named `target` (compared without regard to case).
void mrw_map_default_font(const char* target, int target_style) noexcept;

#endif
