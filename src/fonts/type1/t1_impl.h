// Records and entries the Type 1 rasteriser's own files share: the
// current-font state, the glyph transform, the hint control tables, and
// the calls between scanner, interpreter, hints and path store.
#ifndef SABLEX_FONTS_TYPE1_T1_IMPL_H
#define SABLEX_FONTS_TYPE1_T1_IMPL_H

#include <cstdint>
#include <cstdio>

#include "fonts/type1/pipe.h"
#include "platform/saturate.h"

// ---------------------------------------------------------------- state

// The font every operation works on.
struct T1CurrentFont {
    PipeFontProgram program;
    PipeFontValues values;
    PipeCharString** code_map;
    PipeCharString* own_map[256];
    bool bold;
    bool force_bold;
    // The program tables were read by a load that no record has taken yet:
    // whoever drops them frees them.
    bool owns_program;
};
extern T1CurrentFont t1_font;

// The glyph transform: x' = a*x + c*y, y' = b*x + d*y (entries times
// 32768) and the routine chosen for it.
struct T1Transform {
    int32_t a, c, b, d;
    int slot;
};
extern T1Transform t1_transform;

constexpr int t1_control_max = 50;

// One hinted axis: {font coordinate, slope, device coordinate}, sorted by f
// when not marked changed.
struct T1ControlTable {
    int count;
    int32_t f[t1_control_max];
    int32_t s[t1_control_max];
    int32_t t[t1_control_max];
};
extern T1ControlTable t1_xtable;
extern T1ControlTable t1_ytable;

extern PipeOutlineProcs t1_outline_procs;
extern bool t1_outline_mode;

extern const char* const t1_standard_encoding[256];
extern const char t1_notdef[];

// ---------------------------------------------------------------- helpers

// Font units through one transform entry into 1/16 pixels, rounded, in 64
// bits so that no font value can overflow it.
inline int32_t t1_scale(int32_t v, int32_t e) noexcept
{
    return platform_clamp_i32((static_cast<int64_t>(v) * e + 1024) >> 11);
}

// Maps a font-unit point to device units through the current routine.
void t1_map_point(int32_t x, int32_t y, int32_t* ox, int32_t* oy);

// Writes a message of the library to descriptor fd (1 or 2).
void t1_message(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Prints "assertion failed: %s" and reports error 32.
void t1_assert_failed(const char* text);
// Clears the write-only error flag (job reset); true when it was set.
bool t1_take_error_flag();

// An own copy of a text through the hooks; null when that fails.
char* t1_copy_text(const char* text);
// Frees a program's tables and own encoding, and clears it.
void t1_free_program(PipeFontProgram* program);

// The scanner.
int t1_scan_open(const char* path);
void t1_scan_close();
int t1_fill_buffer();
int t1_next_token();
// The current token as the scanner holds it (tests and tools).
struct T1TokenView {
    int kind;
    int32_t ival;
    float rval;
    const char* text;
    int length;
};
T1TokenView t1_current_token();
int t1_parse_font_dict();
// Plain reading, no look-ahead, before a load; true when the last parse met
// a binary eexec section, which this scanner does not read.
void t1_scan_begin_load();
bool t1_scan_saw_binary_eexec();

// The font file layer.
int t1_open_font_file(const char* path, int* is_standard, int bold, const char* const* encoding);
int t1_unpack_file(const char* in_path, const char* out_path);
int t1_unpack_segments(FILE* in);
// One unpacked font file kept for reuse: both names are own copies.
struct T1FileCacheEntry {
    char* font_file;
    char* temp_file;
    T1FileCacheEntry* next;
};
int t1_file_cache_limit(int n);
int t1_file_cache_add(T1FileCacheEntry* entry);
void t1_file_cache_free_entry(T1FileCacheEntry* entry);
int t1_file_cache_forget(const char* path);

// Hints: the setters of the Private values, per-transform preparation,
// stems and flex, and the sorted lookup order.
void t1_set_bluevalues(const int32_t* values, int n);
void t1_set_otherblues(const int32_t* values, int n);
void t1_set_stdhw(int32_t w16);
void t1_set_stdvw(int32_t w16);
void t1_set_blueshift(int32_t v);
void t1_set_bluescale(int32_t scaled);
void t1_prepare_transform();
void t1_sort_hints();
void t1_vstem(int32_t x0, int32_t x1, int32_t standard_width);
void t1_hstem(int32_t y0, int32_t y1, int32_t standard_width);
void t1_vstem3(const int32_t edges[6], int32_t standard_width);
void t1_hstem3(const int32_t edges[6], int32_t standard_width);
void t1_flex(int32_t sx, int32_t sy, const int32_t first[6], const int32_t second[6], int32_t fd);
void t1_hints_begin_glyph();
int32_t t1_std_hw();
int32_t t1_std_vw();
int32_t t1_top_zone_position(int pair);
bool t1_control_overflow();
void t1_hints_reset();
void t1_hints_clear_widths();

// The charstring interpreter.
int pipe_type1_char(const PipeCharString* charstring, int want_bitmap, PipeGlyphMetrics* metrics);
const PipeSubr* t1_subr(int index);
const PipeCharString* t1_seac_charstring(int code);

// The glyph path store and bitmaps.
void t1_path_begin();
void t1_path_moveto(int32_t x, int32_t y);
void t1_path_lineto(int32_t x, int32_t y);
void t1_path_curveto(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
void t1_path_close();
int t1_path_emit(int want_bitmap);
int t1_bitmap_begin(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void t1_bitmap_finish();
void t1_bitmap_free();
// The glyph box in font units, kept for the bitmap's top-zone row.
void t1_set_glyph_box(const int32_t box[4]);
extern PipeGlyphBitmap t1_bitmap;

#endif
