// Crops random contours by random clip outlines: the first byte picks the
// clip rule, fill or stroke, nesting and closed contours; then come the
// clip's point count and points, then the subject's points, some of them
// curves. The crop must succeed, leave the stack empty and give open
// contours of at least two points, clean under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "api/options.h"
#include "interp/random.h"
#include "model/crop.h"
#include "model/displaylist.h"
#include "model/geom_array.h"
#include "model/prim.h"

namespace {

double coord(const uint8_t* p)
{
    int16_t v;
    std::memcpy(&v, p, 2);
    return v / 64.0;
}

void require(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// Each point takes six bytes: its position and one control offset.
constexpr size_t kPointBytes = 6;
constexpr uint32_t kMaxPoints = 12;

MrwContour contour(const uint8_t* p, uint32_t n, bool closed, bool curves)
{
    MrwContour c{closed ? MRW_CONTOUR_CLOSED : 0u, n, geom_array_new<MrwSegment>(n), nullptr};
    require(c.segs != nullptr);
    for (uint32_t i = 0; i < n; i++, p += kPointBytes) {
        const MrwPoint pt{coord(p), coord(p + 2)};
        const double d = coord(p + 4);
        const bool curve = curves && (p[4] & 1);
        c.segs[i] = {pt, {pt.x + d, pt.y - d}, {pt.x - d, pt.y + d}, curve ? MRW_SEG_CURVE : 0u};
    }
    return c;
}

MemHandle clip_group(const MrwContour& outline, uint32_t rule)
{
    MrwAttrHeader h = {};
    h.mask = ATTR_CLIP;
    MrwAttrs a = {};
    a.clip = {outline, rule};
    MemHandle g = prim_create(&prim_group_class, &h, &a, nullptr);
    require(g != nullptr);
    return g;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 4096)
        return 0;
    const uint8_t flags = data[0];
    const uint32_t clip_n = 1 + data[1] % kMaxPoints;
    const uint8_t* p = data + 2;
    size_t left = size - 2;
    if (left < clip_n * kPointBytes)
        return 0;
    MrwContour outline = contour(p, clip_n, true, flags & 8u);
    p += clip_n * kPointBytes;
    left -= clip_n * kPointBytes;
    uint32_t n = static_cast<uint32_t>(left / kPointBytes);
    n = n > kMaxPoints ? kMaxPoints : n;
    if (n == 0) {
        path_free(&outline);
        return 0;
    }

    opt_reset_defaults();
    opt_get_options()->cropping = 1;
    edit_reset();
    sable_srand(flags);
    MemHandle page = dl_new(nullptr, 100, 100);
    require(page != nullptr);
    MemHandle root = dl_record(page)->root;

    MrwAttrHeader h = {};
    prim_attrs_default(&h);
    if (flags & 2u)
        h.mask &= ~(ATTR_FILL_COLOR | ATTR_FILL_COLOR2 | ATTR_FILL_PATTERN);
    MrwAttrs a = {};
    a.half_width = 0.5;
    a.stroke.color = {0x0000ff, nullptr};
    a.fill.color = {0xff0000, nullptr};
    MrwContour subject = contour(p, n, flags & 4u, flags & 16u);
    MemHandle shape = prim_create(&prim_path_class, &h, &a, &subject);
    require(shape != nullptr);

    MemHandle group = clip_group(outline, flags & 1u);
    require(prim_append_child(group, shape) == 0);
    if (flags & 32u) {
        // The same outline again around it, as a nested clip group.
        MrwContour again = {};
        require(path_copy(&again, &outline) == 0);
        MemHandle outer = clip_group(again, flags & 64u);
        require(prim_append_child(outer, group) == 0);
        group = outer;
    }
    require(prim_append_child(root, group) == 0);
    require(dl_crop(page) == 0);
    require(crop_region_top() == nullptr);

    for (const MrwContour* c = static_cast<const MrwContour*>(prim_data(shape)); c && c->segs;
         c = c->next)
        require(c->count >= 2 && !(c->flags & MRW_CONTOUR_CLOSED));
    dl_free(page);
    edit_reset();
    return 0;
}
