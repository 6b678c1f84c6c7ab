// The MIF writer's shared module state: the statement cache that its
// graphic, image and text parts all consult.
#ifndef SABLEX_WRITERS_MIF_MIF_IMPL_H
#define SABLEX_WRITERS_MIF_MIF_IMPL_H

#include <string>

#include "model/prim_attr.h"

// The values last written to the current file. A MIF object takes every
// property it does not state from the object before it, so a statement is
// written only when its value changes.
struct MifCache {
    int smoothed;        // 0
    int pen;             // -1
    int fill;            // -1
    int color;           // -1: object colour index
    int alignment;       // -1: text-line alignment
    int font_style;      // -1
    int font_color;      // -1
    int angle;           // -1: text-line angle
    float pen_width;     // -1.0, single precision
    int font_size;       // 0, whole points
    std::string family;  // empty
    int dash;            // 1 (solid)
};

extern MifCache mif_cache;

// The catalog index of a stroke's or fill's colour when that side is
// drawn (colour mode and a usable pattern), else -1.
int mif_side_color(const MrwPaint& paint, double half_width) noexcept;
// The MIF fill number of a side's pattern bitmap; 0 (solid) without one.
int mif_side_pattern(const MrwPaint& paint) noexcept;

#endif
