// Faces of the planar graph: cutting the paths against each other, the
// boundary cycles, their nesting, label propagation in the three modes and
// simplification. Every walk over the face tree uses an explicit stack: a
// document can nest faces deeper than the native stack could follow.
#include <cstring>
#include <initializer_list>

#include "engine/frame.h"
#include "engine/pgraph_impl.h"

int pc_nest_brute_limit = 7;

namespace {

// The face whose link is being nested: the module's one static.
SPSpgface** face_cursor;

int fail8(SPSpgraph* g) noexcept { return pc_fail(g, SPS_EUNDEFINED); }

// Steps from edge side (x, u) to the next side of its face.
int face_step(SPSpgraph* g, SPSpgedge** x, int* u) noexcept
{
    SPSpgedge* nx = (*x)->rnext[*u];
    int ne = pc_edge_end_at(g, nx, (*x)->v[*u]);
    if (ne < 0)
        return -1;
    *x = nx;
    *u = 1 - ne;
    return 0;
}

SPSpgface* new_face(SPSpgraph* g) noexcept
{
    SPSpgface* f = g->freefaces;
    if (f) {
        g->freefaces = f->next;
    } else {
        if (!g->faceblock || g->faceused == static_cast<int>(sizeof g->faceblock->slots /
                                                               sizeof(SPSpgface))) {
            SPSpgfaceblock* b = g->faceblock ? g->faceblock->link : g->faceblocks;
            if (!b) {
                b = static_cast<SPSpgfaceblock*>(SPS_MALLOC(sizeof(SPSpgfaceblock)));
                if (!b) {
                    pc_fail(g, SPS_EVMERROR);
                    return nullptr;
                }
                b->link = nullptr;
                if (g->faceblock)
                    g->faceblock->link = b;
                else
                    g->faceblocks = b;
            }
            g->faceblock = b;
            g->faceused = 0;
        }
        f = &g->faceblock->slots[g->faceused++];
    }
    std::memset(static_cast<void*>(f), 0, sizeof *f);
    return f;
}

// Pre-order over a face list and everything nested in it; fn(face, depth)
// returns -1 to fail, 1 to stop, 0 to go on.
template <class Fn>
int for_each_face(SPSpgraph* g, SPSpgface* list, Fn fn) noexcept
{
    PgStack<SPSpgface*> stack;
    if (stack.push(g, list) < 0)
        return -1;
    while (stack.count > 0) {
        SPSpgface* f = stack.items[stack.count - 1];
        if (!f) {
            stack.count--;
            continue;
        }
        stack.items[stack.count - 1] = f->next;
        int r = fn(f, stack.count - 1);
        if (r != 0)
            return r;
        if (f->children && stack.push(g, f->children) < 0)
            return -1;
    }
    return 0;
}

// fn(edge, side) over the cycle of face F from its representative.
template <class Fn>
int for_each_side(SPSpgraph* g, const SPSpgface* f, Fn fn) noexcept
{
    SPSpgedge* x = f->rep;
    int u = pc_face_side(f);
    for (int steps = 0;; steps++) {
        if (steps > g->loopbound)
            return fail8(g);
        if (fn(x, u) < 0)
            return -1;
        if (face_step(g, &x, &u) < 0)
            return -1;
        if (x == f->rep && u == pc_face_side(f))
            return 0;
    }
}

// fn(edge, side) over the cycle of face F as the faces were made.
template <class Fn>
int for_each_stored_side(SPSpgraph* g, const SPSpgface* f, Fn fn) noexcept
{
    for (int32_t i = 0; i < f->sides; i++) {
        const PgSide& s = g->sides[f->firstside + i];
        if (fn(s.e, s.u) < 0)
            return -1;
    }
    return 0;
}

// ------------------------------------------------------------------ nesting

bool box_contains(const SPSpgface* g, const SPSpgface* f) noexcept
{
    return g->xmin <= f->xmin && g->ymin <= f->ymin && g->xmax >= f->xmax && g->ymax >= f->ymax;
}

// ---- cycle indexes

// A cycle this long is indexed at its first containment test: the outer
// cycle of a big arrangement would otherwise be walked once per face.
constexpr int32_t kIndexedCycle = 16;

}  // namespace

// The sides of a face's cycle (its corners, from each side's far vertex
// to its near one, as the containment test takes them) in buckets of
// height: bucket k holds every side whose closed y range meets it, so the
// sides a horizontal ray from height y can cross are all in bucket(y).
struct SPSpgcycle {
    SPSpgcycle* next;
    SPSpgface* owner;
    double y0, y1, scale;
    int32_t nbuckets;
    int32_t* first;  // nbuckets + 1 offsets into items
    int32_t* items;
};

namespace {

// Marks a face whose cycle is short, or could not be indexed: read in full.
SPSpgcycle walked_cycle;

int bucket_of(const SPSpgcycle* c, double y) noexcept
{
    // Monotone in y, so a range's ends bound the buckets of its points.
    double k = (y - c->y0) * c->scale;
    if (!(k >= 0.0))
        return 0;
    if (k >= c->nbuckets - 1)
        return c->nbuckets - 1;
    return static_cast<int>(k);
}

void free_cycle(SPSpgcycle* c) noexcept
{
    SPS_FREE(c->first);
    SPS_FREE(c->items);
    SPS_FREE(c);
}

// The corners of side i of F: its start, and its end (the next side's
// start).
const double* side_start(const SPSpgraph* g, const SPSpgface* f, int32_t i) noexcept
{
    return g->corners + 2 * (f->firstside + i);
}
const double* side_end(const SPSpgraph* g, const SPSpgface* f, int32_t i) noexcept
{
    return side_start(g, f, i + 1 == f->sides ? 0 : i + 1);
}

// Indexes the cycle of G; without memory its corners are simply read.
void index_cycle(SPSpgraph* g, SPSpgface* gf) noexcept
{
    gf->cycle = &walked_cycle;
    auto* c = static_cast<SPSpgcycle*>(SPS_MALLOC(sizeof(SPSpgcycle)));
    if (!c)
        return;
    *c = SPSpgcycle{};
    int32_t n = gf->sides;
    double y0 = side_start(g, gf, 0)[1], y1 = y0;
    for (int32_t i = 1; i < n; i++) {
        double y = side_start(g, gf, i)[1];
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
    }
    c->y0 = y0, c->y1 = y1;
    auto range = [&](int32_t i, int* lo, int* hi) {
        double ay = side_start(g, gf, i)[1], by = side_end(g, gf, i)[1];
        *lo = bucket_of(c, ay < by ? ay : by), *hi = bucket_of(c, ay < by ? by : ay);
    };
    // Halve the buckets while long sides would fill too many.
    int64_t total = 0;
    for (int32_t b = n / 2 > 1 ? n / 2 : 1;; b = b / 2 > 1 ? b / 2 : 1) {
        c->nbuckets = b;
        c->scale = y1 > y0 ? b / (y1 - y0) : 0.0;
        total = 0;
        for (int32_t i = 0; i < n; i++) {
            int lo, hi;
            range(i, &lo, &hi);
            total += hi - lo + 1;
        }
        if (total <= 4 * static_cast<int64_t>(n) || b == 1)
            break;
    }
    c->first = static_cast<int32_t*>(SPS_MALLOC(sizeof(int32_t) * (c->nbuckets + 1)));
    c->items = static_cast<int32_t*>(SPS_MALLOC(sizeof(int32_t) * static_cast<size_t>(total)));
    if (!c->first || !c->items) {
        free_cycle(c);
        return;
    }
    // Counts, then bucket ends, then filled downwards: first[b] ends as
    // the start of bucket b and first[nbuckets] as the total.
    for (int32_t b = 0; b <= c->nbuckets; b++)
        c->first[b] = 0;
    for (int32_t i = 0; i < n; i++) {
        int lo, hi;
        range(i, &lo, &hi);
        for (int b = lo; b <= hi; b++)
            c->first[b]++;
    }
    for (int32_t b = 1; b < c->nbuckets; b++)
        c->first[b] += c->first[b - 1];
    c->first[c->nbuckets] = static_cast<int32_t>(total);
    for (int32_t i = n - 1; i >= 0; i--) {
        int lo, hi;
        range(i, &lo, &hi);
        for (int b = lo; b <= hi; b++)
            c->items[--c->first[b]] = i;
    }
    c->owner = gf;
    c->next = g->cycles;
    g->cycles = c;
    gf->cycle = c;
}

// The winding of (px, py) under tie-break alpha from the indexed cycle of
// G: the sides left out are those the ray's height misses, which add
// nothing.
int indexed_winding(const SPSpgraph* g, const SPSpgface* gf, double px, double py,
                    double alpha) noexcept
{
    const SPSpgcycle* c = gf->cycle;
    int w = 0;
    if (!(py >= c->y0 && py <= c->y1))
        return 0;
    int b = bucket_of(c, py);
    for (int32_t j = c->first[b]; j < c->first[b + 1]; j++) {
        int32_t i = c->items[j];
        const double *a = side_start(g, gf, i), *e = side_end(g, gf, i);
        pc_crossing(&w, a[0], a[1], e[0], e[1], px, py, alpha);
    }
    return w;
}

// 1 when F lies inside the cycle of G, 0 if not, -1 on failure.
int face_inside(SPSpgraph* g, const SPSpgface* f, SPSpgface* gf) noexcept
{
    if (f == gf || !box_contains(gf, f))
        return 0;
    // In one part, the outer cycle (the one winding positively) holds
    // every other face of the part, and those hold none of the part.
    if (f->part == gf->part && f->area != 0.0 && gf->area != 0.0)
        return gf->area > 0.0 && f->area < 0.0 ? 1 : 0;
    SPSpgedge* e = f->rep;
    int s = pc_face_side(f);
    const SPSpgvertex* p = e->v[s];
    const SPSpgvertex* o = e->v[1 - s];
    double a1 = pc_pseudo_angle(o->x - p->x, o->y - p->y);
    SPSpgedge* x = e->rnext[s];
    int xe = pc_edge_end_at(g, x, p);
    if (xe < 0)
        return -1;
    const SPSpgvertex* far = x->v[1 - xe];
    double a2 = pc_pseudo_angle(far->x - p->x, far->y - p->y);
    if (a2 < a1)
        a2 += 8.0;
    double alpha = (a1 + a2) / 2.0;
    if (alpha >= 8.0)
        alpha -= 8.0;
    if (!gf->cycle) {
        if (gf->sides >= kIndexedCycle)
            index_cycle(g, gf);
        else
            gf->cycle = &walked_cycle;
    }
    int w = 0;
    if (gf->cycle != &walked_cycle) {
        w = indexed_winding(g, gf, p->x, p->y, alpha);
    } else {
        for (int32_t i = 0; i < gf->sides; i++) {
            const double *a = side_start(g, gf, i), *b = side_end(g, gf, i);
            pc_crossing(&w, a[0], a[1], b[0], b[1], p->x, p->y, alpha);
        }
    }
    if (w < -1 || w > 1)
        return fail8(g);
    return w != 0 ? 1 : 0;
}

// Moves the cursor face to the front of G's children.
void adopt(SPSpgface* gf) noexcept
{
    SPSpgface* f = *face_cursor;
    *face_cursor = f->next;
    f->next = gf->children;
    gf->children = f;
}

int nest_brute(SPSpgraph* g, SPSpgface** list) noexcept
{
    face_cursor = list;
    while (SPSpgface* f = *face_cursor) {
        if (f->placed) {
            face_cursor = &f->next;
            continue;
        }
        bool moved = false;
        for (SPSpgface* gf = *list; gf; gf = gf->next) {
            int r = face_inside(g, f, gf);
            if (r < 0)
                return -1;
            if (r) {
                adopt(gf);
                moved = true;
                break;
            }
        }
        if (!moved)
            face_cursor = &f->next;
    }
    return 0;
}

// ---- the face quadtree

struct FaceTree {
    SPSpgfacequad* root;
    double ox, oy, half, min;
};

SPSpgfacequad* new_facequad(SPSpgraph* g) noexcept
{
    SPSpgfacequad* q = g->freefacequads;
    if (q)
        g->freefacequads = q->child[0];
    else if (!(q = static_cast<SPSpgfacequad*>(pc_arena_alloc(g, sizeof(SPSpgfacequad)))))
        return nullptr;
    std::memset(static_cast<void*>(q), 0, sizeof *q);
    return q;
}

void free_face_tree(SPSpgraph* g, SPSpgfacequad* q) noexcept
{
    for (SPSpgfacequad* c : q->child)
        if (c)
            free_face_tree(g, c);
    for (SPSpgface* f = q->faces; f; f = f->qnext)
        f->quad = nullptr;
    std::memset(static_cast<void*>(q), 0, sizeof *q);
    q->child[0] = g->freefacequads;
    g->freefacequads = q;
}

int place_face(SPSpgraph* g, FaceTree* t, SPSpgface* f) noexcept
{
    double side = f->xmax - f->xmin;
    if (f->ymax - f->ymin > side)
        side = f->ymax - f->ymin;
    double cx = (f->xmin + f->xmax) / 2.0, cy = (f->ymin + f->ymax) / 2.0;
    SPSpgfacequad* q = t->root;
    double ox = t->ox, oy = t->oy, s = t->half;
    while (side < s && s > t->min) {
        int i = (ox + s <= cx ? 1 : 0) | (oy + s <= cy ? 2 : 0);
        if (i & 1) ox += s;
        if (i & 2) oy += s;
        if (!q->child[i] && !(q->child[i] = new_facequad(g)))
            return -1;
        q = q->child[i];
        s /= 2.0;
    }
    f->qnext = q->faces;
    q->faces = f;
    f->quad = q;
    return 0;
}

void facequad_remove(SPSpgface* f) noexcept
{
    for (SPSpgface** p = &f->quad->faces; *p; p = &(*p)->qnext)
        if (*p == f) {
            *p = f->qnext;
            break;
        }
    f->quad = nullptr;
}

int tree_nest_face(SPSpgraph* g, SPSpgfacequad* q, double ox, double oy, double s) noexcept
{
    SPSpgface* f = *face_cursor;
    for (SPSpgface* gf = q->faces; gf; gf = gf->qnext) {
        if (gf == f)
            continue;
        int r = face_inside(g, f, gf);
        if (r < 0)
            return -1;
        if (r) {
            facequad_remove(f);
            adopt(gf);
            return 1;
        }
    }
    // The faces below are smaller than s on their larger side (or they
    // would have stayed here); a box holding F's is no smaller than F's.
    double side = f->xmax - f->xmin;
    if (f->ymax - f->ymin > side)
        side = f->ymax - f->ymin;
    if (!(side < s))
        return 0;
    for (int i = 0; i < 4; i++) {
        if (!q->child[i])
            continue;
        double cx = ox + ((i & 1) ? s : 0.0), cy = oy + ((i & 2) ? s : 0.0);
        double lo_x = cx - s / 2.0, lo_y = cy - s / 2.0;
        double hi_x = cx + 1.5 * s, hi_y = cy + 1.5 * s;
        if (f->xmax < lo_x || f->xmin > hi_x || f->ymax < lo_y || f->ymin > hi_y)
            continue;
        int r = tree_nest_face(g, q->child[i], cx, cy, s / 2.0);
        if (r != 0)
            return r;
    }
    return 0;
}

int nest_tree(SPSpgraph* g, SPSpgface** list) noexcept
{
    double x0 = (*list)->xmin, y0 = (*list)->ymin, x1 = (*list)->xmax, y1 = (*list)->ymax;
    for (SPSpgface* f = *list; f; f = f->next) {
        if (f->xmin < x0) x0 = f->xmin;
        if (f->ymin < y0) y0 = f->ymin;
        if (f->xmax > x1) x1 = f->xmax;
        if (f->ymax > y1) y1 = f->ymax;
    }
    double size = x1 - x0 > y1 - y0 ? x1 - x0 : y1 - y0;
    if (size < 2.0 * g->tol)
        size = 2.0 * g->tol;
    FaceTree t{nullptr, x0, y0, size / 2.0, size / 2.0};
    for (int i = 0; i < 9 && t.min / 2.0 >= g->tol; i++)
        t.min /= 2.0;
    if (!(t.root = new_facequad(g)))
        return -1;
    int rv = 0;
    for (SPSpgface* f = *list; f && rv == 0; f = f->next)
        rv = place_face(g, &t, f);
    face_cursor = list;
    while (rv == 0 && *face_cursor) {
        if ((*face_cursor)->placed) {
            face_cursor = &(*face_cursor)->next;
            continue;
        }
        rv = tree_nest_face(g, t.root, t.ox, t.oy, t.half);
        if (rv == 0)
            face_cursor = &(*face_cursor)->next;
        else if (rv == 1)
            rv = 0;
    }
    free_face_tree(g, t.root);
    return rv < 0 ? -1 : 0;
}

int nest_lists(SPSpgraph* g, SPSpgface** top) noexcept
{
    PgStack<SPSpgface**> lists;
    if (lists.push(g, top) < 0)
        return -1;
    while (lists.count > 0) {
        SPSpgface** list = lists.pop();
        int n = 0;
        for (SPSpgface* f = *list; f; f = f->next)
            n++;
        if (n > 1 && (n <= pc_nest_brute_limit ? nest_brute(g, list) : nest_tree(g, list)) < 0)
            return -1;
        for (SPSpgface* f = *list; f; f = f->next)
            if (f->children && lists.push(g, &f->children) < 0)
                return -1;
    }
    return 0;
}

// Puts every face of a part but its outer one among the outer face's
// children, where nesting would have put it: such faces are disjoint and
// inside the outer cycle, so only another part can lie between. A part
// whose cycles do not wind as a planar part's do is left to the nesting.
int adopt_parts(SPSpgraph* g, SPSpgface** top) noexcept
{
    int32_t parts = 0;
    for (SPSpgface* f = *top; f; f = f->next)
        if (f->part + 1 > parts)
            parts = f->part + 1;
    PgStack<SPSpgface*> outer;
    for (int32_t k = 0; k < parts; k++)
        if (outer.push(g, nullptr) < 0)
            return -1;
    // A part with several faces winding positively, or one of no area, is
    // marked by this stand-in.
    static SPSpgface unsure_part;
    SPSpgface* unsure = &unsure_part;
    for (SPSpgface* f = *top; f; f = f->next) {
        if (f->part < 0)
            continue;
        SPSpgface*& o = outer.items[f->part];
        if (f->area == 0.0)
            o = unsure;
        else if (f->area > 0.0)
            o = o ? unsure : f;
    }
    for (SPSpgface** link = top; SPSpgface* f = *link;) {
        SPSpgface* o = f->part >= 0 && f->area < 0.0 ? outer.items[f->part] : nullptr;
        if (!o || o == unsure) {
            link = &f->next;
            continue;
        }
        *link = f->next;
        f->next = o->children;
        o->children = f;
        f->placed = true;
    }
    return 0;
}

int nest_faces(SPSpgraph* g, SPSpgface** top) noexcept
{
    int rv = adopt_parts(g, top);
    if (rv == 0)
        rv = nest_lists(g, top);
    pc_free_cycles(g);
    return rv;
}

// -------------------------------------------------------------- propagation

void clear_visited(SPSpgraph* g) noexcept
{
    for_each_face(g, g->faces, [](SPSpgface* f, int) {
        f->word &= ~kFaceVisited;
        return 0;
    });
}

// Walks the face lists from LIST down through their children on an explicit
// stack, each face seen with the value its container handed down. VISIT(face,
// value, &w) returns 0 and sets w, the value for the face's children, or
// returns what stops the walk; -1 when the stack cannot grow.
struct FaceFrame {
    SPSpgface* f;
    int32_t v;
};

template <class Visit>
int walk_faces(SPSpgraph* g, SPSpgface* list, int32_t v, Visit visit) noexcept
{
    PgStack<FaceFrame> stack;
    if (stack.push(g, {list, v}) < 0)
        return -1;
    while (stack.count > 0) {
        FaceFrame& top = stack.items[stack.count - 1];
        SPSpgface* k = top.f;
        if (!k) {
            stack.count--;
            continue;
        }
        int32_t tv = top.v;
        top.f = k->next;
        int32_t w = 0;
        if (int rv = visit(k, tv, &w))
            return rv;
        if (k->children && stack.push(g, {k->children, w}) < 0)
            return -1;
    }
    return 0;
}

// Mode 0: operand bits handed down from containers and spread across edges.
int inherit_bits(SPSpgraph* g, SPSpgface* list, int32_t v, bool* changed) noexcept
{
    return walk_faces(g, list, v, [&](SPSpgface* k, int32_t tv, int32_t* w) {
        int32_t old = k->label;
        k->label = old | tv;
        if (k->label != old)
            *changed = true;
        *w = (pc_face_depth(k) & 1) ? k->label : tv & ~old;
        return 0;
    });
}

int spread(SPSpgraph* g, bool counts, bool* changed) noexcept
{
    return for_each_face(g, g->faces, [&](SPSpgface* f, int) {
        if (f->word & kFaceVisited)
            return 0;
        int rv = for_each_stored_side(g, f, [&](SPSpgedge* x, int u) {
            SPSpgface* o = x->face[1 - u];
            if (!o)
                return fail8(g);
            if (counts) {
                int32_t w = u == 0 ? f->label + x->mult : f->label - x->mult;
                if (w > g->pathcount)
                    w = g->pathcount;
                if (o->label < w) {
                    o->label = w;
                    o->word &= ~kFaceVisited;
                    *changed = true;
                }
            } else {
                int32_t b = f->label & ~static_cast<int32_t>(x->bytes[u]) & ~o->label;
                if (b) {
                    o->label |= b;
                    o->word &= ~kFaceVisited;
                    *changed = true;
                }
            }
            return 0;
        });
        f->word |= kFaceVisited;
        return rv;
    });
}

// Modes 1 and 2: the first outer cycle (even depth) below its container's
// count takes it; 1 when one changed.
int inherit_counts(SPSpgraph* g, SPSpgface* list, int32_t v) noexcept
{
    return walk_faces(g, list, v, [](SPSpgface* k, int32_t tv, int32_t* w) {
        if (!(pc_face_depth(k) & 1) && k->label < tv) {
            k->label = tv;
            return 1;
        }
        *w = k->label;
        return 0;
    });
}

int spread_until_stable(SPSpgraph* g, bool counts, bool* swept) noexcept
{
    clear_visited(g);
    for (bool changed = true; changed;) {
        changed = false;
        if (spread(g, counts, &changed) < 0)
            return -1;
        *swept = *swept || changed;
    }
    return 0;
}

int propagate(SPSpgraph* g) noexcept
{
    for (int sweeps = 0;; sweeps++) {
        if (sweeps > g->loopbound)
            return fail8(g);
        bool changed = false;
        if (g->mode == 0) {
            for (SPSpgface* f = g->faces; f; f = f->next)
                if (inherit_bits(g, f->children, 0, &changed) < 0)
                    return -1;
        } else {
            for (SPSpgface* f = g->faces; f && !changed; f = f->next) {
                if (f->label < 0) {
                    f->label = 0;
                    changed = true;
                    break;
                }
                int r = inherit_counts(g, f->children, f->label);
                if (r < 0)
                    return -1;
                changed = r == 1;
            }
        }
        if (spread_until_stable(g, g->mode != 0, &changed) < 0)
            return -1;
        if (!changed)
            return 0;
    }
}

// --------------------------------------------------------------- the faces

// Room for the sides of every face: two an edge.
int size_sides(SPSpgraph* g) noexcept
{
    g->nsides = 0;
    int64_t need = 2 * static_cast<int64_t>(g->cur->count);
    if (need <= g->sidecap)
        return 0;
    pc_free_sides(g);
    size_t corners = sizeof(double) * 2 * static_cast<size_t>(need);
    size_t sides = sizeof(PgSide) * static_cast<size_t>(need);
    g->corners = static_cast<double*>(SPS_MALLOC(corners));
    g->sides = static_cast<PgSide*>(SPS_MALLOC(sides));
    if (!g->corners || !g->sides) {
        pc_free_sides(g);
        return pc_fail(g, SPS_EVMERROR);
    }
    g->sidecap = need;
    if (corners >= (size_t{4} << 20)) {
        pc_prefault(g->corners, corners);
        pc_prefault(g->sides, sides);
    }
    return 0;
}

// Side (x, u) of the face being made, from its far vertex a.
int add_side(SPSpgraph* g, SPSpgedge* x, int u, const SPSpgvertex* a) noexcept
{
    if (g->nsides == g->sidecap)
        return fail8(g);  // more sides than the edges have
    g->sides[g->nsides] = {x, u};
    g->corners[2 * g->nsides] = a->x;
    g->corners[2 * g->nsides + 1] = a->y;
    g->nsides++;
    return 0;
}

int make_face(SPSpgraph* g, SPSpgedge* e, int s, int32_t place) noexcept
{
    SPSpgface* f = new_face(g);
    if (!f)
        return -1;
    f->rep = e;
    f->word = s ? kFaceSide : 0;
    f->label = g->mode == 0 ? e->bytes[s] : e->label[s];
    f->xmin = f->xmax = e->v[0]->x;
    f->ymin = f->ymax = e->v[0]->y;
    f->next = g->faces;
    g->faces = f;
    f->part = place;
    f->area = 0.0;
    f->firstside = g->nsides;
    return for_each_side(g, f, [&](SPSpgedge* x, int u) {
        if (x->v[0] == x->v[1])
            return fail8(g);
        const SPSpgvertex *a = x->v[1 - u], *b = x->v[u];
        f->area += a->x * b->y - b->x * a->y;
        if (add_side(g, x, u, a) < 0)
            return -1;
        f->sides++;
        if (x->face[u] && x->face[u] != f)
            return fail8(g);
        x->face[u] = f;
        int32_t l = g->mode == 0 ? x->bytes[u] : x->label[u];
        if (g->mode == 0)
            f->label |= l;
        else if (l > f->label)
            f->label = l;
        for (const SPSpgvertex* v : x->v) {
            if (v->x < f->xmin) f->xmin = v->x;
            if (v->y < f->ymin) f->ymin = v->y;
            if (v->x > f->xmax) f->xmax = v->x;
            if (v->y > f->ymax) f->ymax = v->y;
        }
        return 0;
    });
}

}  // namespace

void pc_reset_face_cursor() noexcept { face_cursor = nullptr; }

void pc_free_cycles(SPSpgraph* g) noexcept
{
    while (SPSpgcycle* c = g->cycles) {
        g->cycles = c->next;
        c->owner->cycle = nullptr;
        free_cycle(c);
    }
}

void pc_free_sides(SPSpgraph* g) noexcept
{
    SPS_FREE(g->corners);
    SPS_FREE(g->sides);
    g->corners = nullptr;
    g->sides = nullptr;
    g->nsides = g->sidecap = 0;
}

void pc_free_faces(SPSpgraph* g) noexcept
{
    // Faces are only ever freed all at once: the blocks are simply reused.
    g->faces = nullptr;
    g->freefaces = nullptr;
    g->faceblock = nullptr;
    g->faceused = 0;
    g->flags &= ~PG_FACES_VALID;
}

int pc_prepare(SPSpgraph* g) noexcept
{
    if (!(g->flags & PG_MAIN_CHANGED))
        return 0;
    int bulk = pc_arrange_list(g);
    if (bulk != 0) {
        g->flags &= ~PG_MAIN_CHANGED;
        return bulk < 0 ? -1 : pc_prune_edges(g);
    }
    int rv = pc_cut_pairwise(g);
    if (rv == 0)
        rv = pc_join_edges(g);
    pc_free_edge_tree(g);
    return rv < 0 ? -1 : pc_prune_edges(g);
}

// Numbers the connected parts of the graph in each face's part, which
// holds the face's place among the n faces made: the two faces beside an
// edge lie in one part, and round a vertex the faces between its edges
// join them all, so the edges join the faces into the parts.
int number_parts(SPSpgraph* g, int32_t n) noexcept
{
    PgStack<int32_t> up, id;
    for (int32_t i = 0; i < n; i++)
        if (up.push(g, i) < 0 || id.push(g, -1) < 0)
            return -1;
    auto root = [&](int32_t x) {
        while (up.items[x] != x)
            x = up.items[x] = up.items[up.items[x]];
        return x;
    };
    for (SPSpgedge* e = g->cur->first; e; e = e->next) {
        int32_t a = root(e->face[0]->part), b = root(e->face[1]->part);
        if (a != b)
            up.items[a < b ? b : a] = a < b ? a : b;
    }
    int32_t parts = 0;
    for (SPSpgface* f = g->faces; f; f = f->next) {
        int32_t r = root(f->part);
        if (id.items[r] < 0)
            id.items[r] = parts++;
        f->part = id.items[r];
    }
    return 0;
}

int pc_build_faces(SPSpgraph* g) noexcept
{
    if (g->flags & PG_FACES_VALID)
        return 0;
    pc_free_faces(g);
    bool final = (g->flags & PG_LABELS_FINAL) != 0;
    for (SPSpgedge* e = g->cur->first; e; e = e->next) {
        e->face[0] = e->face[1] = nullptr;
        if (g->mode != 0 && !final)
            e->label[0] = e->label[1] = 0;
    }
    if (size_sides(g) < 0)
        return -1;
    int32_t nfaces = 0;
    for (SPSpgedge* e = g->cur->first; e; e = e->next)
        for (int s = 0; s < 2; s++)
            if (!e->face[s] && make_face(g, e, s, nfaces++) < 0)
                return -1;
    if (number_parts(g, nfaces) < 0)
        return -1;
    if (nest_faces(g, &g->faces) < 0)
        return -1;
    int rv = for_each_face(g, g->faces, [](SPSpgface* f, int depth) {
        f->word = (f->word & ~kFaceDepth) | (static_cast<uint32_t>(depth) & kFaceDepth);
        return 0;
    });
    if (rv < 0)
        return -1;
    if (!final) {
        if (propagate(g) < 0)
            return -1;
        for (SPSpgedge* e = g->cur->first; e; e = e->next)
            for (int s = 0; s < 2; s++) {
                e->label[s] = static_cast<int16_t>(e->face[s]->label);
                e->bytes[s] = static_cast<uint8_t>(e->face[s]->label);
            }
        g->flags |= PG_LABELS_FINAL;
    }
    g->flags |= PG_FACES_VALID;
    return 0;
}

int32_t SPS_simplifypgraph(SPSpgraph* g) noexcept
{
    if (pc_check(g) < 0)
        return -1;
    if (!g->main.first)
        return 0;
    int bulk = pc_arrange_simplify(g);
    if (bulk != 0)
        return bulk < 0 || pc_build_faces(g) < 0 ? -1 : 0;
    if (pc_prepare(g) < 0 || pc_build_faces(g) < 0)
        return -1;
    for (SPSpgedge* e = g->cur->first; e;) {
        SPSpgedge* next = e->next;
        if (!e->face[0] || !e->face[1])
            return fail8(g);
        int32_t l0 = e->face[0]->label, l1 = e->face[1]->label;
        bool drop;
        if (g->mode == 0)
            drop = l0 == l1;
        else if (g->mode == 1)
            drop = (l0 != 0) == (l1 != 0);
        else
            drop = (l0 == g->pathcount) == (l1 == g->pathcount);
        if (drop && pc_delete_edge(g, e) < 0)
            return -1;
        e = next;
    }
    return pc_build_faces(g) < 0 ? -1 : 0;
}
