// The Enhanced Metafile writer: one page of the graphics model as an EMF in
// twips, with Bezier outlines inside path brackets, clip paths and text
// with per-character advances.
#ifndef SABLEX_WRITERS_EMF_EMF_H
#define SABLEX_WRITERS_EMF_EMF_H

#include <cstdint>
#include <cstdio>

#include "model/renderer.h"

struct MrwOptions;

// Writes the page of `list` (a display-list handle) to `file_name`. 1 when
// the page was written; -1 when the file cannot be opened or a write
// failed (the vector device reports that as an I/O error, code 5). The file
// is closed on every path. Never raises.
int emf_render_file(const char* file_name, MemHandle list, const MrwOptions* options) noexcept;

// The renderer of a page: kind 10 on `page_box`, the writer's callbacks, no
// ellipse callback, no page matrix (`matrix` is not used).
MrwRenderer emf_renderer_new(FILE* file, const MrwRect* page_box, const MrwMatrix* matrix,
                             const MrwOptions* options) noexcept;

// The renderer callbacks; all return 0.
int emf_render_path(MrwRenderer* renderer, MrwRenderAttrs* attrs, const MrwContour* path) noexcept;
int emf_render_poly(MrwRenderer* renderer, MrwRenderAttrs* attrs, const MrwPointList* points,
                    int closed) noexcept;
int emf_render_text(MrwRenderer* renderer, MrwRenderAttrs* attrs, const MrwTextPlacement* text,
                    int extra, int zero) noexcept;
int emf_render_clip(MrwRenderer* renderer, const MrwClipAttr* clip, const MrwRect* box,
                    MrwRect* writer_box) noexcept;

// The picture box's lower corner and size, millimetres.
void emf_set_origin(double x, double y) noexcept;
void emf_set_extent(double width, double height) noexcept;
void emf_get_origin(double* x, double* y) noexcept;
void emf_get_extent(double* width, double* height) noexcept;

// Writes the pending text run, if any, as a font, a text colour and an
// EXTTEXTOUTW; the run is cleared.
void emf_flush_text(FILE* file) noexcept;

// A font of `size` points at `escapement` tenths of a degree in the family
// `family` with style bits (1 bold, 2 italic, 4 underline), created and
// selected unless the font cache already holds it.
void emf_put_font(FILE* file, double size, int escapement, int style,
                  std::uint32_t family) noexcept;

// EXTTEXTOUTW of `n` characters (model codes, each one 16-bit unit) at the
// reference point (x, y) in millimetres, with their advances in
// millimetres; `bounds` is in millimetres.
void emf_put_exttextoutw(FILE* file, const MrwRect* bounds, double x, double y,
                         const int* string, const double* advances, unsigned n) noexcept;

#endif
