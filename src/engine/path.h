// Paths: segment lists in device space, shared by reference count and copied
// before they change; the segment pool; construction, arcs, flattening,
// reversal, boxes and the iterator behind pathforall (PostScript Language
// Reference 4.4).
#ifndef SABLEX_ENGINE_PATH_H
#define SABLEX_ENGINE_PATH_H

#include <cstdint>

#include "engine/matrix.h"

enum SPSsegkind : int32_t {
    SPS_MOVETO = 0,
    SPS_LINETO = 1,
    SPS_CURVETO = 2,  // one of the three points of a curve
    SPS_CLOSEPATH = 3,
};

enum SPSpathstate : uint16_t {
    SPS_PATH_EMPTY = 0,
    SPS_PATH_STARTING = 1,      // ends with the moveto that closepath added
    SPS_PATH_CONSTRUCTING = 2,  // a subpath is open
};

struct SPSsegment {
    int32_t kind;
    SPSsegment* next;
    SPSsegment* prev;
    double x, y;
};

// Unset while xmin > xmax.
struct SPSbbox {
    double xmin, ymin, xmax, ymax;
};

struct SPSpath {
    int32_t refcount;
    SPSbbox bbox;
    uint16_t flat;
    uint16_t state;
    uint32_t count;
    SPSsegment* first;
    SPSsegment* last;
    SPSsegment* start;
};

struct SPSpathiterator;

// The record pathforall fills: the element's kind and up to three points in
// user space, then the caller's iterator.
struct SPSpathforallrecord {
    int32_t kind;
    double x1, y1, x2, y2, x3, y3;
    SPSpathiterator* iterator;
};

// ---- Pool and life cycle ----
// Engine start: clears the pool and allocates its first block (-1, code 3).
int SPS_init_path();
// Engine stop: frees every block.
void SPS_free_path() noexcept;
// Reports a non-zero balance of created and freed paths.
void SPS_check_paths() noexcept;
// Created minus freed paths; number of pool blocks allocated (for tests).
int SPS_live_paths() noexcept;
int SPS_path_blocks() noexcept;

// Appends a segment: 0, or -1 with code 3 and the message.
int SPS_add_path_segment(SPSpath* path, int kind, double x, double y) noexcept;
// Links a segment directly after `after` (never after the last one).
int SPS_insert_path_segment(SPSpath* path, SPSsegment* after, int kind, double x,
                            double y, int makestart) noexcept;
// A new empty path (refcount 1), or null with code 3.
SPSpath* SPS_newpath() noexcept;
// Drops a reference (null ignored); panics when the count goes below 0.
void SPS_kill_path(SPSpath* path);
// Returns every segment to the pool and makes the path empty (box unset,
// flat); the record and its references stay.
void SPS_path_clear(SPSpath* path) noexcept;
// A new path holding copies of every segment, or null with code 3.
SPSpath* SPS_copypath(const SPSpath* path) noexcept;
// Appends copies of src's segments to dst; returns dst, or null with code 3
// (dst then holds the segments copied so far).
SPSpath* SPS_appendpath(SPSpath* dst, SPSpath* src) noexcept;
void SPS_bbox_union(SPSbbox* out, const SPSbbox* a, const SPSbbox* b) noexcept;
void SPS_bbox_intersect(SPSbbox* out, const SPSbbox* a, const SPSbbox* b) noexcept;
inline bool SPS_bbox_isset(const SPSbbox* b) noexcept { return !(b->xmin > b->xmax); }
// The box of every segment point of the path (unset for an empty path).
void SPS_path_points_bbox(const SPSpath* path, SPSbbox* out) noexcept;

// ---- Construction: 0, or -1 with the code (1 no current point, 3 memory) ----
int SPS_moveto(SPSpath* path, const SPSmatrix* m, double x, double y) noexcept;
int SPS_rmoveto(SPSpath* path, const SPSmatrix* m, double dx, double dy) noexcept;
int SPS_lineto(SPSpath* path, const SPSmatrix* m, double x, double y) noexcept;
int SPS_rlineto(SPSpath* path, const SPSmatrix* m, double dx, double dy) noexcept;
int SPS_curveto(SPSpath* path, const SPSmatrix* m, double x1, double y1, double x2,
                double y2, double x3, double y3) noexcept;
int SPS_rcurveto(SPSpath* path, const SPSmatrix* m, double dx1, double dy1, double dx2,
                 double dy2, double dx3, double dy3) noexcept;
int SPS_closepath(SPSpath* path) noexcept;
int SPS_currentpoint(const SPSpath* path, double* x, double* y) noexcept;
int SPS_pathbbox(const SPSpath* path, double* xmin, double* ymin, double* xmax,
                 double* ymax) noexcept;

// ---- Arcs (radians). A non-finite angle fails with code 2. ----
int SPS_arc(SPSpath* path, const SPSmatrix* m, double cx, double cy, double r, double a1,
            double a2) noexcept;
int SPS_arcn(SPSpath* path, const SPSmatrix* m, double cx, double cy, double r, double a1,
             double a2) noexcept;
int SPS_arcpiece(SPSpath* path, const SPSmatrix* m, double cx, double cy, double r, double a,
                 double b) noexcept;
int SPS_arct(SPSpath* path, const SPSmatrix* m, double x1, double y1, double x2, double y2,
             double r, double* xt1, double* yt1, double* xt2, double* yt2) noexcept;

// ---- Flattening, reversal, iteration ----
// The path itself with one more reference when flat or empty, else a new
// flat path; null for a null path or with code 3.
SPSpath* SPS_flattenpath(SPSpath* path, double flatness) noexcept;
// The path itself (one more reference) below 2 segments, else a new reversed
// path; null for a null path or with code 3.
SPSpath* SPS_reversepath(SPSpath* path) noexcept;
// The number of line pieces the flattener cuts a curve into (1 .. 131072).
int SPS_flatten_pieces(const double* px, const double* py, double flatness) noexcept;

int SPS_pathforall_init(SPSpathforallrecord* record, SPSpath* path, const SPSmatrix* m) noexcept;
int SPS_pathforall_next(SPSpathforallrecord* record) noexcept;
int SPS_pathforall_done(SPSpathforallrecord* record);

// Checked builds: 1 when the path's links, count, state and start agree.
int SPS_path_validate(const SPSpath* path) noexcept;

#endif
