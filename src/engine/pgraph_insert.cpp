// Adding a path to the planar graph: contours of vertices, the curve table,
// edges cut at every crossing and overlap through a loose quadtree, the
// rotations around each vertex, winding labels and pruning.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/path.h"
#include "engine/pgraph_impl.h"

namespace {

constexpr int kMaxPasses = 1000;
constexpr int kFirstBuckets = 255;

int fail8(SPSpgraph* g) noexcept { return pc_fail(g, SPS_EUNDEFINED); }

// ---------------------------------------------------------------- contours

SPSpgcontour* new_node(SPSpgraph* g) noexcept
{
    SPSpgcontour* c = g->freecontours;
    if (c)
        g->freecontours = c->next;
    else if (!(c = static_cast<SPSpgcontour*>(pc_arena_alloc(g, sizeof(SPSpgcontour)))))
        return nullptr;
    c->next = c->prev = c;
    c->vertex = nullptr;
    c->serial = 0;
    return c;
}

// Gives back one ring, head included.
void free_ring(SPSpgraph* g, SPSpgcontour* head) noexcept
{
    // Opened after the head, the ring is a chain that ends with the head.
    SPSpgcontour* first = head->next;
    head->next = nullptr;
    pc_free_chain(g->freecontours, first);
}

void pc_free_contours(SPSpgraph* g, SPSpgcontour* chain) noexcept
{
    while (chain) {
        SPSpgcontour* next = chain->nexthead;
        free_ring(g, chain);
        chain = next;
    }
}

// Appends a node before the head, keeping the ring closed.
SPSpgcontour* append_node(SPSpgraph* g, SPSpgcontour* head, SPSpgvertex* v, int32_t serial) noexcept
{
    SPSpgcontour* n = new_node(g);
    if (!n)
        return nullptr;
    n->vertex = v;
    n->serial = serial;
    n->prev = head->prev;
    n->next = head;
    head->prev->next = n;
    head->prev = n;
    return n;
}

int ring_nodes(const SPSpgcontour* head) noexcept
{
    int n = 0;
    for (const SPSpgcontour* c = head->next; c != head; c = c->next)
        n++;
    return n;
}

// ------------------------------------------------------------------ curves

int add_curve(SPSpgraph* g, int32_t serial, SPSpgvertex* s, SPSpgvertex* t, const double* px,
              const double* py) noexcept
{
    if (!g->buckets || g->ncurves >= 3 * g->nbuckets) {
        int32_t n = g->buckets ? 2 * g->nbuckets + 1 : kFirstBuckets;
        auto* b = static_cast<SPSpgcurve**>(SPS_MALLOC(sizeof(SPSpgcurve*) * n));
        if (!b)
            return pc_fail(g, SPS_EVMERROR);
        std::memset(static_cast<void*>(b), 0, sizeof(SPSpgcurve*) * n);
        for (int32_t i = 0; i < g->nbuckets; i++)
            for (SPSpgcurve* c = g->buckets[i]; c;) {
                SPSpgcurve* next = c->next;
                c->next = b[c->serial % n];
                b[c->serial % n] = c;
                c = next;
            }
        SPS_FREE(g->buckets);
        g->buckets = b;
        g->nbuckets = n;
    }
    auto* c = static_cast<SPSpgcurve*>(pc_arena_alloc(g, sizeof(SPSpgcurve)));
    if (!c)
        return -1;
    c->serial = serial;
    c->start = s, c->end = t;
    c->c1x = px[1], c->c1y = py[1], c->c2x = px[2], c->c2y = py[2];
    c->next = g->buckets[serial % g->nbuckets];
    g->buckets[serial % g->nbuckets] = c;
    g->ncurves++;
    return 0;
}

}  // namespace

SPSpgcurve* pc_find_curve(const SPSpgraph* g, int32_t serial) noexcept
{
    if (!g->buckets || serial < 1)
        return nullptr;
    for (SPSpgcurve* c = g->buckets[serial % g->nbuckets]; c; c = c->next)
        if (c->serial == serial)
            return c;
    return nullptr;
}

// --------------------------------------------------------- edge quadtree

namespace {

SPSpgquad* new_quad(SPSpgraph* g, SPSpgquad* parent, double ox, double oy, double h) noexcept
{
    SPSpgquad* q = g->freequads;
    if (q)
        g->freequads = q->child[0];
    else if (!(q = static_cast<SPSpgquad*>(pc_arena_alloc(g, sizeof(SPSpgquad)))))
        return nullptr;
    std::memset(static_cast<void*>(q), 0, sizeof *q);
    q->xmin = ox - h, q->ymin = oy - h, q->xmax = ox + 3.0 * h, q->ymax = oy + 3.0 * h;
    q->parent = parent;
    return q;
}

void free_quad(SPSpgraph* g, SPSpgquad* q) noexcept
{
    for (SPSpgquad* c : q->child)
        if (c)
            free_quad(g, c);
    for (int32_t i = 0; i < q->nitems; i++)
        if (SPSpgedge* e = q->items[i].e)
            e->quad = nullptr;
    pc_free_block(q->items);
    std::memset(static_cast<void*>(q), 0, sizeof *q);
    q->child[0] = g->freequads;
    g->freequads = q;
}

void edge_range(const SPSpgedge* e, double* x0, double* y0, double* x1, double* y1) noexcept;
void compact_cell(SPSpgquad* q) noexcept;

int tree_insert_edge(SPSpgraph* g, SPSpgedge* e) noexcept
{
    double dx = e->v[1]->x - e->v[0]->x, dy = e->v[1]->y - e->v[0]->y;
    double len2 = dx * dx + dy * dy;
    double mx = (e->v[0]->x + e->v[1]->x) / 2.0, my = (e->v[0]->y + e->v[1]->y) / 2.0;
    double x0, y0, x1, y1;
    edge_range(e, &x0, &y0, &x1, &y1);
    const float box[4] = {pc_widened(x0, false), pc_widened(y0, false), pc_widened(x1, true),
                          pc_widened(y1, true)};
    uint64_t stamp = ++g->stamp;
    SPSpgquad* q = g->qroot;
    double ox = g->qox, oy = g->qoy, s = g->qhalf;
    while (!(len2 >= s * s || s <= g->qmin)) {
        q->newest = stamp;
        int i = (ox + s <= mx ? 1 : 0) | (oy + s <= my ? 2 : 0);
        if (i & 1) ox += s;
        if (i & 2) oy += s;
        if (!q->child[i] && !(q->child[i] = new_quad(g, q, ox, oy, s / 2.0)))
            return -1;
        float* b = q->below[i];
        if (q->child[i]->count == 0) {
            b[0] = box[0], b[1] = box[1], b[2] = box[2], b[3] = box[3];
        } else {
            if (box[0] < b[0]) b[0] = box[0];
            if (box[1] < b[1]) b[1] = box[1];
            if (box[2] > b[2]) b[2] = box[2];
            if (box[3] > b[3]) b[3] = box[3];
        }
        q = q->child[i];
        s /= 2.0;
    }
    // A full cell first gives up the slots of removed edges, unless a
    // query is reading it.
    if (q->nitems == q->capitems && 4 * q->deaditems >= q->nitems && q->deaditems > 0 &&
        q != g->scanning)
        compact_cell(q);
    if (q->nitems == q->capitems) {
        int32_t cap = q->capitems ? q->capitems + q->capitems / 2 : 4;
        void* p = cap < (1 << 26) ? SPS_REALLOC(q->items, sizeof(SPSpgqitem) * static_cast<size_t>(cap))
                                  : nullptr;
        if (!p)
            return pc_fail(g, SPS_EVMERROR);
        q->items = static_cast<SPSpgqitem*>(p);
        q->capitems = cap;
    }
    e->qslot = q->nitems;
    q->items[q->nitems++] = {{box[0], box[1], box[2], box[3]}, e};
    q->newest = stamp;
    e->quad = q;
    for (; q; q = q->parent)
        q->count++;
    return 0;
}

void edge_range(const SPSpgedge* e, double* x0, double* y0, double* x1, double* y1) noexcept
{
    const SPSpgvertex *a = e->v[0], *b = e->v[1];
    *x0 = a->x < b->x ? a->x : b->x, *x1 = a->x < b->x ? b->x : a->x;
    *y0 = a->y < b->y ? a->y : b->y, *y1 = a->y < b->y ? b->y : a->y;
}

void set_query_box(SPSpgraph* g, const SPSpgedge* e) noexcept
{
    edge_range(e, &g->wxmin, &g->wymin, &g->wxmax, &g->wymax);
    g->wxmin -= g->tol, g->wymin -= g->tol, g->wxmax += g->tol, g->wymax += g->tol;
}

struct Query {
    SPSpgedge* w;
    double x0, y0, x1, y1;  // the walked edge's own range
    double ax, ay, bx, by;  // and its ends
    uint64_t since;         // what the edge met cleanly before (see clean)
};

// A candidate's ends.
struct Ends {
    double ax, ay, bx, by;
    SPSpgedge* e;
};

// True when the pair function would do nothing with the pair: lets the
// walk pass over most of the pairs that its boxes find.
bool idle_pair(const SPSpgraph* g, const Query& k, const Ends& it) noexcept;

// Closes the null slots of a cell, keeping the order of the rest.
void compact_cell(SPSpgquad* q) noexcept
{
    int32_t n = 0;
    for (int32_t i = 0; i < q->nitems; i++)
        if (SPSpgedge* e = q->items[i].e) {
            e->qslot = n;
            q->items[n++] = q->items[i];
        }
    q->nitems = n;
    q->deaditems = 0;
}

// -1 on failure, 1 when the query of the walked edge ends, else 0. The
// cell's edges are met newest first, then the children's in turn.
int tree_query(SPSpgraph* g, const Query& k, SPSpgquad* q) noexcept
{
    SPSpgedge* w = k.w;
    // No slot of this cell is held while it is compacted: the walks above
    // are between children.
    if (q->deaditems > 8 && 2 * q->deaditems > q->nitems)
        compact_cell(q);
    const double wx0 = g->wxmin, wy0 = g->wymin, wx1 = g->wxmax, wy1 = g->wymax;
    g->scanning = q;
    for (int32_t i = q->nitems - 1; i >= 0; i--) {
        const SPSpgqitem& slot = q->items[i];
        // The float box holds the range, so missing it misses the range.
        if (!slot.e || slot.e == w || slot.box[2] < wx0 || slot.box[0] > wx1 || slot.box[3] < wy0 ||
            slot.box[1] > wy1)
            continue;
        const Ends it{slot.e->v[0]->x, slot.e->v[0]->y, slot.e->v[1]->x, slot.e->v[1]->y, slot.e};
        double ex0 = it.ax < it.bx ? it.ax : it.bx, ex1 = it.ax < it.bx ? it.bx : it.ax;
        double ey0 = it.ay < it.by ? it.ay : it.by, ey1 = it.ay < it.by ? it.by : it.ay;
        if (ex1 < wx0 || ex0 > wx1 || ey1 < wy0 || ey0 > wy1 || idle_pair(g, k, it))
            continue;
        // The next edge of the cell, as the scan would go on to it.
        int32_t j = i - 1;
        while (j >= 0 && !q->items[j].e)
            j--;
        SPSpgedge* next = j >= 0 ? q->items[j].e : nullptr;
        int r = g->pairfn(g, w, it.e);
        if (r < 0 || r != 0 || g->walked != w) {
            g->scanning = nullptr;
            return r < 0 ? -1 : 1;
        }
        // A pair function that moved the next edge out of this cell ends
        // the scan of the cell; the pass that follows a split sees it again.
        if (next && q->items[j].e != next)
            break;
    }
    g->scanning = nullptr;
    for (int i = 0; i < 4; i++) {
        SPSpgquad* c = q->child[i];
        if (!c || c->newest <= k.since)
            continue;
        const float* b = q->below[i];
        if (b[2] < wx0 || b[0] > wx1 || b[3] < wy0 || b[1] > wy1)
            continue;
        if (c->count > 0 &&
            !(k.x1 < c->xmin || k.x0 > c->xmax || k.y1 < c->ymin || k.y0 > c->ymax)) {
            int r = tree_query(g, k, c);
            if (r != 0)
                return r;
        }
    }
    return 0;
}

}  // namespace

void pc_free_edge_tree(SPSpgraph* g) noexcept
{
    if (g->qroot)
        free_quad(g, g->qroot);
    g->qroot = nullptr;
}

int pc_build_edge_tree(SPSpgraph* g) noexcept
{
    pc_free_edge_tree(g);
    double w = g->xmax - g->xmin, h = g->ymax - g->ymin;
    double size = w > h ? w : h;
    if (size < 2.0 * g->tol)
        size = 2.0 * g->tol;
    g->qox = g->xmin, g->qoy = g->ymin, g->qhalf = size / 2.0;
    g->qmin = g->qhalf;
    for (int i = 0; i < 9 && g->qmin / 2.0 >= g->tol; i++)
        g->qmin /= 2.0;
    if (!(g->qroot = new_quad(g, nullptr, g->qox, g->qoy, g->qhalf)))
        return -1;
    for (SPSpgedge* e = g->cur->first; e; e = e->next)
        if (tree_insert_edge(g, e) < 0) {
            pc_free_edge_tree(g);  // its cells hold heap blocks
            return -1;
        }
    return 0;
}

void pc_start_cutting(SPSpgraph* g, int64_t n) noexcept
{
    int64_t budget = 2 * n * n + 1024;
    g->splitbudget = budget < (1 << 24) ? budget : (1 << 24);
}

int pc_walk_edges(SPSpgraph* g, SPSpgpairfn fn) noexcept
{
    if (!g->qroot)
        return fail8(g);
    g->pairfn = fn;
    // Two edges whose lines keep them farther apart than twice the
    // tolerance find no vertex near each other and no crossing; the
    // margin covers the rounding of every test on the way there.
    double big = 1.0;
    for (double c : {g->xmin, g->ymin, g->xmax, g->ymax})
        if (std::fabs(c) > big)
            big = std::fabs(c);
    g->apart = 2.0 * g->tol * (1.0 + 1e-9) + 1e-12 * big;
    g->walknext = g->cur->first;
    while (SPSpgedge* e = g->walknext) {
        if (SPS_cancel_requested()) {
            g->walked = nullptr;
            return pc_fail(g, SPS_EUNDEFINEDRESULT);
        }
        g->walknext = e->next;
        g->walked = e;
        set_query_box(g, e);
        bool cutting = fn == pc_intersect_edges;
        Query k{e, 0, 0, 0, 0, e->v[0]->x, e->v[0]->y, e->v[1]->x, e->v[1]->y, cutting ? e->clean : 0};
        edge_range(e, &k.x0, &k.y0, &k.x1, &k.y1);
        SPSpgquad* q = g->qroot;
        uint64_t changes = g->changes;
        int r = 0;
        if (q->count > 0 && !(k.x1 < q->xmin || k.x0 > q->xmax || k.y1 < q->ymin || k.y0 > q->ymax))
            r = tree_query(g, k, q);
        if (r < 0) {
            g->walked = nullptr;
            return -1;
        }
        if (cutting && r == 0 && g->walked == e && g->changes == changes)
            e->clean = g->stamp;
    }
    g->walked = nullptr;
    return 0;
}

// ------------------------------------------------------ points and edges

namespace {

SPSpgserial* new_serial(SPSpgraph* g, int32_t serial) noexcept
{
    SPSpgserial* s = g->freeserials;
    if (s)
        g->freeserials = s->next;
    else if (!(s = static_cast<SPSpgserial*>(pc_arena_alloc(g, sizeof(SPSpgserial)))))
        return nullptr;
    s->next = nullptr;
    s->serial = serial;
    return s;
}

int add_serial(SPSpgraph* g, SPSpgedge* e, int32_t serial) noexcept
{
    if (serial < 1)
        return fail8(g);
    if (!(e->flags & PE_SERIAL_LIST)) {
        if (e->serial == serial)
            return 0;
        SPSpgserial* a = new_serial(g, e->serial);
        SPSpgserial* b = a ? new_serial(g, serial) : nullptr;
        if (!b)
            return -1;
        a->next = b;
        e->serials = a;
        e->flags |= PE_SERIAL_LIST;
        return 0;
    }
    SPSpgserial* s = e->serials;
    for (;; s = s->next) {
        if (s->serial == serial)
            return 0;
        if (!s->next)
            break;
    }
    return (s->next = new_serial(g, serial)) ? 0 : -1;
}

}  // namespace

int pc_copy_serials(SPSpgraph* g, SPSpgedge* to, const SPSpgedge* from) noexcept
{
    to->serial = from->serial;
    if (!(from->flags & PE_SERIAL_LIST))
        return 0;
    SPSpgserial** tail = &to->serials;
    for (const SPSpgserial* s = from->serials; s; s = s->next) {
        if (!(*tail = new_serial(g, s->serial)))
            return -1;
        tail = &(*tail)->next;
    }
    return 0;
}

namespace {

// Makes `piece` take the place of `old` at `old`'s end `end`, whose links
// it has been given.
int take_place(SPSpgraph* g, SPSpgedge* piece, int end, SPSpgedge* old) noexcept
{
    SPSpgedge* n = piece->rnext[end];
    SPSpgedge* p = piece->rprev[end];
    if (n == old) {
        piece->rnext[end] = piece->rprev[end] = piece;
        return 0;
    }
    int ne = pc_edge_end_at(g, n, piece->v[end]), pe = pc_edge_end_at(g, p, piece->v[end]);
    if (ne < 0 || pe < 0)
        return -1;
    n->rprev[ne] = piece;
    p->rnext[pe] = piece;
    return 0;
}

}  // namespace

int pc_split_edge(SPSpgraph* g, SPSpgedge* e, SPSpgvertex* v, int keep_end, SPSpgedge** startpart,
                  SPSpgedge** endpart) noexcept
{
    *startpart = *endpart = e;
    if (v == e->v[0] || v == e->v[1])
        return 0;
    if (--g->splitbudget < 0)
        return fail8(g);
    g->changes++;
    pc_quad_remove(e);
    g->flags |= 1u << g->pass;
    if (g->walked == e)
        g->walked = nullptr;
    SPSpgedgelist* l = g->cur;
    if (e != l->last) {
        if (g->walknext == e)
            g->walknext = e->next;
        pc_list_remove(l, e);
        pc_list_append(l, e);
    }
    if (!g->walknext)
        g->walknext = e;
    SPSpgedge* n = pc_new_edge(g);
    if (!n)
        return -1;
    SPSpgedge* links[4] = {e->rnext[0], e->rprev[0], e->rnext[1], e->rprev[1]};
    *n = *e;
    n->serials = nullptr;  // each piece owns its serial list
    if (pc_copy_serials(g, n, e) < 0)
        return -1;
    pc_list_insert_after(l, e, n);
    SPSpgedge* sp = keep_end ? n : e;
    SPSpgedge* ep = keep_end ? e : n;
    sp->clean = ep->clean = 0;
    SPSpgvertex* a = e->v[0];
    SPSpgvertex* b = e->v[1];
    sp->v[0] = a, sp->v[1] = v;
    ep->v[0] = v, ep->v[1] = b;
    sp->rnext[0] = links[0], sp->rprev[0] = links[1];
    ep->rnext[1] = links[2], ep->rprev[1] = links[3];
    sp->rnext[1] = sp->rprev[1] = ep;
    ep->rnext[0] = ep->rprev[0] = sp;
    sp->quad = ep->quad = nullptr;
    if (take_place(g, sp, 0, e) < 0 || take_place(g, ep, 1, e) < 0)
        return -1;
    if (tree_insert_edge(g, sp) < 0 || tree_insert_edge(g, ep) < 0)
        return -1;
    *startpart = sp, *endpart = ep;
    return 1;
}

// ------------------------------------------------------------- rotations

namespace {

int detach_end(SPSpgraph* g, SPSpgedge* e, int end) noexcept
{
    SPSpgedge* n = e->rnext[end];
    SPSpgedge* p = e->rprev[end];
    if (n == e)
        return p == e ? 0 : fail8(g);
    int ne = pc_edge_end_at(g, n, e->v[end]), pe = pc_edge_end_at(g, p, e->v[end]);
    if (ne < 0 || pe < 0)
        return -1;
    n->rprev[ne] = p;
    p->rnext[pe] = n;
    e->rnext[end] = e->rprev[end] = e;
    return 0;
}

double angle_from(const SPSpgedge* e, int end) noexcept
{
    const SPSpgvertex *v = e->v[end], *o = e->v[1 - end];
    return pc_pseudo_angle(o->x - v->x, o->y - v->y);
}

// Puts the lone end (x, xe) into the rotation of (e1, e1e) by angle.
int insert_by_angle(SPSpgraph* g, SPSpgedge* e1, int e1e, SPSpgedge* x, int xe) noexcept
{
    SPSpgvertex* v = e1->v[e1e];
    double a = angle_from(x, xe);
    SPSpgedge* prev = e1;
    int pe = e1e;
    SPSpgedge* cur = e1->rnext[e1e];
    for (int steps = 0;; steps++) {
        if (steps > g->loopbound)
            return fail8(g);
        int ce = pc_edge_end_at(g, cur, v);
        if (ce < 0)
            return -1;
        bool place = cur == e1;
        if (!place) {
            double ap = angle_from(prev, pe), a1 = a, c = angle_from(cur, ce);
            if (a1 < ap) a1 += 8.0;
            if (c < ap) c += 8.0;
            place = ap <= a1 && a1 <= c;
        }
        if (place) {
            x->rprev[xe] = prev;
            x->rnext[xe] = cur;
            prev->rnext[pe] = x;
            cur->rprev[ce] = x;
            return 0;
        }
        prev = cur, pe = ce;
        cur = cur->rnext[ce];
    }
}

int merge_rotations(SPSpgraph* g, SPSpgedge* e1, int e1e, SPSpgedge* e2, int e2e) noexcept
{
    SPSpgvertex* v = e1->v[e1e];
    if (v != e2->v[e2e])
        return fail8(g);
    if (e1 == e2 && e1e == e2e)
        return 0;
    SPSpgedge* c = e1;
    int ce = e1e;
    for (int steps = 0;; steps++) {
        if (steps > g->loopbound)
            return fail8(g);
        if (c == e2)
            return 0;
        c = c->rnext[ce];
        if (c == e1)
            break;
        if ((ce = pc_edge_end_at(g, c, v)) < 0)
            return -1;
    }
    SPSpgedge* x = e2;
    int xe = e2e;
    for (int inserted = 0;; inserted++) {
        if (inserted > g->loopbound)
            return fail8(g);
        SPSpgedge* following = x->rnext[xe];
        int fe = pc_edge_end_at(g, following, v);
        if (fe < 0 || detach_end(g, x, xe) < 0 || insert_by_angle(g, e1, e1e, x, xe) < 0)
            return -1;
        if (following == x)
            return 0;
        x = following, xe = fe;
    }
}

// --------------------------------------------------------------- overlaps

int merge_overlap(SPSpgraph* g, SPSpgedge* e1, SPSpgedge* e2, double ta, double tb) noexcept
{
    double lo = ta < tb ? ta : tb, hi = ta < tb ? tb : ta;
    PgPt plo = pc_edge_point(e1, lo), phi = pc_edge_point(e1, hi);
    if (pc_lookup_vertex(g, plo.x, plo.y) != e1->v[1] && lo >= 1.0)
        return 0;
    if (pc_lookup_vertex(g, phi.x, phi.y) != e1->v[0] && hi < 0.0)
        return 0;
    int r = tb < ta ? 1 : 0;
    SPSpgvertex* s2 = e2->v[r];
    SPSpgvertex* h2 = e2->v[1 - r];
    if (e1->v[1] == s2 || e1->v[0] == h2)
        return 0;
    if (lo >= 1.0 || hi <= 0.0)
        return fail8(g);
    SPSpgedge *sp, *ep;
    int rv;
    if (e1->v[0] != s2) {
        if (lo > 0.0) {
            rv = pc_split_edge(g, e1, s2, 1, &sp, &ep);
            hi = (hi - lo) / (1.0 - lo);
        } else {
            rv = pc_split_edge(g, e2, e1->v[0], r == 0 ? 1 : 0, &sp, &ep);
        }
        if (rv <= 0)
            return rv;
    }
    h2 = e2->v[1 - r];
    if (e1->v[1] != h2) {
        if (hi < 1.0)
            rv = pc_split_edge(g, e1, h2, 0, &sp, &ep);
        else
            rv = pc_split_edge(g, e2, e1->v[1], r, &sp, &ep);
        if (rv <= 0)
            return rv;
    }
    int k = e2->v[0] == e1->v[0] ? 0 : 1;
    if (e2->v[k] != e1->v[0] || e2->v[1 - k] != e1->v[1])
        return fail8(g);
    if (detach_end(g, e2, 0) < 0 || detach_end(g, e2, 1) < 0)
        return -1;
    e1->mult = static_cast<int16_t>(k == 0 ? e1->mult + e2->mult : e1->mult - e2->mult);
    e1->label[0] = static_cast<int16_t>(e1->label[0] + e2->label[k]);
    e1->label[1] = static_cast<int16_t>(e1->label[1] + e2->label[1 - k]);
    e1->bytes[0] |= e2->bytes[k];
    e1->bytes[1] |= e2->bytes[1 - k];
    if (e2->flags & PE_SERIAL_LIST) {
        for (SPSpgserial* s = e2->serials; s; s = s->next)
            if (add_serial(g, e1, s->serial) < 0)
                return -1;
    } else if (add_serial(g, e1, e2->serial) < 0) {
        return -1;
    }
    return pc_delete_edge(g, e2);
}

// (x, y) farther than the margin from the line from p to q.
bool off_line(const SPSpgraph* g, double px, double py, double qx, double qy, double x,
              double y) noexcept
{
    double rx = qx - px, ry = qy - py;
    double c = pc_side_of(px, py, rx, ry, x, y);
    return c * c > (rx * rx + ry * ry) * g->apart * g->apart;
}

bool idle_pair(const SPSpgraph* g, const Query& k, const Ends& it) noexcept
{
    if (g->pairfn != pc_intersect_edges)
        return false;
    if (pc_beside_line(g, k.ax, k.ay, k.bx, k.by, it.ax, it.ay, it.bx, it.by) ||
        pc_beside_line(g, it.ax, it.ay, it.bx, it.by, k.ax, k.ay, k.bx, k.by))
        return true;
    // Edges meeting at one vertex: the pair function looks only for either
    // far end lying on the other edge, which it cannot when each far end is
    // farther than the margin from the other's line.
    const SPSpgedge *w = k.w, *e = it.e;
    int s0 = w->v[0] == e->v[0] || w->v[0] == e->v[1];
    int s1 = w->v[1] == e->v[0] || w->v[1] == e->v[1];
    if (s0 + s1 != 1)
        return false;
    const SPSpgvertex* wfar = w->v[s0 ? 1 : 0];
    const SPSpgvertex* efar = e->v[e->v[0] == w->v[s0 ? 0 : 1] ? 1 : 0];
    return off_line(g, it.ax, it.ay, it.bx, it.by, wfar->x, wfar->y) &&
           off_line(g, k.ax, k.ay, k.bx, k.by, efar->x, efar->y);
}

}  // namespace

int pc_intersect_edges(SPSpgraph* g, SPSpgedge* e1, SPSpgedge* e2) noexcept
{
    PgPlan p;
    switch (pc_plan_pair(g, e1, e2, &p)) {
    case PG_PLAN_OVERLAP:
        return merge_overlap(g, e1, e2, p.ta, p.tb);
    case PG_PLAN_CROSS: {
        SPSpgvertex* v = pc_find_vertex(g, p.x, p.y);
        if (!v)
            return -1;
        SPSpgedge *sp, *ep;
        if (pc_split_edge(g, e1, v, 0, &sp, &ep) < 0 || pc_split_edge(g, e2, v, 0, &sp, &ep) < 0)
            return -1;
        return 1;
    }
    default:
        return 0;
    }
}

int pc_join_at_vertex(SPSpgraph* g, SPSpgedge* e1, SPSpgedge* e2) noexcept
{
    for (int a = 0; a < 2; a++)
        for (int b = 0; b < 2; b++)
            if (e1->v[a] == e2->v[b] && merge_rotations(g, e1, a, e2, b) < 0)
                return -1;
    return 0;
}

// ----------------------------------------------------------------- joining

int pc_cut_pairwise(SPSpgraph* g, int64_t budget_edges) noexcept
{
    if (pc_build_edge_tree(g) < 0)
        return -1;
    pc_start_cutting(g, budget_edges > 0 ? budget_edges : g->cur->count);
    // Each split sets the pass's bit: walk until a walk splits nothing.
    uint32_t bit = 1u << g->pass;
    g->flags |= bit;
    for (int passes = 0; g->flags & bit; passes++) {
        if (passes >= kMaxPasses) {
            pc_free_edge_tree(g);
            return fail8(g);
        }
        g->flags &= ~bit;
        if (pc_walk_edges(g, pc_intersect_edges) < 0) {
            pc_free_edge_tree(g);
            return -1;
        }
    }
    return 0;
}

namespace {

// Numbers the tree's edges in the order every query meets them: a cell's
// edges newest first, then its children's in turn.
int rank_tree_edges(SPSpgraph* g) noexcept
{
    PgStack<SPSpgquad*> work;
    if (work.push(g, g->qroot) < 0)
        return -1;
    int32_t rank = 0;
    while (work.count > 0) {
        SPSpgquad* q = work.pop();
        for (int32_t i = q->nitems - 1; i >= 0; i--)
            if (SPSpgedge* e = q->items[i].e)
                e->rank = rank++;
        for (int i = 3; i >= 0; i--)
            if (q->child[i] && q->child[i]->count > 0 && work.push(g, q->child[i]) < 0)
                return -1;
    }
    return 0;
}

// An edge's end at a vertex.
struct EndAt {
    SPSpgedge* e;
    int end;
};

// Whether the end's rotation holds at most one other end.
bool short_rotation(const SPSpgedge* e, int end) noexcept
{
    const SPSpgedge* n = e->rnext[end];
    if (n == e)
        return true;
    const SPSpgvertex* v = e->v[end];
    int ne = n->v[0] == v ? 0 : 1;
    return n->v[ne] == v && n->rnext[ne] == e && n->rprev[ne] == e;
}

// Links the ends at one vertex into one rotation by increasing angle. What
// the merges would build, when every rotation there holds one or two ends
// and no two angles tie: each end goes into the first rotation at its one
// place by angle, whatever the order of the merges. False (nothing
// changed) otherwise.
bool link_sorted(SPSpgraph* g, const EndAt* ends, int32_t n, PgStack<std::pair<double, EndAt>>* by) noexcept
{
    by->count = 0;
    for (int32_t i = 0; i < n; i++) {
        const EndAt& x = ends[i];
        if (x.e->v[0] == x.e->v[1] || !short_rotation(x.e, x.end))
            return false;
        if (by->push(g, {angle_from(x.e, x.end), x}) < 0)
            return false;
    }
    std::pair<double, EndAt>* a = by->items;
    std::sort(a, a + n, [](const auto& p, const auto& q) { return p.first < q.first; });
    for (int32_t i = 1; i < n; i++)
        if (!(a[i - 1].first < a[i].first))
            return false;
    for (int32_t i = 0; i < n; i++) {
        const EndAt& x = a[i].second;
        x.e->rnext[x.end] = a[i + 1 < n ? i + 1 : 0].second.e;
        x.e->rprev[x.end] = a[i > 0 ? i - 1 : n - 1].second.e;
    }
    return true;
}

}  // namespace

// A query of the joining walk calls the pair function with every edge that
// shares a vertex with the walked one (such an edge always lies in the
// cells and boxes the query enters), in the tree's order, and changes no
// cell; and the merges at one vertex touch no other. So each vertex is
// settled alone: by sorting its ends where that gives what the merges
// would, else by the merges themselves, in the walk's order (the edges at
// the vertex sorted by their ranks). The edge tree is freed on the way.
int pc_join_edges(SPSpgraph* g) noexcept
{
    if (!g->qroot)
        return fail8(g);
    if (rank_tree_edges(g) < 0)
        return -1;
    // The ranks are all the joining needs of the tree: its memory goes
    // before the vertex table's comes.
    pc_free_edge_tree(g);
    // The ends at each vertex, by creation number; a vertex left to the
    // merges is marked by a negative count.
    int32_t nv = g->nvertices;
    auto* start = static_cast<int32_t*>(SPS_MALLOC(sizeof(int32_t) * (static_cast<size_t>(nv) + 2)));
    auto* at = static_cast<EndAt*>(SPS_MALLOC(sizeof(EndAt) * (2 * static_cast<size_t>(g->cur->count) + 1)));
    auto* merged = static_cast<bool*>(SPS_MALLOC(static_cast<size_t>(nv) + 1));
    if (!start || !at || !merged) {
        SPS_FREE(start);
        SPS_FREE(at);
        SPS_FREE(merged);
        return pc_fail(g, SPS_EVMERROR);
    }
    std::memset(start, 0, sizeof(int32_t) * (static_cast<size_t>(nv) + 2));
    for (SPSpgedge* e = g->cur->first; e; e = e->next)
        for (const SPSpgvertex* v : e->v)
            start[v->number + 1]++;
    for (int32_t i = 1; i <= nv + 1; i++)
        start[i] += start[i - 1];
    for (SPSpgedge* e = g->cur->first; e; e = e->next)
        for (int end = 0; end < 2; end++)
            at[start[e->v[end]->number]++] = {e, end};
    // start[n] is now the end of vertex n's run, which begins at start[n - 1].
    int rv = 0;
    bool any_merged = false;
    PgStack<std::pair<double, EndAt>> by_angle;
    for (int32_t n = 1; n <= nv && rv == 0; n++) {
        if ((n & 4095) == 0 && SPS_cancel_requested())
            rv = pc_fail(g, SPS_EUNDEFINEDRESULT);
        int32_t b = start[n - 1], k = start[n] - b;
        merged[n] = k > 1 && !link_sorted(g, at + b, k, &by_angle);
        if (g->error)
            rv = -1;  // the angle stack could not grow
        any_merged |= merged[n];
    }
    // The walk's merges, for the edges at a vertex left to them; at a
    // sorted vertex they find every end in one rotation and change nothing.
    struct Ranked {
        int32_t rank;
        SPSpgedge* e;
    };
    PgStack<Ranked> others;
    for (SPSpgedge* w = any_merged ? g->cur->first : nullptr; w && rv == 0; w = w->next) {
        if (SPS_cancel_requested()) {
            rv = pc_fail(g, SPS_EUNDEFINEDRESULT);
            break;
        }
        if (!merged[w->v[0]->number] && !merged[w->v[1]->number])
            continue;
        others.count = 0;
        for (const SPSpgvertex* v : w->v)
            for (int32_t i = start[v->number - 1]; i < start[v->number] && rv == 0; i++)
                if (at[i].e != w)
                    rv = others.push(g, {at[i].e->rank, at[i].e});
        if (rv < 0)
            break;
        std::sort(others.items, others.items + others.count,
                  [](const Ranked& x, const Ranked& y) { return x.rank < y.rank; });
        for (int32_t i = 0; i < others.count && rv == 0; i++)
            if (i == 0 || others.items[i].e != others.items[i - 1].e)
                rv = pc_join_at_vertex(g, w, others.items[i].e);
    }
    SPS_FREE(start);
    SPS_FREE(at);
    SPS_FREE(merged);
    return rv < 0 ? -1 : 0;
}

// ---------------------------------------------------------------- winding

void pc_crossing(int* w, double ax, double ay, double bx, double by, double px, double py,
                 double alpha) noexcept
{
    if ((ay < py && by < py) || (ay > py && by > py) || ay == by)
        return;
    if (ax < px && bx < px)
        return;
    double lx = ay < by ? ax : bx, ly = ay < by ? ay : by;
    double hx = ay < by ? bx : ax, hy = ay < by ? by : ay;
    int d = ay < by ? -1 : 1;
    bool up = 0.0 < alpha && alpha < 4.0;
    if (ly == py && !up)
        return;
    if (hy == py && up)
        return;
    if (lx <= px || hx <= px) {
        double c = (ly - py) * (hx - lx) - (lx - px) * (hy - ly);
        if (c > 0.0)
            return;
        if (c == 0.0) {
            double beta = pc_pseudo_angle(hx - lx, hy - ly);
            double a2 = alpha < beta ? alpha + 8.0 : alpha;
            if (a2 >= beta + 4.0)
                return;
        }
    }
    *w += d;
}

namespace {

}  // namespace

int pc_chain_winding(const SPSpgcontour* chain, double px, double py, double alpha) noexcept
{
    int w = 0;
    for (const SPSpgcontour* h = chain; h; h = h->nexthead) {
        const SPSpgcontour* first = h->next;
        if (first == h)
            continue;
        for (const SPSpgcontour* n = first; n != h; n = n->next) {
            const SPSpgcontour* m = n->next == h ? first : n->next;
            pc_crossing(&w, n->vertex->x, n->vertex->y, m->vertex->x, m->vertex->y, px, py,
                        alpha);
        }
    }
    return w;
}

namespace {

struct LabelItem {
    SPSpgedge* e;
    int side;
    int w;
};

int label_one_face(SPSpgraph* g, SPSpgedge* e, int s, int w, PgStack<LabelItem>* work) noexcept
{
    uint16_t mark = s ? PE_SIDE1_LABELLED : PE_SIDE0_LABELLED;
    if (e->flags & mark)
        return e->label[s] == w ? 0 : fail8(g);
    e->flags |= mark;
    e->label[s] = static_cast<int16_t>(w);
    SPSpgedge* x = e;
    int u = s;
    for (int steps = 0;; steps++) {
        if (steps > g->loopbound)
            return fail8(g);
        SPSpgvertex* v = x->v[u];
        SPSpgedge* nx = x->rnext[u];
        int ne = pc_edge_end_at(g, nx, v);
        if (ne < 0)
            return -1;
        x = nx, u = 1 - ne;
        if (x == e && u == s)
            break;
        uint16_t m = u ? PE_SIDE1_LABELLED : PE_SIDE0_LABELLED;
        if (x->flags & m)
            return fail8(g);
        x->flags |= m;
        x->label[u] = static_cast<int16_t>(w);
    }
    // Across every edge of the face, E first.
    x = e, u = s;
    for (int steps = 0;; steps++) {
        if (steps > g->loopbound)
            return fail8(g);
        LabelItem item = u == 0 ? LabelItem{x, 1, w + x->mult} : LabelItem{x, 0, w - x->mult};
        if (work->push(g, item) < 0)
            return -1;
        SPSpgedge* nx = x->rnext[u];
        int ne = pc_edge_end_at(g, nx, x->v[u]);
        if (ne < 0)
            return -1;
        x = nx, u = 1 - ne;
        if (x == e && u == s)
            return 0;
    }
}

// Labels the face of side s of E with winding w and every face reached
// across edges from it; an explicit work stack stands for the recursion.
int label_face(SPSpgraph* g, SPSpgedge* e, int s, int w) noexcept
{
    PgStack<LabelItem> work;
    if (work.push(g, {e, s, w}) < 0)
        return -1;
    while (work.count > 0) {
        LabelItem it = work.pop();
        if (label_one_face(g, it.e, it.side, it.w, &work) < 0)
            return -1;
    }
    return 0;
}

int label_windings(SPSpgraph* g, const SPSpgcontour* chain) noexcept
{
    for (SPSpgedge* e = g->cur->first; e; e = e->next)
        for (int s = 0; s < 2; s++) {
            if (e->flags & (s ? PE_SIDE1_LABELLED : PE_SIDE0_LABELLED))
                continue;
            double px, py, alpha;
            if (!pc_side_point(g, e, s, &px, &py, &alpha))
                continue;
            int w = pc_chain_winding(chain, px, py, alpha);
            if (label_face(g, e, s, w) < 0)
                return -1;
        }
    return 0;
}

int label_by_rule(SPSpgraph* g, int operand, int rule) noexcept
{
    int value = g->mode == 0 ? operand : 1;
    for (SPSpgedge* e = g->cur->first; e; e = e->next) {
        if ((e->flags & (PE_SIDE0_LABELLED | PE_SIDE1_LABELLED)) !=
            (PE_SIDE0_LABELLED | PE_SIDE1_LABELLED))
            return fail8(g);
        for (int s = 0; s < 2; s++) {
            int w = e->label[s];
            bool inside = rule == 0 ? w != 0 : (w & 1) != 0;
            e->label[s] = static_cast<int16_t>(inside ? value : 0);
            e->bytes[s] = static_cast<uint8_t>(inside ? value : 0);
        }
        if (g->mode != 0)
            e->mult = static_cast<int16_t>(e->label[1] - e->label[0]);
    }
    return 0;
}

// ------------------------------------------------------------ insertion

// Turns every contour of the chain into a closed ring of edges.
int make_edges(SPSpgraph* g, const SPSpgcontour* chain) noexcept
{
    for (const SPSpgcontour* h = chain; h; h = h->nexthead) {
        if (ring_nodes(h) < 2)
            continue;
        SPSpgedge *first = nullptr, *last = nullptr;
        const SPSpgcontour* firststart = nullptr;
        const SPSpgcontour* prev = nullptr;
        for (const SPSpgcontour* n = h->next; n != h; prev = n, n = n->next) {
            if (n->serial == 0)
                return fail8(g);
            if (!prev || n->vertex == prev->vertex)
                continue;
            SPSpgedge* e = pc_new_edge(g);
            if (!e)
                return -1;
            e->v[0] = prev->vertex, e->v[1] = n->vertex;
            e->mult = 1;
            e->serial = n->serial;
            pc_list_append(g->cur, e);
            if (last) {
                last->rnext[1] = last->rprev[1] = e;
                e->rnext[0] = e->rprev[0] = last;
            } else {
                first = e;
                firststart = prev;
            }
            last = e;
        }
        if (!first)
            continue;
        if (last->v[1] != first->v[0]) {
            if (firststart->serial == 0)
                return fail8(g);
            SPSpgedge* e = pc_new_edge(g);
            if (!e)
                return -1;
            e->v[0] = last->v[1], e->v[1] = first->v[0];
            e->mult = 1;
            e->serial = firststart->serial;
            pc_list_append(g->cur, e);
            last->rnext[1] = last->rprev[1] = e;
            e->rnext[0] = e->rprev[0] = last;
            last = e;
        }
        // Close the ring at the first edge's start.
        if (first != last) {
            first->rnext[0] = first->rprev[0] = last;
            last->rnext[1] = last->rprev[1] = first;
        }
    }
    return 0;
}

int cut_edges(SPSpgraph* g) noexcept
{
    return pc_cut_pairwise(g) < 0 ? -1 : pc_join_edges(g);
}

void clear_face_links(SPSpgraph* g) noexcept
{
    pc_free_faces(g);
    for (SPSpgedge* e = g->main.first; e; e = e->next)
        e->face[0] = e->face[1] = nullptr;
}

// Moves the new list to the end of the main list.
void join_lists(SPSpgraph* g) noexcept
{
    SPSpgedgelist* f = &g->fresh;
    if (!f->first)
        return;
    if (g->main.last) {
        g->main.last->next = f->first;
        f->first->prev = g->main.last;
    } else {
        g->main.first = f->first;
    }
    g->main.last = f->last;
    g->main.count += f->count;
    *f = SPSpgedgelist{};
}

int insert_body(SPSpgraph* g, int operand, int rule, const SPSpgcontour* chain) noexcept
{
    if (make_edges(g, chain) < 0)
        return -1;
    if (!g->cur->first)
        return 0;
    int bulk = pc_arrange_insertion(g, operand, rule, chain);
    if (bulk < 0)
        return -1;
    if (bulk == 0 && (cut_edges(g) < 0 || label_windings(g, chain) < 0 ||
                      label_by_rule(g, operand, rule) < 0 || pc_prune_edges(g) < 0))
        return -1;
    if (!g->fresh.first)
        return 0;
    g->pathcount++;
    bool alone = !g->main.first;
    if (!alone)
        g->flags |= PG_MAIN_CHANGED;
    // Also when simplification had emptied the main list: the flags it
    // left would pass the new, unlabelled edges off as finished.
    g->flags &= ~(PG_FACES_VALID | PG_LABELS_FINAL);
    // A path alone in the graph is cut and pruned against itself, and its
    // edges' labels are what its faces hold: propagation would find them
    // again.
    if (alone)
        g->flags |= PG_LABELS_FINAL;
    clear_face_links(g);
    join_lists(g);
    return 0;
}

int pc_insert_contours(SPSpgraph* g, int operand, int rule, SPSpgcontour* chain) noexcept
{
    g->cur = &g->fresh;
    g->pass = 1;
    int rv = g->qroot ? fail8(g) : 0;
    g->chain = chain;
    if (rv == 0)
        rv = insert_body(g, operand, rule, chain);
    pc_free_edge_tree(g);
    pc_free_contours(g, chain);
    g->cur = &g->main;
    g->chain = nullptr;
    g->pass = 0;
    return rv;
}

// ------------------------------------------------------ walking the path

struct Builder {
    SPSpgraph* g;
    int operand, rule, per_contour;
    SPSpgcontour* head;   // current contour
    SPSpgcontour* first;  // chain, oldest first
    SPSpgcontour* tail;
};

int start_contour(Builder* b, SPSpgvertex* v, int32_t serial) noexcept
{
    SPSpgcontour* h = new_node(b->g);
    if (!h)
        return -1;
    h->nexthead = nullptr;
    b->head = h;
    return append_node(b->g, h, v, serial) ? 0 : -1;
}

// Ends the current contour: inserted at once with per_contour, else
// chained; a contour of one node is dropped.
int finish_contour(Builder* b) noexcept
{
    SPSpgcontour* h = b->head;
    b->head = nullptr;
    if (!h)
        return 0;
    if (ring_nodes(h) < 2) {
        free_ring(b->g, h);
        return 0;
    }
    if (b->per_contour)
        return pc_insert_contours(b->g, b->operand, b->rule, h);
    if (b->tail)
        b->tail->nexthead = h;
    else
        b->first = h;
    b->tail = h;
    return 0;
}

int walk_moveto(Builder* b, double x, double y) noexcept
{
    SPSpgvertex* v = pc_find_vertex(b->g, x, y);
    if (!v)
        return -1;
    int32_t serial = b->g->nextserial++;
    if (b->head && ring_nodes(b->head) == 1) {
        b->head->next->vertex = v;
        b->head->next->serial = serial;
        return 0;
    }
    if (finish_contour(b) < 0)
        return -1;
    return start_contour(b, v, serial);
}

int walk_lineto(Builder* b, double x, double y) noexcept
{
    SPSpgvertex* v = pc_find_vertex(b->g, x, y);
    if (!v)
        return -1;
    int32_t serial = b->g->nextserial++;
    if (!b->head)
        return start_contour(b, v, serial);
    return append_node(b->g, b->head, v, serial) ? 0 : -1;
}

// The curve from (px[0], py[0]); `flat` holds its flattening's line points.
int walk_curve(Builder* b, const double* px, const double* py, const SPSsegment* flat, int n) noexcept
{
    SPSpgraph* g = b->g;
    SPSpgvertex* s = pc_find_vertex(g, px[0], py[0]);
    SPSpgvertex* t = s ? pc_find_vertex(g, px[3], py[3]) : nullptr;
    if (!t)
        return -1;
    int32_t serial = g->nextserial++;
    if (add_curve(g, serial, s, t, px, py) < 0)
        return -1;
    if (!b->head && start_contour(b, s, serial) < 0)
        return -1;
    for (int i = 0; i < n; i++, flat = flat->next) {
        bool end = i == n - 1;
        SPSpgvertex* v = end ? t : pc_find_vertex(g, flat->x, flat->y);
        if (!v || !append_node(g, b->head, v, serial))
            return -1;
    }
    return 0;
}

int illegal_segment(SPSpgraph* g) noexcept
{
    SPS_warning("SPS_PathCompAddPath: illegal path segment!\n");
    return fail8(g);
}

// Walks the path beside its flattening (the same segments, each curve
// replaced by the flattener's line pieces).
int walk_path(Builder* b, const SPSpath* path, const SPSpath* flat, double flatness) noexcept
{
    const SPSsegment* f = flat->first;
    for (const SPSsegment* s = path->first; s; s = s->next) {
        if (!f)
            return illegal_segment(b->g);
        int rv = 0;
        switch (s->kind) {
        case SPS_MOVETO:
            if (s->next)
                rv = walk_moveto(b, s->x, s->y);
            f = f->next;
            break;
        case SPS_LINETO:
            rv = walk_lineto(b, s->x, s->y);
            f = f->next;
            break;
        case SPS_CURVETO: {
            const SPSsegment* c2 = s->next;
            const SPSsegment* c3 = c2 ? c2->next : nullptr;
            if (!s->prev || !c3 || c2->kind != SPS_CURVETO || c3->kind != SPS_CURVETO)
                return illegal_segment(b->g);
            double px[4] = {s->prev->x, s->x, c2->x, c3->x};
            double py[4] = {s->prev->y, s->y, c2->y, c3->y};
            int n = SPS_flatten_pieces(px, py, flatness);
            const SPSsegment* last = f;
            for (int i = 1; i < n && last; i++)
                last = last->next;
            if (!last)
                return illegal_segment(b->g);
            rv = walk_curve(b, px, py, f, n);
            f = last->next;
            s = c3;
            break;
        }
        case SPS_CLOSEPATH:
            f = f->next;
            break;
        default:
            return illegal_segment(b->g);
        }
        if (rv < 0)
            return -1;
    }
    return 0;
}

}  // namespace

int pc_prune_edges(SPSpgraph* g) noexcept
{
    for (SPSpgedge* e = g->cur->first; e;) {
        SPSpgedge* next = e->next;
        bool drop = e->mult == 0 && (g->mode != 0 || e->bytes[0] == e->bytes[1]);
        if (drop && pc_delete_edge(g, e) < 0)
            return -1;
        e = next;
    }
    for (bool again = true; again;) {
        again = false;
        for (SPSpgedge* e = g->cur->first; e;) {
            SPSpgedge* next = e->next;
            bool free_end = false;
            for (int end = 0; end < 2; end++) {
                bool n = e->rnext[end] == e, p = e->rprev[end] == e;
                if (n != p)
                    return fail8(g);
                free_end = free_end || n;
            }
            if (free_end) {
                if (pc_delete_edge(g, e) < 0)
                    return -1;
                again = true;
            }
            e = next;
        }
    }
    return 0;
}

int32_t SPS_PathCompAddPath(SPSpgraph* g, int32_t operand, SPSpath* path, int32_t rule,
                            int32_t per_contour) noexcept
{
    if (pc_check(g) < 0)
        return -1;
    if (!path || !path->first)
        return fail8(g);
    double x0, y0, x1, y1;
    if (SPS_pathbbox(path, &x0, &y0, &x1, &y1) < 0)
        return pc_fail(g, SPS_errorcode);
    if (pc_merge_box(g, x0, y0, x1, y1) < 0)
        return -1;
    double flatness = SPS_gstate.flatness;
    SPSpath* flat = SPS_flattenpath(path, flatness);
    if (!flat)
        return pc_fail(g, SPS_EVMERROR);
    Builder b{g, operand, rule, per_contour ? 1 : 0, nullptr, nullptr, nullptr};
    int rv = walk_path(&b, path, flat, flatness);
    SPS_kill_path(flat);
    if (rv == 0)
        rv = finish_contour(&b);
    if (rv == 0 && !b.per_contour && b.first) {
        SPSpgcontour* chain = b.first;
        b.first = b.tail = nullptr;
        rv = pc_insert_contours(g, operand, rule, chain);
    }
    if (b.head)
        free_ring(g, b.head);
    pc_free_contours(g, b.first);
    return rv;
}
