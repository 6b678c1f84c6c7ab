// Scan conversion: edge chains with per-row pixel pairs from the line DDA,
// an active edge list walked row by row, and the convex polygon renderer of
// quadrilaterals and triangles.
#include "engine/scan.h"

#include <algorithm>
#include <cstring>
#include <climits>
#include <cmath>

#include "engine/frame.h"
#include "engine/path.h"
#include "engine/span.h"
#include "platform/saturate.h"

// ------------------------------------------------------------------ records

namespace {

struct Point {
    int64_t x, y;  // DDA units
};

struct Edge {
    size_t pairs;        // index of the first row's pair in the scratch pairs
    int64_t first_row, last_row;
    int32_t dir;         // +1 along increasing y, -1 along decreasing y
};

// An active edge with the left column of its current row, the sort key.
// Its pair, rows to go and direction ride along (16 bytes, which the sort
// moves), so that the rows read no edge record.
struct Active {
    int32_t left;
    int32_t rest;  // rows after this one, times 2, plus 1 along increasing y
    SPSrowpair* cur;
    int dir() const noexcept { return (rest & 1) ? 1 : -1; }
};

// Scratch storage reused from fill to fill: grown geometrically, freed only
// at engine stop, so a fill allocates nothing once the buffers are warm.
struct Scratch {
    Point* points = nullptr;
    size_t npoints = 0, cap_points = 0;
    Edge* edges = nullptr;
    size_t nedges = 0, cap_edges = 0;
    Edge** order = nullptr;
    size_t cap_order = 0;
    SPSrowpair* pairs = nullptr;
    size_t npairs = 0, cap_pairs = 0;
    struct Active* active = nullptr;
    size_t cap_active = 0;
    int32_t* columns = nullptr;  // three counts per column, see emit_row_by_columns
    size_t cap_columns = 0;
};
Scratch scratch;

// Pairs of one fill at most: 64 million (512 MB) is far past any page.
constexpr size_t kMaxPairs = size_t{1} << 26;

template <typename T>
bool reserve(T*& array, size_t& cap, size_t need) noexcept
{
    if (need <= cap)
        return true;
    size_t n = cap ? cap : 64;
    while (n < need)
        n *= 2;
    auto* p = static_cast<T*>(SPS_REALLOC(array, n * sizeof(T)));
    if (!p)
        return false;
    array = p;
    cap = n;
    return true;
}

int no_memory() noexcept
{
    SPS_seterror(SPS_EVMERROR);
    return -1;
}

// One edge may cover a few times the clip's height, no more: the bounding
// of paths to the device keeps real edges far inside, and the cap keeps a
// document coordinate from sizing a row array.
int64_t row_limit() noexcept
{
    int32_t box[4];
    SPS_spanclipbox(box);
    int64_t h = static_cast<int64_t>(box[3]) - box[1] + 1;
    int64_t lim = 4 * h + 1024;
    return lim < (int64_t{1} << 22) ? lim : (int64_t{1} << 22);
}

inline int32_t clamp32(int64_t v) noexcept { return platform_clamp_i32(v); }

inline int sign(int64_t v) noexcept { return (v > 0) - (v < 0); }

// -------------------------------------------------------------------- DDA

inline void set_left(SPSrowpair* p, int64_t v) noexcept { p->left = clamp32(v); }
inline void set_right(SPSrowpair* p, int64_t v) noexcept { p->right = clamp32(v); }

// The visible columns (the clip box with a margin) while a fill or a convex
// polygon is rendered; unbounded otherwise.
int64_t win_lo = INT64_MIN, win_hi = INT64_MAX;

// Segments wider than the window by this many columns are stepped only
// inside it.
constexpr int64_t kJumpColumns = 4096;

// The shallow cases step column by column; a row changes where the error
// term goes negative. After the test at column c the number of row changes
// so far is max(0, ceil(((c - pa) * sub - e0) / add)), which lets the loop
// jump over the columns outside the window in one step: their pairs only
// need to stay outside it, and the state where stepping resumes is exact.
void dda_shallow(SPSrowpair* out, int64_t pa, int64_t pb, int64_t fb, int64_t e0,
                 int64_t dx, int64_t ady, int64_t rows, bool rising) noexcept
{
    if (pa == pb) {
        set_left(out, pa), set_right(out, pa);
        if (rows > 1)
            set_left(out + 1, pa), set_right(out + 1, pa);
        return;
    }
    if (!rising && rows == 1) {
        set_left(out, pa), set_right(out, pb);
        return;
    }
    const int64_t sub = 32 * ady, add = 32 * dx;
    auto row = [&](int64_t j) { return out + (rising ? j : rows - 1 - j); };
    auto changes_after = [&](int64_t col) -> int64_t {
        __int128 a = static_cast<__int128>(col - pa) * sub - e0;
        int64_t k = a > 0 ? static_cast<int64_t>((a + add - 1) / add) : 0;
        return k < rows - 1 ? k : rows - 1;
    };
    auto error_at = [&](int64_t cols, int64_t k) {
        return static_cast<int64_t>(e0 - static_cast<__int128>(cols) * sub +
                                    static_cast<__int128>(k) * add);
    };
    // The window comes from an int32 clip box, so its width cannot overflow.
    bool wide = win_lo != INT64_MIN && win_hi != INT64_MAX && pb - pa > kJumpColumns &&
                pb - pa - kJumpColumns > win_hi - win_lo;
    int64_t j = 0, e = e0, c = pa;
    set_left(row(0), pa);
    if (wide && win_lo - 1 > pa && win_lo - 1 < pb) {
        int64_t cs = win_lo - 1;
        j = changes_after(cs - 1);
        e = error_at(cs - pa, j);
        for (int64_t i = 0; i < j; i++)
            set_left(row(i), cs - 1), set_right(row(i), cs - 1);
        set_left(row(j), cs - 1);
        c = cs;
    }
    for (; c < pb; c++) {
        if (wide && c > win_hi + 1 && pb - c > kJumpColumns) {
            int64_t k = changes_after(pb - 1);
            e = error_at(pb - 1 - pa, k);
            if (k > j) {
                set_right(row(j), c);
                for (int64_t i = j + 1; i <= k; i++)
                    set_left(row(i), c), set_right(row(i), c);
            }
            j = k;
            break;
        }
        if (e < 0) {
            set_right(row(j), c);
            if (j < rows - 1)
                j++;
            set_left(row(j), c);
            e += add;
        }
        if (c != pb - 1)
            e -= sub;
    }
    bool last = rising ? e - fb * ady <= 0 : e - fb * ady < 0;
    if (last && j < rows - 1) {
        set_right(row(j), pb);
        j++;
        set_left(row(j), pb);
    }
    set_right(row(j), pb);
}

void dda_rising_steep(SPSrowpair* out, int64_t pa, int64_t pb, int64_t fa, int64_t fya,
                      int64_t fyb, int64_t dx, int64_t dy, int64_t rows) noexcept
{
    if (rows == 1) {
        set_left(out, pa), set_right(out, pb);
        return;
    }
    int64_t c = pa, e = fya * dx - fa * dy - 32 * dx + 32 * dy;
    set_left(out, pa);
    for (int64_t k = 0; k <= rows - 3; k++) {
        if (e < 0) {
            c++;
            e += 32 * dy;
        }
        e -= 32 * dx;
        set_right(out + k, c);
        set_left(out + k + 1, c);
    }
    if (e < 0) {
        c++;
        e += 32 * dy;
    }
    set_right(out + rows - 2, c);
    set_left(out + rows - 1, c);
    if (e - fyb * dx <= 0)
        c++;
    set_right(out + rows - 1, c);
}

void dda_falling_steep(SPSrowpair* out, int64_t pa, int64_t pb, int64_t fa, int64_t fya,
                       int64_t fyb, int64_t dx, int64_t ady, int64_t rows) noexcept
{
    if (rows == 1) {
        set_left(out, pa), set_right(out, pb);
        return;
    }
    int64_t k = rows - 1, c = pa, e = 32 * ady - fya * dx - fa * ady;
    set_left(out + k, pa);
    for (int64_t i = 0; i < rows - 2; i++) {
        if (e < 0) {
            c++;
            e += 32 * ady;
        }
        set_right(out + k, c);
        k--;
        e -= 32 * dx;
        set_left(out + k, c);
    }
    if (e < 0) {
        c++;
        e += 32 * ady;
    }
    set_right(out + k, c);
    set_left(out + k - 1, c);
    if (fyb * dx - 32 * dx + e <= 0)
        c++;
    set_right(out + k - 1, c);
}

}  // namespace

namespace {
// Device coordinates are held within 2^43 pixels, so that the DDA's error
// terms (up to 63 times a difference in 1/32 pixels) stay inside int64.
inline int64_t fixed4096(double v) noexcept
{
    constexpr int64_t lim = int64_t{1} << 55;
    int64_t t = platform_saturate_i64(v * 4096.0);
    return t > lim ? lim : t < -lim ? -lim : t;
}
}  // namespace

int64_t SPS_pixel_index(double v) noexcept { return fixed4096(v) >> 12; }

int64_t SPS_dda_units(double v) noexcept { return fixed4096(v) >> 7; }

SPSrowpair* SPS_edge_dda(int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                         SPSrowpair* out) noexcept
{
    if (x1 < x0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    int64_t pa = x0 >> 5, pb = x1 >> 5, fa = x0 & 31, fb = x1 & 31;
    int64_t fya = y0 & 31, fyb = y1 & 31;
    int64_t r0 = std::min(y0, y1) >> 5, r1 = std::max(y0, y1) >> 5;
    int64_t rows = r1 - r0 + 1, dx = x1 - x0, dy = y1 - y0;
    if (dy > 0 && dy < dx)
        dda_shallow(out, pa, pb, fb, fa * dy - fya * dx + 32 * dx - 32 * dy, dx, dy, rows, true);
    else if (dy > 0)
        dda_rising_steep(out, pa, pb, fa, fya, fyb, dx, dy, rows);
    else if (-dy <= dx)
        dda_shallow(out, pa, pb, fb, fya * dx + fa * -dy - 32 * -dy, dx, -dy, rows, false);
    else
        dda_falling_steep(out, pa, pb, fa, fya, fyb, dx, -dy, rows);
    return out + (rows - 1);
}

// ------------------------------------------------------------- edge chains

namespace {

inline int SPS_nextedgedir(const Point* p, size_t i) noexcept { return sign(p[i + 1].y - p[i].y); }

// Walks one chain's segments in increasing y and fills its row pairs.
void SPS_edgeranges(const Point* p, size_t s, size_t count, int dir, Edge* e) noexcept
{
    SPSrowpair* base = scratch.pairs + e->pairs;
    base[0] = {INT32_MAX, INT32_MIN};
    for (size_t i = 0; i < count; i++) {
        size_t k = dir > 0 ? s + i : s + count - 1 - i;
        const Point& a = p[k];
        const Point& b = p[k + 1];
        int64_t r = (std::min(a.y, b.y) >> 5) - e->first_row;
        SPSrowpair* at = base + r;
        SPSrowpair saved = *at;
        SPS_edge_dda(a.x, a.y, b.x, b.y, at);
        // The row two segments share keeps the wider of both.
        if (saved.left < at->left) at->left = saved.left;
        if (saved.right > at->right) at->right = saved.right;
    }
}

int add_edge(const Point* p, size_t s, size_t count, int dir) noexcept
{
    int64_t ya = p[s].y >> 5, yb = p[s + count].y >> 5;
    int64_t first = std::min(ya, yb), last = std::max(ya, yb);
    int64_t rows = last - first + 1;
    if (rows > row_limit() || scratch.npairs + rows > kMaxPairs)
        return no_memory();
    if (!reserve(scratch.edges, scratch.cap_edges, scratch.nedges + 1) ||
        !reserve(scratch.pairs, scratch.cap_pairs, scratch.npairs + static_cast<size_t>(rows)))
        return no_memory();
    Edge* e = &scratch.edges[scratch.nedges++];
    e->pairs = scratch.npairs;
    e->first_row = first;
    e->last_row = last;
    e->dir = dir;
    scratch.npairs += static_cast<size_t>(rows);
    SPS_edgeranges(p, s, count, dir, e);
    return 0;
}

// A polygon of one row: two one-row edges with the pair of its extremes.
int add_flat_polygon(const Point* p, size_t n) noexcept
{
    int64_t lo = p[0].x, hi = p[0].x;
    for (size_t i = 1; i < n; i++)
        lo = std::min(lo, p[i].x), hi = std::max(hi, p[i].x);
    for (int dir : {1, -1}) {
        if (!reserve(scratch.edges, scratch.cap_edges, scratch.nedges + 1) ||
            !reserve(scratch.pairs, scratch.cap_pairs, scratch.npairs + 1))
            return no_memory();
        Edge* e = &scratch.edges[scratch.nedges++];
            e->pairs = scratch.npairs++;
        e->first_row = e->last_row = p[0].y >> 5;
        e->dir = dir;
        scratch.pairs[e->pairs] = {clamp32(lo >> 5), clamp32(hi >> 5)};
    }
    return 0;
}

// Splits a closed polygon of n points (duplicated behind itself in p) into
// its monotone chains.
int SPS_buildedges(const Point* p, size_t n) noexcept
{
    size_t s0 = 0;
    while (s0 < n && SPS_nextedgedir(p, s0) == 0)
        s0++;
    if (s0 == n)
        return add_flat_polygon(p, n);
    int d0 = SPS_nextedgedir(p, s0);
    // The vertex where the direction first turns: a chain boundary.
    size_t v = s0 + 1;
    while (SPS_nextedgedir(p, v % n) != -d0)
        v++;
    v %= n;
    size_t cur = v, remaining = n;
    while (remaining > 0) {
        int dir = SPS_nextedgedir(p, cur);
        size_t count = 1;
        while (count < remaining) {
            int d = SPS_nextedgedir(p, cur + count);
            if (d != 0 && d != dir)
                break;
            count++;
        }
        if (add_edge(p, cur, count, dir) < 0)
            return -1;
        cur += count;
        remaining -= count;
    }
    return 0;
}

bool polygon_visible(const Point* p, size_t n) noexcept
{
    int64_t x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (size_t i = 1; i < n; i++) {
        x0 = std::min(x0, p[i].x), x1 = std::max(x1, p[i].x);
        y0 = std::min(y0, p[i].y), y1 = std::max(y1, p[i].y);
    }
    int32_t box[4];
    SPS_spanclipbox(box);
    return !((x1 >> 5) < box[0] || (x0 >> 5) > box[2] || (y1 >> 5) < box[1] ||
             (y0 >> 5) > box[3]);
}

// Collects the polygons of the path (cut at every moveto) into edges.
int collect_edges(const SPSpath* path) noexcept
{
    scratch.nedges = scratch.npairs = 0;
    const SPSsegment* s = path->first;
    while (s) {
        size_t n = 0;
        const SPSsegment* t = s;
        do {
            n++;
            t = t->next;
        } while (t && t->kind != SPS_MOVETO);
        if (n >= 2) {
            if (!reserve(scratch.points, scratch.cap_points, 2 * n))
                return no_memory();
            Point* p = scratch.points;
            size_t i = 0;
            for (const SPSsegment* u = s; u != t; u = u->next, i++)
                p[i] = {SPS_dda_units(u->x), SPS_dda_units(u->y)};
            std::copy(p, p + n, p + n);
            if (polygon_visible(p, n) && SPS_buildedges(p, n) < 0)
                return -1;
        }
        s = t;
    }
    return 0;
}

// ------------------------------------------------------------ row emission

int emit_pair_rows(Edge* a, Edge* b) noexcept
{
    const SPSrowpair* pa = scratch.pairs + a->pairs;
    const SPSrowpair* pb = scratch.pairs + b->pairs;
    for (int64_t r = a->first_row; r <= a->last_row; r++, pa++, pb++)
        if (SPS_emitspan(r, std::min(pa->left, pb->left), std::max(pa->right, pb->right)) < 0)
            return -1;
    return 0;
}

// The active edges of a row in order of their left columns.
template <bool EvenOdd>
int emit_row_by_rule(const Active* a, size_t n, int64_t row) noexcept
{
    size_t i = 0;
    while (i < n) {
        int32_t start = a[i].left, right = a[i].cur->right;
        int wind = 0;
        for (;;) {
            if (a[i].cur->right > right)
                right = a[i].cur->right;
            wind = EvenOdd ? wind ^ 1 : wind + a[i].dir();
            if (++i == n)
                break;
            if (a[i].left <= right)
                continue;  // touching or overlapping edges join the run
            if (wind == 0)
                break;
        }
        if (SPS_emitspan(row, start, right) < 0)
            return -1;
    }
    return 0;
}

int SPS_emitrow_nonzero(const Active* a, size_t n, int64_t row) noexcept
{
    return emit_row_by_rule<false>(a, n, row);
}
int SPS_emitrow_evenodd(const Active* a, size_t n, int64_t row) noexcept
{
    return emit_row_by_rule<true>(a, n, row);
}

// The spans emit_row_by_rule gives, from counts per column instead of the
// edges in order: a row crowded with edges costs its edges plus its width,
// not a sort. Per column: the edges starting there, the edges ending there
// and the sum of the directions (the count, even-odd) of those starting. A
// column is inside a run when an edge covers it or the winding of the
// edges left of it is not zero; a run ends at a column no covering edge
// goes past while the winding of the edges up to it is zero. Columns are
// held to the window [lo, hi], which keeps every span inside the clip the
// same.
// Kept out of line: the row loop's registers belong to the common rows.
template <bool EvenOdd>
[[gnu::noinline]] int emit_row_by_columns(const Active* active, size_t n, int64_t row, int64_t lo, int64_t hi) noexcept
{
    int32_t* c = scratch.columns;
    size_t width = static_cast<size_t>(hi - lo + 1);
    std::memset(c, 0, 3 * sizeof(int32_t) * width);
    int64_t last = INT64_MIN;
    for (size_t i = 0; i < n; i++) {
        const Active& a = active[i];
        int64_t l = std::clamp<int64_t>(a.left, lo, hi) - lo;
        int64_t r = std::clamp<int64_t>(a.cur->right, lo, hi) - lo;
        c[3 * l] += 1;
        c[3 * r + 1] += 1;
        c[3 * l + 2] += EvenOdd ? 1 : a.dir();
        last = std::max(last, r);
    }
    int32_t cover = 0, wind = 0;
    int64_t start = -1;
    for (int64_t x = 0; x <= last; x++) {
        const int32_t* k = c + 3 * x;
        cover += k[0];
        bool inside = cover > 0 || (EvenOdd ? (wind & 1) : wind) != 0;
        wind += k[2];
        if (inside && start < 0)
            start = x;
        cover -= k[1];
        if (start >= 0 && cover == 0 && (EvenOdd ? (wind & 1) : wind) == 0) {
            if (SPS_emitspan(row, start + lo, x + lo) < 0)
                return -1;
            start = -1;
        }
    }
    if (start >= 0 && SPS_emitspan(row, start + lo, last + lo) < 0)
        return -1;
    return 0;
}

inline bool by_columns(size_t nactive, int64_t width) noexcept
{
    return nactive >= SPS_fill_column_edges && static_cast<int64_t>(nactive) * 4 >= width;
}

// Sorts the active edges by their left column. From row to row only the
// edges that cross change places, so an insertion sort costs the edges
// plus their crossings; past a budget of moves the rest goes to std::sort.
// Edges whose left columns tie may come in any order: a row's spans do not
// depend on it.
inline void sort_active(Active* a, size_t n) noexcept
{
    size_t budget = 8 * n + 64;
    for (size_t i = 1; i < n; i++) {
        if (!(a[i].left < a[i - 1].left))
            continue;
        Active x = a[i];
        size_t j = i;
        while (j > 0 && x.left < a[j - 1].left) {
            a[j] = a[j - 1];
            j--;
            if (--budget == 0) {
                a[j] = x;
                std::sort(a, a + n, [](const Active& p, const Active& q) { return p.left < q.left; });
                return;
            }
        }
        a[j] = x;
    }
}

template <bool EvenOdd>
int scan_edges() noexcept
{
    size_t n = scratch.nedges;
    if (!reserve(scratch.order, scratch.cap_order, n) ||
        !reserve(scratch.active, scratch.cap_active, n))
        return no_memory();
    Edge** order = scratch.order;
    int64_t first = INT64_MAX, last = INT64_MIN;
    for (size_t i = 0; i < n; i++) {
        order[i] = &scratch.edges[i];
        first = std::min(first, order[i]->first_row);
        last = std::max(last, order[i]->last_row);
    }
    // Ties keep the order the edges were built in (std::stable_sort would
    // allocate).
    std::sort(order, order + n, [](const Edge* a, const Edge* b) {
        return a->first_row != b->first_row ? a->first_row < b->first_row : a < b;
    });
    // The active edges are kept in an array, sorted each row unless the row
    // goes by columns.
    Active* active = scratch.active;
    size_t nactive = 0, next = 0;
    int64_t lo = win_lo, hi = win_hi;
    bool windowed = lo != INT64_MIN && hi != INT64_MAX && hi >= lo && hi - lo < (int64_t{1} << 24);
    if (windowed && !reserve(scratch.columns, scratch.cap_columns, 3 * static_cast<size_t>(hi - lo + 1)))
        return no_memory();
    for (int64_t row = first; row <= last; row++) {
        if (SPS_cancel_requested())
            return SPS_cancelled();
        if (nactive == 0 && next < n && order[next]->first_row > row)
            row = order[next]->first_row;  // skip empty rows between polygons
        for (; next < n && order[next]->first_row == row; next++) {
            Edge* e = order[next];
            SPSrowpair* cur = scratch.pairs + e->pairs;
            int32_t rows = static_cast<int32_t>(e->last_row - e->first_row);
            active[nactive++] = {cur->left, 2 * rows + (e->dir > 0 ? 1 : 0), cur};
        }
        int rv;
        if (windowed && by_columns(nactive, hi - lo + 1)) {
            rv = emit_row_by_columns<EvenOdd>(active, nactive, row, lo, hi);
        } else {
            sort_active(active, nactive);
            rv = EvenOdd ? SPS_emitrow_evenodd(active, nactive, row)
                         : SPS_emitrow_nonzero(active, nactive, row);
        }
        if (rv < 0)
            return -1;
        // Drops the edges whose last row this was and moves the others on.
        size_t kept = 0;
        for (size_t i = 0; i < nactive; i++) {
            if (active[i].rest < 2)
                continue;
            SPSrowpair* cur = active[i].cur + 1;
            int32_t rest = active[i].rest - 2;
            Active& a = active[kept++];
            a.left = cur->left;
            a.rest = rest;
            a.cur = cur;
        }
        nactive = kept;
    }
    return 0;
}

}  // namespace

size_t SPS_fill_column_edges = 64;

void SPS_set_dda_window(int64_t lo, int64_t hi) noexcept
{
    win_lo = lo;
    win_hi = hi;
}

namespace {
// Sets the DDA's column window from the clip box for one conversion.
struct ColumnWindow {
    ColumnWindow() noexcept
    {
        int32_t box[4];
        SPS_spanclipbox(box);
        win_lo = int64_t{box[0]} - 2;
        win_hi = int64_t{box[2]} + 2;
    }
    ~ColumnWindow() { win_lo = INT64_MIN, win_hi = INT64_MAX; }
};
}  // namespace

// Checked builds: every edge's rows got a pair from the DDA (an unset pair
// keeps its start value, left above right).
int SPS_edges_validate() noexcept
{
    for (size_t i = 0; i < scratch.nedges; i++) {
        const Edge& e = scratch.edges[i];
        if (e.last_row < e.first_row || (e.dir != 1 && e.dir != -1))
            return 0;
        const SPSrowpair* p = scratch.pairs + e.pairs;
        for (int64_t r = 0; r <= e.last_row - e.first_row; r++)
            if (p[r].left > p[r].right)
                return 0;
    }
    return 1;
}

int SPS_pathtoshape_fill(const SPSpath* path, int rule)
{
    if (!path || !path->first || SPS_setspanclip() < 0)
        return 0;
    ColumnWindow window;
    if (collect_edges(path) < 0)
        return -1;
#ifdef SABLEX_CHECKS
    if (!SPS_edges_validate())
        panic("SPS_pathtoshape_fill: edge table is inconsistent.\n");
#endif
    if (scratch.nedges == 0)
        return 0;
    if (scratch.nedges == 2)
        return emit_pair_rows(&scratch.edges[0], &scratch.edges[1]);
    return rule == 0 ? scan_edges<false>() : scan_edges<true>();
}

// ------------------------------------------------------------ convex shapes

namespace {

constexpr int kMaxConvex = 16;

struct DPoint {
    double x, y;
};

// Clips a convex polygon to the box (Sutherland-Hodgman); used only when a
// vertex lies far outside the clip, so that no row array is sized by a
// document coordinate. Returns the new vertex count.
int clip_convex(DPoint* p, int n, double x0, double y0, double x1, double y1) noexcept
{
    DPoint tmp[kMaxConvex];
    for (int side = 0; side < 4 && n > 0; side++) {
        int m = 0;
        auto inside = [&](const DPoint& q) {
            switch (side) {
            case 0: return q.x >= x0;
            case 1: return q.x <= x1;
            case 2: return q.y >= y0;
            default: return q.y <= y1;
            }
        };
        auto cross = [&](const DPoint& a, const DPoint& b) {
            double t;
            switch (side) {
            case 0: t = (x0 - a.x) / (b.x - a.x); return DPoint{x0, a.y + t * (b.y - a.y)};
            case 1: t = (x1 - a.x) / (b.x - a.x); return DPoint{x1, a.y + t * (b.y - a.y)};
            case 2: t = (y0 - a.y) / (b.y - a.y); return DPoint{a.x + t * (b.x - a.x), y0};
            default: t = (y1 - a.y) / (b.y - a.y); return DPoint{a.x + t * (b.x - a.x), y1};
            }
        };
        for (int i = 0; i < n && m < kMaxConvex - 1; i++) {
            const DPoint& a = p[i];
            const DPoint& b = p[(i + 1) % n];
            bool ia = inside(a), ib = inside(b);
            if (ia)
                tmp[m++] = a;
            if (ia != ib)
                tmp[m++] = cross(a, b);
        }
        std::copy(tmp, tmp + m, p);
        n = m;
    }
    return n;
}

// Merges one side's DDA into the row array that starts at `top`.
void merge_side(SPSrowpair* rows, SPSrowpair* tmp, int64_t top, const DPoint& a,
                const DPoint& b) noexcept
{
    int64_t ax = SPS_dda_units(a.x), ay = SPS_dda_units(a.y);
    int64_t bx = SPS_dda_units(b.x), by = SPS_dda_units(b.y);
    int64_t r0 = std::min(ay, by) >> 5, n = (std::max(ay, by) >> 5) - r0 + 1;
    SPS_edge_dda(ax, ay, bx, by, tmp);
    SPSrowpair* at = rows + (r0 - top);
    for (int64_t k = 0; k < n; k++) {
        at[k].left = std::min(at[k].left, tmp[k].left);
        at[k].right = std::max(at[k].right, tmp[k].right);
    }
}

SPSrowpair* convex_rows = nullptr;
size_t cap_convex_rows = 0;

int render_convex(const double* xy, int n, bool quad) noexcept
{
    if (SPS_setspanclip() < 0)
        return 0;
    ColumnWindow window;
    DPoint p[kMaxConvex];
    for (int i = 0; i < n; i++)
        p[i] = {xy[2 * i], xy[2 * i + 1]};
    int32_t box[4];
    SPS_spanclipbox(box);
    const double m = 64.0;
    double bx0 = box[0] - m, by0 = box[1] - m, bx1 = box[2] + m + 1, by1 = box[3] + m + 1;
    bool far = false;
    for (int i = 0; i < n; i++)
        far |= !(p[i].x >= bx0 && p[i].x <= bx1 && p[i].y >= by0 && p[i].y <= by1);
    if (far) {
        n = clip_convex(p, n, bx0, by0, bx1, by1);
        if (n < 1)
            return 0;
    }
    int top = 0, bot = 0;
    for (int i = 1; i < n; i++) {
        if (p[i].y < p[top].y || (p[i].y == p[top].y && p[i].x < p[top].x)) top = i;
        if (p[i].y > p[bot].y || (p[i].y == p[bot].y && p[i].x > p[bot].x)) bot = i;
    }
    int64_t toprow = SPS_pixel_index(p[top].y), botrow = SPS_pixel_index(p[bot].y);
    if (botrow <= toprow) {
        double lo = p[0].x, hi = p[0].x;
        for (int i = 1; i < n; i++)
            lo = std::min(lo, p[i].x), hi = std::max(hi, p[i].x);
        return SPS_emitspan(toprow, SPS_pixel_index(lo), SPS_pixel_index(hi));
    }
    int64_t rows = botrow - toprow + 1;
    if (rows > row_limit())
        return no_memory();
    // Two side arrays and one for a single side's DDA.
    size_t need = 3 * static_cast<size_t>(rows);
    if (!reserve(convex_rows, cap_convex_rows, need))
        return no_memory();
    SPSrowpair* a = convex_rows;
    SPSrowpair* b = a + rows;
    SPSrowpair* tmp = b + rows;
    std::fill(a, a + 2 * rows, SPSrowpair{INT32_MAX, INT32_MIN});
    for (int i = top; i != bot; i = (i + 1) % n)
        merge_side(a, tmp, toprow, p[i], p[(i + 1) % n]);
    for (int i = top; i != bot; i = (i + n - 1) % n)
        merge_side(b, tmp, toprow, p[i], p[(i + n - 1) % n]);
    int64_t last = botrow;
    if (quad) {
        int64_t c = platform_saturate_i64(std::ceil(p[bot].y)) - 1;
        last = std::min(last, c);
    }
    for (int64_t r = toprow; r <= last; r++) {
        const SPSrowpair& ra = a[r - toprow];
        const SPSrowpair& rb = b[r - toprow];
        int32_t l = std::min(ra.left, rb.left), rr = std::max(ra.right, rb.right);
        if (l <= rr && SPS_emitspan(r, l, rr) < 0)
            return -1;
    }
    return 0;
}

}  // namespace

int SPS_quad_render(const double* xy) noexcept { return render_convex(xy, 4, true); }

int SPS_triangle_render(const double* xy) noexcept { return render_convex(xy, 3, false); }

void SPS_free_scan() noexcept
{
    SPS_FREE(scratch.points);
    SPS_FREE(scratch.edges);
    SPS_FREE(scratch.order);
    SPS_FREE(scratch.pairs);
    SPS_FREE(scratch.active);
    SPS_FREE(scratch.columns);
    scratch = Scratch{};
    SPS_FREE(convex_rows);
    convex_rows = nullptr;
    cap_convex_rows = 0;
}
