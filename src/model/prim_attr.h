// Primitive attributes: the mask header, the full attribute record through
// which a primitive's attributes are written and read, the flattened record
// that renderers receive, and the functions over a primitive's attribute
// block.
//
// A primitive stores only the attributes its header asks for, one after the
// other in a fixed order (see prim_attr_size), so it pays only for what it
// has. Every primitive argument is the primitive's handle. Nothing here
// raises; a null or malformed primitive is reported as an internal error
// (kind 102) and the function returns -1, or 0 where it answers yes or no.
#ifndef SABLEX_MODEL_PRIM_ATTR_H
#define SABLEX_MODEL_PRIM_ATTR_H

#include <cstdint>

#include "model/geom.h"
#include "model/path.h"
#include "model/color_name.h"
#include "model/mem.h"

struct MrwBitmap;       // an image or pattern bitmap (the builder's)
struct MrwImageRecord;  // a Graphic primitive's image (see prim.h)

// ---------------------------------------------------------------------------
// The header

struct MrwAttrHeader {
    std::uint32_t mask;      // ATTR_* bits below
    std::uint32_t has_text;  // non-zero: the text attribute is present
    std::uint32_t ext;       // ATTR_EXT_* bits: one extension record each
    std::uint32_t spare;     // copied with the header, not interpreted
};

// Mask bits. 0x1, 0x2 and 0x8 are flags that only the defaults touch.
constexpr std::uint32_t ATTR_HIDDEN = 0x4;        // skipped by drawing, bounds, editing
constexpr std::uint32_t ATTR_JOIN = 0x60;         // join field 0..3; 0 adds miter spikes
constexpr unsigned ATTR_JOIN_SHIFT = 5;
constexpr std::uint32_t ATTR_ARROW_START = 0x80;  // arrow head at the start of an open line
constexpr std::uint32_t ATTR_ARROW_END = 0x100;   // ...and at its end
constexpr std::uint32_t ATTR_ARROWS = 0x180;
constexpr unsigned ATTR_ARROWS_SHIFT = 7;
constexpr std::uint32_t ATTR_LINE_WIDTH = 0x400;
constexpr std::uint32_t ATTR_OUTLINE = 0x800;
constexpr std::uint32_t ATTR_CLIP = 0x1000;
constexpr std::uint32_t ATTR_DASH = 0x2000;
constexpr std::uint32_t ATTR_STROKE_COLOR2 = 0x4000;
constexpr std::uint32_t ATTR_STROKE_COLOR = 0x8000;
constexpr std::uint32_t ATTR_STROKE_PATTERN = 0x10000;
constexpr std::uint32_t ATTR_FILL_COLOR2 = 0x20000;
constexpr std::uint32_t ATTR_FILL_COLOR = 0x40000;
constexpr std::uint32_t ATTR_FILL_PATTERN = 0x80000;

// Extension bits.
constexpr std::uint32_t ATTR_EXT_MATRIX = 1;  // accumulated transformation
constexpr std::uint32_t ATTR_EXT_2 = 2;
constexpr std::uint32_t ATTR_EXT_PATHS = 4;   // a word and three paths
constexpr std::uint32_t ATTR_EXT_8 = 8;
constexpr std::uint32_t ATTR_EXT_16 = 16;

// ---------------------------------------------------------------------------
// Records used by attributes

// A colour: packed 0x00BBGGRR from components in 0..1, -1 when absent, and
// its name's id (null for none).
struct MrwColor {
    std::int32_t packed;
    MrwColorId name;
};

// How a stroke or fill is patterned. The kinds keep the values of the
// pattern word that writers compare against.
enum class MrwPatternKind : std::int32_t {
    second_color = -2,  // paint with the second colour
    none = -1,
    color = 0,          // paint with the colour
    bitmap = 1,         // fill with `bitmap`
};
struct MrwPattern {
    MrwPatternKind kind;
    MrwBitmap* bitmap;  // only for MrwPatternKind::bitmap; not owned
};
constexpr MrwPattern MRW_NO_PATTERN = {MrwPatternKind::none, nullptr};

// A dash. Its only kind is a text string, owned by the primitive.
constexpr std::uint32_t MRW_DASH_TEXT = 2;
struct MrwDash {
    std::uint32_t kind;
    MemHandle text;  // from mem_strdup; freed with dash_free
};

// A clip path with its rule (0 nonzero winding, else even-odd).
struct MrwClipAttr {
    MrwContour path;  // a segment path's first contour
    std::uint32_t rule;
};

// Paint modes of a stroke or fill block.
constexpr std::uint32_t MRW_PAINT_NONE = 0;
constexpr std::uint32_t MRW_PAINT_COLOR = 3;
constexpr std::uint32_t MRW_PAINT_IMAGE = 4;  // fills of MrwRenderAttrs only

// A stroke or fill block. The mode is not stored in a primitive: it follows
// from which colours are present.
struct MrwPaint {
    std::uint32_t mode;
    MrwColor color;
    MrwColor color2;
    MrwPattern pattern;
};

// The text attribute: a record copied whole and not interpreted here.
struct MrwTextAttr {
    std::uintptr_t words[4];
};

// Extension 4: a word and three segment paths, owned by the primitive.
struct MrwAttrExtPaths {
    std::uintptr_t word;
    MrwContour paths[3];
};

// ---------------------------------------------------------------------------
// The full attribute record (the builder keeps one as its current
// attributes). Only the records the header asks for are meaningful.

struct MrwAttrs {
    double half_width;      // millimetres
    MrwContour outline;     // owned
    MrwClipAttr clip;       // not owned by the primitive
    MrwDash dash;           // owned
    MrwPaint stroke;
    MrwPaint fill;
    MrwTextAttr text;
    MrwMatrix ext_matrix;   // extension 1
    std::uintptr_t ext2;    // extension 2, not owned
    MrwAttrExtPaths ext4;   // extension 4, its paths owned
    std::uintptr_t ext8;    // extension 8
    std::uintptr_t ext16;   // extension 16
};

// ---------------------------------------------------------------------------
// What renderer callbacks receive

constexpr std::uint32_t MRW_RENDER_DASH = 1;  // flags: `dash` is set
constexpr std::uint32_t MRW_RENDER_TEXT = 2;  // flags: `text` is set

struct MrwRenderAttrs {
    std::uint32_t flags;
    MrwPaint stroke;
    // Fill modes 0 and 3 use the colours and pattern of `fill`; mode 4 (an
    // image) uses the three corners and the image record instead.
    MrwPaint fill;
    MrwPoint p0, p1, p2;
    MrwImageRecord* image;  // borrowed from the Graphic primitive
    double half_width;
    MrwDash dash;           // borrowed from the primitive
    MrwTextAttr text;
    std::uint32_t arrows;   // ATTR_ARROWS bits shifted down
    std::uint32_t join;     // ATTR_JOIN field shifted down
    MrwRect bounds;         // the primitive's bounds
    MrwRect stroke_bounds;  // ...including line width, joins and arrows
    MrwRect clip_rect;      // handed to the clip callback for the writer's use
};

// ---------------------------------------------------------------------------
// Headers

// All four words 0: no attributes.
void attr_header_clear(MrwAttrHeader* header) noexcept;
// The defaults: a line width, all six colour and pattern records, join 2, no
// arrows, not hidden, no outline or clip path, extension 1 only, no text.
// The dash bit keeps whatever it was; the flags 0x1, 0x2 and 0x8 are
// cleared.
void prim_attrs_default(MrwAttrHeader* header) noexcept;
// Bytes of the attribute block the header asks for.
unsigned prim_attr_size(const MrwAttrHeader* header) noexcept;

// ---------------------------------------------------------------------------
// A primitive's attributes

// Writes the header into the primitive and copies every record the header
// asks for from `attrs`. -1 also when the block the primitive was made with
// cannot hold them.
int prim_set_attrs(MemHandle prim, const MrwAttrHeader* header, const MrwAttrs* attrs) noexcept;
// Reads the header and every present record. Modes follow from the colours
// present; an absent colour reads as {-1, "transparent"}; a present second
// colour sets the pattern to second_color, a present colour to color, a
// present pattern record wins. Absent records read as zero.
int prim_get_attrs(MemHandle prim, MrwAttrHeader* header, MrwAttrs* attrs) noexcept;
// Flattens the attributes for a renderer callback (see MrwRenderAttrs); a
// Graphic gives fill mode 4 with its corners and image whatever its mask
// says. Bounds and clip_rect are the caller's to fill.
void prim_render_attrs(MemHandle prim, MrwRenderAttrs* out) noexcept;

// Copy one record out: 1, or 0 when the mask lacks it.
int prim_get_line_width(MemHandle prim, double* half_width) noexcept;
int prim_get_outline(MemHandle prim, MrwContour* path) noexcept;
int prim_get_clip(MemHandle prim, MrwClipAttr* clip) noexcept;
// Overwrites the stored outline path: 1, or 0 when the mask lacks 0x800.
int prim_set_outline(MemHandle prim, const MrwContour* path) noexcept;

// Transforms the attribute geometry in place: the outline and clip paths,
// the three paths of extension 4, and extension 1 (which becomes extension 1
// followed by m). Line widths and dashes are not scaled. 0 or -1.
int prim_attrs_transform(MemHandle prim, const MrwMatrix* m) noexcept;

// Frees what the attributes own (outline path, dash string, the paths of
// extension 4) as the header says they are present, and clears them. The
// clip path, pattern bitmaps and extension 2 are not the primitive's. 0.
int prim_attrs_free(const MrwAttrHeader* header, MrwAttrs* attrs) noexcept;
// Frees the dash string, if any, and clears the handle.
void dash_free(MrwDash* dash) noexcept;

#endif
