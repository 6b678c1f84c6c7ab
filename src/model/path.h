// Segment paths (chains of contours whose points carry Bezier control points),
// point lists, Bezier control lists and the two fixed-point walkers.
#ifndef SABLEX_MODEL_PATH_H
#define SABLEX_MODEL_PATH_H

#include <cstdint>

#include "model/geom.h"

// ---------------------------------------------------------------- records

constexpr uint32_t MRW_SEG_CURVE = 1;       // MrwSegment.flags: the stretch to the next point is a cubic
constexpr uint32_t MRW_CONTOUR_CLOSED = 1;  // MrwContour.flags

// One point of a contour. ctrl1 and ctrl2 are the inner control points of
// the stretch that starts here and mean something only with MRW_SEG_CURVE.
// The last segment of a closed contour describes the closing stretch.
struct MrwSegment {
    MrwPoint point;
    MrwPoint ctrl1;
    MrwPoint ctrl2;
    uint32_t flags;
};

// One contour: `count` segments in an array block (geom_array.h) it owns,
// and the next contour of its path. A segment path is its first contour,
// held by value by its owner; every further contour is a block of its own
// that the path owns. A path is empty when its first contour has no array.
struct MrwContour {
    uint32_t flags;
    uint32_t count;
    MrwSegment* segs;
    MrwContour* next;
};

// `count` points in an array block. Also the form of a Bezier control list:
// 3n + 1 points for n open pieces sharing their ends (P0, C1, C2, P1, ...),
// 3n for closed ones, whose first point closes the last piece.
struct MrwPointList {
    uint32_t count;
    MrwPoint* points;
};

// Callbacks. A negative result stops the walk it is called from and is
// returned by it.
using MrwContourFn = int (*)(MrwContour* contour, void* user, int extra);
using MrwSegmentPairFn = int (*)(MrwSegment* a, MrwSegment* b, void* user, int extra);
using MrwPointFn = int (*)(MrwPoint* p, uint32_t index, void* user);
using MrwPointPairFn = int (*)(MrwPoint* p, MrwPoint* q, uint32_t index, void* user);
// A corner of path_walk: the corner's segment and the directions arriving
// at and leaving it. A non-zero result ends the walk.
using MrwVertexFn = int (*)(const MrwSegment* corner, MrwAngle in, MrwAngle out, void* user);
// A (sub-)piece of bez_walk: its subdivision level (0 for a whole piece), the
// parameter at which it starts within its piece and its control points.
// Returns 0 to accept it, 1 to ask for its halves, above 1 to stop the walk,
// below 0 to abort.
using MrwPieceFn = int (*)(int level, double t, double x0, double y0, double x1, double y1,
                           double x2, double y2, double x3, double y3, void* user);
// Asked when a piece at the deepest level wants halves: non-zero stops the walk.
using MrwTooDeepFn = int (*)(void* user);

// Segment arrays grow in chunks of this many segments.
constexpr uint32_t MRW_SEGMENT_CHUNK = 32;

// ---------------------------------------------------------------- paths and contours
// Status results: 0 or a callback's result; -1 after an internal error (a
// failed allocation, or a null array where points are expected). Nothing
// here raises.

// Clears count, array and next of the first contour; keeps its flags.
void path_init(MrwContour* path) noexcept;
// fn on every contour in chain order while the contour has an array; the
// first negative result or the last result (0 for an empty path).
int path_apply_contours(MrwContour* path, MrwContourFn fn, void* user, int extra) noexcept;
// fn on each consecutive pair, then (last, first) when closed; the first
// negative result or the last result, `extra` when no pair is visited.
int path_apply_segments(MrwSegment* segs, uint32_t count, int closed, MrwSegmentPairFn fn,
                        void* user, int extra) noexcept;
// Deep copy of src into dst (dst's old contents are not freed). On failure
// what was copied stays in dst for path_free.
int path_copy(MrwContour* dst, const MrwContour* src) noexcept;
// Frees every array and chained contour block; the first record is left
// naming freed storage until path_init.
void path_free(MrwContour* path) noexcept;
// Appends contour as the path's last contour, taking over its array (the
// caller's record must not free it again). A caller appending many keeps
// *tail (null at first): the path's last contour, so that no append walks
// the chain.
int path_append_contour(MrwContour* path, const MrwContour* contour,
                        MrwContour** tail = nullptr) noexcept;
// Appends src's points to dst, dropping dst's last point when it equals
// src's first. src's array is consumed: dst owns or has freed it, and src is
// left empty. dst keeps its flags and its place in its chain.
int contour_join(MrwContour* dst, MrwContour* src) noexcept;
// Maps every point and every curve's control points through m.
int path_transform(MrwContour* path, const MrwMatrix* m) noexcept;
// A contour as a flat list: with a curve stretch, 1 and the Bezier control
// list in bezier (straight stretches get control points at one and two
// thirds); without, 0 and its points in points. The unused output gets a
// null array. The new array is owned by the caller (geom_array_free).
int contour_to_bezier(const MrwContour* contour, MrwPointList* points, MrwPointList* bezier) noexcept;
// One coordinate of a cubic split at t (clamped to the ends) into its halves.
void bez_split(double t, double q0, double q1, double q2, double q3, double* l0, double* l1,
               double* l2, double* l3, double* r0, double* r1, double* r2, double* r3) noexcept;

// ---------------------------------------------------------------- walkers
// Each walker has one module-wide state: one walk of a kind at a time, and
// its callbacks must not start another walk of the same kind.

// Chooses the fixed-point scale for coordinates within box.
void path_walk_setup(const MrwRect* box) noexcept;
void bez_walk_setup(const MrwRect* box) noexcept;
// Reports the corners of one contour with their arriving and leaving
// directions, skipping stretches that vanish at the walker's scale. An open
// contour reports its interior corners. 0, or the first non-zero result.
int path_walk(const MrwContour* contour, MrwVertexFn vertex_fn, void* user) noexcept;
// Walks the pieces of an open Bezier control list by halving in integers.
// 0 when every piece was walked, 1 when a callback stopped it, a negative
// callback result, or -1 for a list that is not 3n + 1 points.
int bez_walk(const MrwPointList* list, MrwPieceFn piece_fn, MrwTooDeepFn too_deep_fn,
             void* user) noexcept;
void path_walk_reset() noexcept;
void bez_walk_reset() noexcept;
// The geometry's job-start reset: both walker states.
void geom_reset() noexcept;

// ---------------------------------------------------------------- point lists

// fn on every point in order; the first negative result, else 0.
int ptlist_apply(MrwPoint* points, uint32_t count, MrwPointFn fn, void* user) noexcept;
// fn on each consecutive pair, then (last, first) when closed; the first
// negative result or the last result, 0 when no pair is visited.
int ptlist_apply_pairs(MrwPoint* points, uint32_t count, int closed, MrwPointPairFn fn,
                       void* user) noexcept;
int ptlist_reverse(MrwPoint* points, uint32_t count) noexcept;
int ptlist_transform(MrwPoint* points, uint32_t count, const MrwMatrix* m) noexcept;
// The box of count points (the first point starts it); count must be >= 1.
void ptlist_bbox(uint32_t count, const MrwPoint* points, MrwRect* out) noexcept;

#endif
