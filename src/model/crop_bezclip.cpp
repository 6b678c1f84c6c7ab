// Curve clipping for cropping: the random ray inside test, cutting a cubic
// at its crossings with an outline, keeping the pieces inside and the
// outline of two areas' intersection.
#include <cmath>
#include <utility>

#include "interp/random.h"
#include "model/crop.h"

namespace {

// 0 outside an inside test, 1 while one cuts its ray, above 1 when a test
// nested in that cut asked for another ray.
int ray_guard;

// Rays drawn for one inside test before it gives up and answers outside:
// every redraw follows a degenerate crossing, which a random ray meets
// almost never, so this only bounds outlines built to defeat the test.
constexpr int kMaxRays = 64;

constexpr double kJoin = 1e-5;

bool near_join(const MrwPoint& p, const MrwPoint& q) noexcept
{
    return std::fabs(p.x - q.x) < kJoin && std::fabs(p.y - q.y) < kJoin;
}

bool degenerate(const MrwCubic& c) noexcept
{
    return near_join(c.p[0], c.p[3]);
}

// A region whose box lacks width or height encloses nothing: no far point
// lies outside it on that side, and nothing is inside it.
bool has_area(const MrwCubicList* region) noexcept
{
    return region && region->count > 0 && region->box.xmax > region->box.xmin &&
           region->box.ymax > region->box.ymin;
}

MrwPoint midpoint(const MrwCubic& c) noexcept
{
    MrwCubic left, right;
    bez_split_at(&c, 0.5, &left, &right);
    return left.p[3];
}

// One coordinate of a far point: uniform over three box widths centred on
// the box, drawn again while it falls inside the box.
double far_coordinate(double lo, double hi) noexcept
{
    const double size = hi - lo;
    double v;
    do
        v = sable_rand() / 32767.0 * 3.0 * size + (lo - size);
    while (lo <= v && v <= hi);
    return v;
}

// The curve cut by every outline cubic in turn, each piece carrying the
// flag of the crossing at its end; a last piece without a crossing of its
// own inherits the flag of the piece it was cut from. Level by level, which
// keeps the order a depth-first cut gives without recursing once per
// outline cubic.
int cut_all(const MrwCubicList* region, const MrwCubic* curve, MrwPieceBuf* result) noexcept
{
    MrwPieceBuf next = {};
    result->count = 0;
    if (!piece_buf_push(result, curve, 0))
        return -1;
    for (int k = 0; k < region->count; k++) {
        next.count = 0;
        for (int i = 0; i < result->count; i++) {
            MrwCubic pieces[MRW_MAX_PIECES];
            int flags[MRW_MAX_PIECES];
            const int n = bez_split_at_crossings(&result->pieces[i], &region->pieces[k], pieces,
                                                 flags);
            const int carried = result->flags[i];
            for (int j = 0; j <= n; j++) {
                int flag = flags[j];
                if (j == n && flag < 1)
                    flag = carried;
                if (!piece_buf_push(&next, &pieces[j], flag)) {
                    piece_buf_free(&next);
                    return -1;
                }
            }
        }
        std::swap(*result, next);
    }
    piece_buf_free(&next);
    return 0;
}

// Resizes a working array to room elements; false after a report.
template <class T>
bool grow(T** block, long room) noexcept
{
    auto* grown = static_cast<T*>(CorvidRealloc(*block, static_cast<unsigned>(room * sizeof(T))));
    if (!grown) {
        mem_alloc_error();
        return false;
    }
    *block = grown;
    return true;
}

} // namespace

void piece_buf_free(MrwPieceBuf* buf) noexcept
{
    CorvidFree(buf->pieces);
    CorvidFree(buf->flags);
    *buf = {};
}

bool piece_buf_push(MrwPieceBuf* buf, const MrwCubic* piece, int flag) noexcept
{
    if (buf->count == buf->room) {
        const long room = buf->room ? 2L * buf->room : 16;
        if (room > 0x7fffffffL / static_cast<long>(sizeof(MrwCubic))) {
            mem_alloc_error();
            return false;
        }
        if (!grow(&buf->pieces, room) || !grow(&buf->flags, room))
            return false;
        buf->room = static_cast<int>(room);
    }
    buf->pieces[buf->count] = *piece;
    buf->flags[buf->count] = flag;
    buf->count++;
    return true;
}

void crop_guard_reset() noexcept
{
    ray_guard = 0;
}

int point_in_region(const MrwCubicList* region, const MrwPoint* p, int rule) noexcept
{
    if (ray_guard != 0) {
        ray_guard++;
        return -1;
    }
    if (!has_area(region))
        return 0;
    const MrwRect& box = region->box;
    if (p->x < box.xmin || p->x > box.xmax || p->y < box.ymin || p->y > box.ymax)
        return 0;

    MrwPieceBuf cut = {};
    bool settled = false;
    for (int ray = 0; ray < kMaxRays && !settled; ray++) {
        MrwPoint far;
        far.x = far_coordinate(box.xmin, box.xmax);
        far.y = far_coordinate(box.ymin, box.ymax);
        const MrwCubic line = {{*p, *p, far, far}};
        ray_guard = 1;
        cut.count = 0;
        const int rc = bez_cut_by_region(region, &line, rule, &cut);
        if (ray_guard > 1)
            continue;
        if (rc < 0)
            break;
        settled = true;
    }
    ray_guard = 0;
    int result = 0;
    if (settled) {
        if (rule != 0) {
            result = cut.count % 2 == 0 ? 1 : 0;
        } else {
            for (int i = 0; i < cut.count; i++)
                result += cut.flags[i] > 0 ? 1 : cut.flags[i] < 0 ? -1 : 0;
        }
    }
    piece_buf_free(&cut);
    return result;
}

int bez_cut_by_region(const MrwCubicList* region, const MrwCubic* curve, int rule,
                      MrwPieceBuf* out) noexcept
{
    MrwPieceBuf cut = {};
    if (cut_all(region, curve, &cut) < 0) {
        piece_buf_free(&cut);
        return -1;
    }
    // Degenerate pieces come from crossings at the curve's ends and from
    // one crossing found twice; one stays only where the curve is on the
    // same side before and after it, so that it marks a touch.
    const int base = out->count;
    int rc = 0;
    for (int i = 0; i < cut.count && rc == 0; i++) {
        const MrwCubic& piece = cut.pieces[i];
        const int flag = cut.flags[i];
        if (!degenerate(piece)) {
            if (!piece_buf_push(out, &piece, flag))
                rc = -1;
            continue;
        }
        if (rule == 0 && flag == 0)
            continue;
        // Without a kept piece before it or a piece after it there are no
        // two sides to compare: the inside test at the curve's end decides.
        if (out->count == base || i + 1 == cut.count)
            continue;
        const MrwPoint before = midpoint(out->pieces[out->count - 1]);
        const MrwPoint after = midpoint(cut.pieces[i + 1]);
        // A nonzero winding number may be -1 itself: the raised guard, not
        // the result, tells that a test was refused inside a ray cut.
        const int in_before = point_in_region(region, &before, rule);
        if (ray_guard > 1) {
            rc = -1;
            break;
        }
        const int in_after = point_in_region(region, &after, rule);
        if (ray_guard > 1) {
            rc = -1;
            break;
        }
        if (in_before == in_after && !piece_buf_push(out, &piece, flag))
            rc = -1;
    }
    piece_buf_free(&cut);
    return rc;
}

int crop_open_curves(const MrwCubicList* region, const MrwCubic* cubics, int n, int rule,
                     MrwPieceBuf* out) noexcept
{
    if (!has_area(region))
        return 0;
    MrwPieceBuf cut = {};
    int rc = 0;
    for (int c = 0; c < n && rc == 0; c++) {
        cut.count = 0;
        if (bez_cut_by_region(region, &cubics[c], rule, &cut) < 0) {
            rc = -1;
            break;
        }
        if (cut.count == 0)
            continue;
        int s = cut.flags[0] == MRW_CROSS_COINCIDENT
                    ? 1
                    : point_in_region(region, &cut.pieces[0].p[0], rule);
        for (int i = 0; i < cut.count; i++) {
            const int flag = cut.flags[i];
            if (s != 0 && !piece_buf_push(out, &cut.pieces[i], flag)) {
                rc = -1;
                break;
            }
            if (flag == MRW_CROSS_COINCIDENT)
                s = i + 1 < cut.count ? point_in_region(region, &cut.pieces[i + 1].p[3], rule) : 1;
            else if (rule != 0)
                s = !s;
            else if (flag < 0)
                s++;
            else if (flag >= 1)
                s--;
        }
    }
    piece_buf_free(&cut);
    return rc;
}

int crop_area(const MrwCubicList* region, const MrwCubicList* subject, int rule,
              MrwPieceBuf* out) noexcept
{
    if (!has_area(region) || !has_area(subject))
        return 0;
    const int base = out->count;
    if (crop_open_curves(region, subject->pieces, subject->count, rule, out) < 0 ||
        crop_open_curves(subject, region->pieces, region->count, rule, out) < 0)
        return -1;
    const int total = out->count - base;
    if (total < 2)
        return 0;
    MrwCubic* p = out->pieces + base;
    int* f = out->flags + base;
    for (int i = 0; i + 1 < total; i++) {
        for (int j = i + 1; j < total; j++) {
            const bool forwards = near_join(p[j].p[0], p[i].p[3]);
            if (!forwards && !near_join(p[j].p[3], p[i].p[3]))
                continue;
            if (!forwards) {
                std::swap(p[j].p[0], p[j].p[3]);
                std::swap(p[j].p[1], p[j].p[2]);
            }
            std::swap(p[j], p[i + 1]);
            std::swap(f[j], f[i + 1]);
            break;
        }
    }
    return 0;
}
