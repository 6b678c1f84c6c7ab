// Cropping: cutting the Path primitives inside clip groups to the groups'
// clip outlines so that writers without clipping show the clipped result,
// and the curve clipping under it (outlines as lists of cubics, the random
// ray inside test, cutting at crossings, open curves and areas).
//
// Outlines are cut where they cross a region's outline and the pieces kept
// or dropped by the inside test. Nested clip groups stack: a path is cut by
// every region around it, outermost first. Working memory is plain heap
// memory owned by each operation; only the rebuilt paths are model memory.
// Nothing here raises: failed locks and allocations are the model's
// internal errors (mem.h) and end in -1.
#ifndef SABLEX_MODEL_CROP_H
#define SABLEX_MODEL_CROP_H

#include <cstdint>

#include "model/bezier.h"
#include "model/mem.h"
#include "model/path.h"
#include "model/prim_attr.h"

// ---------------------------------------------------------------------------
// Records

// An outline as cubic pieces: an owned array, its count and the box of all
// the control points (left zero for an empty list).
struct MrwCubicList {
    MrwCubic* pieces;
    int count;
    MrwRect box;
};

// One region of the crop stack: the clip outline, its rule (0 nonzero
// winding, 1 even-odd) and the older and newer regions.
struct MrwCropRegion {
    MrwCubicList* list;
    std::uint32_t rule;
    MrwCropRegion* older;
    MrwCropRegion* newer;
};

// A growable run of pieces with one crossing flag each (working memory).
struct MrwPieceBuf {
    MrwCubic* pieces;
    int* flags;
    int count;
    int room;
};

// ---------------------------------------------------------------------------
// The cropping traversal (crop.cpp)

// The cropping walk's action. Hidden primitives are skipped; a Group with a
// clip path pushes its region, crops its children, loses its clip path and
// pops the region; a Group without one crops its children; anything else
// goes to crop_path. 0, or -1 after an internal error.
int crop_prim(MemHandle prim, void* context, void* extra) noexcept;
// Cuts a Path primitive by every region on the stack, oldest first: a
// filled path to the intersection of the areas, a stroked-only one to the
// parts of its lines inside. 1 when the path was rebuilt, 0 for other
// classes or an empty stack, -1 after an internal error.
int crop_path(MemHandle prim) noexcept;
// Pushes the region of a clip path (all its contours) with the clip's rule
// (any non-zero rule word means even-odd). 0 or -1.
int crop_region_push(const MrwClipAttr* clip) noexcept;
// Unlinks and frees the newest region; nothing for an empty stack.
void crop_region_pop() noexcept;
// The newest and oldest regions, null while the stack is empty.
MrwCropRegion* crop_region_top() noexcept;
MrwCropRegion* crop_region_bottom() noexcept;
// Frees every region; the job start calls both resets.
void crop_reset() noexcept;
// Clears the ray guard of the inside test.
void crop_guard_reset() noexcept;

// One cubic per stretch of the contour into out (room for as many cubics
// as the contour has points): a curve stretch as (point, ctrl1, ctrl2,
// next), a straight one as (point, point, next, next); a closed contour
// adds a straight closing cubic unless its last point equals its first.
// Fewer than two points give none.
void contour_to_cubics(const MrwContour* contour, MrwCubic* out, int* count) noexcept;
// A new list holding a copy of the pieces and their box, or null after a
// report; cubic_list_free frees one (null is ignored).
MrwCubicList* cubic_list_new(const MrwCubic* pieces, int count) noexcept;
void cubic_list_free(MrwCubicList* list) noexcept;
// The index after the connected run that begins at start (a piece goes on
// the run when its start is within 1e-5 of the previous end); count when
// start >= count.
int cubic_run_end(const MrwCubic* pieces, int count, int start) noexcept;

// ---------------------------------------------------------------------------
// Curve clipping (crop_bezclip.cpp)

// Empties a piece buffer and frees its storage.
void piece_buf_free(MrwPieceBuf* buf) noexcept;
// Appends one piece; false after a report of the failed allocation.
bool piece_buf_push(MrwPieceBuf* buf, const MrwCubic* piece, int flag) noexcept;

// The inside test by a random ray: 0 outside; for rule 1, 1 inside; for
// rule 0, the winding number. -1 when asked while another test is cutting
// its ray (that test then draws a new ray). An empty list, or a point in a
// region without area, is outside.
int point_in_region(const MrwCubicList* region, const MrwPoint* p, int rule) noexcept;
// Appends to out the pieces of the curve cut at all its crossings with the
// region's outline, each with its crossing flag, less the degenerate pieces
// that do not mark a real crossing. 0, or -1 when an inside test asked for
// another ray or an allocation failed.
int bez_cut_by_region(const MrwCubicList* region, const MrwCubic* curve, int rule,
                      MrwPieceBuf* out) noexcept;
// Appends to out the pieces of the n cubics that lie inside the region
// (none for a region without area). 0 or -1.
int crop_open_curves(const MrwCubicList* region, const MrwCubic* cubics, int n, int rule,
                     MrwPieceBuf* out) noexcept;
// Appends to out the outline of the intersection of the two areas: the
// subject's outline inside the region, then the region's inside the
// subject, chained end to start; nothing when either has no area. 0 or -1.
int crop_area(const MrwCubicList* region, const MrwCubicList* subject, int rule,
              MrwPieceBuf* out) noexcept;

#endif
