// Primitives of the page model: the record every primitive starts with and
// the static record of its class. A primitive is one handle holding this
// record, its class's private data and its attribute block (prim_attr.h).
#ifndef SABLEX_MODEL_PRIM_H
#define SABLEX_MODEL_PRIM_H

#include <cstdint>

#include "model/geom.h"
#include "model/path.h"
#include "model/mem.h"
#include "model/prim_attr.h"

struct MrwRenderer;  // the traversal's record of a writer's callbacks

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

// The static record of a class; an empty slot is null, so a class fills
// its slots by name and leaves the rest out. `data` is the primitive's
// private data.
struct MrwPrimClass {
    std::uint32_t flags;
    const char* name;
    std::uint32_t private_size;  // bytes of private data
    int (*render)(MrwRenderer* renderer, MrwRenderAttrs* attrs, void* data, int closed) = nullptr;
    int (*bounds)(void* data, MrwRect* out) = nullptr;
    int (*stroke_bounds)(void* data, MrwRect* bounds, double half_width, int join, int arrows) = nullptr;
    int (*init)(void* data, const void* source) = nullptr;
    int (*destroy)(void* data) = nullptr;
    int (*transform)(void* data, const MrwMatrix* m, void* extra) = nullptr;
    int (*to_path)(MrwContour* out, void* data) = nullptr;
};

// The start of every primitive's handle.
struct MrwPrim {
    MemHandle self;         // the primitive's own handle, twice
    MemHandle self_again;
    const MrwPrimClass* cls;
    MrwRect bounds;         // cache; empty while xmax < xmin
    MrwRect stroke_bounds;  // cache, empty in the same way
    MrwAttrHeader attr;
};

// A Graphic's private data: three corners of the image (the fourth is
// p0 + p2 - p1) and its image record.
struct MrwGraphicData {
    MrwPoint p0, p1, p2;
    MrwImageRecord* image;
};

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

#endif
