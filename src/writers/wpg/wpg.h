// The WordPerfect Graphics 1.0 writer: one page of the graphics model in
// 1/1200 inch units, its colours taken from a fixed 96-entry palette.
#ifndef SABLEX_WRITERS_WPG_WPG_H
#define SABLEX_WRITERS_WPG_WPG_H

#include <cstdint>
#include <cstdio>

#include "model/renderer.h"

struct MrwOptions;
struct MrwBitmap;

// Writes the page of `list` (a display-list handle) to `file_name`. 1 when
// the page was written; -1 when the file cannot be opened or a write failed
// (the vector device reports that as an I/O error, code 5). No option is
// read. Never raises.
int wpg_render_file(const char* file_name, MemHandle list, const MrwOptions* options) noexcept;

// The renderer of a page (kind 5, from CorvidMalloc; free it with
// wpg_renderer_free), or null after the model's allocation report.
MrwRenderer* wpg_renderer_new(FILE* file, const MrwRect* page_box, const MrwMatrix* matrix) noexcept;
void wpg_renderer_free(MrwRenderer* renderer) noexcept;

// The renderer callbacks: 0, or -1 when nothing was drawn (no visible
// line and no fill) or an image stood in for the outline.
int wpg_render_path(MrwRenderer* renderer, MrwRenderAttrs* attrs, const MrwContour* path) noexcept;
int wpg_render_poly(MrwRenderer* renderer, MrwRenderAttrs* attrs, const MrwPointList* points,
                    int closed) noexcept;
int wpg_render_ellipse(MrwRenderer* renderer, MrwRenderAttrs* attrs, const MrwRect* box) noexcept;
int wpg_render_text(MrwRenderer* renderer, MrwRenderAttrs* attrs, const MrwTextPlacement* text,
                    int extra, int zero) noexcept;

// The palette index nearest to a colour of components 0..255.
int wpg_nearest_color(int red, int green, int blue) noexcept;
// The palette's entry `index` (0..95) as red, green, blue.
void wpg_palette_entry(int index, std::uint8_t rgb[3]) noexcept;
// The line style of a dash string (null or one character: solid, 1).
int wpg_line_style(const char* dash) noexcept;
// The fill style of a pattern given as its 256-digit key; 1 for an unknown
// pattern.
int wpg_pattern_index(const char* key) noexcept;
// The 256-digit key of a 1-bit pattern bitmap (32 rows of 32 pixels, the
// first row and the leftmost pixel first, set pixels as 1 bits), written
// into `key` (257 bytes). False when the bitmap is not such a pattern.
bool wpg_pattern_key(const MrwBitmap* bitmap, char key[257]) noexcept;
// The font type of a text family.
int wpg_font_face(int family) noexcept;

// Millimetres to units, truncated and saturated; NaN is 0. A y coordinate
// also turns over against the page height.
std::int32_t wpg_units(double mm) noexcept;
std::int32_t wpg_y(double mm) noexcept;

// One text line: the baseline start (millimetres), its character codes,
// the height in units, font type, alignment (0 left, 1 right, 2 centre),
// colour index and angle in degrees. Written as the text attributes and
// the text record.
struct WpgTextLine {
    double x, y;
    const unsigned* codes;
    unsigned count;
    int height;
    int font;
    int alignment;
    int colour;
    int angle;
};
void wpg_write_text_line(FILE* file, const WpgTextLine* line) noexcept;

#endif
