// The renderer record through which the traversal drives a writer, the
// visitor that walks a page's primitive tree, the default drawing action and
// the render slots of paths and polygons with their arrow heads.
//
// A writer fills an MrwRenderer (or a record of its own that starts with
// one) with its callbacks, calls renderer_init and draws a page as
//
//     prim_apply(root, 0, prim_filter_accept, prim_filter_accept, prim_filter_reject,
//                prim_render_default, renderer, nullptr);
//
// The action descends into Groups itself. Nothing here raises; a null
// handle or link ends a walk with -1 after an internal-error report.
#ifndef SABLEX_MODEL_RENDERER_H
#define SABLEX_MODEL_RENDERER_H

#include <cstdint>
#include <cstdio>

#include "model/arrow.h"
#include "model/geom.h"
#include "model/path.h"
#include "model/prim.h"
#include "model/prim_attr.h"

struct MrwOptions;  // the conversion options (api/options.h)

// ---------------------------------------------------------------------------
// The renderer record

// Writer kinds.
enum : std::uint32_t {
    MRW_RENDER_CGM = 4,
    MRW_RENDER_WPG = 5,
    MRW_RENDER_MIF = 7,
    MRW_RENDER_WMF = 9,
    MRW_RENDER_EMF = 10,
    MRW_RENDER_ASCII = 11,
    MRW_RENDER_SVG = 12,
};

// The callbacks; each may be null.
// Clip: a clip attribute with the primitive's stroke bounds and the render
// attributes' writer box, or three nulls to lift the innermost clip.
using MrwClipFn = int (*)(MrwRenderer* r, const MrwClipAttr* clip, const MrwRect* box,
                          MrwRect* writer_box);
// Path: a segment path (borrowed for the call).
using MrwPathFn = int (*)(MrwRenderer* r, MrwRenderAttrs* attrs, const MrwContour* path);
// Polygon: a point list (borrowed), closed 1 for a polygon, 0 for a line.
using MrwPolygonFn = int (*)(MrwRenderer* r, MrwRenderAttrs* attrs, const MrwPointList* points,
                             int closed);
// Ellipse: never called by the model.
using MrwEllipseFn = int (*)(MrwRenderer* r, MrwRenderAttrs* attrs, const MrwRect* box);
// Text: a Text primitive's placement, the render slot's closed word (0 for
// Text) and 0.
using MrwTextFn = int (*)(MrwRenderer* r, MrwRenderAttrs* attrs, const MrwTextPlacement* text,
                          int extra, int zero);

struct MrwRenderer {
    std::uint32_t kind;       // MRW_RENDER_*
    FILE* file;               // the writer's open output file
    const MrwOptions* options;
    std::int32_t x, y, width, height;  // the integer page box
    MrwRect page_box;         // millimetres
    std::uint32_t matrix_class;
    MrwMatrix matrix;         // the page matrix
    MrwMatrix transposed;     // a, c, b, d, tx, ty of the page matrix
    double xmax, ymax;        // the page box's upper corner
    MrwClipFn clip;
    MrwPathFn path;
    MrwPolygonFn polygon;
    MrwEllipseFn ellipse;
    MrwTextFn text;
};

// Stores a copy of the matrix and its class, or the identity with class 0
// for null, and fills the transposed copy. Nothing else is touched.
void renderer_init(MrwRenderer* renderer, const MrwMatrix* matrix) noexcept;
// Calls the clip callback; its result, 0 without one.
int renderer_clip(MrwRenderer* renderer, const MrwClipAttr* clip, const MrwRect* box,
                  MrwRect* writer_box) noexcept;
// Calls the clip callback with three nulls; its result, 0 without one.
int renderer_unclip(MrwRenderer* renderer) noexcept;

// ---------------------------------------------------------------------------
// The visitor

// Traversal flags.
constexpr std::uint32_t PRIM_APPLY_REVERSE = 1;   // children last to first
constexpr std::uint32_t PRIM_APPLY_FIRST = 2;     // return the first non-zero result
constexpr std::uint32_t PRIM_APPLY_RESTART = 4;   // per primitive as FIRST; at the top
                                                  // level, restart after a non-zero result

// A filter or descend test: < 0 stops the walk with that value, 0 skips
// (does not descend), > 0 visits (descends). Given a copy of the header.
using MrwPrimFilter = int (*)(const MrwPrimClass* cls, const MrwAttrHeader* header);
// An action: 0 goes on. Typed actions go through visit_adapt (visit.h).
using MrwPrimAction = int (*)(MemHandle prim, void* context, void* extra);

// Always 1: accepts every primitive and descends into every Group.
int prim_filter_accept(const MrwPrimClass* cls, const MrwAttrHeader* header) noexcept;
// Always 0: as a descend test, keeps the walk on one level.
int prim_filter_reject(const MrwPrimClass* cls, const MrwAttrHeader* header) noexcept;

// Walks the direct children of the root Group (successor read first, so an
// action may free what it is given): child_filter on each, then
// prim_apply_one for those it accepts. A non-zero result is returned when
// negative or with PRIM_APPLY_FIRST; with PRIM_APPLY_RESTART the walk starts
// again at the first child. 0 at the end (also for a root that is not a
// Group); -1 for a null link or, after kind 102, a null root.
int prim_apply(MemHandle root, std::uint32_t flags, MrwPrimFilter child_filter,
               MrwPrimFilter filter, MrwPrimFilter descend, MrwPrimAction action, void* context,
               void* extra) noexcept;
// One primitive, pre-order: filter, action, then for a Group the descend
// test and its children (reversed with PRIM_APPLY_REVERSE). 0, or a result
// as for prim_apply; -1 for a null link.
int prim_apply_one(MemHandle prim, std::uint32_t flags, MrwPrimFilter filter,
                   MrwPrimFilter descend, MrwPrimAction action, void* context,
                   void* extra) noexcept;

// ---------------------------------------------------------------------------
// Drawing

// The drawing action: `renderer` is an MrwRenderer*. Hidden primitives
// give 0 (their caches are still filled); primitives outside the clip
// rectangle stack's top are culled; a clip attribute brackets the drawing
// with renderer_clip and renderer_unclip; Groups draw their children,
// hiding their failures. The render slot's result, or -1 when the clip
// callback failed.
int prim_render_default(MemHandle prim, void* renderer, void* extra) noexcept;

// The Path render slot: arrow heads on open contours when stroked with
// arrow bits, else the path callback.
int render_path(MrwRenderer* renderer, MrwRenderAttrs* attrs, MrwContour* path,
                int extra) noexcept;
// The Irpoly and Polyline render slot: arrow heads on an open stroked line
// with arrow bits, else the polygon callback.
int render_poly(MrwRenderer* renderer, MrwRenderAttrs* attrs, MrwPointList* points,
                int closed) noexcept;

// What render_path_arrows needs besides the contour.
struct MrwArrowContext {
    MrwRenderer* renderer;
    MrwRenderAttrs* attrs;
};
// Draws one contour of a stroked path with arrow bits: heads, then the
// shortened shaft without fill. A path_apply_contours visitor.
int render_path_arrows(MrwContour* contour, MrwArrowContext* context) noexcept;
// Draws a head as a closed triangle filled in the stroke's paint. 0 without
// a polygon callback; -1 after kind 100.
int render_arrow_head(MrwRenderer* renderer, const MrwRenderAttrs* attrs,
                      const MrwArrowHead* head) noexcept;

// Room of path_flatten_points' output, in doubles (32767 points).
constexpr unsigned MRW_FLATTEN_DOUBLES = 65534;
// Flattens one contour into x, y pairs: a straight segment adds its point,
// a curve the 33 points of bez_flatten; a closed contour does not repeat
// its first point. Stops adding at MRW_FLATTEN_DOUBLES doubles; `out` must
// hold that many. *count is the number of points; 0 for an empty contour.
void path_flatten_points(const MrwContour* contour, double* out, unsigned* count) noexcept;

#endif
