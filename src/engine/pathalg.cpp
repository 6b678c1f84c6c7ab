// The path algebra's entries: two-path set operations through a throw-away
// planar graph, the self-union, the user-path operations and the handle
// table behind the planar-graph operators.
#include "engine/pathalg.h"

#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/handles.h"
#include "engine/path.h"
#include "engine/pgraph.h"
#include "engine/pgraph_impl.h"
#include "engine/shape.h"
#include "engine/upath.h"

namespace {

// Device units: far below a pixel, above the rounding of device coordinates.
constexpr double kOperationTolerance = 1e-05;

// ------------------------------------------------------------ handle table

constinit SPShandletable table = SPS_HANDLETABLE_EMPTY;

// Has the void* shape that SPS_handle_clear takes as a callback, so shut-down frees each graph
// through the same function as SPSdeletepgraph.
void drop_graph(void* g) noexcept { SPS_deletepgraph(static_cast<SPSpgraph*>(g)); }

// ------------------------------------------------------------ path helpers

bool path_empty(const SPSpath* p) noexcept { return !p || !p->first; }

SPSpath* empty_path() noexcept { return SPS_newpath(); }

// Boxes meet unless A's box is set and the overlap is four zeros.
bool apart(const SPSpath* a, const SPSpath* b) noexcept
{
    SPSbbox ba, bb, out;
    // If either box can't be had, the answer is "not apart": the caller then goes through the
    // graph, which is slower but doesn't rest on the boxes.
    if (SPS_pathbbox(a, &ba.xmin, &ba.ymin, &ba.xmax, &ba.ymax) < 0 ||
        SPS_pathbbox(b, &bb.xmin, &bb.ymin, &bb.xmax, &bb.ymax) < 0)
        return false;
    SPS_bbox_intersect(&out, &ba, &bb);
    return out.xmin == 0.0 && out.ymin == 0.0 && out.xmax == 0.0 && out.ymax == 0.0;
}

enum Reading { READ_PATH, READ_EDGES };

// A, B added as operands 1 and 2, simplified and read; an empty path on
// any failure (the error stays set).
SPSpath* through_graph(SPSpath* a, int32_t ra, SPSpath* b, int32_t rb, int32_t mode,
                       Reading reading, int32_t selector) noexcept
{
    // Intersection, difference and spread pass mode 0 and union passes mode 1. The selector then
    // says which region is read back: 3 for intersection and union, 1 for A without B. The graph
    // lives only for this call and gets no handle.
    SPSpgraph* g = SPS_newpgraph(kOperationTolerance, mode);
    SPSpath* r = nullptr;
    // The tests stop at the first failure, so a null graph isn't touched and B isn't added once A
    // has failed; r then stays null.
    if (g && SPS_PathCompAddPath(g, 1, a, ra, 0) == 0 && SPS_PathCompAddPath(g, 2, b, rb, 0) == 0) {
        SPS_simplifypgraph(g);
        r = reading == READ_PATH ? SPS_getpathpgraph(g, selector) : SPS_getedgespgraph(g);
    }
    SPS_deletepgraph(g);
    return r ? r : empty_path();
}

// Hands out one more reference instead of a copy, so the caller owes one release just as for a new
// path. p must not be null.
SPSpath* shared(SPSpath* p) noexcept
{
    p->refcount++;
    return p;
}

// Adds P once, as operand 1, with per-contour labelling switched on (the last argument). That is
// what makes two overlapping subpaths of one path count as two paths. An empty P skips the graph,
// and any failed step falls through to a new empty path.
SPSpath* self_union(SPSpath* p, int32_t rule) noexcept
{
    if (path_empty(p))
        return empty_path();
    SPSpgraph* g = SPS_newpgraph(kOperationTolerance, 1);
    SPSpath* r = nullptr;
    if (g && SPS_PathCompAddPath(g, 1, p, rule, 1) == 0 && SPS_simplifypgraph(g) == 0)
        r = SPS_getpathpgraph(g, 1);
    SPS_deletepgraph(g);
    return r ? r : empty_path();
}

int32_t union_current(int32_t rule) noexcept
{
    SPSpath* cur = SPS_gstate.path;
    if (!cur || cur->state == SPS_PATH_EMPTY)
        return 0;
    // The replacement is made before the old path is released, because self_union still reads cur;
    // it returns a fresh path and never cur itself. If not even an empty path can be made, r is
    // null and the current path stays.
    SPSpath* r = self_union(cur, rule);
    if (r) {
        SPS_kill_path(cur);
        SPS_gstate.path = r;
    }
    return 0;
}

// ------------------------------------------------------------- user paths

bool upath_empty(const SPSuserpath* u) noexcept
{
    return !u || !u->path || u->path->state == SPS_PATH_EMPTY;
}

// A new record sharing U's path and cached shape.
SPSuserpath* upath_share(const SPSuserpath* u)
{
    // Only the record is new: path and shape each gain a reference, so deleting one record leaves
    // them to the other. The matrix is U's own, unlike in upath_op, which stamps the current CTM.
    SPSuserpath* r = SPS_newupath();
    if (!r)
        return nullptr;
    r->cache = u->cache;
    r->matrix = u->matrix;
    r->path = u->path;
    r->shape = u->shape;
    r->kind = u->kind;
    if (r->path)
        r->path->refcount++;
    if (r->shape)
        r->shape->refcount++;
    return r;
}

// Keeps R when its path holds segments (its box recomputed), else frees it.
SPSuserpath* keep_if_drawn(SPSuserpath* r, SPSpath* path)
{
    // Whatever path R came with is released before the new one takes its place. The new path is
    // attached before the emptiness test, so on the null return it goes to SPSdeleteupath together
    // with R. A null path takes the same way out.
    SPS_kill_path(r->path);
    r->path = path;
    if (path_empty(path)) {
        SPSdeleteupath(r);
        return nullptr;
    }
    SPS_path_points_bbox(path, &path->bbox);
    return r;
}

using PathOp = SPSpath* (*)(SPSpath*, int32_t, SPSpath*, int32_t) noexcept;

// Runs a path operation on private copies of both user paths and wraps the outcome in a record
// under the current CTM. A failed copy leaves path null, which keep_if_drawn turns into a null
// result.
SPSuserpath* upath_op(PathOp op, SPSuserpath* u1, int32_t r1, SPSuserpath* u2, int32_t r2)
{
    SPSuserpath* r = SPS_newupath();
    if (!r)
        return nullptr;
    r->cache = u1->cache == 1 && u2->cache == 1 ? 1 : 0;
    r->matrix = SPS_gstate.ctm;
    SPSuserpath* c1 = SPS_copyupath(u1);
    SPSuserpath* c2 = c1 ? SPS_copyupath(u2) : nullptr;
    // SPS_differencepaths may return c1's own path with an extra reference; that reference keeps
    // the path alive when c1 is deleted below.
    SPSpath* path = c2 ? op(c1->path, r1, c2->path, r2) : nullptr;
    SPSdeleteupath(c1);
    SPSdeleteupath(c2);
    return keep_if_drawn(r, path);
}

SPSuserpath* graph_result(SPSpgraphhandle h, Reading reading, int32_t selector)
{
    // The handle is resolved first, so a bad one allocates nothing and leaves its error set for
    // the caller.
    SPSpgraph* g = SPS_pgraph_from_handle(h);
    if (!g)
        return nullptr;
    SPSuserpath* r = SPS_newupath();
    if (!r)
        return nullptr;
    r->cache = 0;
    r->matrix = SPS_gstate.ctm;
    return keep_if_drawn(r, reading == READ_PATH ? SPS_getpathpgraph(g, selector)
                                                 : SPS_getedgespgraph(g));
}

}  // namespace

// ----------------------------------------------------------------- start-up

void SPS_init_pathalg() noexcept
{
    pc_reset_face_cursor();
    // Overwrites the table without freeing what it holds, so graphs that are still open must go
    // through SPS_free_pathalg first.
    table = SPS_HANDLETABLE_EMPTY;
}

void SPS_free_pathalg() noexcept { SPS_handle_clear(&table, drop_graph); }

// -------------------------------------------------------- path operations

SPSpath* SPS_intersectpaths(SPSpath* a, int32_t ra, SPSpath* b, int32_t rb) noexcept
{
    if (path_empty(a) || path_empty(b) || apart(a, b))
        return empty_path();
    return through_graph(a, ra, b, rb, 0, READ_PATH, 3);
}

SPSpath* SPS_unionpaths(SPSpath* a, int32_t ra, SPSpath* b, int32_t rb) noexcept
{
    // With one side empty or the boxes apart nothing can merge, so the outlines are joined as they
    // stand, unsimplified: a copy of A with B appended, or a copy of B alone when A is empty. If
    // the append fails, the half-built copy is dropped.
    if (path_empty(a) || path_empty(b) || apart(a, b)) {
        SPSpath* r = SPS_copypath(path_empty(a) ? b : a);
        if (r && !path_empty(a) && !SPS_appendpath(r, b)) {
            SPS_kill_path(r);
            r = nullptr;
        }
        return r ? r : empty_path();
    }
    return through_graph(a, ra, b, rb, 1, READ_PATH, 3);
}

SPSpath* SPS_differencepaths(SPSpath* a, int32_t ra, SPSpath* b, int32_t rb) noexcept
{
    if (path_empty(a))
        return empty_path();
    // B takes nothing away here, so A itself comes back unsimplified, self-overlaps included. The
    // caller must treat it as shared and not change it in place.
    if (path_empty(b) || apart(a, b))
        return shared(a);
    return through_graph(a, ra, b, rb, 0, READ_PATH, 1);
}

SPSpath* SPS_spreadpaths(SPSpath* a, int32_t ra, SPSpath* b, int32_t rb) noexcept
{
    if (path_empty(a) || path_empty(b) || apart(a, b))
        return empty_path();
    // The final 0 is a filler: through_graph doesn't use the selector with READ_EDGES.
    return through_graph(a, ra, b, rb, 0, READ_EDGES, 0);
}

SPSpath* SPS_selfunionpath(SPSpath* p, int32_t rule) noexcept { return self_union(p, rule); }

int32_t SPSunionpath() noexcept { return union_current(0); }
int32_t SPSeounionpath() noexcept { return union_current(1); }

// ----------------------------------------------------- user-path operations

SPSuserpath* SPSunionupaths(SPSuserpath* u1, int32_t r1, SPSuserpath* u2, int32_t r2)
{
    bool e1 = upath_empty(u1), e2 = upath_empty(u2);
    if (e1 && e2)
        return nullptr;
    // A union with nothing is the other operand, shared as it is: no graph is built and the
    // winding rules play no part.
    if (e1 || e2)
        return upath_share(e1 ? u2 : u1);
    return upath_op(SPS_unionpaths, u1, r1, u2, r2);
}

SPSuserpath* SPSintersectupaths(SPSuserpath* u1, int32_t r1, SPSuserpath* u2, int32_t r2)
{
    if (upath_empty(u1) || upath_empty(u2))
        return nullptr;
    return upath_op(SPS_intersectpaths, u1, r1, u2, r2);
}

SPSuserpath* SPSdifferenceupaths(SPSuserpath* u1, int32_t r1, SPSuserpath* u2, int32_t r2)
{
    if (upath_empty(u1))
        return nullptr;
    if (upath_empty(u2))
        return upath_share(u1);
    return upath_op(SPS_differencepaths, u1, r1, u2, r2);
}

SPSuserpath* SPSspreadupaths(SPSuserpath* u1, int32_t r1, SPSuserpath* u2, int32_t r2)
{
    if (upath_empty(u1) || upath_empty(u2))
        return nullptr;
    return upath_op(SPS_spreadpaths, u1, r1, u2, r2);
}

// ------------------------------------------------------------ graph entries

SPSpgraph* SPS_pgraph_from_handle(SPSpgraphhandle h) noexcept
{
    // The graph entries other than creation and deletion resolve their handle here, so a stale one
    // sets the engine error in one place. The table goes on owning the graph.
    auto* g = static_cast<SPSpgraph*>(SPS_handle_get(&table, h));
    if (!g)
        SPS_seterror(SPS_EUNDEFINED);
    return g;
}

SPSpgraphhandle SPSnewpgraph(double tolerance, int32_t mode) noexcept
{
    SPSpgraph* g = SPS_newpgraph(tolerance, mode);
    if (!g)
        return 0;
    // A graph without a handle could never be reached or freed, so it is deleted when the table
    // can't take it.
    SPSpgraphhandle h = SPS_handle_add(&table, g);
    if (!h)
        SPS_deletepgraph(g);
    return h;
}

void SPSdeletepgraph(SPSpgraphhandle h) noexcept
{
    // The handle is given up before the graph is freed, so no handle names a graph that is being
    // torn down.
    SPS_deletepgraph(static_cast<SPSpgraph*>(SPS_handle_remove(&table, h)));
}

int32_t SPSsetbboxpgraph(SPSpgraphhandle h, const SPSuserpath* u) noexcept
{
    SPSpgraph* g = SPS_pgraph_from_handle(h);
    if (!g)
        return -1;
    return SPS_setbboxpgraph(g, u ? u->path : nullptr);
}

int32_t SPSgetbboxpgraph(SPSpgraphhandle h, double* xmin, double* ymin, double* xmax,
                         double* ymax) noexcept
{
    SPSpgraph* g = SPS_pgraph_from_handle(h);
    if (!g)
        return SPS_EUNDEFINED;
    // The inner function answers 0 or -1; a failure is translated here into the code recorded in
    // the graph, which is that of its first error.
    return SPS_getbboxpgraph(g, xmin, ymin, xmax, ymax) == 0 ? 0 : SPS_pgrapherror(g);
}

int32_t SPSaddpathpgraph(SPSpgraphhandle h, int32_t operand, const SPSuserpath* u, int32_t rule,
                         int32_t per_contour) noexcept
{
    SPSpgraph* g = SPS_pgraph_from_handle(h);
    if (!g)
        return SPS_EUNDEFINED;
    return SPS_PathCompAddPath(g, operand, u ? u->path : nullptr, rule, per_contour) == 0
               ? 0
               : SPS_pgrapherror(g);
}

int32_t SPSsimplifypgraph(SPSpgraphhandle h) noexcept
{
    SPSpgraph* g = SPS_pgraph_from_handle(h);
    if (!g)
        return SPS_EUNDEFINED;
    return SPS_simplifypgraph(g) == 0 ? 0 : SPS_pgrapherror(g);
}

SPSuserpath* SPSgetpathpgraph(SPSpgraphhandle h, int32_t selector)
{
    return graph_result(h, READ_PATH, selector);
}

SPSuserpath* SPSgetedgespgraph(SPSpgraphhandle h) { return graph_result(h, READ_EDGES, 0); }
