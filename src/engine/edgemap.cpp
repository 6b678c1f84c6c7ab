// The edge map: a 2 x 2 window slides over each lattice line and, by its
// code, extends, starts or joins monotone staircase chains of boundary
// edges; the chains are then linked into closed outlines.
#include "engine/edgemap.h"

#include <cstring>
#include <utility>

#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/path.h"

// ------------------------------------------------------------------ records

struct SPSedgechain {
    int32_t x, y;          // start corner
    // Null again once output() has written the chain, which is how output() recognises used
    // chains; new_pair gives every chain a first step, so a traced chain is not null here.
    uint8_t* steps;        // 0 one step right (x + 1), 1 one step down (y - 1)
    int32_t start_partner; // the chain that starts at the same corner
    // Set on one of the two meeting chains only, the one arriving as T or Q; the other keeps -1.
    int32_t end_partner;   // the chain met at the end corner; -1 until set
    int32_t count, capacity;
};

namespace {

struct Chains {
    SPSedgechain* a;
    int32_t count, capacity;
};
// One trace at a time: the row function must not call SPSedgemap itself, since that would reset
// these chains.
Chains chains;

void free_chains() noexcept
{
    for (int32_t i = 0; i < chains.count; i++)
        SPS_FREE(chains.a[i].steps);
    SPS_FREE(chains.a);
    chains = Chains{};
}

// Raised inside the trace when memory runs out; caught by SPSedgemap.
struct OutOfMemory {};

int32_t new_chain(int32_t x, int32_t y)
{
    // Capacity runs 100, 200, 400 and so on. Growing may move the array, so chains are named by
    // index, and no reference into it may be kept across this call. On failure the old block stays
    // in `chains` for free_chains.
    if (chains.count == chains.capacity) {
        int32_t cap = chains.capacity ? chains.capacity * 2 : 100;
        auto* a = static_cast<SPSedgechain*>(
            SPS_REALLOC(chains.a, static_cast<size_t>(cap) * sizeof(SPSedgechain)));
        if (!a)
            throw OutOfMemory{};
        chains.a = a;
        chains.capacity = cap;
    }
    chains.a[chains.count] = SPSedgechain{x, y, nullptr, -1, -1, 0, 0};
    return chains.count++;
}

void check_chain(int32_t c)
{
    // Columns, T and B hold -1 until a chain reaches them; this stops such a value from being used
    // as an index.
    if (c < 0 || c >= chains.count)
        panic("SPSedgemap: window refers to no chain.\n");
}

void step(int32_t c, uint8_t dir)
{
    check_chain(c);
    SPSedgechain& ch = chains.a[c];
    if (ch.count == ch.capacity) {
        // Capacities run 0, 10, 30, 70; the sum is taken in 64 bits so that passing INT32_MAX is
        // detected instead of overflowing.
        int64_t cap = 2 * int64_t{ch.capacity} + 10;
        if (cap > INT32_MAX)
            throw OutOfMemory{};
        auto* s = static_cast<uint8_t*>(SPS_REALLOC(ch.steps, static_cast<size_t>(cap)));
        if (!s)
            throw OutOfMemory{};
        ch.steps = s;
        ch.capacity = static_cast<int32_t>(cap);
    }
    ch.steps[ch.count++] = dir;
}

constexpr uint8_t kRight = 0, kDown = 1;

// Two chains from the corner (x, y): a's first step is `first`, b's the other.
void new_pair(int32_t x, int32_t y, uint8_t first, int32_t* a, int32_t* b)
{
    *a = new_chain(x, y);
    *b = new_chain(x, y);
    // Linked by index after both exist, because the second new_chain may move the array. Chain a
    // then only ever serves as T or Q and chain b only as P or B, which output() relies on for its
    // direction.
    chains.a[*a].start_partner = *b;
    chains.a[*b].start_partner = *a;
    step(*a, first);
    step(*b, first == kRight ? kDown : kRight);
}

// P and Q carry vertical boundaries down from one lattice line to the next; T and B carry
// horizontal ones along a single line.
struct Trace {
    int32_t* P;  // left boundaries (set pixel to the right), by column + 1
    int32_t* Q;  // right boundaries (set pixel to the left)
    int32_t T = -1, B = -1;  // top and bottom boundaries arriving from the left
};

void window(Trace& t, int code, int32_t col, int32_t Y)
{
    int32_t a, b, c;
    int32_t& P = t.P[col];
    int32_t& Q = t.Q[col];
    switch (code) {
    case 0x0: case 0xF: break;
    case 0x1: step(t.T, kDown); Q = t.T; break;
    case 0x2: new_pair(col, Y, kRight, &a, &b); P = b; t.T = a; break;
    case 0x3: step(t.T, kRight); break;
    case 0x4: c = P; step(c, kRight); t.B = c; break;
    // Set pixels touch only diagonally here. T and P end together and a new pair starts at the
    // same corner, so the outline runs through and joins the two pixels, as code 0xA does for the
    // other diagonal.
    case 0x5:
        check_chain(t.T);
        chains.a[t.T].end_partner = P;
        new_pair(col, Y, kDown, &a, &b);
        Q = a, t.B = b;
        break;
    case 0x6: step(P, kDown); break;
    case 0x7: check_chain(t.T); chains.a[t.T].end_partner = P; break;
    case 0x8: check_chain(Q); chains.a[Q].end_partner = t.B; break;
    case 0x9: step(Q, kDown); break;
    case 0xA: c = Q; step(c, kRight); step(t.B, kDown); P = t.B; t.T = c; break;
    case 0xB: c = Q; step(c, kRight); t.T = c; break;
    case 0xC: step(t.B, kRight); break;
    // The only clear pixel is below right, so a notch or hole opens here and its boundary needs a
    // new pair.
    case 0xD: new_pair(col, Y, kDown, &a, &b); Q = a, t.B = b; break;
    case 0xE: step(t.B, kDown); P = t.B; break;
    default: SPS_warning("SPSedgemap: illegal code.\n"); break;
    }
}

// Rows with a clear pixel on each side, so columns -1 and width read clear.
void trace(SPSrowfn rowfn, int32_t width, int32_t height, bool invert, uint8_t* prev,
           uint8_t* cur, Trace& t)
{
    std::memset(prev, 0, static_cast<size_t>(width) + 2);
    for (int32_t Y = height; Y >= 0; Y--) {
        std::memset(cur, 0, static_cast<size_t>(width) + 2);
        if (Y > 0) {
            // The row is copied, so its buffer may be reused by the next call. A null row ends the
            // trace as a memory failure.
            const uint8_t* r = rowfn();
            if (!r)
                throw OutOfMemory{};
            for (int32_t i = 0; i < width; i++)
                cur[i + 1] = r[i] != 0;
        }
        t.T = t.B = -1;
        for (int32_t x = -1; x < width; x++) {
            int b0 = cur[x + 1], b1 = cur[x + 2], b2 = prev[x + 2], b3 = prev[x + 1];
            // Bit 8 is the pixel above left of the corner, 4 above right, 2 below right and 1
            // below left.
            int code = b3 << 3 | b2 << 2 | b1 << 1 | b0;
            if (invert) {
                code ^= 0xF;
                // Pixels outside the bitmap still count as clear.
                if (x == -1) code &= 0x6;
                // Keeps only the left pixels, since the right ones lie outside. Without these
                // masks the inversion would turn the clear margin into set pixels and outline the
                // surroundings.
                if (x == width - 1) code &= 0x9;
                if (Y == height) code &= 0x3;
                if (Y == 0) code &= 0xC;
            }
            window(t, code, x + 1, Y);
        }
        std::swap(prev, cur);
    }
}

int32_t chain_end(const SPSedgechain& c, int32_t* ex) noexcept
{
    int32_t x = c.x, y = c.y;
    for (int32_t i = 0; i < c.count; i++)
        c.steps[i] == kRight ? x++ : y--;
    *ex = x;
    return y;
}

// Links the chains into closed outlines in `out`.
int output(SPSpath* out)
{
    const SPSmatrix* id = &SPS_identity_matrix;
    // Partners of a pair have neighbouring indexes and belong to the same outline, so the first
    // unused chain is the T or Q one, whose end partner is set.
    for (int32_t i = 0; i < chains.count; i++) {
        if (!chains.a[i].steps)
            continue;  // already output
        int32_t sx = chains.a[i].x, sy = chains.a[i].y;
        if (SPS_moveto(out, id, sx, sy) < 0)
            return -1;
        int32_t c = i, x = sx, y = sy;
        // Each pass consumes two chains, so the walk ends within count passes.
        for (int32_t guard = 0; guard <= chains.count; guard++) {
            SPSedgechain& ch = chains.a[c];
            for (int32_t k = 0; k < ch.count; k++) {
                ch.steps[k] == kRight ? x++ : y--;
                if (SPS_lineto(out, id, x, y) < 0)
                    return -1;
            }
            SPS_FREE(ch.steps);
            ch.steps = nullptr;
            int32_t d = ch.end_partner;
            if (d < 0 || d >= chains.count || !chains.a[d].steps)
                break;
            SPSedgechain& dh = chains.a[d];
            int32_t ex;
            chain_end(dh, &ex);
            // The partner is undone from its last step back to its start: a right step moves left,
            // a down step moves up. There its start partner takes over as the next forward chain.
            for (int32_t k = dh.count - 1; k >= 0; k--) {
                dh.steps[k] == kRight ? x-- : y++;
                if (SPS_lineto(out, id, x, y) < 0)
                    return -1;
            }
            SPS_FREE(dh.steps);
            dh.steps = nullptr;
            c = dh.start_partner;
            // At most one pair starts at any corner, so being back at (sx, sy) here means the
            // outline is complete.
            if ((x == sx && y == sy) || c < 0 || c >= chains.count || !chains.a[c].steps)
                break;
        }
        if (SPS_closepath(out) < 0)
            return -1;
    }
    return 0;
}

}  // namespace

void SPS_init_edgemap() noexcept { chains = Chains{}; }

// Replaces the current path with unit-step outlines in bitmap coordinates, y upwards, or leaves it
// alone on failure. A negative size returns 0 and changes nothing; a zero size yields an empty
// path.
int SPSedgemap(SPSrowfn rowfn, int width, int height, int invert)
{
    if (width < 0 || height < 0)
        return 0;
    size_t w2 = static_cast<size_t>(width) + 2;
    auto* rows = static_cast<uint8_t*>(SPS_MALLOC(2 * w2));
    auto* cols = static_cast<int32_t*>(SPS_MALLOC(2 * w2 * sizeof(int32_t)));
    SPSpath* out = nullptr;
    int rv = 0;
    try {
        if (!rows || !cols)
            throw OutOfMemory{};
        Trace t;
        t.P = cols;
        t.Q = cols + w2;
        for (size_t i = 0; i < 2 * w2; i++)
            cols[i] = -1;
        chains = Chains{};
        trace(rowfn, width, height, invert != 0, rows, rows + w2, t);
        out = SPS_newpath();
        if (!out || output(out) < 0)
            throw OutOfMemory{};
        // The old path is dropped only once the new one is complete; clearing `out` keeps the
        // cleanup below from releasing the path just installed.
        SPS_kill_path(SPS_gstate.path);
        SPS_gstate.path = out;
        out = nullptr;
    } catch (const OutOfMemory&) {
        SPS_seterror(SPS_EVMERROR);
        rv = -1;
    }
    SPS_kill_path(out);
    free_chains();
    SPS_FREE(rows);
    SPS_FREE(cols);
    return rv;
}

// Joins runs of equal steps and maps the result through m. The latest point is held back as
// pending and written only when the next step differs: (0,1), (1,1), (2,1), (2,0) writes no line
// to (1,1), but one to (2,1) when the step changes from (1,0) to (0,-1).
int SPSedgemap_merge(const SPSmatrix* m)
{
    const SPSpath* in = SPS_gstate.path;
    SPSpath* out = SPS_newpath();
    if (!out)
        return -1;
    bool pending = false;
    double px = 0, py = 0, dx = 0, dy = 0, sx = 0, sy = 0;
    int rv = 0;
    for (const SPSsegment* s = in ? in->first : nullptr; s && rv == 0; s = s->next) {
        switch (s->kind) {
        case SPS_MOVETO:
            if (pending)
                rv = SPS_lineto(out, m, px, py);
            pending = false;
            sx = px = s->x, sy = py = s->y;
            dx = dy = 0;
            if (rv == 0)
                rv = SPS_moveto(out, m, s->x, s->y);
            break;
        case SPS_LINETO: {
            double ndx = s->x - px, ndy = s->y - py;
            // Whole vectors are compared, not directions, so a step of (2,0) after (1,0) would
            // still start a new line.
            if (pending && (ndx != dx || ndy != dy))
                rv = SPS_lineto(out, m, px, py);
            pending = true;
            dx = ndx, dy = ndy, px = s->x, py = s->y;
            break;
        }
        case SPS_CLOSEPATH:
            // The held point is dropped only if the closing line repeats the last step. Outlines
            // from output() already end on their start, so the closing vector is (0,0) and the
            // point is written.
            if (pending && !(sx - px == dx && sy - py == dy))
                rv = SPS_lineto(out, m, px, py);
            pending = false;
            if (rv == 0)
                rv = SPS_closepath(out);
            px = sx, py = sy;
            break;
        default:
            SPS_warning("SPSedgemap:  Curve segment reached.\n");
            break;
        }
    }
    // An open last subpath has no closepath or moveto after it to write its held point.
    if (rv == 0 && pending)
        rv = SPS_lineto(out, m, px, py);
    if (rv < 0) {
        SPS_kill_path(out);
        return -1;
    }
    SPS_kill_path(SPS_gstate.path);
    SPS_gstate.path = out;
    return 0;
}
