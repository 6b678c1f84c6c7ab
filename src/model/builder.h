// The builder: turns the vector device's calls into pages of the model,
// keeping the current attributes, the path being built, the page table and
// the stack of open clip groups.
//
// The state is process-wide and belongs to the job's worker thread. Nothing
// here raises: failures are internal errors (mem.h) or a message on the
// standard error stream, and the call then adds nothing.
#ifndef SABLEX_MODEL_BUILDER_H
#define SABLEX_MODEL_BUILDER_H

#include <cstdint>

#include "model/geom.h"
#include "model/mem.h"
#include "model/prim_attr.h"

struct MrwBitmap;

// Builder class indexes of mrw_add_prim.
enum MrwBuilderClass : int {
    MRW_BUILD_PATH = 0,
    MRW_BUILD_TEXT = 1,
    MRW_BUILD_IRPOLY = 2,
    MRW_BUILD_GROUP = 3,
    MRW_BUILD_GRAPHIC = 4,
};

// One piece of a contour as the vector device hands it over: type 1 is a
// line to p[0]; any other type a cubic with controls p[0], p[1] ending at
// p[2].
struct MrwContourRecord {
    std::uint32_t type;
    std::uint32_t word;
    MrwPoint p[3];
};

// ---------------------------------------------------------------- pages and groups

// Called by every output-device selector: the model's error messages (and,
// once built, the text module).
void mrw_model_init() noexcept;
// Job start: forgets every page, the counter, the format, the current
// attributes and path, the group stack and the image state. The display
// lists still held (a page opened but never written) are freed with it.
void mrw_reset_model() noexcept;
// Opens the next page for output format `format`.
void mrw_begin_page(int format) noexcept;
// The number of the current page; 0 before the first.
int mrw_page_count() noexcept;
// The display list of page n (borrowed), or 0 for a page that was never
// opened.
MemHandle mrw_page_display_list(int n) noexcept;
// Frees the display list of page n and forgets it; nothing happens for a
// page that is not held.
void mrw_free_page(int n) noexcept;
// The box of the visible primitives of a page's list in model millimetres
// (dl_bbox of its root). 0, or -1 when the list is missing or the walk
// failed.
int mrw_page_bbox(MemHandle list, MrwRect* out) noexcept;
// The next finished path is a clip path.
void mrw_mark_clip() noexcept;
// Ends the innermost clip group; nothing happens on an empty stack.
void mrw_pop_group() noexcept;
// The depth of the group stack (the root counts once pushed).
int mrw_group_depth() noexcept;
// The format code of the current page.
int mrw_current_format() noexcept;

// ---------------------------------------------------------------- attributes

// Colours in 0..1, packed 0x00BBGGRR.
void mrw_set_stroke_rgb(double r, double g, double b) noexcept;
void mrw_set_fill_rgb(double r, double g, double b) noexcept;
// Stores half the width (millimetres).
void mrw_set_line_width(double width) noexcept;
// Keeps a copy of the dash text; strlen + 1, or 0 when no copy was made.
int mrw_set_dash(const char* text) noexcept;
// The text module's current family (the default family for a name it does
// not know), style flags and size (points).
void mrw_set_font(const char* name, std::uint32_t style, double size) noexcept;
void mrw_set_text_rgb(double r, double g, double b) noexcept;
// After every primitive: no dash, no stroke or fill colour, fill pattern
// word 0.
void mrw_reset_current() noexcept;
// The current attributes and header (borrowed; for the device and tests).
const MrwAttrs* mrw_current_attrs() noexcept;
const MrwAttrHeader* mrw_current_header() noexcept;

// ---------------------------------------------------------------- geometry

// Appends one contour: the start point, then one point per record; bit 0 of
// `closed` closes it. The result of path_append_contour, -1 when the
// segments could not be allocated.
int mrw_add_contour(const MrwContourRecord* records, double start_x, double start_y, int n,
                    int closed) noexcept;
// Finishes the current path into a Path or, when marked, a clip Group.
void mrw_end_path() noexcept;
// Adds a primitive of builder class `cls` with its private data (taken
// over). 0, or -1 when nothing was linked.
int mrw_add_prim(int cls, const void* data) noexcept;
// 1 when the current format draws a stroke and fill of one path at once.
int mrw_merge_format() noexcept;
// Gives the previous Path the current stroke or fill it lacks; 1 when it
// merged something.
int mrw_merge_attrs(MemHandle previous, const MrwAttrs* current) noexcept;
// An image with corners P0, P1, P2 (model millimetres); `data` (from
// CorvidMalloc, size bytes) and the three decode tables (8-bit images,
// 256 bytes each from CorvidMalloc) are taken over.
void mrw_add_image(double x0, double y0, double x1, double y1, double x2, double y2,
                   std::uint32_t width, std::uint32_t height, std::uint32_t bits,
                   std::uint8_t* decode_r, std::uint8_t* decode_g, std::uint8_t* decode_b,
                   std::uint8_t* data, std::uint32_t size) noexcept;
// A Text of the codes (ending with 0) placed by (a, b, c, d, x, y): one
// block with one line of characters in the current run attributes. 0, or
// -1 when nothing was linked.
int mrw_add_text(double x, double y, double a, double b, double c, double d,
                 const std::uint32_t* codes) noexcept;

#endif
