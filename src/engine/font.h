// Typefaces, font instances and font devices: the records the graphics state
// and the null font device use. The typeface module itself is not built
// yet: its entries below are seams (no font can be defined).
#ifndef SABLEX_ENGINE_FONT_H
#define SABLEX_ENGINE_FONT_H

#include <cstdint>

#include "engine/matrix.h"

struct SPStypeface;
struct SPSfontinstance;

// One entry of a glyph-name table; a table ends with a null name.
struct SPSglyphname {
    const char* name;
    int32_t code;
};

struct SPSfontprocs {
    int (*defined)(SPStypeface*) = nullptr;
    int (*prepare)(SPStypeface*, const SPSmatrix* glyphmatrix) = nullptr;
    int (*build)(SPStypeface*, int code) = nullptr;
    int (*outline)(SPStypeface*, int code) = nullptr;
    int (*release)(SPStypeface*) = nullptr;
};

// Called by a font's own glyph builders with the ten glyph metrics.
using SPSmetricsfn = int (*)(double* metrics);

struct SPSfontdesc {
    int32_t fonttype;
    SPSmatrix fontmatrix;
    const char* fontname;
    int32_t wmode;
    const int16_t* codemap;
    int32_t fontbbox[4];
    int32_t uniqueid;
    int32_t painttype;
    double strokewidth;
    SPSmetricsfn metrics;
    const SPSglyphname* glyphnames;
    int32_t fmaptype;
    SPSfontinstance** descendants;
    int32_t descendantcount;
    int32_t escchar;
    const int32_t* subsvector;
    const SPSfontprocs* procs;
    void* makerprivate;
    void* interpprivate;
};

struct SPSfontdeviceprocs {
    int (*locate)(const char* name);
    SPSfontinstance* (*findfont)(const char* name);
};

struct SPSfontdevice {
    int32_t word;  // 0 in every device; not read
    const SPSfontdeviceprocs* procs;
};

// The constant glyph sets the font makers share (seams until the typeface
// module fills them: every code maps to .notdef).
extern const SPSglyphname SPS_glyphs_standard[];
extern const SPSglyphname SPS_glyphs_symbol[];
extern const SPSglyphname SPS_glyphs_dingbats[];
extern const int16_t SPS_code_standard[256];
extern const int16_t SPS_code_symbol[256];
extern const int16_t SPS_code_dingbats[256];

// The show engine's charpath level: above 0 while glyph outlines are being
// collected into the current path (newpath then keeps the path and the
// painting entries paint nothing).
extern int32_t SPS_charpathlevel;

// Seams: the font module's start-up (0) and shut-down (nothing to free).
int SPS_init_font();
void SPS_free_font();
// Stores the font device in the graphics state; returns 0.
int SPS_setfontdevice(SPSfontdevice* fontdevice);
// Seam: no font can be defined yet: null with code 7.
SPSfontinstance* SPSdefinefont(const char* lookupname, const SPSfontdesc* desc);

#endif
