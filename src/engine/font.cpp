// Seams of the typeface module: only the font-device field is real.
#include "engine/font.h"

#include "engine/frame.h"
#include "engine/gstate.h"

const SPSglyphname SPS_glyphs_standard[] = {{".notdef", 0}, {nullptr, 0}};
const SPSglyphname SPS_glyphs_symbol[] = {{".notdef", 0}, {nullptr, 0}};
const SPSglyphname SPS_glyphs_dingbats[] = {{".notdef", 0}, {nullptr, 0}};
const int16_t SPS_code_standard[256] = {};
const int16_t SPS_code_symbol[256] = {};
const int16_t SPS_code_dingbats[256] = {};

int32_t SPS_charpathlevel;

int SPS_init_font()
{
    SPS_charpathlevel = 0;
    return 0;
}

void SPS_free_font() {}

int SPS_setfontdevice(SPSfontdevice* fontdevice)
{
    SPS_gstate.fontdevice = fontdevice;
    return 0;
}

SPSfontinstance* SPSdefinefont(const char*, const SPSfontdesc*)
{
    SPS_warning("sps: SPSdefinefont: fonts are not built yet.\n");
    SPS_seterror(SPS_EINVALIDFONT);
    return nullptr;
}
