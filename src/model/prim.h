// Primitives of the page model: the record every primitive starts with, the
// static record of its class, the seven classes, and creating, destroying,
// measuring and transforming primitives.
//
// A primitive is one handle holding MrwPrim, its class's private data and
// its attribute block (prim_attr.h). A Group holds its children in a queue,
// which makes a page a tree; a Group owns its children. Every primitive
// argument is the primitive's handle. Nothing here raises: failures are
// internal errors (mem.h) ending in 0 (handles) or -1 (status).
//
// Ownership: destroying a primitive frees everything it holds: its
// attribute block's owned parts (prim_attrs_free), its clip path, its
// bitmap patterns, its class data (segment paths, point arrays, curve
// points, text blocks) and, for a Graphic, its image record with the
// bitmap, the pixel data and the decode tables. So destroying a page's root
// Group leaves nothing behind. Whoever puts a clip path or a bitmap into a
// primitive's attributes hands it over: it must not be freed or put into a
// second primitive afterwards.
#ifndef SABLEX_MODEL_PRIM_H
#define SABLEX_MODEL_PRIM_H

#include <cstdint>

#include "model/geom.h"
#include "model/path.h"
#include "model/path_convert.h"
#include "model/mem.h"
#include "model/prim_attr.h"

struct MrwRenderer;   // the traversal's record of a writer's callbacks (renderer.h)
struct MrwTextBlock;  // a Text primitive's text (text_block.h)

// ---------------------------------------------------------------------------
// Records

// Class flags: which attributes a primitive of the class may carry.
constexpr std::uint32_t PRIM_CLASS_ARROWS = 0x1;       // arrow bits
constexpr std::uint32_t PRIM_CLASS_CLOSED = 0x2;       // closed outline; render's flag
constexpr std::uint32_t PRIM_CLASS_GRAPHIC = 0x8;      // set on Graphic only
constexpr std::uint32_t PRIM_CLASS_WIDTH_DASH = 0x40;  // line width and dash
constexpr std::uint32_t PRIM_CLASS_JOIN = 0x80;        // join field
constexpr std::uint32_t PRIM_CLASS_STROKE = 0x100;     // stroke colours and pattern
constexpr std::uint32_t PRIM_CLASS_FILL = 0x200;       // fill colours and pattern
constexpr std::uint32_t PRIM_CLASS_POINTS = 0x400;     // Text, Irpoly, Polyline
constexpr std::uint32_t PRIM_CLASS_OUTLINE = 0x800;    // always an outline path

// The slot types of a class. `data` is the primitive's private data.
using MrwRenderSlot = int (*)(MrwRenderer* renderer, MrwRenderAttrs* attrs, void* data, int closed);
using MrwBoundsSlot = int (*)(void* data, MrwRect* out);
using MrwStrokeBoundsSlot = int (*)(void* data, MrwRect* bounds, double half_width, int join,
                                    int arrows);
using MrwInitSlot = int (*)(void* data, const void* source);
using MrwDestroySlot = int (*)(void* data);
using MrwTransformSlot = int (*)(void* data, const MrwMatrix* m, void* extra);
using MrwToPathSlot = int (*)(MrwContour* out, void* data);

// The static record of a class; an empty slot is null, so a class fills
// its slots by name and leaves the rest out.
struct MrwPrimClass {
    std::uint32_t flags;
    const char* name;
    std::uint32_t private_size;  // bytes of private data
    // Draws through the renderer's callbacks; closed is flags & 2.
    MrwRenderSlot render = nullptr;
    // Geometric bounds; negative on failure.
    MrwBoundsSlot bounds = nullptr;
    // Widens the geometric bounds it is given by the stroke: half width,
    // join field 0..3 (0 adds miter spikes), arrow bits 0..3.
    MrwStrokeBoundsSlot stroke_bounds = nullptr;
    // Fills the private data of a new primitive given no initial data.
    MrwInitSlot init = nullptr;
    // Frees what the private data owns.
    MrwDestroySlot destroy = nullptr;
    // Transforms the private geometry in place.
    MrwTransformSlot transform = nullptr;
    // A segment path standing for the primitive; no class here fills it.
    MrwToPathSlot to_path = nullptr;
};

// The start of every primitive's handle. The two handle words are the
// primitive's queue links (mem.h): a new primitive links to itself.
struct MrwPrim {
    MemHandle self;
    MemHandle self_again;
    const MrwPrimClass* cls;
    MrwRect bounds;         // cache; empty while xmax < xmin
    MrwRect stroke_bounds;  // cache, empty in the same way
    MrwAttrHeader attr;     // ATTR_HIDDEN marks the primitive hidden
};
static_assert(sizeof(MrwQueueLinks) == 2 * sizeof(MemHandle));

// An 8-bit image's decode record: 1, 255 and three 256-byte tables from
// the vector device (owned by the image record).
struct MrwImageDecode {
    std::uint32_t one;
    std::uint32_t max;
    std::uint8_t* tables[3];
};

// A Graphic's image (plain heap memory from the builder). The record owns
// its bitmap, the bitmap's pixel data and the decode record with its
// tables; all come from CorvidMalloc.
struct MrwImageRecord {
    std::uint32_t width;   // pixels
    std::uint32_t height;
    std::uint32_t bits;    // per pixel
    MrwBitmap* bitmap;
    MrwImageDecode* decode;  // 8-bit images only, else null
};

// A Graphic's private data: three corners of the image. The fourth is
// P3 = p0 + p2 - p1, so p1 is the corner opposite P3.
struct MrwGraphicData {
    MrwPoint p0, p1, p2;
    MrwImageRecord* image;  // owned
};

// A Text's private data: its block (owned), where it stands and the images
// of the unit x and y vectors.
struct MrwTextPlacement {
    MrwTextBlock* block;
    MrwPoint origin;
    MrwPoint x_axis;
    MrwPoint y_axis;
};

// A Group's private data: its child queue (owned, children included).
struct MrwGroupData {
    MrwQueue children;
};

// Irpoly and Polyline keep an MrwPointList (path.h) whose array is a
// geometry array block; Path keeps its segment path's first MrwContour;
// Curves keeps MrwCurvesData (path_convert.h).

// ---------------------------------------------------------------------------
// The classes

extern const MrwPrimClass prim_group_class;     // "Group"
extern const MrwPrimClass prim_path_class;      // "Path"
extern const MrwPrimClass prim_curves_class;    // "Curves"
extern const MrwPrimClass prim_text_class;      // "Text"
extern const MrwPrimClass prim_graphic_class;   // "Graphic"
extern const MrwPrimClass prim_irpoly_class;    // "Irpoly"
extern const MrwPrimClass prim_polyline_class;  // "Polyline"

// Where the private data and the attribute block sit in a primitive's
// handle. The private data is padded to 8 bytes so that the block's doubles
// stay aligned.
constexpr unsigned prim_private_offset() noexcept
{
    return sizeof(MrwPrim);
}
constexpr unsigned prim_attr_offset(const MrwPrimClass* cls) noexcept
{
    return sizeof(MrwPrim) + ((cls->private_size + 7u) & ~7u);
}

// ---------------------------------------------------------------------------
// Primitives

// A new primitive of the class: the header (or none: no attributes, no
// block) with the bits the class does not allow cleared, the attributes the
// header asks for copied from attrs (null reads as all zero), and the
// private data copied from `data` or, when null, filled by the class init.
// A class with PRIM_CLASS_OUTLINE always gets an empty outline path. On
// success the contents of `data` and the owned parts of `attrs` belong to
// the primitive. Returns the handle, or 0 after a report; then nothing is
// left allocated and what was given stays the caller's.
MemHandle prim_create(const MrwPrimClass* cls, const MrwAttrHeader* header, const MrwAttrs* attrs,
                      const void* data) noexcept;
// Frees the primitive and everything it holds (see Ownership above); for a
// Group, its whole subtree. The first negative result, else the class
// destroy's result (0 without one); -1 after kind 102 for a null handle.
int prim_destroy(MemHandle prim) noexcept;
// Calls the class init on `data`; -1 when the class has none.
int prim_class_init(const MrwPrimClass* cls, void* data, const void* source) noexcept;
// The class and the private data of a primitive (borrowed); null after a
// kind-103 report for a null or malformed handle.
const MrwPrimClass* prim_class(MemHandle prim) noexcept;
void* prim_data(MemHandle prim) noexcept;
// A Group's child queue, or null when the primitive is not a Group.
MrwQueue prim_children(MemHandle prim) noexcept;
// Links `child` at the end of the Group's children; the Group then owns it.
// 0, or -1 after a report (not a Group, null handles).
int prim_append_child(MemHandle group, MemHandle child) noexcept;
// Sets or clears the hidden bit; 0 or -1.
int prim_set_hidden(MemHandle prim, int hidden) noexcept;

// The cached bounds, computed on first use: the class bounds cut to the
// clip path's box when the primitive has one (kept when the two are apart).
// 0, or -1 (after kind 102 for a null handle).
int prim_bounds(MemHandle prim, MrwRect* out) noexcept;
// The cached stroke bounds: the geometric bounds widened by the class for
// a Group or a primitive with a line width, cut to the clip box. 0 or -1.
int prim_stroke_bounds(MemHandle prim, MrwRect* out) noexcept;

// Transforms the primitive and, for a Group, its whole subtree; nothing
// happens for the identity. 0, or the first negative result.
int prim_transform(MemHandle prim, const MrwMatrix* m, void* extra) noexcept;
// Transforms one primitive: both caches emptied, the class transform, then
// the attribute geometry (prim_attrs_transform). Line widths, dashes and
// arrow sizes are not scaled. 0 or -1.
int prim_transform_one(MemHandle prim, const MrwMatrix* m, void* extra) noexcept;

// ---------------------------------------------------------------------------
// Class functions (the slots of the records above; render_path and
// render_poly are in renderer.h)

int group_bounds(void* data, MrwRect* out) noexcept;
int group_stroke_bounds(void* data, MrwRect* bounds, double half_width, int join,
                        int arrows) noexcept;
int group_init(void* data, const void* source) noexcept;
int group_destroy(void* data) noexcept;

int path_prim_bounds(void* data, MrwRect* out) noexcept;
int path_prim_stroke_bounds(void* data, MrwRect* bounds, double half_width, int join,
                            int arrows) noexcept;

int curves_render(MrwRenderer* renderer, MrwRenderAttrs* attrs, void* data, int closed) noexcept;
int curves_bounds(void* data, MrwRect* out) noexcept;
int curves_stroke_bounds(void* data, MrwRect* bounds, double half_width, int join,
                         int arrows) noexcept;

int text_render(MrwRenderer* renderer, MrwRenderAttrs* attrs, void* data, int closed) noexcept;
int text_bounds(void* data, MrwRect* out) noexcept;
int text_stroke_bounds(void* data, MrwRect* bounds, double half_width, int join,
                       int arrows) noexcept;
int text_destroy(void* data) noexcept;
int text_transform(void* data, const MrwMatrix* m, void* extra) noexcept;

int graphic_render(MrwRenderer* renderer, MrwRenderAttrs* attrs, void* data, int closed) noexcept;
int graphic_bounds(void* data, MrwRect* out) noexcept;
// Leaves the bounds as they are: line widths do not reach an image.
int graphic_stroke_bounds(void* data, MrwRect* bounds, double half_width, int join,
                          int arrows) noexcept;
int graphic_transform(void* data, const MrwMatrix* m, void* extra) noexcept;

int poly_bounds(void* data, MrwRect* out) noexcept;
int irpoly_stroke_bounds(void* data, MrwRect* bounds, double half_width, int join,
                         int arrows) noexcept;
int polyline_stroke_bounds(void* data, MrwRect* bounds, double half_width, int join,
                           int arrows) noexcept;
int poly_destroy(void* data) noexcept;

// Frees a Graphic's image record with its bitmap, pixel data and decode
// tables; null is ignored.
void image_record_free(MrwImageRecord* image) noexcept;

#endif
