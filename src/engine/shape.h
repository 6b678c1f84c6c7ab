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

// Seam until scan conversion is built: fails with code 2.
int SPS_cliptoshape(int rule);
// Seam until the edge map is built: fails with code 2.
int SPS_shapetopath(SPSshape* shape);
// Seam until shapes are built: fails with code 2.
int SPS_fillshape(SPSshape* shape);
// Seams until scan conversion is built: null with code 2 (the path is kept).
SPSshape* SPS_fillpathshape(SPSshape* shape);
SPSshape* SPS_eofillpathshape(SPSshape* shape);
SPSshape* SPS_strokepathshape(SPSshape* shape);
// Start-up reset of the row state of SPS_shapetopath.
void SPS_init_shape() noexcept;

#endif
