// The SVG writer: one finished page of the graphics model as a standalone
// SVG document whose head declares every style the page uses as an entity.
//
// Nothing here raises. Numbers are written in the "C" locale and never as
// NaN or infinity.
#ifndef SABLEX_WRITERS_SVG_SVG_H
#define SABLEX_WRITERS_SVG_SVG_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "model/geom.h"
#include "model/mem.h"
#include "model/prim.h"
#include "model/renderer.h"

struct MrwOptions;

// Writes the page `list` (a display list handle) to `file_name`. 1 when the
// file was written; -1 when it cannot be opened, when the page body cannot
// be held in memory, or when a write or the final close fails (a full
// disk): the vector device maps -1 to the API's I/O error (code 5), so a
// file that was not wholly written is never reported as done. A file that
// could be opened is closed on every path. The page's styles and clip
// numbers start afresh in every file; `options` null means the process's
// option block.
int svg_render_file(const char* file_name, MemHandle list, const MrwOptions* options) noexcept;

// The renderer (kind 12) that writes the page body to `body`: page box
// (0, 0, width, height) of `page_box`, the clip, path, polygon and text
// callbacks, origin at the box's lower corner and the scale of the
// viewport_scale option. Owned by the caller (svg_renderer_free); null
// after an internal-error report when it cannot be allocated.
MrwRenderer* svg_renderer_new(FILE* body, const MrwRect* page_box, const MrwMatrix* matrix,
                              const MrwOptions* options) noexcept;
void svg_renderer_free(MrwRenderer* renderer) noexcept;

// The callbacks; each returns 0.
int svg_render_clip(MrwRenderer* renderer, const MrwClipAttr* clip, const MrwRect* box,
                    MrwRect* writer_box) noexcept;
int svg_render_path(MrwRenderer* renderer, MrwRenderAttrs* attrs, const MrwContour* path) noexcept;
int svg_render_polygon(MrwRenderer* renderer, MrwRenderAttrs* attrs, const MrwPointList* points,
                       int closed) noexcept;
int svg_render_text(MrwRenderer* renderer, MrwRenderAttrs* attrs, const MrwTextPlacement* text,
                    int extra, int zero) noexcept;

// Appends one model character code to a line's text: codes below 32 are
// dropped, every other code becomes the UTF-8 of the Unicode character it
// stands for (U+FFFD when it stands for none). Escaping is svg_put_text's.
void svg_append_char(std::string& text, int code);

// A text element at model point (x, y) in the renderer's page. `text` is
// UTF-8 (svg_append_char); the XML specials (& < > " ') are written as
// character references and bytes that are not whole characters dropped.
// With a matrix that is not the identity in its linear part, the text is
// placed through a transform. The style is found or appended in the text
// style table.
void svg_put_text(MrwRenderer* renderer, double x, double y, const std::string& text,
                  std::uint32_t family, std::uint32_t style, double size, std::int32_t color,
                  const MrwMatrix* matrix);

// Writes the pending text run, if any, and clears it.
void svg_flush_text(MrwRenderer* renderer);

// Empties the shape and text style tables and the clip numbering.
void svg_styles_reset() noexcept;

#endif
