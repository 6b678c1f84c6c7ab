// The planar graph's records: creation and deletion, the word arena, the
// vertex grid, edge allocation and the edge lists, the bounding box.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "engine/frame.h"
#include "engine/path.h"
#include "engine/pgraph_impl.h"
#include "platform/saturate.h"

// ------------------------------------------------------------------ records

// Arena words are 8 bytes so that pointers and doubles stay aligned. The
// first chunk is small, for the many small graphs; each later one doubles,
// up to a size whose fresh pages are worth faulting in at once.
constexpr int64_t kChunkBytes = 16384;
constexpr int64_t kMaxChunkBytes = int64_t{1} << 20;

// Header of one arena chunk, with its words directly behind it. Chunks are linked oldest first:
// g->chunks is the head for deletion, g->chunk the newest and the only one still served from, with
// g->chunkused counting its words in use.
struct SPSpgchunk {
    SPSpgchunk* link;
    int64_t words;  // served after this header
};
// The words start right after the header, so its size must be a multiple of 8 to keep them
// aligned.
static_assert(sizeof(SPSpgchunk) % 8 == 0);

uint64_t* chunk_words(SPSpgchunk* c) noexcept { return reinterpret_cast<uint64_t*>(c + 1); }

// Edge records come in blocks, small at first and doubling as a graph
// grows, the records following the header.
constexpr int32_t kBlockRecords = 20;
constexpr int32_t kMaxBlockRecords = 8192;

// Edge blocks are linked oldest first like the chunks. Only the newest, g->edgeblock, can have
// slots never handed out; g->edgeused counts those already taken from it.
struct SPSpgedgeblock {
    SPSpgedgeblock* link;
    int32_t slots;
};
static_assert(sizeof(SPSpgedgeblock) % alignof(SPSpgedge) == 0);

SPSpgedge* block_slots(SPSpgedgeblock* b) noexcept { return reinterpret_cast<SPSpgedge*>(b + 1); }

namespace {

// Grid capacities run from 4096 to 1048576 cells, in powers of four.
constexpr int32_t kMinCells = 4096;
constexpr int32_t kMaxCells = 1048576;
// Past 2^52 tolerances a double no longer resolves the tolerance, so
// vertices could not be told apart: such a box is refused.
constexpr double kMaxBoxInTolerances = 4503599627370496.0;

// Tests x alone, which is enough to recognise the box of a new graph, whose xmax of -1 lies below
// its xmin of 0.
bool box_empty(const SPSpgraph* g) noexcept { return !(g->xmax > g->xmin); }

// Saturating keeps a coordinate far off the grid from overflowing the int; callers clamp or check
// the result against the grid's size.
int cell_column(const SPSpgraph* g, double x) noexcept
{
    return platform_saturate_i32((x - g->gox) * g->gsx);
}

int cell_row(const SPSpgraph* g, double y) noexcept
{
    return platform_saturate_i32((y - g->goy) * g->gsy);
}

void grid_put(SPSpgraph* g, SPSpgvertex* v, int64_t index) noexcept
{
    v->chain = g->cells[index];
    g->cells[index] = v;
}

// Clears every chain of the current cell array.
int grid_unlink(SPSpgraph* g) noexcept
{
    for (SPSpgvertex** c = g->cells; c < g->cellsend; c++) {
        int n = 0;
        for (SPSpgvertex* v = *c; v;) {
            SPSpgvertex* next = v->chain;
            v->chain = nullptr;
            // A chain can't hold more vertices than the graph has, so a longer one must loop back
            // on itself; the graph is failed instead of walking forever.
            if (++n > g->nvertices + 1)
                return pc_fail(g, SPS_EUNDEFINED);
            v = next;
        }
        *c = nullptr;
    }
    return 0;
}

// Aims at eight cells per vertex, rounded up to the next capacity. For example, 1000 vertices want
// 8000 cells: 4096 is too few, so the result is 16384. No vertices give 4096, and from 131072
// vertices on the result stays at the maximum.
int32_t grid_capacity(int32_t nvertices) noexcept
{
    int64_t n = 8 * static_cast<int64_t>(nvertices);
    if (n >= kMaxCells)
        return kMaxCells;
    if (n < 1)
        n = 1;
    int32_t cap = kMinCells;
    while (cap < n)
        cap *= 4;
    return cap;
}

// Keeps the older of the best so far and v when v is within tolerance.
void consider(const SPSpgraph* g, SPSpgvertex** best, SPSpgvertex* v, double x, double y) noexcept
{
    // Numbers are handed out in order of creation, so the lower number is the older vertex.
    // Choosing by age makes the answer independent of the order in which cells and chains are
    // walked, and so of the grid's size.
    if (pc_near_vertex(g, v, x, y) && (!*best || v->number < (*best)->number))
        *best = v;
}

// The best candidate within tolerance over the cell range around (x, y):
// the oldest, not the nearest. *range_ok is false for an empty range.
SPSpgvertex* grid_search(const SPSpgraph* g, double x, double y, bool* range_ok) noexcept
{
    // A vertex within tolerance can lie in a neighbouring cell, so the search covers every cell
    // touched by the square of half-width t around the point.
    double t = g->tol;
    int c0 = cell_column(g, x - t), c1 = cell_column(g, x + t);
    int r0 = cell_row(g, y - t), r1 = cell_row(g, y + t);
    // The range is cut to the grid; it comes out empty only when the whole square lies outside.
    if (c0 < 0) c0 = 0;
    if (r0 < 0) r0 = 0;
    if (c1 > g->columns - 1) c1 = g->columns - 1;
    if (r1 > g->rows - 1) r1 = g->rows - 1;
    *range_ok = c0 <= c1 && r0 <= r1;
    SPSpgvertex* best = nullptr;
    if (!*range_ok)
        return nullptr;
    // A tolerance as large as the grid covers more cells than there are
    // vertices: the vertex list is then the shorter walk, with the same
    // answer.
    if (static_cast<int64_t>(c1 - c0 + 1) * (r1 - r0 + 1) > g->nvertices) {
        for (SPSpgvertex* v = g->vertices; v; v = v->next)
            consider(g, &best, v, x, y);
        return best;
    }
    for (int c = c0; c <= c1; c++)
        for (int r = r0; r <= r1; r++) {
            // Cells are stored row by row. Columns times rows can be less than the capacity, in
            // which case the array's last cells stay unused.
            int64_t index = static_cast<int64_t>(g->columns) * r + c;
            if (index >= g->cellsend - g->cells)
                continue;
            for (SPSpgvertex* v = g->cells[index]; v; v = v->chain)
                consider(g, &best, v, x, y);
        }
    return best;
}

}  // namespace

// -------------------------------------------------------------- life cycle

SPSpgraph* SPS_newpgraph(double tolerance, int32_t mode) noexcept
{
    if (mode < 0 || mode > 2) {
        SPS_seterror(SPS_EUNDEFINED);
        return nullptr;
    }
    auto* g = static_cast<SPSpgraph*>(SPS_MALLOC(sizeof(SPSpgraph)));
    if (!g) {
        SPS_seterror(SPS_EVMERROR);
        return nullptr;
    }
    // Zeroing leaves every list, block pointer, count and flag empty, so only fields with another
    // starting value are set below.
    std::memset(static_cast<void*>(g), 0, sizeof *g);
    // A non-finite tolerance would make every vertex one; treat it as unset.
    if (!(tolerance > 0.0) || !std::isfinite(tolerance))
        tolerance = 0.01;
    g->tag = kPgraphAlive;
    // Edges are deleted from the list cur points to, which starts out as the main list.
    g->cur = &g->main;
    // A maximum below the minimum marks the box as empty, so the first merge takes the new box as
    // it is.
    g->xmin = 0.0, g->ymin = 0.0, g->xmax = -1.0, g->ymax = -1.0;
    g->nextserial = 1;
    g->loopbound = 1;
    g->tol = tolerance;
    // The square is kept so that distance tests need no square root.
    g->tol2 = tolerance * tolerance;
    g->mode = mode;
    return g;
}

void SPS_deletepgraph(SPSpgraph* g) noexcept
{
    if (!g || g->tag != kPgraphAlive)
        return;
    g->tag = kPgraphDead;
    // Vertices live in the arena and edges in their blocks, so freeing the chunks and blocks
    // releases them all without visiting them singly. Each link is read before its holder is
    // freed.
    for (SPSpgchunk* c = g->chunks; c;) {
        SPSpgchunk* next = c->link;
        SPS_FREE(c);
        c = next;
    }
    for (SPSpgfaceblock* b = g->faceblocks; b;) {
        SPSpgfaceblock* next = b->link;
        SPS_FREE(b);
        b = next;
    }
    for (SPSpgedgeblock* b = g->edgeblocks; b;) {
        SPSpgedgeblock* next = b->link;
        SPS_FREE(b);
        b = next;
    }
    SPS_FREE(g->cells);
    SPS_FREE(g->buckets);
    pc_free_cycles(g);
    pc_free_sides(g);
    if (g->result)
        SPS_kill_path(g->result);
    SPS_FREE(g);
}

int32_t SPS_pgrapherror(const SPSpgraph* g) noexcept
{
    if (!g || g->tag != kPgraphAlive)
        return SPS_EUNDEFINED;
    return g->error;
}

int pc_fail(SPSpgraph* g, int code) noexcept
{
    // The first error sticks to the graph, since later ones are often only its consequences, while
    // the engine error takes the latest code. The constant -1 lets callers fail and return in one
    // statement.
    if (g->error == 0)
        g->error = code;
    SPS_seterror(code);
    return -1;
}

int pc_check(SPSpgraph* g) noexcept
{
    if (!g || g->tag != kPgraphAlive) {
        SPS_seterror(SPS_EUNDEFINED);
        return -1;
    }
    // A graph that has failed once stays failed: the entry points that check here refuse it and
    // set its first error again.
    if (g->error) {
        SPS_seterror(g->error);
        return -1;
    }
    return 0;
}

// ------------------------------------------------------------------- arena

void pc_prefault(void* p, size_t size) noexcept
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr uintptr_t kPage = 4096;
    // The start is rounded up and the end down, so only whole pages inside the block are asked
    // for. With p at 4100 and a size of 10000, that is the single page from 8192 to 12288. The
    // result is ignored because this only saves time: pages not populated now are faulted in on
    // first use.
    uintptr_t a = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    uintptr_t e = (reinterpret_cast<uintptr_t>(p) + size) & ~(kPage - 1);
    if (e > a)
        madvise(reinterpret_cast<void*>(a), e - a, MADV_POPULATE_WRITE);
#else
    (void)p, (void)size;
#endif
}

void* pc_arena_alloc(SPSpgraph* g, int bytes) noexcept
{
    // Rounds up to whole words, so 20 bytes take (20 + 7) / 8 = 3 words.
    int64_t words = (static_cast<int64_t>(bytes) + 7) / 8;
    // A request that doesn't fit starts a new chunk, and the rest of the old one is left unused,
    // because earlier chunks are never served from again.
    if (!g->chunk || g->chunkused + words > g->chunk->words) {
        int64_t size = kChunkBytes;
        if (g->chunk)
            size = std::min(2 * (8 * g->chunk->words + static_cast<int64_t>(sizeof(SPSpgchunk))),
                            kMaxChunkBytes);
        // The chunk sizes include the header. With a 16-byte header the first chunk serves (16384
        // - 16) / 8 = 2046 words and the second, of 32768 bytes, 4094. A single larger request
        // gets a chunk of just its own length, even beyond the maximum.
        int64_t cap = std::max((size - static_cast<int64_t>(sizeof(SPSpgchunk))) / 8, words);
        size_t total = sizeof(SPSpgchunk) + 8 * static_cast<size_t>(cap);
        auto* c = static_cast<SPSpgchunk*>(SPS_MALLOC(total));
        if (!c) {
            pc_fail(g, SPS_EVMERROR);
            return nullptr;
        }
        if (total >= kMaxChunkBytes)
            pc_prefault(c, total);
        c->link = nullptr;
        c->words = cap;
        if (g->chunk)
            g->chunk->link = c;
        else
            g->chunks = c;
        g->chunk = c;
        g->chunkused = 0;
    }
    // The words aren't cleared, so the caller has to set every field.
    uint64_t* p = chunk_words(g->chunk) + g->chunkused;
    g->chunkused += static_cast<int32_t>(words);
    // Fresh lines a few allocations on, asked for ahead of their stores.
    if (g->chunkused + 32 < g->chunk->words)
        __builtin_prefetch(p + 32, 1);
    return p;
}

// Makes room for at least need items by doubling from 32: a need of 100 gives 128. Items and
// capacity are written only on success, so after a failure the caller still holds its old pair.
// The block may move, so pointers into it must be taken again.
int pc_grow(SPSpgraph* g, void** items, int32_t* capacity, int32_t need, size_t size) noexcept
{
    if (need <= *capacity)
        return 0;
    int64_t cap = *capacity ? *capacity : 32;
    while (cap < need)
        cap *= 2;
    // Doubling runs in 64 bits and can't wrap; the limit keeps the stored capacity well inside an
    // int32_t.
    if (cap > INT32_MAX / 2)
        return pc_fail(g, SPS_EVMERROR);
    void* p = SPS_REALLOC(*items, size * static_cast<size_t>(cap));
    if (!p)
        return pc_fail(g, SPS_EVMERROR);
    // A large stack goes on filling its new half: fault it in at once.
    size_t kept = size * static_cast<size_t>(*capacity), grown = size * static_cast<size_t>(cap);
    if (grown >= (size_t{8} << 20))
        pc_prefault(static_cast<unsigned char*>(p) + kept, grown - kept);
    *items = p;
    *capacity = static_cast<int32_t>(cap);
    return 0;
}

void pc_free_block(void* items) noexcept { SPS_FREE(items); }

// ------------------------------------------------------------- vertex grid

int pc_regrid(SPSpgraph* g) noexcept
{
    // Written as a negated test so that an undefined coordinate fails as well as a box that is
    // still empty.
    if (!(g->xmin <= g->xmax && g->ymin <= g->ymax))
        return pc_fail(g, SPS_EUNDEFINED);
    double t = g->tol, cell = 2.0 * t;
    // The grid reaches one tolerance beyond the box on every side, so that vertices on the border
    // fall inside it along with their search squares.
    double ox = g->xmin - t, oy = g->ymin - t;
    double w = (g->xmax - g->xmin) + 2.0 * t, h = (g->ymax - g->ymin) + 2.0 * t;
    double nx0 = w / cell, ny0 = h / cell;
    int32_t cap = grid_capacity(g->nvertices);
    // Scales the counts of two-tolerance cells so that columns times rows comes to about cap while
    // the cells stay square. With nx0 = 6400, ny0 = 1600 and cap = 4096, s is the root of 2500,
    // which is 50, giving 128 columns and 32 rows. In a small box s is below 1 and cells become
    // finer than two tolerances.
    double s = std::sqrt(nx0 * ny0 / cap);
    double nx = nx0 / s, ny = ny0 / s;
    // A very thin box would get less than one column or row; it gets one, and the other count is
    // held to cap, so the product never exceeds the array.
    if (!(nx >= 1.0)) nx = 1.0;
    if (!(ny >= 1.0)) ny = 1.0;
    if (nx > cap) nx = cap;
    if (ny > cap) ny = cap;
    int32_t columns = static_cast<int32_t>(nx), rows = static_cast<int32_t>(ny);
    double sx = columns / w, sy = rows / h;
    // Nothing that decides a vertex's cell has changed, so the chains still hold and the rebuild
    // is skipped.
    if (g->cells && cap == g->capacity && columns == g->columns && rows == g->rows &&
        ox == g->gox && oy == g->goy && sx == g->gsx && sy == g->gsy)
        return 0;
    // At an unchanged capacity the array is reused, and its chains must be emptied before the
    // vertices are put in again.
    if (g->cells && cap == g->capacity) {
        if (grid_unlink(g) < 0)
            return -1;
    } else {
        SPS_FREE(g->cells);
        // Cleared before the allocation, so that if it fails, deleting the graph doesn't free the
        // old array a second time.
        g->cells = g->cellsend = nullptr;
        auto* cells = static_cast<SPSpgvertex**>(SPS_MALLOC(sizeof(SPSpgvertex*) * cap));
        if (!cells)
            return pc_fail(g, SPS_EVMERROR);
        std::memset(static_cast<void*>(cells), 0, sizeof(SPSpgvertex*) * cap);
        g->cells = cells;
        g->cellsend = cells + cap;
        for (SPSpgvertex* v = g->vertices; v; v = v->next)
            v->chain = nullptr;
    }
    g->capacity = cap, g->columns = columns, g->rows = rows;
    g->gox = ox, g->goy = oy, g->gsx = sx, g->gsy = sy;
    for (SPSpgvertex* v = g->vertices; v; v = v->next) {
        int c = cell_column(g, v->x), r = cell_row(g, v->y);
        // The box must contain every vertex already made; one outside the new grid fails the
        // graph.
        if (c < 0 || c >= columns || r < 0 || r >= rows)
            return pc_fail(g, SPS_EUNDEFINED);
        int64_t index = static_cast<int64_t>(columns) * r + c;
        if (index >= cap)
            return pc_fail(g, SPS_EUNDEFINED);
        grid_put(g, v, index);
    }
    return 0;
}

// Returns the vertex that stands for (x, y), making one if none is within tolerance. An existing
// vertex keeps its own coordinates, so the result may lie up to one tolerance away from the point
// asked for. The box must already cover the point and have extent in both directions.
SPSpgvertex* pc_find_vertex(SPSpgraph* g, double x, double y) noexcept
{
    if (!(g->xmin < g->xmax && g->ymin < g->ymax) || !(x >= g->xmin && x <= g->xmax) ||
        !(y >= g->ymin && y <= g->ymax)) {
        pc_fail(g, SPS_EUNDEFINED);
        return nullptr;
    }
    // The grid may not exist yet; it is then built from the current box.
    if (!g->cells && pc_regrid(g) < 0)
        return nullptr;
    bool range_ok;
    SPSpgvertex* best = grid_search(g, x, y, &range_ok);
    if (!range_ok) {
        pc_fail(g, SPS_EUNDEFINED);
        return nullptr;
    }
    if (best)
        return best;
    int c = cell_column(g, x), r = cell_row(g, y);
    int64_t index = static_cast<int64_t>(g->columns) * r + c;
    if (c < 0 || c >= g->columns || r < 0 || r >= g->rows || index >= g->capacity) {
        pc_fail(g, SPS_EUNDEFINED);
        return nullptr;
    }
    auto* v = static_cast<SPSpgvertex*>(pc_arena_alloc(g, sizeof(SPSpgvertex)));
    if (!v)
        return nullptr;
    v->x = x, v->y = y;
    v->number = ++g->nvertices;
    // New vertices go to the head, so numbers fall along the list. pc_forget_vertices relies on
    // this order.
    v->next = g->vertices;
    g->vertices = v;
    grid_put(g, v, index);
    // One long curve can bring many vertices into a small grid: rebuild it
    // before the chains grow long (lookups find the same vertices).
    if (g->capacity < kMaxCells && 2 * static_cast<int64_t>(g->nvertices) > g->capacity &&
        pc_regrid(g) < 0)
        return nullptr;
    return v;
}

// Rolls back to the first keep vertices by taking newer ones off the head of the list and out of
// their cell chains. Numbering goes on from keep afterwards. Their arena words aren't reclaimed,
// and no edge may still point to a vertex dropped here.
void pc_forget_vertices(SPSpgraph* g, int32_t keep) noexcept
{
    while (g->vertices && g->vertices->number > keep) {
        SPSpgvertex* v = g->vertices;
        int c = cell_column(g, v->x), r = cell_row(g, v->y);
        int64_t index = static_cast<int64_t>(g->columns) * r + c;
        if (g->cells && c >= 0 && c < g->columns && r >= 0 && r < g->rows && index < g->capacity)
            for (SPSpgvertex** link = &g->cells[index]; *link; link = &(*link)->chain)
                if (*link == v) {
                    *link = v->chain;
                    break;
                }
        g->vertices = v->next;
        g->nvertices--;
    }
}

bool pc_near_vertex(const SPSpgraph* g, const SPSpgvertex* v, double x, double y) noexcept
{
    double dx = v->x - x, dy = v->y - y;
    return dx * dx + dy * dy <= g->tol2;
}

// Like pc_find_vertex but never creates a vertex and sets no error: no grid or no match simply
// gives null.
SPSpgvertex* pc_lookup_vertex(SPSpgraph* g, double x, double y) noexcept
{
    if (!g->cells)
        return nullptr;
    bool range_ok;
    return grid_search(g, x, y, &range_ok);
}

int pc_merge_box(SPSpgraph* g, double xmin, double ymin, double xmax, double ymax) noexcept
{
    // Infinite or undefined coordinates have no place on the grid.
    if (!std::isfinite(xmin) || !std::isfinite(ymin) || !std::isfinite(xmax) ||
        !std::isfinite(ymax))
        return pc_fail(g, SPS_EUNDEFINED);
    // The box only ever grows: each old side is kept where it reaches further out than the new
    // one.
    if (!box_empty(g)) {
        if (g->xmin < xmin) xmin = g->xmin;
        if (g->ymin < ymin) ymin = g->ymin;
        if (g->xmax > xmax) xmax = g->xmax;
        if (g->ymax > ymax) ymax = g->ymax;
    }
    // Checked before the box is stored, so a refused merge leaves the old one in place. At a
    // tolerance of 0.01 the limit is about 4.5e13 units a side.
    if (xmax - xmin > kMaxBoxInTolerances * g->tol || ymax - ymin > kMaxBoxInTolerances * g->tol)
        return pc_fail(g, SPS_EUNDEFINED);
    g->xmin = xmin, g->ymin = ymin, g->xmax = xmax, g->ymax = ymax;
    return pc_regrid(g);
}

// ------------------------------------------------------------------- edges

void pc_list_append(SPSpgedgelist* l, SPSpgedge* e) noexcept
{
    e->next = nullptr;
    e->prev = l->last;
    if (l->last)
        l->last->next = e;
    else
        l->first = e;
    l->last = e;
    l->count++;
}

void pc_list_insert_after(SPSpgedgelist* l, SPSpgedge* after, SPSpgedge* e) noexcept
{
    e->prev = after;
    e->next = after->next;
    if (after->next)
        after->next->prev = e;
    else
        l->last = e;
    after->next = e;
    l->count++;
}

void pc_list_remove(SPSpgedgelist* l, SPSpgedge* e) noexcept
{
    if (e->prev)
        e->prev->next = e->next;
    else
        l->first = e->next;
    if (e->next)
        e->next->prev = e->prev;
    else
        l->last = e->prev;
    // An edge that points to itself is on no list; pc_delete_edge uses this to refuse an edge that
    // was already taken off.
    e->next = e->prev = e;
    l->count--;
}

SPSpgedge* pc_new_edge(SPSpgraph* g) noexcept
{
    // Recycled edges are used first, then unused slots of the newest block, and only then is a new
    // block allocated.
    SPSpgedge* e = g->freeedges;
    if (e) {
        g->freeedges = e->next;
    } else {
        if (!g->edgeblock || g->edgeused == g->edgeblock->slots) {
            if (g->edgecapacity >= kPgMaxEdges) {
                pc_fail(g, SPS_EVMERROR);
                return nullptr;
            }
            // Blocks grow as 20, 40, 80 and so on up to 5120, then 8192 each time. The last one is
            // cut short so that the total ends exactly at kPgMaxEdges.
            int32_t n = g->edgeblock ? std::min(2 * g->edgeblock->slots, kMaxBlockRecords) : kBlockRecords;
            n = std::min(n, static_cast<int32_t>(kPgMaxEdges - g->edgecapacity));
            size_t bytes = sizeof(SPSpgedgeblock) + sizeof(SPSpgedge) * static_cast<size_t>(n);
            auto* b = static_cast<SPSpgedgeblock*>(SPS_MALLOC(bytes));
            if (!b) {
                pc_fail(g, SPS_EVMERROR);
                return nullptr;
            }
            if (n == kMaxBlockRecords)
                pc_prefault(b, bytes);
            b->link = nullptr;
            b->slots = n;
            if (g->edgeblock)
                g->edgeblock->link = b;
            else
                g->edgeblocks = b;
            g->edgeblock = b;
            g->edgeused = 0;
            g->edgecapacity += n;
            // The bound is kept above the number of edge ends that can exist, two for each record:
            // after the first block of 20 it is 41.
            g->loopbound = 2 * g->edgecapacity + 1;
        }
        e = block_slots(g->edgeblock) + g->edgeused++;
    }
    // A recycled record still holds old values, so it is wiped as well. The edge then starts on no
    // list and alone in the ring around each of its ends, since each ring is circular.
    std::memset(static_cast<void*>(e), 0, sizeof *e);
    e->next = e->prev = e;
    for (int i = 0; i < 2; i++)
        e->rnext[i] = e->rprev[i] = e;
    return e;
}

int pc_edge_end_fail(SPSpgraph* g) noexcept { return pc_fail(g, SPS_EUNDEFINED); }

void pc_quad_remove(SPSpgedge* e) noexcept
{
    SPSpgquad* q = e->quad;
    if (!q)
        return;
    // The slot is emptied, not closed up, because the other edges remember their position in
    // qslot. The live count drops in this node and in every node above it.
    q->items[e->qslot].e = nullptr;
    q->deaditems++;
    for (; q; q = q->parent)
        q->count--;
    e->quad = nullptr;
}

int pc_delete_edge(SPSpgraph* g, SPSpgedge* e) noexcept
{
    if (e->next == e)
        return pc_fail(g, SPS_EUNDEFINED);
    g->changes++;
    if (g->walked == e)
        g->walked = nullptr;
    // A list walk in progress keeps its next edge here; moving it on lets the walk continue when
    // that edge is deleted.
    if (g->walknext == e)
        g->walknext = e->next;
    pc_quad_remove(e);
    for (int end = 0; end < 2; end++) {
        SPSpgedge* n = e->rnext[end];
        SPSpgedge* p = e->rprev[end];
        // An edge alone at this vertex has no neighbours to join.
        if (n == e)
            continue;
        // A neighbour may meet this vertex with either of its ends, so the matching end is looked
        // up before its link is changed. This needs e->v, which pc_free_edge clears later.
        int ne = pc_edge_end_at(g, n, e->v[end]), pe = pc_edge_end_at(g, p, e->v[end]);
        if (ne < 0 || pe < 0)
            return -1;
        n->rprev[ne] = p;
        p->rnext[pe] = n;
    }
    if (g->pass == 0)
        g->flags &= ~PG_FACES_VALID;
    pc_list_remove(g->cur, e);
    pc_free_edge(g, e);
    return 0;
}

// Puts the record at the head of the free list, reusing next as the link, so the edge must already
// be off its edge list. A chain of serials goes back to its own free list first.
void pc_free_edge(SPSpgraph* g, SPSpgedge* e) noexcept
{
    if (e->flags & PE_SERIAL_LIST)
        pc_free_chain(g->freeserials, e->serials);
    e->flags &= ~PE_SERIAL_LIST;
    e->next = g->freeedges;
    g->freeedges = e;
    e->v[0] = e->v[1] = nullptr;
}

// Converts to float without ever rounding inwards: up gives a value not below v, down one not
// above it. For 0.1 the nearest float is slightly larger, so up returns it and down steps to the
// float before it. Values beyond the float range become the infinity or the largest finite float
// on the proper side.
float pc_widened(double v, bool up) noexcept
{
    if (!(v <= FLT_MAX))
        return up ? INFINITY : FLT_MAX;
    if (!(v >= -FLT_MAX))
        return up ? -FLT_MAX : -INFINITY;
    float f = static_cast<float>(v);
    if (up ? f < v : f > v)
        f = std::nextafter(f, up ? INFINITY : -INFINITY);
    return f;
}

// Gives a number that rises with the direction's angle, from 0 up to 8 for a full turn, without
// trigonometry. The vector is folded into the first octant while k tracks which octant it came
// from; odd octants run backwards. So (1,0) gives 0, (1,1) 1, (0,1) 2, (-1,0) 4 and (1,-1) 7. Good
// for ordering directions, not as a true angle.
double pc_pseudo_angle(double dx, double dy) noexcept
{
    int k = 0;
    if (dy < 0.0) {
        k = 7;
        dy = -dy;
    }
    if (dx < 0.0) {
        k ^= 3;
        dx = -dx;
    }
    if (dx < dy) {
        k ^= 1;
        double t = dx;
        dx = dy;
        dy = t;
    }
    // Only the zero vector gets here with dx at 0, and it would otherwise divide zero by zero.
    if (dx == 0.0)
        return 0.0;
    return (k & 1) ? k + 1 - dy / dx : k + dy / dx;
}

// ----------------------------------------------------------------- the box

int32_t SPS_setbboxpgraph(SPSpgraph* g, const SPSpath* path) noexcept
{
    if (pc_check(g) < 0)
        return -1;
    if (!path || !path->first)
        return 0;
    double x0, y0, x1, y1;
    // The path's error is recorded in the graph too, so a failed box makes the graph unusable for
    // later calls.
    if (SPS_pathbbox(path, &x0, &y0, &x1, &y1) < 0)
        return pc_fail(g, SPS_errorcode);
    return pc_merge_box(g, x0, y0, x1, y1) < 0 ? -1 : 0;
}

int32_t SPS_getbboxpgraph(SPSpgraph* g, double* xmin, double* ymin, double* xmax,
                          double* ymax) noexcept
{
    if (pc_check(g) < 0)
        return -1;
    if (!g->main.first) {
        *xmin = *ymin = *xmax = *ymax = 0.0;
        return 0;
    }
    // Measured from the end vertices of the main list's edges, not taken from the stored box,
    // which may be larger than what was drawn.
    double x0 = DBL_MAX, y0 = DBL_MAX, x1 = -DBL_MAX, y1 = -DBL_MAX;
    for (SPSpgedge* e = g->main.first; e; e = e->next)
        for (SPSpgvertex* v : e->v) {
            if (v->x < x0) x0 = v->x;
            if (v->y < y0) y0 = v->y;
            if (v->x > x1) x1 = v->x;
            if (v->y > y1) y1 = v->y;
        }
    *xmin = x0, *ymin = y0, *xmax = x1, *ymax = y1;
    return 0;
}

// -------------------------------------------------------------- validation

int SPS_pgraph_validate(const SPSpgraph* g) noexcept
{
    if (!g || g->tag != kPgraphAlive)
        return 0;
    int32_t n = 0;
    const SPSpgedge* prev = nullptr;
    for (const SPSpgedge* e = g->main.first; e; e = e->next) {
        if (e->prev != prev || e->v[0] == e->v[1] || !e->v[0] || !e->v[1])
            return 0;
        for (int end = 0; end < 2; end++) {
            const SPSpgvertex* v = e->v[end];
            const SPSpgedge* nx = e->rnext[end];
            const SPSpgedge* pv = e->rprev[end];
            int ne = nx->v[0] == v ? 0 : nx->v[1] == v ? 1 : -1;
            int pe = pv->v[0] == v ? 0 : pv->v[1] == v ? 1 : -1;
            if (ne < 0 || pe < 0 || nx->rprev[ne] != e || pv->rnext[pe] != e)
                return 0;
            if ((g->flags & PG_FACES_VALID) && !e->face[end])
                return 0;
        }
        prev = e;
        // Stops at the first edge beyond the recorded count, which also ends the walk should the
        // list loop.
        if (++n > g->main.count)
            return 0;
    }
    return n == g->main.count && prev == g->main.last;
}
