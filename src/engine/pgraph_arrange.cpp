// Bulk cutting of an edge list: every pair of edges that can meet is found
// once on a uniform grid and planned by the pair rules of the pairwise
// cutting, each edge is cut at its crossings in order along it, and the
// rotations are put in order at every vertex: from the two edges'
// directions at a plain crossing, by angle elsewhere. Pieces and rotations
// live in flat arrays until the end, so an insertion can label its faces
// (along each edge, stepping across its crossings) and prune before a
// single record is made.
//
// The result must be what the pairwise cutting would accept as finished:
// no pair of pieces that its pair function would still cut or merge. A
// piece lies on its edge's line between vertices that are exact crossing
// points, so only a few kinds of piece can meet such a pair: pieces next
// to a crossing that snapped to an older vertex, pieces near a crossing
// or a shared vertex of two nearly parallel edges, and pieces near a
// crossing where their edge has another vertex so close that it could lie
// within the tolerance of the crossing's other edge. Those are checked
// against every piece near them. Pairs the pairwise cutting would still change,
// overlaps and edges whose vertices fall out of order go to that cutting,
// with every piece a few tolerances round them, as a list of their own;
// its pieces replace them. Where even that cannot settle (its pieces meet
// one outside that way, it runs out of splits, angles tie), the whole list
// goes back to the pairwise cutting as it was.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/frame.h"
#include "engine/pgraph_impl.h"

namespace {

// Lines closer to parallel than this sine are checked near their meeting.
constexpr double kNearParallel = 1.0 / 256.0;
// The grid: about this many cell entries per edge, from the edges' length.
constexpr double kEntriesPerEdge = 64.0;
constexpr int64_t kMaxCells = int64_t{1} << 22;

int fail3(SPSpgraph* g) noexcept { return pc_fail(g, SPS_EVMERROR); }

// Blocks whose work is done, lent again as room for later arrays: their
// pages are touched already, and fresh ones cost a fault each, which in a
// big cutting is a good part of its time. Spans go back when their array
// is released and join the free spans beside them.
class Room {
public:
    Room() = default;
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;
    ~Room()
    {
        for (int k = 0; k < nblocks_; k++)
            SPS_FREE(blocks_[k]);
    }
    // Takes over a block from the engine allocator (freeing it if full).
    void add(void* p, size_t size) noexcept
    {
        if (!p)
            return;
        if (nblocks_ == kBlocks || nspans_ == kSpans) {
            SPS_FREE(p);
            return;
        }
        blocks_[nblocks_++] = p;
        spans_[nspans_++] = {static_cast<unsigned char*>(p), size, false};
    }
    void* take(size_t bytes) noexcept
    {
        bytes = (bytes + 63) & ~static_cast<size_t>(63);
        for (int k = 0; k < nspans_; k++) {
            Span& s = spans_[k];
            if (s.used || s.size < bytes)
                continue;
            if (s.size - bytes >= 4096 && nspans_ < kSpans)
                spans_[nspans_++] = {s.p + bytes, s.size - bytes, false};
            else
                bytes = s.size;
            s.size = bytes;
            s.used = true;
            return s.p;
        }
        return nullptr;
    }
    void give(void* p) noexcept
    {
        int k = find(static_cast<unsigned char*>(p));
        if (k < 0)
            return;
        spans_[k].used = false;
        // Joins the free span after it, then the one before.
        int after = find(spans_[k].p + spans_[k].size);
        if (after >= 0 && !spans_[after].used) {
            spans_[k].size += spans_[after].size;
            drop(after);
            k = find(static_cast<unsigned char*>(p));
        }
        for (int b = 0; b < nspans_; b++)
            if (!spans_[b].used && b != k && spans_[b].p + spans_[b].size == spans_[k].p) {
                spans_[b].size += spans_[k].size;
                drop(k);
                break;
            }
    }

private:
    static constexpr int kBlocks = 4, kSpans = 64;
    struct Span {
        unsigned char* p;
        size_t size;
        bool used;
    };
    int find(const unsigned char* p) const noexcept
    {
        for (int k = 0; k < nspans_; k++)
            if (spans_[k].p == p)
                return k;
        return -1;
    }
    void drop(int k) noexcept { spans_[k] = spans_[--nspans_]; }
    void* blocks_[kBlocks] = {};
    Span spans_[kSpans] = {};
    int nblocks_ = 0, nspans_ = 0;
};

// A heap array of plain items from the engine allocator, or lent by a Room.
template <class T>
struct Buf {
    T* p = nullptr;
    Room* lender = nullptr;
    size_t bytes = 0;
    Buf() = default;
    Buf(const Buf&) = delete;
    Buf& operator=(const Buf&) = delete;
    ~Buf() { release(); }
    void release() noexcept
    {
        if (lender)
            lender->give(p);
        else
            SPS_FREE(p);
        p = nullptr;
        lender = nullptr;
        bytes = 0;
    }
    // Gives the block over to the room.
    void lend_to(Room* room) noexcept
    {
        if (!lender) {
            room->add(p, bytes);
            p = nullptr;
            bytes = 0;
        }
        release();
    }
    bool make(SPSpgraph* g, int64_t n, Room* room = nullptr) noexcept
    {
        release();
        if (n < 1)
            n = 1;
        if (static_cast<uint64_t>(n) > SIZE_MAX / sizeof(T) / 2) {
            fail3(g);
            return false;
        }
        size_t size = sizeof(T) * static_cast<size_t>(n);
        if (room && (p = static_cast<T*>(room->take(size)))) {
            lender = room;
        } else if (!(p = static_cast<T*>(SPS_MALLOC(size)))) {
            fail3(g);
            return false;
        } else if (size >= (size_t{4} << 20)) {
            pc_prefault(p, size);
        }
        bytes = size;
        return true;
    }
    // Keeps the items, with room for n (a large block moves without a
    // copy where the system can remap it).
    bool grow(SPSpgraph* g, int64_t n) noexcept
    {
        size_t size = static_cast<uint64_t>(n) > SIZE_MAX / sizeof(T) / 2
                          ? 0
                          : sizeof(T) * static_cast<size_t>(n < 1 ? 1 : n);
        void* q = nullptr;
        if (size && lender) {
            if ((q = SPS_MALLOC(size)))
                std::memcpy(q, p, std::min(size, bytes));
        } else if (size) {
            q = SPS_REALLOC(p, size);
        }
        if (!q) {
            fail3(g);
            return false;
        }
        if (lender)
            lender->give(p);
        p = static_cast<T*>(q);
        lender = nullptr;
        bytes = size;
        return true;
    }
    bool zero(SPSpgraph* g, int64_t n, Room* room = nullptr) noexcept
    {
        if (!make(g, n, room))
            return false;
        std::memset(static_cast<void*>(p), 0, bytes);
        return true;
    }
    T& operator[](int64_t i) noexcept { return p[i]; }
    const T& operator[](int64_t i) const noexcept { return p[i]; }
};

// A piece of an edge between two consecutive vertices on it, with the
// parameter of its end on the edge's line (its start is where the piece
// before it ends, or 0).
struct Piece {
    SPSpgvertex* v[2];
    double t1;
    int32_t edge;
    uint8_t dead;  // replaced by the pairwise cutting's pieces, or room no piece took
};

// The edge crossing a piece at its end, or -1, and whether it goes to the
// piece's left: all the labelling reads of a piece as it goes along.
struct Ahead {
    int32_t edge : 31;
    uint32_t left : 1;
};

// The parameter where piece q, of the pieces of its edge from `first`,
// starts.
double start_of(const Piece* q, const Piece* first) noexcept { return q > first ? q[-1].t1 : 0.0; }

struct Event {
    double t;
    SPSpgvertex* v;
    int32_t raw;         // its place among the raw events: crossing raw / 2
    int32_t other;       // the crossing's other edge
    float sin;           // of the angle between the crossing's two edges
    int32_t in : 30;     // the end of the piece coming in, or -1
    uint32_t exact : 1;  // the vertex is the crossing's own point
    uint32_t left : 1;   // the other edge goes to the left of this one
};

// A crossing of two edges, its vertex made as it is found; its events
// on the edges are raw events 2k and 2k + 1. A plain one (its own new
// vertex, met by its two edges only, at an angle, with pieces that lie on
// their lines) has its four ends put in order without sorting.
struct Cross {
    double t[2];  // the parameter on each edge
    SPSpgvertex* v;
    int32_t edge[2];
    float sin;  // of the angle between the two edges
    uint8_t flags;
};

enum : uint8_t {
    kPlain = 1,
    kTurnsLeft = 2,  // the second edge goes to the left of the first
    kExact = 4,      // the vertex is the crossing's own point
};

// A stretch of an edge whose pieces are checked.
struct Mark {
    int32_t edge;
    double t0, t1;
};

struct Seg {
    double ax, ay, bx, by;
    float box[4];  // the range widened by the tolerance, rounded outwards
    SPSpgvertex* v[2];
};

PgPt pc_end(const Seg* s, int k) noexcept { return k ? PgPt{s->bx, s->by} : PgPt{s->ax, s->ay}; }

bool boxes_meet(const float* a, const float* b) noexcept
{
    return !(a[2] < b[0] || b[2] < a[0] || a[3] < b[1] || b[3] < a[1]);
}

struct Arrangement {
    SPSpgraph* g;
    // Blocks done with, for later arrays; first, as the arrays it lends
    // give their spans back as they go.
    Room room;
    // The edges the pieces come from: the list's (nlist of them, in the
    // grid), then the records the pairwise cutting left, a piece each.
    int32_t n = 0, nlist = 0;
    Buf<SPSpgedge*> edges;
    Buf<Seg> seg;

    // Grid of the edges.
    double gx, gy, inv, margin;
    int32_t cols = 0, rows = 0;
    Buf<int32_t> cellstart, cellitems;
    // Crossings, and the crossing that made each new vertex (numbered from
    // `first`).
    PgStack<Cross> cross;
    PgStack<int32_t> owner;
    int32_t first = 0;
    int32_t ncross = 0;
    Buf<uint8_t> flags;  // per crossing, once the crossings are gone
    // Per raw event, the end of the piece coming in to its vertex (the
    // piece going out has the next end), or -1: apart from the events, as
    // it is written in the order of the edges, not of the crossings.
    Buf<int32_t> inend;
    PgStack<Mark> marks;
    // Pieces of edge i: piecestart[i] .. piecestart[i + 1] - 1.
    Buf<int32_t> piecestart;
    Buf<Piece> pieces;
    int32_t npieces = 0;
    // Per piece of a list edge, the other edge of the crossing at its end
    // and the way it goes.
    Buf<Ahead> ahead;
    Buf<uint8_t> suspect;  // checked against its neighbours, or replaced by the walk
    // The rotations: for each end (2 * piece + end), the next end round
    // its vertex by angle; `plain` marks the ends of plain crossings, put
    // in order from the two edges' directions.
    Buf<int32_t> rnext;
    Buf<uint8_t> plain;
    // The records of the kept pieces once made, and per piece 1 + its
    // place among them (0: not kept).
    PgStack<SPSpgedge*> recs;
    Buf<int32_t> recno;
    // Pieces the pairwise cutting must settle, and edges all of whose
    // pieces it must.
    PgStack<int32_t> seeds, seededges;
    Buf<int32_t> seen;  // per list edge, the stamp of the last search
    int32_t stamp = 0;
    bool done = false;  // the records of the cut pieces are in the list

    explicit Arrangement(SPSpgraph* graph) : g(graph) {}
    Arrangement(const Arrangement&) = delete;
    Arrangement& operator=(const Arrangement&) = delete;
    ~Arrangement();

    SPSpgedge* record(int32_t k) const noexcept { return recno[k] ? recs.items[recno[k] - 1] : nullptr; }
    int column(double x) const noexcept
    {
        double c = (x - gx) * inv;
        return c < 0.0 ? 0 : c >= cols ? cols - 1 : static_cast<int>(c);
    }
    int row(double y) const noexcept
    {
        double r = (y - gy) * inv;
        return r < 0.0 ? 0 : r >= rows ? rows - 1 : static_cast<int>(r);
    }
};

// ------------------------------------------------------------------ grid

int collect(Arrangement* a) noexcept
{
    SPSpgraph* g = a->g;
    a->n = a->nlist = g->cur->count;
    if (!a->edges.make(g, a->n) || !a->seg.make(g, a->n) ||
        !a->seen.make(g, a->n))
        return -1;
    for (int32_t i = 0; i < a->n; i++)
        a->seen[i] = -1;
    int32_t i = 0;
    double length = 0.0;
    for (SPSpgedge* e = g->cur->first; e; e = e->next, i++) {
        if (i >= a->n || e->v[0] == e->v[1])
            return pc_fail(g, SPS_EUNDEFINED);
        a->edges[i] = e;
        Seg& s = a->seg[i];
        s.ax = e->v[0]->x, s.ay = e->v[0]->y, s.bx = e->v[1]->x, s.by = e->v[1]->y;
        s.v[0] = e->v[0], s.v[1] = e->v[1];
        double t = g->tol;
        s.box[0] = pc_widened(std::min(s.ax, s.bx) - t, false);
        s.box[1] = pc_widened(std::min(s.ay, s.by) - t, false);
        s.box[2] = pc_widened(std::max(s.ax, s.bx) + t, true);
        s.box[3] = pc_widened(std::max(s.ay, s.by) + t, true);
        length += std::hypot(s.bx - s.ax, s.by - s.ay);
    }
    if (i != a->n)
        return pc_fail(g, SPS_EUNDEFINED);
    // The margin the walk's pair tests allow, doubled: every point a pair
    // can act at lies in a cell both edges are entered in.
    double big = 1.0;
    for (double c : {g->xmin, g->ymin, g->xmax, g->ymax})
        if (std::fabs(c) > big)
            big = std::fabs(c);
    g->apart = 2.0 * g->tol * (1.0 + 1e-9) + 1e-12 * big;
    a->margin = 2.0 * g->apart;
    double w = g->xmax - g->xmin + 2.0 * a->margin, h = g->ymax - g->ymin + 2.0 * a->margin;
    double by_length = length / (kEntriesPerEdge * a->n);
    double by_area = std::sqrt(w * h / (2.0 * a->n + 16.0));
    double cell = std::max({by_length, by_area, std::sqrt(w * h / kMaxCells), 4.0 * a->margin});
    double cw = std::ceil(w / cell), ch = std::ceil(h / cell);
    if (!(cw * ch <= 2.0 * kMaxCells))
        return pc_fail(g, SPS_EUNDEFINED);
    a->cols = std::max(1, static_cast<int32_t>(cw));
    a->rows = std::max(1, static_cast<int32_t>(ch));
    a->gx = g->xmin - a->margin, a->gy = g->ymin - a->margin;
    a->inv = 1.0 / cell;
    return 0;
}

// Calls fn(cell) for each cell the edge's band of the margin's width
// touches, row by row.
template <class F>
void cover(const Arrangement* a, const Seg& s, F fn) noexcept
{
    double m = a->margin, cell = 1.0 / a->inv;
    double dx = s.bx - s.ax, dy = s.by - s.ay;
    int r0 = a->row(std::min(s.ay, s.by) - m), r1 = a->row(std::max(s.ay, s.by) + m);
    for (int r = r0; r <= r1; r++) {
        double y0 = a->gy + r * cell - m, y1 = a->gy + (r + 1) * cell + m;
        double x0, x1;
        if (dy == 0.0) {
            x0 = std::min(s.ax, s.bx), x1 = std::max(s.ax, s.bx);
        } else {
            double t0 = pc_clamp((y0 - s.ay) / dy, 0.0, 1.0), t1 = pc_clamp((y1 - s.ay) / dy, 0.0, 1.0);
            double xa = s.ax + t0 * dx, xb = s.ax + t1 * dx;
            x0 = std::min(xa, xb), x1 = std::max(xa, xb);
        }
        int c0 = a->column(x0 - m), c1 = a->column(x1 + m);
        int64_t base = static_cast<int64_t>(r) * a->cols;
        for (int c = c0; c <= c1; c++)
            fn(base + c);
    }
}

int build_grid(Arrangement* a) noexcept
{
    SPSpgraph* g = a->g;
    int64_t ncells = static_cast<int64_t>(a->cols) * a->rows;
    if (!a->cellstart.zero(g, ncells + 1))
        return -1;
    int32_t* start = a->cellstart.p;
    int64_t total = 0;
    for (int32_t i = 0; i < a->n; i++)
        cover(a, a->seg[i], [&](int64_t c) {
            start[c + 1]++;
            total++;
        });
    if (total > INT32_MAX / 2)
        return fail3(g);
    for (int64_t c = 0; c < ncells; c++)
        start[c + 1] += start[c];
    if (!a->cellitems.make(g, total))
        return -1;
    Buf<int32_t> fill;
    if (!fill.make(g, ncells))
        return -1;
    std::memcpy(fill.p, start, sizeof(int32_t) * static_cast<size_t>(ncells));
    for (int32_t i = 0; i < a->n; i++)
        cover(a, a->seg[i], [&](int64_t c) { a->cellitems[fill[c]++] = i; });
    return 0;
}

// ----------------------------------------------------------------- pairs

int64_t cell_of(const Arrangement* a, double x, double y) noexcept
{
    return static_cast<int64_t>(a->row(y)) * a->cols + a->column(x);
}

// Marks the stretch of edge i within `reach` of parameter t (both sides).
int mark_stretch(Arrangement* a, int32_t i, double t, double reach) noexcept
{
    const Seg& s = a->seg[i];
    double len = std::hypot(s.bx - s.ax, s.by - s.ay);
    double dt = reach / len * (1.0 + 1e-6) + 1e-12;
    return a->marks.push(a->g, {i, t - dt, t + dt});
}

// Plans the pair in the cell that holds its crossing: 1, or -1 on failure.
int plan_edges(Arrangement* a, int64_t cell, int32_t i, int32_t j, const Seg& s1,
               const Seg& s2) noexcept
{
    SPSpgraph* g = a->g;
    const SPSpgedge *e1 = a->edges[i], *e2 = a->edges[j];
    PgPlan p;
    int kind;
    // Ends clear of both lines by the margin: the pair crosses inside both
    // edges or not at all, and no vertex lookup can say otherwise.
    double rx = s1.bx - s1.ax, ry = s1.by - s1.ay, sx = s2.bx - s2.ax, sy = s2.by - s2.ay;
    double c0 = pc_side_of(s1.ax, s1.ay, rx, ry, s2.ax, s2.ay);
    double c1 = pc_side_of(s1.ax, s1.ay, rx, ry, s2.bx, s2.by);
    double c2 = pc_side_of(s2.ax, s2.ay, sx, sy, s1.ax, s1.ay);
    double c3 = pc_side_of(s2.ax, s2.ay, sx, sy, s1.bx, s1.by);
    double m1 = (rx * rx + ry * ry) * g->apart * g->apart;
    double m2 = (sx * sx + sy * sy) * g->apart * g->apart;
    if (c0 * c0 > m1 && c1 * c1 > m1 && c2 * c2 > m2 && c3 * c3 > m2) {
        if ((c0 > 0.0) == (c1 > 0.0) || (c2 > 0.0) == (c3 > 0.0))
            return 1;
        // The crossing lies inside both edges, so the plan is the crossing's
        // own arithmetic, as pc_plan_crossing does it, without the checks at
        // the ends; one that falls outside the cell is planned in the cell
        // that holds it.
        double wx = s1.ax - s2.ax, wy = s1.ay - s2.ay;
        double den = sx * ry - sy * rx;
        double t = (sy * wx - sx * wy) / den, u = (ry * wx - rx * wy) / den;
        if (t > 0.0 && t < 1.0 && u > 0.0 && u < 1.0) {
            p.x = pc_clamp((s1.ax + t * rx + (s2.ax + u * sx)) / 2.0, g->xmin, g->xmax);
            p.y = pc_clamp((s1.ay + t * ry + (s2.ay + u * sy)) / 2.0, g->ymin, g->ymax);
            if (cell_of(a, p.x, p.y) != cell)
                return 1;
            p.t = t, p.u = u;
            p.sin = std::fabs(den) / std::sqrt((rx * rx + ry * ry) * (sx * sx + sy * sy));
            kind = PG_PLAN_CROSS;
        } else {
            kind = pc_plan_crossing(g, &s1, &s2, &p);
        }
    } else {
        if (pc_beside_line(g, s1.ax, s1.ay, s1.bx, s1.by, s2.ax, s2.ay, s2.bx, s2.by) ||
            pc_beside_line(g, s2.ax, s2.ay, s2.bx, s2.by, s1.ax, s1.ay, s1.bx, s1.by))
            return 1;
        kind = pc_plan_pair(g, e1, e2, &p);
    }
    if (kind == PG_PLAN_OVERLAP)
        return a->seededges.push(g, i) < 0 || a->seededges.push(g, j) < 0 ? -1 : 1;
    if (kind == PG_PLAN_NONE) {
        if (!pc_shares_vertex(e1, e2))
            return 1;
        // Edges leaving one vertex in nearly the same direction come near
        // each other's pieces along a stretch from it.
        for (int k1 = 0; k1 < 2; k1++)
            for (int k2 = 0; k2 < 2; k2++) {
                const SPSpgvertex* v = e1->v[k1];
                if (v != e2->v[k2] || cell_of(a, v->x, v->y) != cell)
                    continue;
                double ux = e1->v[1 - k1]->x - v->x, uy = e1->v[1 - k1]->y - v->y;
                double wx = e2->v[1 - k2]->x - v->x, wy = e2->v[1 - k2]->y - v->y;
                double dot = ux * wx + uy * wy, crs = std::fabs(ux * wy - uy * wx);
                double norm = std::sqrt((ux * ux + uy * uy) * (wx * wx + wy * wy));
                if (!(dot > 0.0) || crs >= kNearParallel * norm)
                    continue;
                double reach = crs > 0.0 ? g->apart * norm / crs : INFINITY;
                reach = std::min(reach, 4.0 * (std::sqrt(ux * ux + uy * uy) + std::sqrt(wx * wx + wy * wy)));
                if (mark_stretch(a, i, k1, reach) < 0 || mark_stretch(a, j, k2, reach) < 0)
                    return -1;
            }
        return 1;
    }
    if (cell_of(a, p.x, p.y) != cell)
        return 1;
    // The vertex, in the order found; a crossing that meets a vertex of
    // another makes neither plain, and one that snapped to a vertex
    // elsewhere marks its neighbourhood on both edges.
    int32_t k = a->cross.count, before = g->nvertices;
    SPSpgvertex* v = pc_find_vertex(g, p.x, p.y);
    if (!v)
        return -1;
    bool made = g->nvertices > before, exact = v->x == p.x && v->y == p.y;
    uint8_t flags = static_cast<uint8_t>((made && p.sin >= kNearParallel ? kPlain : 0) |
                                         (rx * sy - ry * sx > 0.0 ? kTurnsLeft : 0) | (exact ? kExact : 0));
    double u = p.u;
    if (a->cross.push(g, {{p.t, u}, v, {i, j}, static_cast<float>(p.sin), flags}) < 0)
        return -1;
    // The crossings fill fresh memory: ask for the line a few on.
    if (a->cross.count + 8 < a->cross.capacity)
        __builtin_prefetch(a->cross.items + a->cross.count + 8, 1);
    if (made ? a->owner.push(g, k) < 0 : false)
        return -1;
    if (!made && v->number >= a->first)
        a->cross.items[a->owner.items[v->number - a->first]].flags &= ~kPlain;
    if (!exact && (mark_stretch(a, i, p.t, 2.0 * g->apart) < 0 || mark_stretch(a, j, u, 2.0 * g->apart) < 0))
        return -1;
    if (p.sin < kNearParallel) {
        double reach = g->apart / std::max(p.sin, 1e-300);
        reach = std::min(reach, 4.0 * (std::hypot(s1.bx - s1.ax, s1.by - s1.ay) +
                                       std::hypot(s2.bx - s2.ax, s2.by - s2.ay)));
        if (mark_stretch(a, i, p.t, reach) < 0 || mark_stretch(a, j, u, reach) < 0)
            return -1;
    }
    return 1;
}

int find_pairs(Arrangement* a) noexcept
{
    SPSpgraph* g = a->g;
    PgStack<Seg> local;
    for (int64_t c = 0; c < static_cast<int64_t>(a->cols) * a->rows; c++) {
        if ((c & 1023) == 0 && SPS_cancel_requested())
            return pc_fail(g, SPS_EUNDEFINEDRESULT);
        // The cell's segments side by side, as every pair reads them.
        int32_t b = a->cellstart[c], e = a->cellstart[c + 1];
        local.count = 0;
        for (int32_t x = b; x < e; x++)
            if (local.push(g, a->seg[a->cellitems[x]]) < 0)
                return -1;
        for (int32_t x = 0; x < e - b; x++) {
            const Seg& si = local.items[x];
            for (int32_t y = x + 1; y < e - b; y++) {
                const Seg& sj = local.items[y];
                if (!boxes_meet(si.box, sj.box))
                    continue;
                int r = plan_edges(a, c, a->cellitems[b + x], a->cellitems[b + y], si, sj);
                if (r <= 0)
                    return r;
            }
        }
    }
    return 1;
}

// ---------------------------------------------------------------- pieces

bool event_before(const Event& x, const Event& y) noexcept
{
    return x.t < y.t || (x.t == y.t && x.raw < y.raw);
}

// Sorts the n events waiting at `from` (a piece's room each) into `out` by
// parameter. They fall about evenly over [0, 1], so a pass into buckets
// by parameter leaves only neighbours out of order, for an insertion sort
// to finish.
void sort_events(const unsigned char* from, int64_t n, Event* out) noexcept
{
    auto waiting = [from](int64_t k) {
        Event x;
        std::memcpy(&x, from + sizeof(Piece) * static_cast<size_t>(k), sizeof x);
        return x;
    };
    if (n > 64) {
        // About two events a bucket: the insertion sort then moves few.
        constexpr int kMostBuckets = 4096;
        int nb = 64;
        while (nb < kMostBuckets && 2 * nb < n)
            nb *= 2;
        int32_t count[kMostBuckets + 1];
        std::fill(count, count + nb + 1, 0);
        double scale = nb;
        auto bucket = [nb, scale](double t) {
            int k = static_cast<int>(t * scale);
            return k < 0 ? 0 : k >= nb ? nb - 1 : k;
        };
        for (int64_t k = 0; k < n; k++)
            count[bucket(waiting(k).t) + 1]++;
        for (int k = 0; k < nb; k++)
            count[k + 1] += count[k];
        for (int64_t k = 0; k < n; k++) {
            Event x = waiting(k);
            out[count[bucket(x.t)]++] = x;
        }
    } else {
        for (int64_t k = 0; k < n; k++)
            out[k] = waiting(k);
    }
    for (Event* x = out + 1; x < out + n; x++) {
        Event v = *x;
        Event* y = x;
        for (; y > out && event_before(v, y[-1]); y--)
            *y = y[-1];
        *y = v;
    }
}

// Marks the stretch round each crossing on edge i (events [b, e)) where
// the edge has another vertex nearer than the margin over the sine of the
// crossing's angle: only such a vertex can come within the tolerance of
// the other edge. Nearly parallel crossings are marked already; one left
// out of the cutting (its vertex met twice) is marked always.
int mark_crowded(Arrangement* a, int32_t i, const Event* b, const Event* e) noexcept
{
    SPSpgraph* g = a->g;
    const Seg& sg = a->seg[i];
    double len = std::hypot(sg.bx - sg.ax, sg.by - sg.ay);
    for (const Event* x = b; x < e; x++) {
        if (x->sin < kNearParallel)
            continue;
        double reach = g->apart / x->sin;
        int32_t d = x->in;
        bool close = d < 0;
        if (!close) {
            const Piece *in = a->pieces.p + (d >> 1), *first = a->pieces.p + a->piecestart[i];
            double before = in->t1 - start_of(in, first), after = in[1].t1 - in->t1;
            close = std::min(before, after) * len < reach * (1.0 + 1e-6);
        }
        if (close && mark_stretch(a, i, x->t, reach) < 0)
            return -1;
    }
    return 0;
}

// Cuts each edge at its events in order; an edge whose vertices do not
// follow each other along it is cut in the order they lie and left to the
// walk. 1, or -1 on failure.
int make_pieces(Arrangement* a) noexcept
{
    SPSpgraph* g = a->g;
    int32_t nraw = 2 * a->cross.count;
    int64_t most = static_cast<int64_t>(a->n) + nraw;
    if (most > kPgMaxEdges)
        return fail3(g);
    Buf<int32_t> evstart;
    if (!evstart.zero(g, a->n + 1) || !a->piecestart.make(g, a->n + 1) || !a->pieces.make(g, most))
        return -1;
    for (int32_t k = 0; k < a->cross.count; k++)
        for (int32_t i : a->cross.items[k].edge)
            evstart[i + 1]++;
    for (int32_t i = 0; i < a->n; i++)
        evstart[i + 1] += evstart[i];
    // Edge i has room for its pieces from slot evstart[i] + i, one more
    // than its events, and its events wait there, a piece's room each: its
    // pieces are made from a copy of them into the same slots, still in the
    // cache, and fresh memory is touched once for both. Slots its pieces
    // leave over (events left out) stay as dead pieces.
    static_assert(sizeof(Event) <= sizeof(Piece));
    unsigned char* waiting = reinterpret_cast<unsigned char*>(a->pieces.p);
    {
        Buf<int32_t> fill;
        if (!fill.make(g, a->n))
            return -1;
        for (int32_t i = 0; i < a->n; i++)
            fill[i] = evstart[i] + i;
        for (int32_t r = 0; r < nraw; r++) {
            const Cross& c = a->cross.items[r >> 1];
            int side = r & 1;
            // The second edge goes to the left of the first, or the
            // first to the right of the second.
            bool left = ((c.flags & kTurnsLeft) != 0) != (side == 1);
            Event ev{c.t[side], c.v, r, c.edge[1 - side], c.sin, -1, (c.flags & kExact) != 0, left};
            std::memcpy(waiting + sizeof(Piece) * static_cast<size_t>(fill[c.edge[side]]++), &ev, sizeof ev);
        }
    }
    // The crossings are done with but for their flags: their block takes
    // the later arrays.
    a->ncross = a->cross.count;
    if (!a->flags.make(g, a->ncross))
        return -1;
    for (int32_t k = 0; k < a->ncross; k++)
        a->flags[k] = a->cross.items[k].flags;
    a->room.add(a->cross.items, sizeof(Cross) * static_cast<size_t>(a->cross.capacity));
    a->cross.items = nullptr, a->cross.count = a->cross.capacity = 0;
    a->room.add(a->owner.items, sizeof(int32_t) * static_cast<size_t>(a->owner.capacity));
    a->owner.items = nullptr, a->owner.count = a->owner.capacity = 0;
    if (!a->ahead.make(g, most, &a->room) || !a->inend.make(g, nraw, &a->room))
        return -1;
    for (int32_t r = 0; r < nraw; r++)
        a->inend[r] = -1;
    int32_t most_on_edge = 0;
    for (int32_t i = 0; i < a->n; i++)
        most_on_edge = std::max(most_on_edge, evstart[i + 1] - evstart[i]);
    Buf<Event> events;
    if (!events.make(g, most_on_edge))
        return -1;
    int32_t np = 0;
    for (int32_t i = 0; i < a->n; i++) {
        Event* b = events.p;
        Event* e = events.p + (evstart[i + 1] - evstart[i]);
        sort_events(waiting + sizeof(Piece) * static_cast<size_t>(evstart[i] + i), e - b, b);
        SPSpgedge* edge = a->edges[i];
        a->piecestart[i] = np = evstart[i] + i;
        // In order of parameter; where snapped vertices fall out of that
        // order, in order of where they lie, leaving out any beyond an end
        // or on another, for the walk to settle with the whole edge.
        for (int by_place = 0; by_place < 2; by_place++) {
            np = a->piecestart[i];
            SPSpgvertex* last = edge->v[0];
            double lastt = 0.0;
            bool ordered = true;
            for (Event* x = b; x <= e; x++) {
                // The in-ends land all over their array: ask for the line early.
                if (x + 40 < e)
                    __builtin_prefetch(&a->inend[x[40].raw], 1);
                SPSpgvertex* v = x < e ? x->v : edge->v[1];
                if (x < e && (v == last || v == edge->v[0] || v == edge->v[1])) {
                    a->flags[x->raw >> 1] &= ~kPlain;
                    continue;
                }
                // An exact vertex lies where its parameter says.
                double t = x == e ? 1.0 : x->exact && !by_place ? x->t : pc_projection(edge, v->x, v->y);
                if (!(t > lastt) || (x < e && !(t < 1.0))) {
                    if (!by_place) {
                        ordered = false;
                        break;
                    }
                    a->flags[x->raw >> 1] &= ~kPlain;
                    continue;
                }
                if (x < e)
                    a->inend[x->raw] = x->in = 2 * np + 1;
                a->ahead[np] = x < e ? Ahead{x->other, x->left} : Ahead{-1, 0};
                a->pieces[np++] = {{last, v}, t, i, 0};
                last = v, lastt = t;
            }
            if (ordered) {
                if (mark_crowded(a, i, b, e) < 0)
                    return -1;
                break;
            }
            for (Event* x = b; x < e; x++) {
                x->t = pc_projection(edge, x->v->x, x->v->y);
                a->flags[x->raw >> 1] &= ~kPlain;
                a->inend[x->raw] = x->in = -1;
            }
            std::sort(b, e, event_before);
            if (a->seededges.push(g, i) < 0)
                return -1;
        }
        for (; np < evstart[i + 1] + i + 1; np++) {
            a->ahead[np] = {-1, 0};
            a->pieces[np] = {{edge->v[1], edge->v[1]}, 1.0, i, 1};
        }
    }
    a->piecestart[a->n] = np;
    a->npieces = np;
    return 1;
}

// ------------------------------------------------------------ the checks

// Whether the pairwise cutting would still change the pair.
template <class P, class Q>
bool pair_acts(SPSpgraph* g, const P& p, const Q& q) noexcept
{
    PgPlan plan;
    switch (pc_plan_pair(g, &p, &q, &plan)) {
    case PG_PLAN_OVERLAP:
        return true;
    case PG_PLAN_CROSS: {
        SPSpgvertex* v = pc_lookup_vertex(g, plan.x, plan.y);
        return !v || (v != p.v[0] && v != p.v[1]) || (v != q.v[0] && v != q.v[1]);
    }
    default:
        return false;
    }
}

void piece_box(const SPSpgraph* g, const Piece& p, double* b) noexcept
{
    b[0] = std::min(p.v[0]->x, p.v[1]->x) - g->tol, b[1] = std::min(p.v[0]->y, p.v[1]->y) - g->tol;
    b[2] = std::max(p.v[0]->x, p.v[1]->x) + g->tol, b[3] = std::max(p.v[0]->y, p.v[1]->y) + g->tol;
}

// The parameter range of segment s inside box b, false when it misses.
bool clip(const Seg& s, const double* b, double* t0, double* t1) noexcept
{
    double lo = 0.0, hi = 1.0;
    double d[2] = {s.bx - s.ax, s.by - s.ay}, o[2] = {s.ax, s.ay};
    for (int k = 0; k < 2; k++) {
        double mn = b[k], mx = b[k + 2];
        if (d[k] == 0.0) {
            if (o[k] < mn || o[k] > mx)
                return false;
            continue;
        }
        double ta = (mn - o[k]) / d[k], tb = (mx - o[k]) / d[k];
        if (ta > tb)
            std::swap(ta, tb);
        lo = std::max(lo, ta), hi = std::min(hi, tb);
        if (lo > hi)
            return false;
    }
    *t0 = lo, *t1 = hi;
    return true;
}

int mark_suspects(Arrangement* a) noexcept
{
    SPSpgraph* g = a->g;
    if (!a->suspect.zero(g, a->npieces))
        return -1;
    for (int32_t m = 0; m < a->marks.count; m++) {
        const Mark& mk = a->marks.items[m];
        const Piece* b = a->pieces.p + a->piecestart[mk.edge];
        const Piece* e = a->pieces.p + a->piecestart[mk.edge + 1];
        const Piece* f = std::lower_bound(b, e, mk.t0, [](const Piece& p, double t) { return p.t1 < t; });
        for (; f < e && start_of(f, b) <= mk.t1; f++)
            a->suspect[f - a->pieces.p] = 1;
    }
    return 0;
}

// Calls fn(j) once for each list edge entered in the cells of columns c0..c1
// and rows r0..r1; fn returns 1 to go on. 1, or what fn returned to stop.
template <class F>
int for_each_edge_in(Arrangement* a, int c0, int c1, int r0, int r1, F fn) noexcept
{
    int32_t stamp = ++a->stamp;
    for (int r = r0; r <= r1; r++)
        for (int c = c0; c <= c1; c++) {
            int64_t cell = static_cast<int64_t>(r) * a->cols + c;
            for (int32_t x = a->cellstart[cell]; x < a->cellstart[cell + 1]; x++) {
                int32_t j = a->cellitems[x];
                if (a->seen[j] == stamp)
                    continue;
                a->seen[j] = stamp;
                int rv = fn(j);
                if (rv <= 0)
                    return rv;
            }
        }
    return 1;
}

// Calls fn(k) for each live piece of a list edge in the grid cells round
// box b whose box meets b, each once; fn returns 1 to go on. 1, or what
// fn returned to stop.
template <class F>
int for_each_near(Arrangement* a, const double* b, F fn) noexcept
{
    SPSpgraph* g = a->g;
    // Snapped vertices lie off their edge's line by up to the tolerance.
    double cb[4] = {b[0] - g->tol, b[1] - g->tol, b[2] + g->tol, b[3] + g->tol};
    int c0 = a->column(b[0] - a->margin), c1 = a->column(b[2] + a->margin);
    int r0 = a->row(b[1] - a->margin), r1 = a->row(b[3] + a->margin);
    return for_each_edge_in(a, c0, c1, r0, r1, [&](int32_t j) {
        double t0, t1;
        if (!clip(a->seg[j], cb, &t0, &t1))
            return 1;
        const Piece* qb = a->pieces.p + a->piecestart[j];
        const Piece* qe = a->pieces.p + a->piecestart[j + 1];
        const Piece* q = std::lower_bound(qb, qe, t0, [](const Piece& y, double t) { return y.t1 < t; });
        if (q > qb)
            q--;  // vertices lie off the line by the rounding
        for (; q < qe && start_of(q, qb) <= t1 + 1e-9; q++) {
            if (q->dead)
                continue;
            double qbx[4];
            piece_box(g, *q, qbx);
            if (qbx[2] < b[0] || b[2] < qbx[0] || qbx[3] < b[1] || b[3] < qbx[1])
                continue;
            int rv = fn(static_cast<int32_t>(q - a->pieces.p));
            if (rv <= 0)
                return rv;
        }
        return 1;
    });
}

// Seeds every suspect piece that meets a pair the pairwise cutting would
// change, with the other piece of the pair.
int check_suspects(Arrangement* a) noexcept
{
    SPSpgraph* g = a->g;
    for (int32_t k = 0; k < a->npieces; k++) {
        if (!a->suspect[k] || a->pieces[k].dead)
            continue;
        if ((k & 1023) == 0 && SPS_cancel_requested())
            return pc_fail(g, SPS_EUNDEFINEDRESULT);
        double b[4];
        piece_box(g, a->pieces[k], b);
        int rv = for_each_near(a, b, [&](int32_t q) {
            if (q == k || !pair_acts(g, a->pieces[k], a->pieces[q]))
                return 1;
            return a->seeds.push(g, k) < 0 || a->seeds.push(g, q) < 0 ? -1 : 1;
        });
        if (rv < 0)
            return -1;
    }
    return 1;
}

// Gives every record of a list that is not the graph's back.
void free_list(SPSpgraph* g, const SPSpgedgelist* l) noexcept
{
    for (SPSpgedge* f = l->first; f;) {
        SPSpgedge* next = f->next;
        pc_free_edge(g, f);
        f = next;
    }
}

// Makes R a copy of E standing for piece P: E's multiplicity, labels and
// serials, P's vertices, in no tree.
int copy_record(SPSpgraph* g, SPSpgedge* r, const SPSpgedge* e, const Piece& p) noexcept
{
    *r = *e;
    r->serials = nullptr;  // each piece owns its serial list
    r->v[0] = p.v[0], r->v[1] = p.v[1];
    r->quad = nullptr;
    r->clean = 0;
    return pc_copy_serials(g, r, e);
}

// The pairwise cutting of the seeds and the pieces near them, as records of
// a list of their own; its pieces replace them. 0 when one of its pieces
// meets a pair with a piece outside that would still change.
int settle_seeds(Arrangement* a) noexcept
{
    SPSpgraph* g = a->g;
    if (a->seeds.count == 0 && a->seededges.count == 0)
        return 1;
    Buf<uint8_t> inside;
    if (!inside.zero(g, a->npieces))
        return -1;
    PgStack<int32_t> near;
    auto add = [&](int32_t k) {
        if (inside[k] || a->pieces[k].dead)
            return 1;
        inside[k] = 1;
        return near.push(g, k) < 0 ? -1 : 1;
    };
    for (int32_t x = 0; x < a->seeds.count; x++)
        if (add(a->seeds.items[x]) < 0)
            return -1;
    for (int32_t x = 0; x < a->seededges.count; x++) {
        int32_t i = a->seededges.items[x];
        for (int32_t k = a->piecestart[i]; k < a->piecestart[i + 1]; k++)
            if (add(k) < 0)
                return -1;
    }
    // What a cut there can reach: a few tolerances round every seed.
    double reach = 64.0 * g->apart;
    for (int32_t x = 0, nseeds = near.count; x < nseeds; x++) {
        double b[4];
        piece_box(g, a->pieces[near.items[x]], b);
        b[0] -= reach, b[1] -= reach, b[2] += reach, b[3] += reach;
        if (for_each_near(a, b, add) < 0)
            return -1;
    }
    SPSpgedgelist local{};
    for (int32_t x = 0; x < near.count; x++) {
        Piece& p = a->pieces[near.items[x]];
        SPSpgedge* e = a->edges[p.edge];
        SPSpgedge* r = pc_new_edge(g);
        if (!r || copy_record(g, r, e, p) < 0) {
            if (r)
                pc_free_edge(g, r);
            free_list(g, &local);
            return -1;
        }
        for (int end = 0; end < 2; end++)
            r->rnext[end] = r->rprev[end] = r;
        pc_list_append(&local, r);
        p.dead = 1;
        a->suspect[near.items[x]] = 1;  // so no plain crossing counts on it
    }
    SPSpgedgelist* list = g->cur;
    g->cur = &local;
    int errorcode = SPS_errorcode;
    int rv = pc_cut_pairwise(g, a->nlist);
    pc_free_edge_tree(g);
    g->cur = list;
    // A walk that ran out of splits (a tolerance coarse against the
    // figure, where splits and merges undo each other) gives the whole list
    // to the walk: it may settle in the walk's own order.
    if (rv < 0 && g->error == SPS_EUNDEFINED) {
        g->error = 0;
        SPS_seterror(errorcode);
        rv = 1;
    }
    // The records become edges of one piece each, after the list's.
    int32_t m = local.count, n = a->n + m, np = a->npieces + m;
    if (rv == 0 && (!a->edges.grow(g, n) || !a->piecestart.grow(g, n + 1) || !a->pieces.grow(g, np)))
        rv = -1;
    if (rv != 0) {
        free_list(g, &local);
        return rv < 0 ? -1 : 0;
    }
    int32_t i = a->n, k = a->npieces;
    for (SPSpgedge* f = local.first; f; f = f->next, i++, k++) {
        a->edges[i] = f;
        a->piecestart[i] = k;
        a->pieces[k] = {{f->v[0], f->v[1]}, 1.0, i, 0};
    }
    a->piecestart[n] = np;
    int32_t first = a->npieces;
    a->n = n, a->npieces = np;
    for (k = first; k < np; k++) {
        double b[4];
        piece_box(g, a->pieces[k], b);
        int r = for_each_near(a, b, [&](int32_t q) { return pair_acts(g, a->pieces[k], a->pieces[q]) ? 0 : 1; });
        if (r <= 0)
            return r;
    }
    return 1;
}

// ------------------------------------------------------------- rotations

void link_ends(Arrangement* a, const int32_t* order, int32_t n) noexcept
{
    for (int32_t x = 0; x < n; x++) {
        int32_t d = order[x], f = order[x + 1 < n ? x + 1 : 0];
        a->rnext[d] = f;
    }
}

int sort_rotations(Arrangement* a) noexcept
{
    SPSpgraph* g = a->g;
    int64_t nends = 2 * static_cast<int64_t>(a->npieces);
    Buf<uint8_t>& placed = a->plain;
    if (!a->rnext.make(g, nends, &a->room) || !placed.zero(g, nends, &a->room))
        return -1;
    // Plain crossings: the four ends go round by the two edges' directions.
    for (int32_t k = 0; k < a->ncross; k++) {
        // Each crossing's ends lie anywhere: ask for them a few crossings early.
        if (k + 16 < a->ncross) {
            for (int32_t d : {a->inend[2 * k + 32], a->inend[2 * k + 33]})
                if (d >= 0) {
                    __builtin_prefetch(&a->rnext[d], 1);
                    __builtin_prefetch(&placed[d], 1);
                    __builtin_prefetch(&a->suspect[d >> 1], 0);
                }
        }
        int32_t in1 = a->inend[2 * k], in2 = a->inend[2 * k + 1];
        if (!(a->flags[k] & kPlain) || in1 < 0 || in2 < 0)
            continue;
        // In and out along the first edge, then the second.
        const int32_t ends[4] = {in1, in1 + 1, in2, in2 + 1};
        if (a->suspect[in1 >> 1] | a->suspect[(in1 + 1) >> 1] | a->suspect[in2 >> 1] |
            a->suspect[(in2 + 1) >> 1])
            continue;
        bool left = (a->flags[k] & kTurnsLeft) != 0;
        // In, out of the first edge, then of the second: counterclockwise
        // from the way out along the first.
        int32_t order[4] = {ends[1], left ? ends[3] : ends[2], ends[0], left ? ends[2] : ends[3]};
        link_ends(a, order, 4);
        for (int32_t d : ends)
            placed[d] = 1;
    }
    // Every other vertex (no plain crossing shares one): its ends by
    // pseudo-angle. They are few: the edges' own ends and the crossings
    // that are not plain.
    struct Keyed {
        int32_t vertex;
        int32_t end;
        double angle;
    };
    PgStack<Keyed> by;
    for (int32_t k = 0; k < a->npieces; k++) {
        if ((placed[2 * k] & placed[2 * k + 1]) || a->pieces[k].dead)
            continue;
        const Piece& p = a->pieces[k];
        for (int end = 0; end < 2; end++) {
            if (placed[2 * k + end])
                continue;
            const SPSpgvertex *v = p.v[end], *o = p.v[1 - end];
            if (by.push(g, {v->number, 2 * k + end, pc_pseudo_angle(o->x - v->x, o->y - v->y)}) < 0)
                return -1;
        }
    }
    // Grouped by vertex: by counting where the ends are many against the
    // vertices (a figure without crossings), else by sorting.
    Keyed* ends = by.items;
    Buf<Keyed> grouped;
    int32_t nv = g->nvertices;
    if (by.count >= nv / 8) {
        Buf<int32_t> start;
        if (!start.zero(g, static_cast<int64_t>(nv) + 2) || !grouped.make(g, by.count))
            return -1;
        for (int32_t x = 0; x < by.count; x++)
            start[ends[x].vertex + 1]++;
        for (int32_t v = 1; v <= nv + 1; v++)
            start[v] += start[v - 1];
        for (int32_t x = 0; x < by.count; x++)
            grouped[start[ends[x].vertex]++] = ends[x];
        ends = grouped.p;
    } else {
        std::sort(ends, ends + by.count, [](const Keyed& x, const Keyed& y) { return x.vertex < y.vertex; });
    }
    PgStack<int32_t> order;
    for (int32_t b = 0, e; b < by.count; b = e) {
        e = b + 1;
        while (e < by.count && ends[e].vertex == ends[b].vertex)
            e++;
        std::sort(ends + b, ends + e, [](const Keyed& x, const Keyed& y) { return x.angle < y.angle; });
        order.count = 0;
        for (int32_t x = b; x < e; x++) {
            if (x > b && !(ends[x - 1].angle < ends[x].angle))
                return 0;
            if (order.push(g, ends[x].end) < 0)
                return -1;
        }
        link_ends(a, order.items, order.count);
    }
    return 1;
}

// All the steps up to the sorted rotations: 1, 0 or -1 as pc_arrange_list.
int arrange(Arrangement* a) noexcept
{
    SPSpgraph* g = a->g;
    if (!g->cur->first)
        return 0;
    int r;
    if (collect(a) < 0 || build_grid(a) < 0)
        return -1;
    a->first = g->nvertices + 1;
    if ((r = find_pairs(a)) <= 0)
        return r;
    if ((r = make_pieces(a)) <= 0)
        return r;
    if (mark_suspects(a) < 0)
        return -1;
    if (check_suspects(a) < 0)
        return -1;
    if ((r = settle_seeds(a)) <= 0)
        return r;
    if ((r = sort_rotations(a)) <= 0)
        return r;
    a->inend.release();
    a->suspect.lend_to(&a->room);
    return 1;
}

// Takes an edge that kept no piece out of the list (its rotations are
// rebuilt, so nothing links to it).
void drop_record(SPSpgraph* g, SPSpgedge* e) noexcept
{
    pc_list_remove(g->cur, e);
    pc_free_edge(g, e);
}

void link(const Arrangement* a, int32_t p, int32_t q) noexcept
{
    SPSpgedge *ep = a->record(p >> 1), *eq = a->record(q >> 1);
    ep->rnext[p & 1] = eq;
    eq->rprev[q & 1] = ep;
}

// Replaces the list by the kept pieces (every piece without `keep`): each
// edge's in order along it where the edge stood, the first in the edge's
// own record; the rotations are the sorted ones among the kept pieces.
int materialize(Arrangement* a, const uint8_t* keep) noexcept
{
    SPSpgraph* g = a->g;
    if (!a->recno.make(g, a->npieces, &a->room))
        return -1;
    a->done = true;
    PgStack<int32_t> kept;  // the kept pieces, in order
    for (int32_t i = 0; i < a->n; i++) {
        SPSpgedge* e = a->edges[i];
        SPSpgedge* prev = nullptr;
        bool outside = i >= a->nlist;
        for (int32_t k = a->piecestart[i]; k < a->piecestart[i + 1]; k++) {
            a->recno[k] = 0;
            if (keep ? !keep[k] : a->pieces[k].dead)  // a kept piece is live
                continue;
            SPSpgedge* r = e;
            if (!prev && outside) {
                pc_list_append(g->cur, e);
            } else if (prev) {
                if (!(r = pc_new_edge(g)) || copy_record(g, r, e, a->pieces[k]) < 0)
                    return -1;
                pc_list_insert_after(g->cur, prev, r);
            }
            r->v[0] = a->pieces[k].v[0], r->v[1] = a->pieces[k].v[1];
            r->quad = nullptr;
            r->clean = 0;
            if (a->recs.push(g, r) < 0 || kept.push(g, k) < 0)
                return -1;
            a->recno[k] = a->recs.count;
            prev = r;
        }
        if (!prev) {
            if (outside)
                pc_free_edge(g, e);
            else
                drop_record(g, e);
        }
    }
    // Each kept end links to the next kept end round its vertex. The ends
    // lie all over: the first step round is asked for a few pieces early.
    for (int32_t x = 0; x < kept.count; x++) {
        if (x + 8 < kept.count) {
            int32_t q = kept.items[x + 8];
            __builtin_prefetch(&a->recno[a->rnext[2 * q] >> 1]);
            __builtin_prefetch(&a->recno[a->rnext[2 * q + 1] >> 1]);
        }
        int32_t k = kept.items[x];
        for (int end = 0; end < 2; end++) {
            int32_t d = 2 * k + end, f = a->rnext[d];
            while (!a->recno[f >> 1])
                f = a->rnext[f];
            link(a, d, f);
        }
    }
    return 0;
}

// The windings of every face, from one ray cast per connected part and the
// multiplicities of the edges crossed: 0 when a side would get two. They
// go along each edge: across a plain crossing a side's winding steps by
// the other edge's multiplicity, so only the rotations at the other
// vertices are walked, each vertex once.
template <class Winding>
int label_faces(Arrangement* a, Winding winding, Buf<int32_t>* wind) noexcept
{
    SPSpgraph* g = a->g;
    int32_t np = a->npieces;
    Buf<int16_t> mult;
    Buf<uint8_t> set, touched, walked;
    Room* room = &a->room;
    if (!mult.make(g, a->n, room) || !set.zero(g, np, room) || !touched.zero(g, a->n, room) ||
        !walked.zero(g, static_cast<int64_t>(g->nvertices) + 1, room) ||
        !wind->make(g, 2 * static_cast<int64_t>(np), room))
        return -1;
    for (int32_t i = 0; i < a->n; i++)
        mult[i] = a->edges[i]->mult;
    int32_t* w = wind->p;
    const int32_t* rnext = a->rnext.p;
    const uint8_t* plain = a->plain.p;
    PgStack<int32_t> work;  // labelled pieces whose edges are still to go along
    // Side 0 of piece k (on edge i) gets w0, side 1 w0 + the multiplicity:
    // 1 when new, 0 when it had that already, -1 when it had another, -2
    // when the work stack cannot grow.
    auto label = [&](int32_t k, int32_t i, int32_t w0) {
        if (set[k])
            return w[2 * k] == w0 ? 0 : -1;
        set[k] = touched[i] = 1;
        w[2 * k] = w0, w[2 * k + 1] = w0 + mult[i];
        return work.push(g, k) < 0 ? -2 : 1;
    };
    // Round the vertex at end d of a labelled piece: the side after an end
    // (counterclockwise) is its piece's side of the same number, and
    // passing an end steps the winding by its piece's multiplicity.
    auto round_vertex = [&](int32_t d) {
        const Piece& p = a->pieces[d >> 1];
        int32_t vn = p.v[d & 1]->number;
        if (walked[vn])
            return 1;
        walked[vn] = 1;
        int32_t cur = w[d];
        int32_t steps = 0;
        for (int32_t f = rnext[d]; f != d; f = rnext[f]) {
            if (++steps > np)
                return 0;
            int32_t q = f >> 1, i = a->pieces[q].edge, m = mult[i];
            int32_t after = (f & 1) ? cur + m : cur - m;
            int r = label(q, i, (f & 1) ? cur : after);
            if (r < 0)
                return r == -2 ? -1 : 0;
            cur = after;
        }
        return cur == w[d ^ 1] ? 1 : 0;
    };
    // Across the plain crossing at the end of piece k, the step of a
    // side's winding: the crossing edge's multiplicity, by the way it goes.
    auto across = [&](int32_t k) {
        int32_t mj = mult[a->ahead[k].edge];
        return a->ahead[k].left ? mj : -mj;
    };
    // The crossing edge, when none of it is labelled yet, starts from its
    // piece coming in to the crossing at the end of labelled piece k.
    auto start_other = [&](int32_t k) {
        int32_t j = a->ahead[k].edge;
        if (touched[j])
            return 1;
        // Its piece ending there lies round the vertex's place along it.
        const SPSpgvertex* v = a->pieces[k].v[1];
        const Piece *qb = a->pieces.p + a->piecestart[j], *qe = a->pieces.p + a->piecestart[j + 1];
        const Piece* near = std::lower_bound(qb, qe, pc_projection(&a->seg[j], v->x, v->y),
                                             [](const Piece& y, double t) { return y.t1 < t; });
        int32_t from = static_cast<int32_t>(near - a->pieces.p), count = static_cast<int32_t>(qe - qb);
        for (int32_t step = 0; step < 2 * count + 1; step++) {
            // Outwards from there: from, from - 1, from + 1, from - 2, ...
            int32_t q = from + ((step & 1) ? -(step + 1) / 2 : step / 2);
            if (q < a->piecestart[j] || q >= a->piecestart[j + 1] || a->pieces[q].v[1] != v)
                continue;
            int32_t w0 = a->ahead[k].left ? w[2 * k + 1] : w[2 * k] - mult[j];
            int r = label(q, j, w0);
            return r == -2 ? -1 : r < 0 ? 0 : 1;
        }
        return 1;
    };
    // Along the edge of piece k both ways, to the first end that is not a
    // plain crossing, then round the vertex there; a labelled piece ends
    // the way. 1, 0 when windings disagree, -1 on failure.
    auto go_along = [&](int32_t k) {
        int32_t i = a->pieces[k].edge;
        int32_t x = k;
        int r = 1;
        for (; plain[2 * x + 1]; x++) {
            if ((r = start_other(x)) <= 0)
                return r;
            r = label(x + 1, i, w[2 * x] + across(x));
            if (r <= 0)
                break;
            work.count--;  // going on along it here
        }
        if (r < 0)
            return r == -2 ? -1 : 0;
        if (r > 0 && (r = round_vertex(2 * x + 1)) <= 0)
            return r;
        r = 1;
        for (x = k; plain[2 * x]; x--) {
            r = label(x - 1, i, w[2 * x] - across(x - 1));
            if (r <= 0)
                break;
            work.count--;
            if ((r = start_other(x - 1)) <= 0)
                return r;
        }
        if (r < 0)
            return r == -2 ? -1 : 0;
        return r > 0 ? round_vertex(2 * x) : 1;
    };
    for (int32_t k = 0; k < np; k++) {
        if (set[k] || a->pieces[k].dead)
            continue;
        int32_t i = a->pieces[k].edge;
        for (int s = 0; s < 2 && !set[k]; s++) {
            double px, py, alpha;
            if (!pc_side_point(g, &a->pieces[k], s, &px, &py, &alpha))
                continue;
            int32_t ws = winding(px, py, alpha);
            if (label(k, i, s ? ws - mult[i] : ws) < 0)
                return -1;
        }
        for (int32_t walks = 0; work.count > 0; walks++) {
            if ((walks & 1023) == 0 && SPS_cancel_requested())
                return pc_fail(g, SPS_EUNDEFINEDRESULT);
            int r = go_along(work.pop());
            if (r <= 0)
                return r;
        }
    }
    // Only the records and the rotations are left to make.
    a->ahead.release();
    a->plain.release();
    return 1;
}

Arrangement::~Arrangement()
{
    // Cut pieces that never reached the list go back.
    if (!done)
        for (int32_t i = nlist; i < n; i++)
            pc_free_edge(g, edges[i]);
}

// What the live pieces add up to along a ray from (px, py) to the right,
// each crossing counted by its piece's multiplicity: the number of added
// paths holding the point, as the faces' labels count them.
int32_t ray_count(Arrangement* a, double px, double py, double alpha) noexcept
{
    int32_t count = 0;
    auto add = [&](const Piece& q) {
        if (q.dead)
            return;
        int w = 0;
        pc_crossing(&w, q.v[0]->x, q.v[0]->y, q.v[1]->x, q.v[1]->y, px, py, alpha);
        count += w * a->edges[q.edge]->mult;
    };
    int r = a->row(py);
    for_each_edge_in(a, a->column(px), a->cols - 1, r, r, [&](int32_t j) {
        const Seg& sg = a->seg[j];
        double reach = 2.0 * a->margin;
        if (std::max(sg.ax, sg.bx) + reach < px || std::min(sg.ay, sg.by) - reach > py ||
            std::max(sg.ay, sg.by) + reach < py)
            return 1;
        const Piece* qb = a->pieces.p + a->piecestart[j];
        const Piece* qe = a->pieces.p + a->piecestart[j + 1];
        double dy = sg.by - sg.ay;
        // Vertices lie off the line by up to the margin: the pieces round
        // the line's crossing of the ray, all of them when it is level.
        const Piece* q = qb;
        double t1 = 2.0;
        if (std::fabs(dy) > reach) {
            double t = (py - sg.ay) / dy, dt = reach / std::fabs(dy);
            q = std::lower_bound(qb, qe, t - dt, [](const Piece& y, double v) { return y.t1 < v; });
            t1 = t + dt;
        }
        for (; q < qe && start_of(q, qb) <= t1; q++)
            add(*q);
        return 1;
    });
    for (int32_t j = a->nlist; j < a->n; j++)
        for (int32_t k = a->piecestart[j]; k < a->piecestart[j + 1]; k++)
            add(a->pieces[k]);
    return count;
}

}  // namespace

int pc_bulk_cutting = 1;

int pc_arrange_list(SPSpgraph* g) noexcept
{
    if (!pc_bulk_cutting)
        return 0;
    Arrangement a(g);
    int32_t nv = g->nvertices;
    int r = arrange(&a);
    if (r == 0)
        pc_forget_vertices(g, nv);  // the walk starts from the list as it was
    if (r <= 0)
        return r;
    return materialize(&a, nullptr) < 0 ? -1 : 1;
}

int pc_arrange_simplify(SPSpgraph* g) noexcept
{
    if (!pc_bulk_cutting || g->mode == 0 || !(g->flags & PG_MAIN_CHANGED) ||
        (g->flags & PG_LABELS_FINAL))
        return 0;
    Arrangement a(g);
    Buf<int32_t> count;
    int32_t nv = g->nvertices;
    int r = arrange(&a);
    auto winding = [&a](double x, double y, double alpha) { return ray_count(&a, x, y, alpha); };
    if (r > 0)
        r = label_faces(&a, winding, &count);
    // Counts beyond what the added paths can give: left to the faces.
    for (int64_t d = 0; r > 0 && d < 2 * static_cast<int64_t>(a.npieces); d++)
        if ((count[d] < 0 || count[d] > g->pathcount) && !a.pieces[d >> 1].dead)
            r = 0;
    if (r == 0)
        pc_forget_vertices(g, nv);
    if (r <= 0)
        return r;
    // Only the edges between a selected region and an unselected one stay.
    int32_t np = a.npieces;
    Buf<uint8_t> keep;
    if (!keep.make(g, np, &a.room))
        return -1;
    for (int32_t k = 0; k < np; k++) {
        int32_t l0 = count[2 * k], l1 = count[2 * k + 1];
        bool same = g->mode == 1 ? (l0 != 0) == (l1 != 0)
                                 : (l0 == g->pathcount) == (l1 == g->pathcount);
        keep[k] = !same && !a.pieces[k].dead;
    }
    if (materialize(&a, keep.p) < 0)
        return -1;
    for (int32_t k = 0; k < np; k++)
        if (SPSpgedge* e = a.record(k))
            for (int s = 0; s < 2; s++) {
                e->label[s] = static_cast<int16_t>(count[2 * k + s]);
                e->bytes[s] = static_cast<uint8_t>(count[2 * k + s]);
            }
    g->flags &= ~(PG_MAIN_CHANGED | PG_FACES_VALID);
    g->flags |= PG_LABELS_FINAL;
    return 1;
}

int pc_arrange_insertion(SPSpgraph* g, int operand, int rule, const SPSpgcontour* chain) noexcept
{
    if (!pc_bulk_cutting)
        return 0;
    Arrangement a(g);
    Buf<int32_t> wind;
    int32_t nv = g->nvertices;
    int r = arrange(&a);
    auto winding = [chain](double x, double y, double alpha) {
        return pc_chain_winding(chain, x, y, alpha);
    };
    if (r == 0 || (r > 0 && (r = label_faces(&a, winding, &wind)) == 0))
        pc_forget_vertices(g, nv);
    if (r <= 0)
        return r;
    // The rule's labels, then the pruning: edges that separate nothing,
    // then edges left hanging, until none is.
    int32_t np = a.npieces;
    Buf<uint8_t> keep;
    Buf<int16_t> mult;
    Buf<uint8_t> bytes;
    Buf<int32_t> degree;
    if (!keep.make(g, np, &a.room) || !mult.make(g, np, &a.room) ||
        !bytes.make(g, 2 * static_cast<int64_t>(np), &a.room) ||
        !degree.zero(g, static_cast<int64_t>(g->nvertices) + 1, &a.room))
        return -1;
    int value = g->mode == 0 ? operand : 1;
    PgStack<int32_t> kept;
    // Only the pieces that separate something are read.
    for (int32_t i = 0; i < a.n; i++)
        for (int32_t k = a.piecestart[i]; k < a.piecestart[i + 1]; k++) {
            for (int s = 0; s < 2; s++) {
                // The labels are 16 bits wide, as the records' are.
                int w = static_cast<int16_t>(wind[2 * k + s]);
                bool inside = rule == 0 ? w != 0 : (w & 1) != 0;
                bytes[2 * k + s] = static_cast<uint8_t>(inside ? value : 0);
            }
            mult[k] = g->mode != 0 ? static_cast<int16_t>(bytes[2 * k + 1] - bytes[2 * k])
                                   : a.edges[i]->mult;
            keep[k] = !(mult[k] == 0 && (g->mode != 0 || bytes[2 * k] == bytes[2 * k + 1])) &&
                      !a.pieces[k].dead;
            if (keep[k] && kept.push(g, k) < 0)
                return -1;
        }
    // The kept pieces' vertices lie all over: ask for them early, and read
    // each once.
    Buf<int32_t> ends;
    if (!ends.make(g, 2 * static_cast<int64_t>(kept.count), &a.room))
        return -1;
    for (int32_t x = 0; x < kept.count; x++) {
        if (x + 16 < kept.count)
            for (const SPSpgvertex* v : a.pieces[kept.items[x + 16]].v)
                __builtin_prefetch(v);
        const Piece& p = a.pieces[kept.items[x]];
        for (int end = 0; end < 2; end++)
            degree[ends[2 * x + end] = p.v[end]->number]++;
    }
    // Pieces with an end that no other kept piece meets, until none is.
    auto hangs_at = [&](int32_t n0, int32_t n1) { return degree[n0] == 1 || degree[n1] == 1; };
    auto hangs = [&](int32_t k) {
        return hangs_at(a.pieces[k].v[0]->number, a.pieces[k].v[1]->number);
    };
    PgStack<int32_t> hanging;
    for (int32_t x = 0; x < kept.count; x++)
        if (hangs_at(ends[2 * x], ends[2 * x + 1]) && hanging.push(g, kept.items[x]) < 0)
            return -1;
    ends.release();
    while (hanging.count > 0) {
        int32_t k = hanging.pop();
        if (!keep[k] || !hangs(k))
            continue;
        keep[k] = 0;
        for (int end = 0; end < 2; end++) {
            if (--degree[a.pieces[k].v[end]->number] != 1)
                continue;
            int32_t d = 2 * k + end;
            for (int32_t f = a.rnext[d]; f != d; f = a.rnext[f])
                if (keep[f >> 1]) {
                    if (hanging.push(g, f >> 1) < 0)
                        return -1;
                    break;
                }
        }
    }
    if (materialize(&a, keep.p) < 0)
        return -1;
    for (int32_t k = 0; k < np; k++) {
        SPSpgedge* e = a.record(k);
        if (!e)
            continue;
        for (int s = 0; s < 2; s++)
            e->label[s] = e->bytes[s] = bytes[2 * k + s];
        e->mult = mult[k];
        e->flags |= PE_SIDE0_LABELLED | PE_SIDE1_LABELLED;
    }
    return 1;
}
