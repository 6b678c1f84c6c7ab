// The font library's entry for Type 1 font dictionaries defined by a
// program.
#ifndef SABLEX_FONTS_PIPELINE_H
#define SABLEX_FONTS_PIPELINE_H

#include "interp/object.h"

// Builds the typeface of a FontType 1 dictionary and stores its FID.
// Not built yet: the dictionary gets no typeface and no FID, so a show
// with it raises invalidfont.
void pipeline_define_type1_font(const SableObject* key, const SableObject* font);

#endif
