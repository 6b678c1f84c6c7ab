// Bounding boxes of segments, contours and segment paths, curves by their
// true extent. (Point-list boxes are ptlist_bbox in path.h.)
#ifndef SABLEX_MODEL_DL_BOUNDS_H
#define SABLEX_MODEL_DL_BOUNDS_H

#include "model/geom.h"
#include "model/path.h"

// Grows box by the cubic p0, c1, c2, p3: its end points, and the extremes
// of each coordinate whose control points leave the box's range.
void bez_segment_bbox(const MrwPoint* p0, const MrwPoint* c1, const MrwPoint* c2,
                      const MrwPoint* p3, MrwRect* box) noexcept;
// The box of one contour, the closing stretch of a closed one included. 0,
// or -1 when it has no first segment (out untouched).
int contour_extent(const MrwContour* contour, MrwRect* out) noexcept;
// The box of every contour of a segment path. 0, or -1 as above.
int path_bbox(const MrwContour* path, MrwRect* out) noexcept;

#endif
