// The Windows Metafile writer: one page of the graphics model as a
// placeable metafile in twips, and its pen, brush, font and image records.
#ifndef SABLEX_WRITERS_WMF_WMF_H
#define SABLEX_WRITERS_WMF_WMF_H

#include <cstdint>
#include <cstdio>

#include "model/renderer.h"

struct MrwOptions;
struct MrwBitmap;

// Writes the page of `list` (a display-list handle) to `file_name`: with
// `placeable` set the 22-byte placeable header comes first. 1 when the page
// was written; -1 when the file cannot be opened or a write failed (the
// vector device reports that as an I/O error, code 5). Never raises.
int wmf_render_file(const char* file_name, MemHandle list, int placeable,
                    const MrwOptions* options) noexcept;

// The renderer of a page: kind 9 on `page_box`, the writer's callbacks,
// no page matrix (`matrix` is not used).
MrwRenderer wmf_renderer_new(FILE* file, const MrwRect* page_box, const MrwMatrix* matrix,
                             const MrwOptions* options) noexcept;

// The renderer callbacks; 0, or -1 when an image was drawn in place of the
// outline.
int wmf_render_path(MrwRenderer* renderer, MrwRenderAttrs* attrs, const MrwContour* path) noexcept;
int wmf_render_poly(MrwRenderer* renderer, MrwRenderAttrs* attrs, const MrwPointList* points,
                    int closed) noexcept;
int wmf_render_text(MrwRenderer* renderer, MrwRenderAttrs* attrs, const MrwTextPlacement* text,
                    int extra, int zero) noexcept;

// The metafile pen style of a dash string (null: solid): 0 solid, 1 dash,
// 2 dot, 3 dash-dot, 4 dash-dot-dot.
int wmf_pen_style(const char* dash) noexcept;

// The origin subtracted from every coordinate, millimetres.
void wmf_set_origin(double x, double y) noexcept;

// Writes the pending text run, if any, as a font, colour, alignment and
// TEXTOUT; the run is cleared.
void wmf_flush_text(FILE* file) noexcept;

// A font of `size` points at `angle` degrees in the family `family` with
// style bits (1 bold, 2 italic, 4 underline), created and selected unless
// the font cache already holds it.
void wmf_put_font(FILE* file, double size, int angle, int style, std::uint32_t family) noexcept;

// Millimetres to twips, truncated, saturated to the int32 range; NaN is 0.
// Records keep the low 16 bits.
std::int32_t wmf_twips(double mm) noexcept;



// One text line of a block as the text callback hands it on: where it
// starts and ends (millimetres), its bytes, its size in millimetres (the
// text scale applied), its run attributes and the block's alignment.
struct WmfTextLine {
    double x, y;
    double end_x, end_y;
    const char* text;
    double size;
    std::uint32_t family;
    std::uint32_t style;
    std::uint8_t rgb[3];
    int angle;  // degrees
    std::uint32_t alignment;
    MrwRect box;  // the primitive's stroke bounds
};

// Writes one line: with the chars2string option on it goes to the text-run
// merger (a run it closes is written first), else straight to the file as
// a font, colour, alignment and TEXTOUT.
void wmf_write_line(FILE* file, const WmfTextLine* line) noexcept;

#endif
