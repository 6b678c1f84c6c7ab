// Compiled font metrics: reads an Adobe Font Metrics file and writes the
// small binary metrics file the text model loads (header, width and box
// tables indexed by the glyph codes of a built-in glyph set, kern list).
#ifndef SABLEX_FONTS_AFM_AFM_H
#define SABLEX_FONTS_AFM_AFM_H

#include <cstddef>
#include <cstdio>
#include <string>

// Layout of the compiled file (every integer little-endian).
constexpr long AFM_HEADER_SIZE = 44;
constexpr long AFM_WIDTH_OFFSET = 44;
constexpr long AFM_BOX_OFFSET = 568;
constexpr long AFM_KERN_OFFSET = 1092;
constexpr int AFM_GLYPH_CODES = 262;     // codes 0..261; 0 is never used
constexpr unsigned AFM_NO_GLYPH = 0xFFFF;

// Header fields by byte offset.
enum AfmHeaderField {
    AFM_H_WIDTHS = 0,       // int32: 44, or -1 without a complete metrics section
    AFM_H_BOXES = 4,        // int32: 568, or 0
    AFM_H_KERNS = 8,        // int32: 1092, or -1 without a complete kern section
    AFM_H_KERN_LOW = 12,    // uint16: lowest first code of the kern pairs
    AFM_H_KERN_HIGH = 14,   // uint16: highest first code
    AFM_H_KERN_MIN = 16,    // int16: smallest kern amount
    AFM_H_UNDERLINE_POSITION = 18,
    AFM_H_UNDERLINE_THICKNESS = 20,
    AFM_H_XHEIGHT = 22,
    AFM_H_CAPHEIGHT = 24,
    AFM_H_DESCENDER = 26,
    AFM_H_ASCENDER = 28,
};

// Ids of the first words of AFM lines that the compiler acts on; other
// known keywords have ids it ignores, unknown words id 0.
enum AfmKeyword {
    AFM_K_UNKNOWN = 0,
    AFM_K_FONTNAME = 1,
    AFM_K_UNDERLINEPOSITION = 2,
    AFM_K_UNDERLINETHICKNESS = 3,
    AFM_K_XHEIGHT = 4,
    AFM_K_ASCENDER = 5,
    AFM_K_DESCENDER = 6,
    AFM_K_CAPHEIGHT = 7,
    AFM_K_STARTCHARMETRICS = 8,
    AFM_K_C = 9,
    AFM_K_ENDCHARMETRICS = 10,
    AFM_K_STARTKERNPAIRS = 11,
    AFM_K_KP = 12,
    AFM_K_KPX = 13,
    AFM_K_ENDKERNPAIRS = 14,
    AFM_K_BITMAP = 15,  // 15..24: the bitmap-font keywords, ignored
    AFM_K_FAMILYNAME = 26,
    AFM_K_WEIGHT = 27,
    AFM_K_ITALICANGLE = 28,
    AFM_K_IGNORED = 29,
};

// Compiles the AFM file at `afm_path` into `out_path` with the glyph codes
// of set `glyph_set` (0..4; any other number selects no glyphs). 1 when
// out_path holds the metrics; 0 on any failure, with out_path deleted.
// Prints nothing; never raises.
int afm_compile_file(const char* afm_path, const char* out_path, int glyph_set) noexcept;

// The same into a new file "tfXXXXXX" made by mkstemp in the library's
// temporary directory (ITEMPDIR, else the platform's); on success `out_path`
// names it and the caller owns (and deletes) the file.
int afm_compile_temp(const char* afm_path, int glyph_set, std::string& out_path) noexcept;

// The code of `name` in the glyph set of the running (or last) compile, or
// AFM_NO_GLYPH (also for a null name).
unsigned afm_glyph_code(const char* name) noexcept;

// The next line of `afm` (at most 119 characters, its line end removed; a
// longer line comes back in pieces) with the id of its first word in *id;
// null and id 0 at the end of the file. The line is borrowed until the
// next call.
const char* afm_next_line(FILE* afm, int* id) noexcept;

// Writes `size` bytes at byte `offset` of `out`: 1 on success, else 0.
int afm_write_block(FILE* out, const void* data, size_t size, long offset) noexcept;

#endif
