// Typefaces, font instances and font devices: the engine's records of the
// fonts a program or a font device defines, their scaled uses, the font
// search path, the font dump and the constant glyph sets the font makers
// share.
#ifndef SABLEX_ENGINE_FONT_H
#define SABLEX_ENGINE_FONT_H

#include <cstdint>

#include "engine/matrix.h"

struct SPStypeface;
struct SPSfontinstance;
struct SPScachematrix;
struct SPScachefont;
struct SPScachechar;
struct SPSshape;

// One entry of a glyph-name table; a table ends with a null name.
struct SPSglyphname {
    const char* name;
    int32_t code;
};

// The maker's procedures; each returns 0 for success and may raise (a Type
// 3 build procedure runs PostScript).
struct SPSfontprocs {
    int (*defined)(SPStypeface*) = nullptr;                          // 0, optional
    int (*prepare)(SPStypeface*, const SPSmatrix* glyphmatrix) = nullptr;  // 1
    int (*build)(SPStypeface*, int code) = nullptr;                  // 2
    int (*outline)(SPStypeface*, int code) = nullptr;                // 3, optional
    int (*release)(SPStypeface*) = nullptr;                          // 4
};

// Called by a font's own glyph builders with the ten glyph metrics.
using SPSmetricsfn = int (*)(double* metrics);

enum : int32_t {
    SPS_FONTTYPE_DEVICE = -1,
    SPS_FONTTYPE_COMPOSITE = 0,
    SPS_FONTTYPE_1 = 1,
    SPS_FONTTYPE_3 = 3,
};

// Filled by a font's maker and copied by SPSdefinefont. The arrays it
// points to stay the maker's.
struct SPSfontdesc {
    int32_t fonttype;
    SPSmatrix fontmatrix;
    const char* fontname;
    int32_t wmode;
    const int16_t* codemap;  // 256 entries or null
    int32_t fontbbox[4];
    int32_t uniqueid;  // negative: none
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

// A defined font: the description (its font name replaced by the
// typeface's own copy) followed by the engine's links.
struct SPStypeface : SPSfontdesc {
    char* lookupname;            // own copy or null
    char* secondname;            // own copy of OrigFontName, set by the font operators
    SPScachematrix* cacheentry;  // current cache entry or null
    SPScachefont* cachefont;
    SPScachechar** direct;  // 256 glyphs of the current entry by character code
    SPStypeface* next;
    SPSfontinstance* defaultinstance;
    SPSfontinstance* instances;  // newest first
    uint32_t flags;              // bit 0: the collector's mark
};

struct SPSfontinstance {
    SPSfontinstance* next;
    SPSmatrix matrix;
    int32_t painttype;
    double strokewidth;
    SPStypeface* typeface;
    uint32_t flags;  // bit 0: the collector's mark
};

struct SPSfontdeviceprocs {
    int (*locate)(const char* name);
    SPSfontinstance* (*findfont)(const char* name);
};

struct SPSfontdevice {
    int32_t word;  // 0 in every device; not read
    const SPSfontdeviceprocs* procs;
};

// The constant glyph sets: glyph-name tables whose row i names glyph index
// i, and code maps of 256 glyph indexes (0 for unassigned codes).
extern const SPSglyphname SPS_glyphs_standard[];  // 230 rows
extern const SPSglyphname SPS_glyphs_symbol[];    // 189 rows
extern const SPSglyphname SPS_glyphs_dingbats[];  // 203 rows
// The Standard rows named "C" and a four-digit character code (230 rows).
extern const SPSglyphname SPS_glyphs_coded[];
extern const int16_t SPS_code_standard[256];
extern const int16_t SPS_code_isolatin1[256];
extern const int16_t SPS_code_symbol[256];
// The same table as SPS_code_symbol.
inline constexpr const int16_t (&SPS_code_dingbats)[256] = SPS_code_symbol;

// ---- Life cycle ----
// Start-up: clears the show state, the typeface list and the font path and
// creates the work shape: 0, or -1 with code 3.
int SPS_init_font();
// Shut-down: deletes every typeface and the whole glyph cache. Raises only
// if a maker's release procedure does.
void SPS_free_font();
// The shape the show engine clips glyphs into (owned here).
SPSshape* SPS_font_workshape() noexcept;

// ---- Font device and path ----
// Stores the font device in the graphics state; returns 0.
int SPS_setfontdevice(SPSfontdevice* fontdevice) noexcept;
// Keeps a copy of the text (null: no path): 0, or -1 with code 3 (the old
// path is then gone).
int SPS_setfontpath(const char* text) noexcept;
// The stored path (borrowed) or null.
const char* SPS_currentfontpath() noexcept;

// ---- Typefaces and instances ----
// Defines a typeface from the description (copied) and returns its default
// instance, or null with code 7 (invalid description) or 3 (memory). Raises
// when the maker's procedures do.
SPSfontinstance* SPSdefinefont(const char* lookupname, const SPSfontdesc* desc);
// The instance of the typeface for the four values, made when missing; null
// with code 3.
SPSfontinstance* SPS_findfontinstance(SPStypeface* typeface, const SPSmatrix* matrix,
                                      int painttype, double strokewidth) noexcept;
// SPS_findfontinstance for the graphics state's current font (null with code
// 7 when there is none).
SPSfontinstance* SPS_currentfontinstance() noexcept;
// Current and root font fields of the graphics state; return 0.
int SPS_setfont(SPStypeface* typeface, const SPSmatrix* matrix, int painttype,
                double strokewidth) noexcept;
int SPS_setrootfont(SPStypeface* typeface, const SPSmatrix* matrix, int painttype,
                    double strokewidth) noexcept;
// The default instance of the newest typeface with that lookup name, else
// what the current font device defines; null with code 7. Raises when the
// font device does.
SPSfontinstance* SPS_devicefindfont(const char* name);
// Gives the typeface a copy of its second name (kept once): 0, or -1 with
// code 3.
int SPS_setsecondname(SPStypeface* typeface, const char* name) noexcept;
// The collector's mark on the typeface, its default instance and, for a
// composite font, its descendants. Returns 0.
int SPS_marktypeface(SPStypeface* typeface) noexcept;
// Frees a typeface and all it owns after its release procedure (does not
// unlink it). Raises when the release procedure does.
void SPS_deletetypeface(SPStypeface* typeface);
// The newest typeface (head of the list), for tests and the dump.
SPStypeface* SPS_typefaces() noexcept;

// Prints every typeface, its instances and its glyph cache through the
// dump writer (the interpreter points it at %stdout; null writes to the
// engine's warning output).
using SPSdumpwriter = void (*)(const char* text);
extern SPSdumpwriter SPS_fontdump_writer;
void SPS_dumpfont() noexcept;

#endif
