// The Type 1 rasteriser's outside: font records, the current font, glyph
// rendering as outlines and one-bit bitmaps, the glyph transform, matrix
// helpers, allocation hooks and the job resets. Nothing here raises.
#ifndef SABLEX_FONTS_TYPE1_PIPE_H
#define SABLEX_FONTS_TYPE1_PIPE_H

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- records

// One CharStrings entry: own name, own charstring bytes (still under the
// charstring cipher) and their length.
struct PipeCharString {
    char* name;
    unsigned char* data;
    int32_t length;
    uint8_t flag;
};

// One Subrs entry; a null charstring is a Subr the font did not define.
struct PipeSubr {
    unsigned char* data;
    int32_t length;
    uint8_t flag;
};

constexpr int pipe_zone_values = 12;

// What a font program gives the charstring interpreter.
struct PipeFontProgram {
    PipeCharString* pipe_charstrings;
    int32_t charstring_count;
    PipeSubr* pipe_subrs;
    int32_t pipe_nsubs;
    int32_t lenIV;
    // 256 names: the built-in StandardEncoding table (shared) or an own
    // table of own copies and the shared ".notdef".
    const char* const* encoding;
};

// The hinting values, FontMatrix and FontBBox of a font.
struct PipeFontValues {
    int32_t BlueShift;
    int32_t BlueScale;
    int32_t BlueFuzz;
    int32_t StdHW;
    int32_t StdVW;
    int32_t bottom_count;
    int32_t top_count;
    int32_t bottom_zones[pipe_zone_values];
    int32_t top_zones[pipe_zone_values];
    float FontMatrix[6];
    int32_t FontBBox[4];
};

// A loaded font: a saved copy of the current-font state. The font devices
// also fill such records from font dictionaries, so the order is fixed.
struct PipeFont {
    PipeFont* next;
    char* file_name;
    PipeFontProgram program;
    int32_t reference_count;
    PipeCharString* code_map[256];
    PipeFontValues values;
};

// Outline callbacks; coordinates in device pixels.
struct PipeOutlineProcs {
    void (*moveto)(double x, double y);
    void (*lineto)(double x, double y);
    void (*curveto)(double x1, double y1, double x2, double y2, double x3, double y3);
    void (*closepath)();
};

// Box of the charstring's points (font units, always holding the origin),
// the advance width and 0.
struct PipeGlyphMetrics {
    int32_t llx, lly, urx, ury;
    int32_t wx, wy;
};

// The last glyph bitmap: lower-left pixel, size, bytes per row (a multiple
// of 4), y0 again, and the rows top first, MSB-first, a set bit is ink.
struct PipeGlyphBitmap {
    int32_t x0, y0;
    int32_t width, height;
    int32_t bytes_per_row;
    int32_t y0_again;
    unsigned char* data;
};

// ---------------------------------------------------------------- fonts

// Opens a font file (PFB, PFA or POST resource): the record already on the
// list for path gains a reference (encoding is then not applied); otherwise
// the file is loaded with `encoding` (256 names, or null for the font's
// own). Null when the file cannot be loaded. The record is owned by the
// list; release it with pipe_close_font.
PipeFont* pipe_open_font(const char* path, const char* const* encoding);
// Drops one reference: 0, or -1 when the record was not on the list.
int pipe_close_font(PipeFont* font);
// Makes the font current (its saved fields and its code map). Returns 0.
int pipe_use_font(PipeFont* font);
// Rebuilds the current code map from `encoding` (null: the font's own
// names) into `font`, which must be current. Returns 0.
int pipe_reencode_font(PipeFont* font, const char* const* encoding);
// 1 when the font's encoding is the built-in StandardEncoding.
int pipe_font_has_standard_encoding(const PipeFont* font);
// Frees every record and empties the list.
void pipe_free_all_fonts();
// Job reset: the previous job's records are freed and the list emptied.
void pipe_forget_fonts();

// Parses a text font file into the current-font state and builds the code
// map; *is_standard tells whether its Encoding was StandardEncoding. 1 on
// success, 0 when the file cannot be read or holds no usable font program.
int pipe_load_font(const char* path, int* is_standard, int bold, const char* const* encoding);
// Fills the library's own code map from `encoding` (or the current font's
// names) and makes it current.
void pipe_build_code_map(const char* const* encoding);
// Points each code of `names` (256 glyph names; null entries, or a null
// table, map nothing) at the program's first charstring of that name, or
// null.
void pipe_map_codes(PipeCharString* map[256], const char* const* names, const PipeFontProgram& program);
void pipe_get_font_matrix(float out[6]);
void pipe_get_font_bbox(int out[4]);

// ---------------------------------------------------------------- rendering

void pipe_set_outline_procs(void (*moveto)(double, double), void (*lineto)(double, double),
                            void (*curveto)(double, double, double, double, double, double),
                            void (*closepath)());
void pipe_set_outline_mode(int on);
void pipe_set_force_bold(int on);
int pipe_get_force_bold();
// Renders one code of the current font with the current transform: 1, or 0
// for a code outside 0..255, an undefined code or a failed bitmap.
int pipe_render_char(int code, PipeGlyphMetrics* metrics, int want_bitmap);
// Copies the last glyph's bitmap descriptor; the data stays the library's
// until pipe_free_glyph_bitmap.
void pipe_get_glyph_bitmap(PipeGlyphBitmap* out);
int pipe_free_glyph_bitmap();

// ---------------------------------------------------------------- transforms

void pipe_to_fixed_matrix(float m[4]);
// m = [a b c d] times 32768: 1, or 0 when an entry is too large.
int pipe_set_transform(const float m[4]);
int pipe_set_transform_fixed(int32_t a, int32_t c, int32_t b, int32_t d);
int pipe_scale_matrix(double s, float m[6]);
int pipe_matrix_concat(const float a[6], const float b[6], float out[6]);

// ---------------------------------------------------------------- services

// Reports an error number (14 is silent), sets the error flag, returns 0.
int type1_error(int code);
using T1AllocHook = void* (*)(size_t size);
using T1FreeHook = void (*)(void* block);
// Installs the allocation hooks; the middle two arguments are not used.
void t1_set_allocator(T1AllocHook alloc, void* unused1, void* unused2, T1FreeHook release);
void* t1_alloc(size_t size);
void t1_free(void* block);

// Job resets, in the order the job runner calls them.
void t1_local_reset();
void t1_scan_reset();
void t1_bitmap_reset();
void t1_decode_reset();
void t1_path_reset();
void t1_file_cache_reset();
void t1_unpack_reset();
// All of the above in that order, for callers outside a job (tools,
// benchmarks): the same start a job gives the library.
void pipe_reset_library();

#endif
