// The clip callback that the text, MIF and WMF writers share, and the
// writers' one point buffer into which contours are flattened.
#ifndef SABLEX_WRITERS_COMMON_WRITER_CLIP_H
#define SABLEX_WRITERS_COMMON_WRITER_CLIP_H

#include "model/renderer.h"

// With the clipping option on, pushes the clip path's box on the clip
// rectangle stack (or pops it for a null clip) so that the drawing action
// leaves out what lies outside; otherwise does nothing. Always 0; never
// raises.
int writer_clip_push(MrwRenderer* renderer, const MrwClipAttr* clip, const MrwRect* box,
                     MrwRect* writer_box) noexcept;

// Room of the writers' point buffer, in doubles (32767 points).
constexpr unsigned WRITER_POINT_DOUBLES = MRW_FLATTEN_DOUBLES;
// The point buffer itself: one contour at a time, x and y alternating.
// Module-wide and shared by every vector writer; one page at a time.
double* writer_point_buffer() noexcept;

#endif
