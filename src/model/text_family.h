// The text module's font families: the family table filled from the font
// list, the default family, AFM underline and width metrics loaded on demand,
// the glyph-metric cache, the current text attributes and the module's
// set-up and reset. Nothing here raises.
#ifndef SABLEX_MODEL_TEXT_FAMILY_H
#define SABLEX_MODEL_TEXT_FAMILY_H

#include <cstdint>

#include "model/geom.h"
#include "model/mem.h"
#include "model/prim_attr.h"

// Style flags of a run; the slot of a style is its flags without underline.
constexpr uint32_t TF_STYLE_BOLD = 1;
constexpr uint32_t TF_STYLE_ITALIC = 2;
constexpr uint32_t TF_STYLE_UNDERLINE = 4;
constexpr int TF_SLOTS = 8;
// Glyph codes of the text model: 0..261.
constexpr int TF_CODES = 262;


// Metrics of one family style: the first 30 bytes of the compiled header
// (byte offsets as in fonts/afm/afm.h) and the 262 widths; all zero when no
// AFM file could be compiled.
struct MrwAfmMetrics {
    unsigned char header[30];
    uint16_t widths[TF_CODES];
};

struct MrwFontFamily {
    uint32_t id;
    char* name;
    char* second_name;
    uint16_t kind;
    uint16_t borrowed[TF_SLOTS];
    char* file[TF_SLOTS];
    char* face[TF_SLOTS];
    MemHandle afm[TF_SLOTS];  // MrwAfmMetrics, loaded on first use
    MrwFontFamily* next;
};

// Run attributes: a block default, per-paragraph and per-item copies.
struct MrwTextAttrs {
    double size;  // millimetres
    uint32_t family;
    uint32_t style;
    MrwColor color;
    int32_t extra;  // takes part in comparisons
    int32_t spare;
};

// One 16-byte metric record of the glyph-metric cache.
struct MrwGlyphMetric {
    double x, y;
};

// ---------------------------------------------------------------- set-up

// Builds the stream token tables, switches the rasteriser to bitmap output
// without emboldening on the model allocator, reads the font list and makes
// the default family and black current. The font list's result. A default
// family chosen by the options file is kept.
int mrw_text_init() noexcept;
// Non-zero `full`: frees every loaded Type 1 font and forgets the loaded one.
void mrw_text_reset(int full) noexcept;
// Frees every glyph-metric record with its glyph data.
void tfFreeMetricCache() noexcept;

// ---------------------------------------------------------------- families

// Adds a family; nothing (and no id) when the name exists. 1 when added.
int tfAddFontFamily(const char* name, const char* second_name, int* id) noexcept;
void tfSetFamilyKind(int id, int kind) noexcept;
// Store a copy of the text (null clears the slot); bad ids are ignored.
void tfSetFamilyFile(int id, int slot, const char* file) noexcept;
void tfSetFamilyFace(int id, int slot, const char* face) noexcept;
// Registers the font list's families and completes them; 1.
int tfFinishFamilies() noexcept;
// Drops families without files and fills the empty slots of the others.
void tfCompleteFamilies() noexcept;
// 1 and the id when registered; else 0 and the default family's id.
int tfFindFamily(const char* name, int* id) noexcept;
int tfDefaultFamily() noexcept;
// Copies the name (whole) as the default family's; null is ignored.
void tfSetDefaultFamily(const char* name) noexcept;
// The default family's name ("Helvetica" until set); borrowed.
const char* tfGetDefaultFamilyName() noexcept;
// The family's (or the default family's) name or slot file; null when
// there is no family at all.
const char* tfGetFamilyName(int id) noexcept;
const char* tfGetFamilyFile(int id, int slot) noexcept;
const char* tfGetFamilyFace(int id, int slot) noexcept;
int tfGetFamilyKind(int id) noexcept;
// 1 when the slot's file was borrowed from another slot.
int tfFamilyFileBorrowed(int id, int slot) noexcept;
int tfFamilyCount() noexcept;
int tfDingbatFamily() noexcept;
// Underline metrics of the style's AFM file (glyph units); 0 without them.
int tfUnderlineThickness(int id, int slot) noexcept;
int tfUnderlinePosition(int id, int slot) noexcept;
// Loads (once) and returns the style's metrics; null for no family.
const MrwAfmMetrics* tfLoadAfm(int id, int slot) noexcept;
// A unique file name "ITEMPDIR/template" made by mkstemp; the file exists
// (empty) and the caller removes it. Null when none could be made.
char* mrw_temp_path(char* buffer, unsigned size, const char* name_template) noexcept;

// A CorvidMalloc copy of the text (null for null or without memory).
char* tfCopyText(const char* text) noexcept;

// ---------------------------------------------------------------- glyph cache
// Glyph data is a CorvidMalloc block that the cache owns from then on.

int tfGetGlyphMetrics(int family, uint32_t style, double size, const MrwMatrix* matrix, int code,
                      void** data, MrwGlyphMetric* box, MrwGlyphMetric* origin, MrwGlyphMetric* dims,
                      MrwGlyphMetric* advance) noexcept;
int tfGetAdvance(int family, uint32_t style, double size, int code, MrwGlyphMetric* advance) noexcept;
const MrwGlyphMetric* tfSetAdvance(int family, uint32_t style, double size, int code,
                                   const MrwGlyphMetric* advance) noexcept;
void tfSetGlyphMetrics(int family, uint32_t style, double size, const MrwMatrix* matrix, int code,
                       void* data, const MrwGlyphMetric* box,
                       const MrwGlyphMetric* origin, const MrwGlyphMetric* dims,
                       const MrwGlyphMetric* advance) noexcept;
// Number of records in the cache.
int tfMetricCacheRecords() noexcept;

// ---------------------------------------------------------------- current attributes

void tfSetCurrentFamily(int id) noexcept;
// operation 0 replaces the style flags, 1 adds the bits, 2 removes them.
void tfSetCurrentStyle(uint32_t value, int operation) noexcept;
void tfSetCurrentSize(double points) noexcept;
void tfSetCurrentColor(MrwColor color) noexcept;
const MrwTextAttrs* tfCurrentAttrs() noexcept;

#endif
