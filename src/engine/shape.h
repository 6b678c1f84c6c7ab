// Shapes: sets of device pixels kept as lists of horizontal runs. Fills,
// strokes, the clip region and cached glyphs are shapes.
#ifndef SABLEX_ENGINE_SHAPE_H
#define SABLEX_ENGINE_SHAPE_H

#include <cstdint>

struct SPSspan {
    int32_t y, x0, x1;  // both ends included
};

enum : uint32_t {
    SPS_SHAPE_RECT = 1u << 0,    // one run per row, ymin..ymax, each xmin..xmax
    SPS_SHAPE_NORMAL = 1u << 1,  // sorted, no two runs of a row share a pixel
};

struct SPSshape {
    uint32_t refcount;
    uint32_t flags;
    int32_t xmin, ymin, xmax, ymax;  // empty: INT32_MAX, INT32_MIN
    uint32_t count;
    uint32_t capacity;
    SPSspan* spans;
    SPSspan* end;
    uint64_t total;  // pixels as added (overlaps counted twice)
};

// A new empty shape (refcount 1), or null with code 3.
SPSshape* SPSnewshape() noexcept;
// Drops a reference (null ignored); panics on a count already below 1.
int SPSdeleteshape(SPSshape* shape);
// Empties the shape and keeps its array.
void SPS_clearshape(SPSshape* shape) noexcept;
// Appends a span (flags unchanged): 0, or -1 with code 3 and the shape as it
// was when the array cannot grow or would pass the span limit.
int SPS_addspan(SPSshape* shape, int32_t y, int32_t x0, int32_t x1) noexcept;
// Appends src's spans to dst (normalised bit cleared, rectangle bit by the
// test); returns dst, or null with code 3 (dst keeps what was added).
SPSshape* SPS_copyshape(const SPSshape* src, SPSshape* dst) noexcept;
void SPS_translateshape(int32_t dx, int32_t dy, SPSshape* shape) noexcept;
// dst := src moved by (dx, dy) and clipped to the current device's bounds;
// null when nothing of it lies on the device.
SPSshape* SPS_placeshape(int32_t dx, int32_t dy, SPSshape* src, SPSshape* dst) noexcept;
// With result: the intersection is stored there, 0 (or -1 with code 3).
// Without: 1 when the shapes share a pixel, else 0. Null a or b: code 2, 0.
int SPS_intersectshapes(SPSshape* a, SPSshape* b, SPSshape* result) noexcept;
int SPS_shapeisrect(const SPSshape* shape) noexcept;
int SPS_shapeisnormal(const SPSshape* shape) noexcept;
// Normalises, then the number of pixels.
uint64_t SPS_shapearea(SPSshape* shape) noexcept;
// Sorts the spans by row and start and joins the overlapping ones of a row
// (touching runs stay apart); returns the shape. A shape of several spans
// not yet normal also gets its rectangle bit set to match.
SPSshape* SPS_normalizeshape(SPSshape* shape) noexcept;
// Paints the shape on an unsuspended current device. Returns 0.
int SPS_fillshape(SPSshape* shape) noexcept;
// The current path scan-converted into `shape` by the nonzero, respectively
// even-odd, rule and restricted to the clip; the current path is replaced by
// an empty one. Returns the shape, or null with the code.
SPSshape* SPS_fillpathshape(SPSshape* shape);
SPSshape* SPS_eofillpathshape(SPSshape* shape);
// The current path stroked into `shape` (needs the stroker).
SPSshape* SPS_strokepathshape(SPSshape* shape);
// Replaces the clip by the current path (rule 0 nonzero, 1 even-odd)
// intersected with the old clip; the path is kept. -1 with code 3 keeps the
// old clip.
int SPS_cliptoshape(int rule);
// Appends the outline of the shape to the current path. 0, or -1 (code 2
// when the trace fails, 3 for memory).
int SPS_shapetopath(SPSshape* shape);
// The row callback SPS_shapetopath hands to the edge map.
const uint8_t* SPS_shape_maskrow() noexcept;
// Start-up reset of the row state of SPS_shapetopath.
void SPS_init_shape() noexcept;
// Checked builds: 1 when count, end, box, total and the flags agree with the
// spans.
int SPS_shape_validate(const SPSshape* shape) noexcept;

#endif
