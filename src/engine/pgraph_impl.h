// Records and internal routines of the planar graph, shared by the pgraph*.cpp
// files only: vertices on a grid, straight edges with their rotations around
// each vertex, faces, the curve table and the arena they live in.
#ifndef SABLEX_ENGINE_PGRAPH_IMPL_H
#define SABLEX_ENGINE_PGRAPH_IMPL_H

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/pgraph.h"

struct SPSpath;
struct SPSpgedge;
struct SPSpgface;
struct SPSpgquad;
struct SPSpgfacequad;

// ------------------------------------------------------------------ records

constexpr uint32_t kPgraphAlive = 0xc0ffee;
// A graph beyond this many edges is refused as out of memory (some 700 MB
// with the edge tree): the rotation walks are bounded by the edge count,
// and a document must not be able to take all memory through one union.
constexpr int32_t kPgMaxEdges = 1 << 22;
constexpr uint32_t kPgraphDead = 0xff3f0011;

enum : uint32_t {
    PG_MAIN_CHANGED = 1u << 0,  // bit (1 << pass) is the change flag of a pass
    PG_NEW_CHANGED = 1u << 1,
    PG_FACES_VALID = 0x40,
    PG_LABELS_FINAL = 0x80,
};

enum : uint16_t {
    PE_SIDE0_LABELLED = 1,
    PE_SIDE1_LABELLED = 2,
    PE_SERIAL_LIST = 4,
};

// A grid chain ends in null (not in a link back to its cell).
struct SPSpgvertex {
    SPSpgvertex* chain;
    double x, y;
    SPSpgvertex* next;  // vertex list, newest first
    int32_t number;     // creation number, from 1
};

// A contour is a ring through its head node; in the head, `nexthead` links
// the chain of contours and serial is 0.
struct SPSpgcontour {
    SPSpgcontour* next;
    SPSpgcontour* prev;
    union {
        SPSpgvertex* vertex;
        SPSpgcontour* nexthead;
    };
    int32_t serial;
};

struct SPSpgserial {
    SPSpgserial* next;
    int32_t serial;
};

// Linear doubly linked; an edge outside every list links to itself.
struct SPSpgedgelist {
    SPSpgedge* first;
    SPSpgedge* last;
    int32_t count;
};

struct SPSpgedge {
    SPSpgedge* next;
    SPSpgedge* prev;
    SPSpgquad* quad;        // its quadtree cell, at slot qslot there
    SPSpgvertex* v[2];      // start, end
    SPSpgedge* rnext[2];    // rotation at end e, by increasing pseudo-angle
    SPSpgedge* rprev[2];
    SPSpgface* face[2];
    int32_t serial;         // unless PE_SERIAL_LIST
    int32_t qslot;
    SPSpgserial* serials;   // with PE_SERIAL_LIST
    int16_t label[2];
    int16_t mult;
    uint16_t flags;
    uint8_t bytes[2];
    // While joining: its place in the order of a tree walk.
    int32_t rank;
    // The tree stamp at the end of its last query that met every candidate
    // and changed nothing (0: none). Whether a pair acts depends only on
    // the two edges' vertices, so a later query of the edge need only meet
    // what the tree gained since.
    uint64_t clean;
};

struct SPSpgcycle;

struct SPSpgface {
    SPSpgface* next;
    SPSpgface* children;
    SPSpgedge* rep;
    int32_t label;
    double xmin, ymin, xmax, ymax;
    SPSpgface* qnext;
    SPSpgfacequad* quad;
    uint32_t word;  // bit 31 side of rep, bit 30 visited, bits 0-28 depth
    // While faces are nested: the long cycle's segments by height, so that
    // a containment test reads only those a point's ray can meet.
    SPSpgcycle* cycle;
    // The connected part of the graph its cycle lies in, and twice the
    // cycle's signed area: in one part every face but the outer one winds
    // the same way, so none of those can hold another of its part.
    int32_t part;
    double area;
    bool placed;  // already a child of its part's outer face
    // Its cycle's sides in the graph's `sides` and `corners`, from
    // `firstside` on, in the order of the walk from rep: side k ends where
    // side k + 1 starts, the last where the first does.
    int64_t firstside;
    int32_t sides;
};

constexpr uint32_t kFaceSide = 1u << 31;
constexpr uint32_t kFaceVisited = 1u << 30;
constexpr uint32_t kFaceDepth = (1u << 29) - 1;

struct SPSpgcurve {
    SPSpgcurve* next;
    int32_t serial;
    SPSpgvertex* start;
    SPSpgvertex* end;
    double c1x, c1y, c2x, c2y;
};

// A cell's edges with their ranges widened to floats, oldest first: a query
// reads them newest first and passes over most without touching the edge.
// A removed edge leaves a null slot until the cell is next compacted.
struct SPSpgqitem {
    float box[4];  // xmin, ymin, xmax, ymax, rounded outwards
    SPSpgedge* e;
};

struct SPSpgquad {
    SPSpgquad* child[4];
    SPSpgqitem* items;
    int32_t nitems, capitems, deaditems;
    uint64_t newest;  // the latest stamp put in the cell or below
    double xmin, ymin, xmax, ymax;  // loose box
    SPSpgquad* parent;
    int32_t count;  // edges in the cell and below: empty branches are skipped
    // Per child, a box (widened to floats) round the ranges of every edge
    // put below it since it was last empty: a walk passes over a branch
    // whose edges its query cannot meet without reading the branch.
    float below[4][4];
};

struct SPSpgfacequad {
    SPSpgfacequad* child[4];
    SPSpgface* faces;
};

struct SPSpgchunk;
struct SPSpgedgeblock;

// Faces come 20 to a block from the engine allocator.
struct SPSpgfaceblock {
    SPSpgfaceblock* link;
    SPSpgface slots[20];
};

using SPSpgpairfn = int (*)(SPSpgraph* g, SPSpgedge* walked, SPSpgedge* other);

// A side of an edge in a face's cycle: the edge, and the end it leads to.
struct PgSide {
    SPSpgedge* e;
    int32_t u;
};

struct SPSpgraph {
    uint32_t tag;
    SPSpgedgelist* cur;
    SPSpgedgelist main;
    SPSpgedgelist fresh;  // the new list of an insertion
    int32_t pass;
    SPSpgface* faces;
    // Edge quadtree.
    SPSpgquad* qroot;
    double qox, qoy, qhalf, qmin;
    // Edges whose lines lie farther apart than this cannot meet (see
    // pc_walk_edges).
    double apart;
    // Walk state.
    double wxmin, wymin, wxmax, wymax;
    SPSpgedge* walked;
    SPSpgedge* walknext;
    SPSpgquad* scanning;  // the cell whose slots a query is reading
    SPSpgpairfn pairfn;
    SPSpgcontour* chain;
    double xmin, ymin, xmax, ymax;
    int32_t error;
    int32_t nvertices;
    // Vertex grid.
    double gox, goy, gsx, gsy;
    int32_t columns, rows, capacity;
    SPSpgvertex** cells;
    SPSpgvertex** cellsend;
    SPSpgvertex* vertices;
    // Curve table.
    SPSpgcurve** buckets;
    int32_t nbuckets, ncurves;
    uint32_t flags;
    int32_t nextserial;
    SPSpath* result;
    int32_t pathcount;
    // Arena.
    SPSpgchunk* chunks;
    SPSpgchunk* chunk;
    int32_t chunkused;
    // Blocks.
    SPSpgfaceblock* faceblocks;
    SPSpgfaceblock* faceblock;
    int32_t faceused;
    SPSpgedgeblock* edgeblocks;
    SPSpgedgeblock* edgeblock;
    int32_t edgeused;
    // Free lists.
    SPSpgcontour* freecontours;
    SPSpgface* freefaces;
    SPSpgserial* freeserials;
    SPSpgquad* freequads;
    SPSpgfacequad* freefacequads;
    SPSpgedge* freeedges;
    int32_t edgecapacity;
    int32_t loopbound;
    double tol, tol2;
    int32_t mode;
    // Result tracing: the last vertex written.
    SPSpgvertex* last;
    // Splits left to the cutting under way (see pc_start_cutting).
    int64_t splitbudget;
    // Edge tree stamps, rising over the graph's life, and a count of the
    // splits and deletions, which tells a query that changed nothing.
    uint64_t stamp, changes;
    // The cycle indexes made while nesting, freed when it ends. While the
    // faces are valid, the sides of every face's cycle in order, and their
    // start corners (x, y pairs), each face's in a run from its `firstside`:
    // nesting and the results read them in order instead of walking the
    // records again.
    SPSpgcycle* cycles;
    PgSide* sides;
    double* corners;
    int64_t nsides, sidecap;
};

// ----------------------------------------------------- graph (pgraph.cpp)

// Records `code` as the sticky error and the engine error; returns -1.
int pc_fail(SPSpgraph* g, int code) noexcept;
// The entry checks: -1 for a dead graph, -1 (error raised again) for a
// sticky error, else 0.
int pc_check(SPSpgraph* g) noexcept;
void* pc_arena_alloc(SPSpgraph* g, int bytes) noexcept;
// Faults in the fresh pages of a block about to be written through, with
// one call instead of a trap each (a hint: nothing where the system has
// no such call).
void pc_prefault(void* p, size_t size) noexcept;
// Pushes each node of a null-ended chain linked by `next` onto a free list,
// first node first.
template <class T>
void pc_free_chain(T*& freelist, T* chain) noexcept
{
    while (chain) {
        T* next = chain->next;
        chain->next = freelist;
        freelist = chain;
        chain = next;
    }
}
SPSpgvertex* pc_find_vertex(SPSpgraph* g, double x, double y) noexcept;
SPSpgvertex* pc_lookup_vertex(SPSpgraph* g, double x, double y) noexcept;
// Takes every vertex made after the first `keep` out of the list and the
// grid (their memory stays in the arena): for a cutting that is given up
// before any edge reached them.
void pc_forget_vertices(SPSpgraph* g, int32_t keep) noexcept;
// Whether the lookups count V as within the tolerance of (x, y). Vertices
// are made only where no other is within it, so a lookup at a vertex's own
// point finds that vertex, and no lookup finds V unless this holds.
bool pc_near_vertex(const SPSpgraph* g, const SPSpgvertex* v, double x, double y) noexcept;
int pc_regrid(SPSpgraph* g) noexcept;
// Merges a box into the graph's (copied into an empty box), then regrids.
int pc_merge_box(SPSpgraph* g, double xmin, double ymin, double xmax, double ymax) noexcept;
SPSpgedge* pc_new_edge(SPSpgraph* g) noexcept;
int pc_delete_edge(SPSpgraph* g, SPSpgedge* e) noexcept;
// Gives an edge that is in no list (nor rotation anyone reads) and its
// serials back to the free lists.
void pc_free_edge(SPSpgraph* g, SPSpgedge* e) noexcept;
// Takes the edge out of its quadtree cell (none: nothing).
void pc_quad_remove(SPSpgedge* e) noexcept;
void pc_list_append(SPSpgedgelist* l, SPSpgedge* e) noexcept;
void pc_list_insert_after(SPSpgedgelist* l, SPSpgedge* after, SPSpgedge* e) noexcept;
void pc_list_remove(SPSpgedgelist* l, SPSpgedge* e) noexcept;
double pc_pseudo_angle(double dx, double dy) noexcept;
// The nearest float at or above v (up) or at or below it: float boxes that
// hold the double ranges they stand for.
float pc_widened(double v, bool up) noexcept;

// Grows a block of `size`-byte items to hold at least `need` of them (the
// capacity doubles); -1 with code 3.
int pc_grow(SPSpgraph* g, void** items, int32_t* capacity, int32_t need, size_t size) noexcept;

// A growable stack for the walks that would otherwise recurse: a document
// can nest or chain faces deeper than the native stack could follow.
template <class T>
struct PgStack {
    T* items = nullptr;
    int32_t count = 0, capacity = 0;
    int push(SPSpgraph* g, const T& item) noexcept
    {
        if (count == capacity &&
            pc_grow(g, reinterpret_cast<void**>(&items), &capacity, count + 1, sizeof(T)) < 0)
            return -1;
        items[count++] = item;
        return 0;
    }
    T pop() noexcept { return items[--count]; }
    ~PgStack();
};
void pc_free_block(void* items) noexcept;
template <class T>
PgStack<T>::~PgStack()
{
    pc_free_block(items);
}

// ------------------------------------------------- insertion (pgraph_insert.cpp)

int pc_build_edge_tree(SPSpgraph* g) noexcept;
// Sets the split budget of a cutting of n edges: with a tolerance large
// against the geometry, splits and overlap merges can undo each other for
// ever, so the cutting fails (code 8) after twice the square of the edge
// count (the most crossings a list can have) or 2^24 splits.
void pc_start_cutting(SPSpgraph* g, int64_t n) noexcept;
void pc_free_edge_tree(SPSpgraph* g) noexcept;
int pc_walk_edges(SPSpgraph* g, SPSpgpairfn fn) noexcept;
// Builds the edge tree of the current list and walks it with the pair
// function until a walk changes nothing; the tree stays for the joining
// (freed on failure). The split budget is that of the list, or of
// `budget_edges` edges when the list is part of a larger cutting.
int pc_cut_pairwise(SPSpgraph* g, int64_t budget_edges = 0) noexcept;
// The rotations pc_walk_edges with pc_join_at_vertex would build, from the
// edges at each vertex instead of tree queries. Frees the edge tree.
int pc_join_edges(SPSpgraph* g) noexcept;
int pc_intersect_edges(SPSpgraph* g, SPSpgedge* e1, SPSpgedge* e2) noexcept;
// Splits E at V: 1 with the two pieces, 0 (the edge itself as both) when V
// is one of its ends, -1 on failure. keep_end 1 keeps E as the end part.
int pc_split_edge(SPSpgraph* g, SPSpgedge* e, SPSpgvertex* v, int keep_end, SPSpgedge** startpart,
                  SPSpgedge** endpart) noexcept;
int pc_join_at_vertex(SPSpgraph* g, SPSpgedge* e1, SPSpgedge* e2) noexcept;
int pc_prune_edges(SPSpgraph* g) noexcept;
// Which end of E is at V; -1 with code 8 when neither is (or E has
// collapsed). Inline: the face walks ask it at every step.
int pc_edge_end_fail(SPSpgraph* g) noexcept;
inline int pc_edge_end_at(SPSpgraph* g, const SPSpgedge* e, const SPSpgvertex* v) noexcept
{
    const SPSpgvertex *a = e->v[0], *b = e->v[1];
    if (a != b) {
        if (a == v)
            return 0;
        if (b == v)
            return 1;
    }
    return pc_edge_end_fail(g);
}
void pc_crossing(int* w, double ax, double ay, double bx, double by, double px, double py,
                 double alpha) noexcept;
SPSpgcurve* pc_find_curve(const SPSpgraph* g, int32_t serial) noexcept;

// The pair rules of cutting, for records and for the bulk cutting's pieces
// alike (anything with the two vertices `v`).

struct PgPt {
    double x, y;
};

// The point of end k: records and pieces reach it through their vertex;
// the bulk cutting's segments carry it, and overload this for theirs.
template <class E>
PgPt pc_end(const E* e, int k) noexcept
{
    return {e->v[k]->x, e->v[k]->y};
}

template <class E>
PgPt pc_edge_point(const E* e, double t) noexcept
{
    PgPt a = pc_end(e, 0), b = pc_end(e, 1);
    if (t == 0.0)
        return a;
    if (t == 1.0)
        return b;
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

template <class E>
double pc_projection(const E* e, double x, double y) noexcept
{
    double dx = e->v[1]->x - e->v[0]->x, dy = e->v[1]->y - e->v[0]->y;
    return (dx * (x - e->v[0]->x) + dy * (y - e->v[0]->y)) / (dx * dx + dy * dy);
}

// P is always a vertex, so the lookup at its point gives P itself.
template <class E>
bool pc_point_on_edge(SPSpgraph* g, const SPSpgvertex* p, const E* e) noexcept
{
    if (p == e->v[0] || p == e->v[1])
        return true;
    double t = pc_projection(e, p->x, p->y);
    if (!(t > 0.0 && t < 1.0))
        return false;
    PgPt f = pc_edge_point(e, t);
    return pc_near_vertex(g, p, f.x, f.y) && pc_lookup_vertex(g, f.x, f.y) == p;
}

// Whether the point at t counts as at or after E's start (end 0), or at or
// before its end (end 1): inside the parameter range needs no lookup.
template <class E>
bool pc_within_end(SPSpgraph* g, double t, const E* e, int end) noexcept
{
    if (end == 0 ? t >= 0.0 : t < 1.0)
        return true;
    PgPt p = pc_edge_point(e, t);
    return pc_near_vertex(g, e->v[end], p.x, p.y) && pc_lookup_vertex(g, p.x, p.y) == e->v[end];
}

template <class E>
bool pc_shares_vertex(const E* a, const E* b) noexcept
{
    return a->v[0] == b->v[0] || a->v[0] == b->v[1] || a->v[1] == b->v[0] || a->v[1] == b->v[1];
}

inline double pc_clamp(double v, double lo, double hi) noexcept
{
    return v < lo ? lo : v > hi ? hi : v;
}

// The cross product of (x, y) against the line from (px, py) along (rx, ry).
inline double pc_side_of(double px, double py, double rx, double ry, double x, double y) noexcept
{
    return rx * (y - py) - ry * (x - px);
}

// Both ends (b0, b1) strictly on one side of the line from p to q, farther
// than the margin `apart`: such a pair can neither cross nor touch.
inline bool pc_beside_line(const SPSpgraph* g, double px, double py, double qx, double qy,
                           double b0x, double b0y, double b1x, double b1y) noexcept
{
    double rx = qx - px, ry = qy - py;
    double c0 = pc_side_of(px, py, rx, ry, b0x, b0y);
    double c1 = pc_side_of(px, py, rx, ry, b1x, b1y);
    if ((c0 > 0.0) != (c1 > 0.0) || c0 == 0.0 || c1 == 0.0)
        return false;
    double m2 = (rx * rx + ry * ry) * g->apart * g->apart;
    return c0 * c0 > m2 && c1 * c1 > m2;
}

// The point a tenth of the tolerance off the middle of side s of E, and
// the pseudo-angle pointing away from E there; false for an edge of no
// length. The winding there is its face's.
template <class E>
bool pc_side_point(const SPSpgraph* g, const E* e, int s, double* px, double* py,
                   double* alpha) noexcept
{
    double dx = e->v[1]->x - e->v[0]->x, dy = e->v[1]->y - e->v[0]->y;
    if (s == 1)
        dx = -dx, dy = -dy;
    double nx = -dy, ny = dx, len = std::sqrt(nx * nx + ny * ny);
    if (!(len > 0.0))
        return false;
    double k = 0.1 * g->tol / len;
    *px = (e->v[0]->x + e->v[1]->x) / 2.0 + k * nx;
    *py = (e->v[0]->y + e->v[1]->y) / 2.0 + k * ny;
    *alpha = pc_pseudo_angle(nx, ny);
    return true;
}

enum PgPlanKind { PG_PLAN_NONE, PG_PLAN_OVERLAP, PG_PLAN_CROSS };

// What the pair function would do with two edges: nothing, merge them as
// overlapping (at E2's ends' parameters ta, tb on E1), or cut both at the
// point (x, y), which has no vertex yet or snaps to the oldest within
// tolerance. Reads the vertex grid, changes nothing. `sin` is the sine of
// the angle between the two lines of a crossing.
struct PgPlan {
    double ta, tb;
    double x, y, t, u, sin;  // t and u: the crossing's parameters on E1, E2
};

// The crossing part of the plan, for edges with no shared vertex and no
// end on the other edge.
template <class E>
int pc_plan_crossing(SPSpgraph* g, const E* e1, const E* e2, PgPlan* p) noexcept
{
    PgPt a0 = pc_end(e1, 0), a1 = pc_end(e1, 1), b0 = pc_end(e2, 0), b1 = pc_end(e2, 1);
    double px = a0.x, py = a0.y;
    double rx = a1.x - px, ry = a1.y - py;
    double qx = b0.x, qy = b0.y;
    double sx = b1.x - qx, sy = b1.y - qy;
    double wx = px - qx, wy = py - qy;
    double den = sx * ry - sy * rx;
    if (den == 0.0)
        return PG_PLAN_NONE;
    double t = (sy * wx - sx * wy) / den, u = (ry * wx - rx * wy) / den;
    if (!pc_within_end(g, t, e1, 0) || !pc_within_end(g, t, e1, 1) ||
        !pc_within_end(g, u, e2, 0) || !pc_within_end(g, u, e2, 1))
        return PG_PLAN_NONE;
    // A parameter just outside its edge (the crossing is at that edge's end
    // vertex) would put the point outside the graph's box: clamp it.
    PgPt a = pc_edge_point(e1, pc_clamp(t, 0.0, 1.0)), b = pc_edge_point(e2, pc_clamp(u, 0.0, 1.0));
    p->x = pc_clamp((a.x + b.x) / 2.0, g->xmin, g->xmax);
    p->y = pc_clamp((a.y + b.y) / 2.0, g->ymin, g->ymax);
    p->t = pc_clamp(t, 0.0, 1.0);
    p->u = pc_clamp(u, 0.0, 1.0);
    p->sin = std::fabs(den) / std::sqrt((rx * rx + ry * ry) * (sx * sx + sy * sy));
    return PG_PLAN_CROSS;
}

template <class E>
int pc_plan_pair(SPSpgraph* g, const E* e1, const E* e2, PgPlan* p) noexcept
{
    if (e1->v[0] == e2->v[0] && e1->v[1] == e2->v[1]) {
        p->ta = 0.0, p->tb = 1.0;
        return PG_PLAN_OVERLAP;
    }
    if (e1->v[0] == e2->v[1] && e1->v[1] == e2->v[0]) {
        p->ta = 1.0, p->tb = 0.0;
        return PG_PLAN_OVERLAP;
    }
    bool shared = pc_shares_vertex(e1, e2);
    int counter = shared ? 3 : 2;
    counter -= pc_point_on_edge(g, e1->v[0], e2) + pc_point_on_edge(g, e1->v[1], e2);
    counter -= pc_point_on_edge(g, e2->v[0], e1) + pc_point_on_edge(g, e2->v[1], e1);
    if (counter <= 0) {
        p->ta = pc_projection(e1, e2->v[0]->x, e2->v[0]->y);
        p->tb = pc_projection(e1, e2->v[1]->x, e2->v[1]->y);
        return PG_PLAN_OVERLAP;
    }
    if (shared)
        return PG_PLAN_NONE;
    return pc_plan_crossing(g, e1, e2, p);
}

// Copies the source serials of `from` into the fresh edge `to`.
int pc_copy_serials(SPSpgraph* g, SPSpgedge* to, const SPSpgedge* from) noexcept;
// The winding number of the contours round (px, py), a ray cast towards
// pseudo-angle alpha.
int pc_chain_winding(const SPSpgcontour* chain, double px, double py, double alpha) noexcept;

// ------------------------------------------------ bulk cutting (pgraph_arrange.cpp)

// Cuts the current list at every crossing at once, from a uniform grid of
// its edges, and sorts the rotations at each vertex. 1 when done (the list
// is cut and joined), 0 when the list holds a case only the pairwise
// cutting settles (an overlap, a near touch, a crossing snapped to another
// vertex that may reach further), having changed nothing but adding
// vertices; -1 on failure.
int pc_arrange_list(SPSpgraph* g) noexcept;
// The same for a new list, labelled by the windings of `chain` under the
// rule and pruned as the insertion would, keeping only the edges that
// survive: 1, 0 or -1 likewise.
int pc_arrange_insertion(SPSpgraph* g, int operand, int rule, const SPSpgcontour* chain) noexcept;
// Modes 1 and 2: the simplification's cutting, labels and deletion at
// once, keeping only the edges between selected and unselected regions,
// labelled finally: 1, 0 or -1 likewise. The faces are left to be built.
int pc_arrange_simplify(SPSpgraph* g) noexcept;
// 0 leaves every cutting to the pairwise walk; tests compare the two.
extern int pc_bulk_cutting;

// ------------------------------------------------------ faces (pgraph_face.cpp)

int pc_prepare(SPSpgraph* g) noexcept;
int pc_build_faces(SPSpgraph* g) noexcept;
void pc_free_faces(SPSpgraph* g) noexcept;
// Faces nested by brute force up to this many in one list (the quadtree
// takes over above it); tests lower or raise it to compare the two.
extern int pc_nest_brute_limit;
// Clears the module's one static, the face cursor of nesting.
void pc_reset_face_cursor() noexcept;
// Frees the cycle indexes of nesting (none: nothing).
void pc_free_cycles(SPSpgraph* g) noexcept;
// Frees the faces' sides and corners.
void pc_free_sides(SPSpgraph* g) noexcept;

// Side of face F's representative edge.
inline int pc_face_side(const SPSpgface* f) noexcept { return (f->word & kFaceSide) ? 1 : 0; }
inline uint32_t pc_face_depth(const SPSpgface* f) noexcept { return f->word & kFaceDepth; }

#endif
