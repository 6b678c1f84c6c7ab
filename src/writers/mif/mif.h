// The MIF writer: one page of the model as a FrameMaker MIF 4.00 text file
// (a one-page document, or one anchored frame in a text flow), with its
// colour catalog, graphic objects, image insets and text lines.
//
// All state is module-wide: one page is written at a time. Numbers go
// through the "C"-locale formatter, so the host's locale never changes a
// file. Nothing here raises.
#ifndef SABLEX_WRITERS_MIF_MIF_H
#define SABLEX_WRITERS_MIF_MIF_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "model/geom.h"
#include "model/mem.h"
#include "model/path.h"
#include "model/prim.h"
#include "model/prim_attr.h"
#include "model/renderer.h"

struct MrwOptions;
struct MrwBitmap;
struct MrwImageDecode;

// ---------------------------------------------------------------------------
// The file

// Writes the page of `list` (a display-list handle) as a MIF file named
// `name`: 1 when the whole file was written; -1 when it cannot be opened,
// when the renderer cannot be made, or when a write or the close failed
// (the vector device reports that as a failed write, code 5). The body is
// built in memory, so no temporary file is involved. The list is only read.
int mif_render_file(const char* name, MemHandle list, const MrwOptions* options) noexcept;

// The origin subtracted from every coordinate written.
void mif_set_page_origin(double x, double y) noexcept;
double mif_origin_x() noexcept;
double mif_origin_y() noexcept;

// ---------------------------------------------------------------------------
// Colour catalog and statement cache

constexpr int MIF_CATALOG_SIZE = 1024;
constexpr int MIF_FIXED_COLORS = 8;

// The eight fixed colours, and a catalog count of 8.
void mif_init_color_catalog() noexcept;
// The index of the first entry with these values, else of a new entry
// "Colors%d-%d-%d". A full catalog answers its nearest entry.
int mif_color_tag(int red, int green, int blue) noexcept;
// The tag of an entry (borrowed; "Black" for an index out of range).
const char* mif_color_tag_name(int index) noexcept;
int mif_color_count() noexcept;
void mif_write_color_catalog(FILE* file) noexcept;

// Forgets every statement value written, at the start of a page.
void mif_reset_attr_cache() noexcept;
// The object colour the cache holds (-1 after a reset).
int mif_cached_color() noexcept;
void mif_set_cached_color(int index) noexcept;

// ---------------------------------------------------------------------------
// Statements

void mif_put_poly_head(FILE* file, int closed, int smoothed) noexcept;
void mif_put_group_id(FILE* file, int n) noexcept;
void mif_put_group(FILE* file, int n) noexcept;
void mif_put_pen(FILE* file, int pattern, double width) noexcept;
void mif_put_fill(FILE* file, int pattern) noexcept;
void mif_put_color(FILE* file, int index) noexcept;
// `points` holds count x, y pairs in model millimetres.
void mif_put_points(FILE* file, int count, const double* points) noexcept;
void mif_put_ellipse_head(FILE* file) noexcept;
void mif_put_ellipse_geometry(FILE* file, double x, double y, double width, double height,
                              double angle) noexcept;
void mif_put_close(FILE* file) noexcept;
void mif_write_dash_patterns(FILE* file, int index) noexcept;
// The dashed-pattern index of a vector-device dash string; 1 (solid) for
// none or an empty one.
int mif_dash_index(const char* dash) noexcept;
void mif_make_rect(double x, double y, double width, double height, MrwRect* out) noexcept;

// A MIF string's content: apostrophe, grave accent, greater-than sign and
// backslash escaped, tabs as \t and other control bytes as \xNN, whatever
// the family, so no character can end the string early.
std::string mif_escape_string(const char* text);

// ---------------------------------------------------------------------------
// The renderer and graphic objects

// A renderer record (heap) of kind 7 on `page_box`, or null after an
// internal-error report. Freed with mif_renderer_free.
MrwRenderer* mif_renderer_new(FILE* body, const MrwRect* page_box, const MrwMatrix* matrix,
                              const MrwOptions* options) noexcept;
void mif_renderer_free(MrwRenderer* renderer) noexcept;

// Callbacks: 0, or -1 when the classification says nothing may be drawn.
int mif_render_path(MrwRenderer* r, MrwRenderAttrs* attrs, const MrwContour* path) noexcept;
int mif_render_poly(MrwRenderer* r, MrwRenderAttrs* attrs, const MrwPointList* points,
                    int closed) noexcept;
// The ellipse inscribed in `box`, axis-aligned.
int mif_render_ellipse(MrwRenderer* r, MrwRenderAttrs* attrs, const MrwRect* box) noexcept;
int mif_render_contour(const MrwContour* contour, MrwRenderer* r, MrwRenderAttrs* attrs) noexcept;

void mif_put_stroke_style(MrwRenderer* r, const MrwRenderAttrs* attrs, int closed) noexcept;
// -1 for an image fill (nothing is written), else 0.
int mif_put_fill_style(MrwRenderer* r, const MrwRenderAttrs* attrs, int closed) noexcept;

// ---------------------------------------------------------------------------
// Images, frames and fill patterns

// Sets *stroke and *fill to the catalog index of the side's colour, or -1
// when that side is not drawn; writes the image of fill mode 4. 0, or
// negative when nothing may be drawn.
int mif_put_bitmap_object(MrwRenderer* r, const MrwRenderAttrs* attrs, int closed, int* stroke,
                          int* fill) noexcept;
void mif_write_import_object(FILE* file, const MrwImageDecode* colors, const MrwBitmap* bitmap,
                             std::uint32_t width, std::uint32_t height, double x, double y,
                             double w, double h, int flip, int angle) noexcept;
void mif_put_frame(FILE* file, double x, double y, double w, double h) noexcept;
void mif_write_frame_image(FILE* file, const MrwImageDecode* colors, const MrwBitmap* bitmap,
                           std::uint32_t width, std::uint32_t height) noexcept;
void mif_write_hex_rows_1bit(FILE* file, const MrwBitmap* bitmap, std::uint32_t width,
                             std::uint32_t height) noexcept;
void mif_write_hex_rows_8bit(FILE* file, const MrwImageDecode* colors, const MrwBitmap* bitmap,
                             std::uint32_t width, std::uint32_t height) noexcept;
// The MIF fill number of a pattern's text (1 to 6, 8 to 12, or 15).
int mif_fill_pattern(const char* pattern) noexcept;
// The text form of a pattern bitmap that mif_fill_pattern compares: the
// rows of a 32 x 32 or 16 x 16 one-bit bitmap in uppercase hexadecimal;
// empty for any other bitmap.
std::string mif_pattern_text(const MrwBitmap* bitmap);

// ---------------------------------------------------------------------------
// Text lines

int mif_render_text(MrwRenderer* r, MrwRenderAttrs* attrs, const MrwTextPlacement* text,
                    int extra, int zero) noexcept;
// Writes the merger's pending run, if any, as a TextLine and clears it.
void mif_flush_text(FILE* file) noexcept;
void mif_put_textline_head(FILE* file) noexcept;
// The body of a TextLine; `text` is the raw one-byte text, escaped here.
void mif_put_textline(FILE* file, double x, double y, std::uint32_t alignment,
                      std::uint32_t style, int color, double points, int angle,
                      const char* family, const char* text) noexcept;
// The MIF character of a model code; 255 for a code it has none for.
int mif_map_char(int code) noexcept;

#endif
