// Dash patterns: setting, reading and sharing them, and cutting flattened
// paths into dashes.
#include "engine/dash.h"

#include <cmath>

#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/path.h"

namespace {

// ------------------------------------------------------------------ records

// Where the pen is in the pattern: the element, whether it draws and how
// much of the element is left.
struct DashPos {
    int i;
    bool on;
    double left;
};

// The state of one dashing walk.
struct DashWalk {
    const SPSdashpattern* pat;
    DashPos phase;  // every subpath starts here
    DashPos pos;
    double x, y;    // current point (user space)
    double sx, sy;  // subpath start (user space)
    SPSpath* out;
    const SPSmatrix* ctm;
};

// ----------------------------------------------------------------- helpers

int fail(int code) noexcept
{
    SPS_seterror(code);
    return -1;
}

// The length after which the pen is back in the same element and state: one
// pass for an even count, two for an odd one (each pass flips the pen).
double pattern_period(const SPSdashpattern* p) noexcept
{
    double sum = 0.0;
    for (int k = 0; k < p->count; k++)
        sum += p->elements[k];
    return p->count % 2 ? 2.0 * sum : sum;
}

// The position `dist` past the start of element i with the pen `on`. A
// distance of a period or more is first reduced by whole periods, so that a
// huge offset against short elements neither loops for ever nor stalls when
// subtracting an element no longer changes the distance. A distance that
// ends exactly on a boundary starts the next element, except that the walk
// stops at an element of length 0 that begins there: its dot is drawn.
DashPos walk_pattern(const SPSdashpattern* p, int i, bool on, double dist) noexcept
{
    double period = pattern_period(p);
    if (dist >= period)
        dist = std::fmod(dist, period);
    // Below one period the loop passes each element at most twice; the
    // bound only guards against rounding.
    for (int steps = 0; steps < 4 * p->count; steps++) {
        double e = p->elements[i];
        if (!(e < dist || (e == dist && e > 0.0)))
            break;
        dist -= e;
        i = (i + 1) % p->count;
        on = !on;
    }
    return {i, on, p->elements[i] - dist};
}

int emit(DashWalk& w, bool line, double x, double y) noexcept
{
    return line ? SPS_lineto(w.out, w.ctm, x, y) : SPS_moveto(w.out, w.ctm, x, y);
}

// Dashes the line from the current point to (x1, y1). A moveto while the pen
// is off replaces the path's trailing moveto, so gaps leave no segments.
int dash_segment(DashWalk& w, double x1, double y1) noexcept
{
    double x0 = w.x, y0 = w.y;
    double len = std::hypot(x1 - x0, y1 - y0);
    w.x = x1, w.y = y1;
    if (!(len > 0.0))
        return 0;
    DashPos& pos = w.pos;
    if (len < pos.left) {
        pos.left -= len;
        return pos.on ? SPS_lineto(w.out, w.ctm, x1, y1) : 0;
    }
    const double* e = w.pat->elements;
    double d = pos.left;
    for (;;) {
        double t = d / len;
        if (emit(w, pos.on, x0 + t * (x1 - x0), y0 + t * (y1 - y0)) < 0)
            return -1;
        pos.on = !pos.on;
        pos.i = (pos.i + 1) % w.pat->count;
        if (len - d < e[pos.i]) {
            pos.left = e[pos.i] - (len - d);
            break;
        }
        double next = d + e[pos.i];
        if (e[pos.i] > 0.0 && next == d) {
            // The dashes left are too short to tell apart at this distance:
            // the pen skips to the state it has at the segment's end.
            pos = walk_pattern(w.pat, pos.i, pos.on, len - d);
            break;
        }
        d = next;
    }
    return pos.on ? SPS_lineto(w.out, w.ctm, x1, y1) : 0;
}

int dash_walk(DashWalk& w, SPSpath* path)
{
    SPSpathforallrecord rec{};
    if (SPS_pathforall_init(&rec, path, w.ctm) < 0)
        return -1;
    int rv = 0;
    while (rv == 0 && SPS_pathforall_next(&rec) == 0) {
        switch (rec.kind) {
        case SPS_MOVETO:
            w.pos = w.phase;
            w.x = w.sx = rec.x1;
            w.y = w.sy = rec.y1;
            rv = SPS_moveto(w.out, w.ctm, rec.x1, rec.y1);
            break;
        case SPS_LINETO:
            rv = dash_segment(w, rec.x1, rec.y1);
            break;
        case SPS_CLOSEPATH:
            rv = dash_segment(w, w.sx, w.sy);
            w.pos = w.phase;
            break;
        default:
            SPS_warning("sps: SPS_dashpath: illegal path segment ignored.\n");
            break;
        }
    }
    SPS_pathforall_done(&rec);
    return rv;
}

}  // namespace

// -------------------------------------------------------------- the pattern

int SPSsetdash(const double* elements, int n, double offset) noexcept
{
    if (n < 0)
        return fail(SPS_ERANGECHECK);
    if (n > SPS_MAXDASH)
        return fail(SPS_ELIMITCHECK);
    SPSgstate* gs = &SPS_gstate;
    if (!elements || n == 0) {
        SPS_kill_dash(gs);
        return 0;
    }
    bool any = false;
    for (int k = 0; k < n; k++) {
        // Infinite lengths would make the period and the phase undefined.
        if (!(elements[k] >= 0.0) || !std::isfinite(elements[k]))
            return fail(SPS_ERANGECHECK);
        any |= elements[k] > 0.0;
    }
    if (!any || !std::isfinite(offset))
        return fail(SPS_ERANGECHECK);
    auto* p = static_cast<SPSdashpattern*>(SPS_MALLOC(sizeof(SPSdashpattern)));
    if (!p)
        return fail(SPS_EVMERROR);
    p->refcount = 1;
    p->count = n;
    p->offset = offset;
    for (int k = 0; k < SPS_MAXDASH; k++)
        p->elements[k] = k < n ? elements[k] : 0.0;
    SPS_kill_dash(gs);
    gs->dash = p;
    return 0;
}

int SPScurrentdash(double* elements, int* n, double* offset) noexcept
{
    const SPSdashpattern* p = SPS_gstate.dash;
    if (!p) {
        *n = 0;
        *offset = 0.0;
        return 0;
    }
    for (int k = 0; k < p->count; k++)
        elements[k] = p->elements[k];
    *n = p->count;
    *offset = p->offset;
    return 0;
}

void SPS_kill_dash(SPSgstate* gs)
{
    SPSdashpattern* p = gs->dash;
    if (!p)
        return;
    gs->dash = nullptr;
    if (--p->refcount < 0)
        panic("SPS_kill_dash: dash pattern has already been freed.\n");
    if (p->refcount == 0)
        SPS_FREE(p);
}

void SPS_dash_addref(SPSdashpattern* dash) noexcept
{
    if (dash)
        dash->refcount++;
}

// ------------------------------------------------------------------ dashing

SPSpath* SPS_dashpath(SPSpath* path, SPSgstate* gs)
{
    if (!path)
        return nullptr;
    const SPSdashpattern* pat = gs->dash;
    if (!pat || pat->count == 0 || !path->first) {
        path->refcount++;
        return path;
    }
    // Lengths are measured in user space: the inverse CTM must exist.
    if (SPS_matrix_singular(&gs->ctm)) {
        SPS_seterror(SPS_EUNDEFINEDRESULT);
        return nullptr;
    }
    // A curve would reach the walk as one chord: flatten it first.
    SPSpath* flat = SPS_flattenpath(path, gs->flatness);
    if (!flat)
        return nullptr;
    SPSpath* out = SPS_newpath();
    if (out) {
        out->bbox = path->bbox;
        DashWalk w{};
        w.pat = pat;
        w.phase = walk_pattern(pat, 0, true, pat->offset);
        w.out = out;
        w.ctm = &gs->ctm;
        if (dash_walk(w, flat) < 0) {
            SPS_kill_path(out);
            out = nullptr;
        }
    }
    SPS_kill_path(flat);
    return out;
}
