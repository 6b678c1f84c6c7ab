// The CGM writer: one page of the model as one binary Computer Graphics
// Metafile holding one picture (frame, renderer callbacks, attribute cache,
// element encoders and text).
//
// Element writers return 0, or -1 at the first short write. All state is
// module-wide: one page is written at a time.
#ifndef SABLEX_WRITERS_CGM_CGM_H
#define SABLEX_WRITERS_CGM_CGM_H

#include <cstdint>
#include <cstdio>

#include "model/geom.h"
#include "model/mem.h"
#include "model/path.h"
#include "model/prim.h"
#include "model/prim_attr.h"
#include "model/renderer.h"

struct MrwOptions;

// ---------------------------------------------------------------------------
// The file

constexpr int CGM_FONT_COUNT = 35;
extern const char* const cgm_font_names[CGM_FONT_COUNT];
constexpr int CGM_ELEMENT_COUNT = 91;
extern const std::uint8_t cgm_element_list[CGM_ELEMENT_COUNT][2];

// Writes the page as a metafile named `name`: 1 when the whole file was
// written; -1 when it cannot be opened, when the renderer cannot be made,
// or when a write or the close failed (the vector device reports that as
// a failed write, code 5). The display list is only read.
int cgm_render_file(const char* name, MemHandle list, const MrwOptions* options) noexcept;

// Resets the attribute cache and writes the metafile descriptor; the first
// failing element's status, else 0.
int cgm_write_metafile_header(FILE* file) noexcept;
// FONT LIST, BEGIN PICTURE, the picture descriptor and BEGIN PICTURE BODY;
// nothing while a picture is open.
int cgm_begin_picture(FILE* file, int x0, int y0, int x1, int y1, const char* const* fonts,
                      int font_count, const MrwOptions* options) noexcept;
// Clears the picture-open flag.
void cgm_end_picture_state() noexcept;

void cgm_set_vdc_transform(double x0, double y0, double x1, double y1, double scale) noexcept;
void cgm_set_page_origin(double x, double y) noexcept;
int cgm_vdc_x0() noexcept;
int cgm_vdc_y0() noexcept;
int cgm_vdc_x1() noexcept;
int cgm_vdc_y1() noexcept;

// Millimetres to VDC, each clamped to the signed 16-bit range (NaN gives 0).
int cgm_vdc_clamp(double v) noexcept;
int cgm_vdc_x(double x) noexcept;
int cgm_vdc_y(double y) noexcept;
int cgm_vdc_length(double d) noexcept;
int cgm_vdc_line_width(double half_width) noexcept;
void cgm_points_to_vdc(const double* xy, int* out, unsigned n) noexcept;

// Model fixed-point angle (2^28 a full turn) to tenths of a degree.
int cgm_fixed_angle_tenths(std::int32_t angle) noexcept;
// Baseline angle of a text matrix in tenths of a degree, counter-clockwise
// with y up; b and d are not used.
int text_angle_tenths(double a, double c, double b, double d) noexcept;

// Descriptor elements.
int cgm_put_begin_metafile(FILE* f) noexcept;
int cgm_put_end_metafile(FILE* f) noexcept;
int cgm_put_metafile_version(FILE* f) noexcept;
int cgm_put_metafile_description(FILE* f) noexcept;
int cgm_put_vdc_type(FILE* f) noexcept;
int cgm_put_integer_precision(FILE* f) noexcept;
int cgm_put_index_precision(FILE* f) noexcept;
int cgm_put_colour_precision(FILE* f) noexcept;
int cgm_put_colour_index_precision(FILE* f) noexcept;
int cgm_put_max_colour_index(FILE* f) noexcept;
int cgm_put_colour_value_extent(FILE* f) noexcept;
int cgm_put_element_list(FILE* f) noexcept;
int cgm_put_font_list(FILE* f, const char* const* fonts, int count) noexcept;
int cgm_put_begin_picture(FILE* f) noexcept;
int cgm_put_begin_picture_body(FILE* f) noexcept;
int cgm_put_end_picture(FILE* f) noexcept;
int cgm_put_scaling_mode(FILE* f, int mode, double scale) noexcept;
int cgm_put_colour_selection_mode(FILE* f) noexcept;
int cgm_put_line_width_mode(FILE* f) noexcept;
int cgm_put_marker_size_mode(FILE* f) noexcept;
int cgm_put_edge_width_mode(FILE* f) noexcept;
int cgm_put_vdc_extent(FILE* f, int x0, int y0, int x1, int y1) noexcept;
int cgm_put_background_colour(FILE* f, int r, int g, int b) noexcept;
int cgm_put_vdc_integer_precision(FILE* f) noexcept;

// An element of fixed 16-bit parameters: header of 2·count bytes and the
// words.
int cgm_put_words(FILE* f, int cls, int id, const int* words, int count) noexcept;

// ---------------------------------------------------------------------------
// The renderer and the picture body

// A renderer record (heap) for the page box, or null after an internal-error
// report. Freed with cgm_renderer_free.
MrwRenderer* cgm_renderer_new(FILE* file, const MrwRect* page_box, const MrwMatrix* matrix,
                              const MrwOptions* options) noexcept;
void cgm_renderer_free(MrwRenderer* renderer) noexcept;

int cgm_render_clip(MrwRenderer* r, const MrwClipAttr* clip, const MrwRect* box,
                    MrwRect* writer_box) noexcept;
int cgm_render_path(MrwRenderer* r, MrwRenderAttrs* attrs, const MrwContour* path) noexcept;
int cgm_render_poly(MrwRenderer* r, MrwRenderAttrs* attrs, const MrwPointList* points,
                    int closed) noexcept;
// The ellipse inscribed in `box`, axis-aligned.
int cgm_render_ellipse(MrwRenderer* r, MrwRenderAttrs* attrs, const MrwRect* box) noexcept;
// One contour of a path; 0.
int cgm_render_contour(const MrwContour* contour, MrwRenderer* r, MrwRenderAttrs* attrs) noexcept;
// Stroke and fill visibility (0 visible, -1 not); writes an image and
// returns -1 for fill mode 4, else 0.
int cgm_render_bitmap(MrwRenderer* r, MrwRenderAttrs* attrs, int closed, int* stroke,
                      int* fill) noexcept;

// The attribute cache.
void cgm_cache_reset() noexcept;
int cgm_put_line_type(FILE* f, int type) noexcept;
int cgm_put_line_width(FILE* f, int width) noexcept;
int cgm_put_line_colour(FILE* f, const std::uint8_t rgb[3]) noexcept;
int cgm_put_interior_style(FILE* f, int style) noexcept;
int cgm_put_fill_colour(FILE* f, const std::uint8_t rgb[3]) noexcept;
int cgm_put_edge_type(FILE* f, int type) noexcept;
int cgm_put_edge_width(FILE* f, int width) noexcept;
int cgm_put_edge_colour(FILE* f, const std::uint8_t rgb[3]) noexcept;
int cgm_put_edge_visibility(FILE* f, int on) noexcept;
int cgm_put_clip_rectangle(FILE* f, int x0, int y0, int x1, int y1) noexcept;
int cgm_put_clip_indicator(FILE* f, int on) noexcept;
int cgm_put_text_font_index(FILE* f, int index) noexcept;
int cgm_put_text_colour(FILE* f, const std::uint8_t rgb[3]) noexcept;
int cgm_put_character_height(FILE* f, int height) noexcept;
int cgm_put_text_alignment(FILE* f, int horizontal, int vertical) noexcept;

// Graphical primitives over n VDC points (x, y pairs). Elements longer than
// one partition are written as several.
int cgm_put_polyline(FILE* f, const int* xy, unsigned n) noexcept;
int cgm_put_polygon(FILE* f, const int* xy, unsigned n) noexcept;
int cgm_put_ellipse(FILE* f, int cx, int cy, int x1, int y1, int x2, int y2) noexcept;
// CELL ARRAY of an image with corners P, Q, R in VDC.
int cgm_put_cell_array(FILE* f, const int pqr[6], const MrwImageRecord* image) noexcept;

// Line type of a dash string (null: solid).
int cgm_dash_to_linetype(const char* dash) noexcept;

// ---------------------------------------------------------------------------
// Text

// The renderer's text callback; 0.
int cgm_render_text(MrwRenderer* r, MrwRenderAttrs* attrs, const MrwTextPlacement* text,
                    int extra, int zero) noexcept;
// Offers one line to the run merger.
void cgm_render_text_run(FILE* f, double sx, double sy, double ex, double ey, int halign,
                         const std::uint8_t rgb[3], double size, int angle,
                         const MrwMatrix* matrix, std::uint32_t family, std::uint32_t style,
                         const char* text) noexcept;
// Writes the pending run, if any, and clears it.
int cgm_flush_text(FILE* f) noexcept;
// Drops the pending run unwritten.
void cgm_text_reset() noexcept;
int cgm_font_index(const char* family, int style) noexcept;
int cgm_map_char(int code) noexcept;
int cgm_put_char_orientation(FILE* f, double xu, double yu, double xb, double yb) noexcept;
// TEXT at (x, y); an empty text writes nothing.
int cgm_put_text(FILE* f, int x, int y, const char* text) noexcept;

#endif
