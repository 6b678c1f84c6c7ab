// Results of the planar graph: the boundaries of the selected faces and the
// edges between differently labelled regions, written back as paths whose
// runs along one input segment become one lineto or one piece of the
// stored cubic.
#include "engine/bezier.h"
#include "engine/frame.h"
#include "engine/matrix.h"
#include "engine/path.h"
#include "engine/pgraph_impl.h"

namespace {

using Side = PgSide;

// Side u of an edge ends at v[u]. The same u later tells curve_piece which way to follow a curve:
// nonzero runs from its start to its end.
SPSpgvertex* end_vertex(const Side& s) noexcept { return s.e->v[s.u]; }

// Chooses which input segment an edge shared by several is credited to. Staying on the current
// serial keeps a run going; failing that, a neighbouring serial is preferred, the next before the
// previous. With serial 5 and a list of 4, 6 and 9 the answer is 6; with only 2 and 9 it is 2.
int32_t pick_serial(const SPSpgedge* e, int32_t serial) noexcept
{
    if (!(e->flags & PE_SERIAL_LIST))
        return e->serial;
    bool has[3] = {false, false, false};
    int32_t smallest = INT32_MAX;
    for (const SPSpgserial* s = e->serials; s; s = s->next) {
        for (int i = 0; i < 3; i++)
            if (s->serial == serial + (i == 1 ? 1 : i == 2 ? -1 : 0))
                has[i] = true;
        if (s->serial < smallest)
            smallest = s->serial;
    }
    return has[0] ? serial : has[1] ? serial + 1 : has[2] ? serial - 1 : smallest;
}

// A failed append ends the tracing: a truncated result is never returned.
int appended(SPSpgraph* g, int rv) noexcept { return rv < 0 ? pc_fail(g, SPS_EVMERROR) : 0; }

int append_curve(SPSpgraph* g, const double* x, const double* y) noexcept
{
    // Point 0 is not passed on, so the result path must already stand there; g->last tracks that
    // vertex.
    return appended(g, SPS_curveto(g->result, &SPS_identity_matrix, x[1], y[1], x[2], y[2], x[3],
                                   y[3]));
}

int split(SPSpgraph* g, const double* bx, const double* by, double* lx, double* ly, double* rx,
          double* ry, const SPSpgvertex* at) noexcept
{
    return SPSbeziersubdivide(bx, by, lx, ly, rx, ry, at->x, at->y) < 0
               ? pc_fail(g, SPS_EVMERROR)
               : 0;
}

// The piece of the curve from the last vertex to V.
int curve_piece(SPSpgraph* g, const SPSpgcurve* c, SPSpgvertex* v, int dir) noexcept
{
    // Following the curve backwards swaps its ends and its two control points, so the cases below
    // see it running from s to t.
    const SPSpgvertex* s = dir ? c->start : c->end;
    const SPSpgvertex* t = dir ? c->end : c->start;
    double bx[4] = {s->x, dir ? c->c1x : c->c2x, dir ? c->c2x : c->c1x, t->x};
    double by[4] = {s->y, dir ? c->c1y : c->c2y, dir ? c->c2y : c->c1y, t->y};
    double lx[4], ly[4], rx[4], ry[4];
    const SPSpgvertex* last = g->last;
    if (last == s && v == t)
        return append_curve(g, bx, by);
    if (last == s)
        return split(g, bx, by, lx, ly, nullptr, nullptr, v) < 0 ? -1 : append_curve(g, lx, ly);
    if (v == t)
        return split(g, bx, by, nullptr, nullptr, rx, ry, last) < 0 ? -1 : append_curve(g, rx, ry);
    // Both ends lie inside the curve. Cutting at v first keeps the part from s to v, and cutting
    // that at last leaves last to v, so last must come before v in the direction followed.
    if (split(g, bx, by, lx, ly, nullptr, nullptr, v) < 0 ||
        split(g, lx, ly, nullptr, nullptr, rx, ry, last) < 0)
        return -1;
    return append_curve(g, rx, ry);
}

// Ends the pending run at v. Serial 0 means no run has begun, so v becomes the moveto point; a
// serial without a stored curve gives a lineto.
int reconstruct(SPSpgraph* g, int32_t serial, SPSpgvertex* v, int dir) noexcept
{
    const SPSpgcurve* c = serial >= 1 ? pc_find_curve(g, serial) : nullptr;
    int rv = 0;
    if (g->last == v) {
        // A curve that closes on itself comes back to where its run began.
        if (c && c->start == v && c->end == v)
            rv = curve_piece(g, c, v, dir);
    } else if (serial < 1) {
        rv = appended(g, SPS_moveto(g->result, &SPS_identity_matrix, v->x, v->y));
    } else if (c) {
        rv = curve_piece(g, c, v, dir);
    } else {
        rv = appended(g, SPS_lineto(g->result, &SPS_identity_matrix, v->x, v->y));
    }
    g->last = v;
    return rv;
}

// Writes `len` sides of the cycle from `start` as one subpath.
int write_run(SPSpgraph* g, const Side* sides, int n, int start, int len, bool closed) noexcept
{
    // A run is written only once the serial changes, at the end of the side before. Serials 7, 7,
    // 9 give a moveto at the first side, one piece for both 7s at the third, and the piece for 9
    // after the loop.
    int32_t serial = 0;
    g->last = nullptr;
    Side prev = sides[(start + n - 1) % n];
    for (int k = 0; k < len; k++) {
        const Side& s = sides[(start + k) % n];
        int32_t ps = pick_serial(s.e, serial);
        if (ps != serial) {
            if (reconstruct(g, serial, end_vertex(prev), prev.u) < 0)
                return -1;
            serial = ps;
        }
        prev = s;
    }
    if (reconstruct(g, serial, end_vertex(prev), prev.u) < 0)
        return -1;
    return closed ? appended(g, SPS_closepath(g->result)) : 0;
}

// The sides of F's cycle, as the faces were made.
const Side* cycle_of(const SPSpgraph* g, const SPSpgface* f) noexcept
{
    return g->sides + f->firstside;
}

int trace_face(SPSpgraph* g, const SPSpgface* f) noexcept
{
    // Starting at side 1 puts the moveto at the end of side 0; the modulo keeps a cycle of one
    // side at index 0.
    return write_run(g, cycle_of(g, f), f->sides, 1 % f->sides, f->sides, true);
}

int top_bit(uint8_t b) noexcept
{
    int i = -1;
    for (; b; b >>= 1)
        i++;
    return i;
}

// Compares the bytes of an edge's two sides by highest set bit, so at most one side writes the
// edge. Bytes 4 and 3 (bits 2 and 1) pick the side with 4; 4 and 6 tie and neither does.
bool emitted(const Side& s) noexcept
{
    uint8_t mine = s.e->bytes[s.u], other = s.e->bytes[1 - s.u];
    return mine && other && top_bit(mine) > top_bit(other);
}

int trace_edges(SPSpgraph* g, const SPSpgface* f) noexcept
{
    const Side* sides = cycle_of(g, f);
    int n = f->sides;
    // Looks for an emitted side after one that is not, so that no run is cut where the array
    // wraps. If sides 0, 1 and 4 of five are emitted, start is 4 and the run is 4, 0, 1.
    int start = -1;
    for (int i = 1; i <= n && start < 0; i++)
        if (emitted(sides[i % n]) && !emitted(sides[i - 1]))
            start = i % n;
    // Without such a place the sides are all emitted or all not, so side 0 answers for the whole
    // cycle.
    if (start < 0)
        return emitted(sides[0]) ? write_run(g, sides, n, 1 % n, n, true) : 0;
    for (int k = 0; k < n;) {
        int i = (start + k) % n;
        if (!emitted(sides[i])) {
            k++;
            continue;
        }
        int len = 0;
        while (k + len < n && emitted(sides[(i + len) % n]))
            len++;
        if (write_run(g, sides, n, i, len, false) < 0)
            return -1;
        k += len;
    }
    return 0;
}

// The selector counts only in mode 0.
bool selected(const SPSpgraph* g, const SPSpgface* f, int32_t selector) noexcept
{
    if (g->mode == 0)
        return f->label == selector;
    if (g->mode == 1)
        return f->label >= 1;
    return f->label == g->pathcount;
}

// Runs the tracer over the whole face tree into a new result path.
template <class Fn>
SPSpath* trace(SPSpgraph* g, Fn tracer) noexcept
{
    if (pc_check(g) < 0)
        return nullptr;
    // A graph with no input yields a new empty path, not null, and no faces are built.
    if (!g->main.first) {
        SPSpath* p = SPS_newpath();
        if (!p)
            pc_fail(g, SPS_EVMERROR);
        return p;
    }
    if (pc_prepare(g) < 0 || pc_build_faces(g) < 0)
        return nullptr;
    if (!(g->result = SPS_newpath())) {
        pc_fail(g, SPS_EVMERROR);
        return nullptr;
    }
    PgStack<SPSpgface*> stack;
    int rv = stack.push(g, g->faces);
    while (rv == 0 && stack.count > 0) {
        SPSpgface* f = stack.items[stack.count - 1];
        if (!f) {
            stack.count--;
            continue;
        }
        // The entry moves on to the sibling before the children are pushed, since the push changes
        // the top. The stack thus grows with nesting depth, not with the number of siblings.
        stack.items[stack.count - 1] = f->next;
        rv = tracer(f);
        if (rv == 0 && f->children)
            rv = stack.push(g, f->children);
    }
    SPSpath* p = g->result;
    // The graph lets go of the path here: it passes to the caller, or is freed below if any step
    // failed.
    g->result = nullptr;
    if (rv < 0) {
        SPS_kill_path(p);
        return nullptr;
    }
    return p;
}

}  // namespace

SPSpath* SPS_getpathpgraph(SPSpgraph* g, int32_t selector) noexcept
{
    return trace(g, [&](const SPSpgface* f) {
        return selected(g, f, selector) ? trace_face(g, f) : 0;
    });
}

// Visits every face whatever the mode, as trace_edges decides side by side.
SPSpath* SPS_getedgespgraph(SPSpgraph* g) noexcept
{
    return trace(g, [&](const SPSpgface* f) { return trace_edges(g, f); });
}
