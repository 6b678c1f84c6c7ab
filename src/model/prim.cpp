// Primitives: creation with the class's attribute limits, destruction of
// everything a primitive holds, the lazy bounds caches and transformation.
#include "model/prim.h"

#include <cstring>

#include "model/bitmap.h"
#include "model/dl_bounds.h"
#include "model/geom_array.h"
#include "model/renderer.h"
#include "model/visit.h"

namespace {

// ===========================================================================
// Records

// An uncomputed cache: xmax below xmin.
constexpr MrwRect EMPTY_CACHE = {0, 0, -1, 0};

// The mask bits each class flag allows.
struct Allowance {
    std::uint32_t class_flag;
    // Bits taken out of a new primitive's mask when its class lacks class_flag. The clip, outline
    // and hidden bits have no row, so prim_create does not clear them for any class.
    std::uint32_t mask_bits;
};
constexpr Allowance allowances[] = {
    {PRIM_CLASS_STROKE, ATTR_STROKE_COLOR2 | ATTR_STROKE_COLOR | ATTR_STROKE_PATTERN},
    {PRIM_CLASS_FILL, ATTR_FILL_COLOR2 | ATTR_FILL_COLOR | ATTR_FILL_PATTERN},
    {PRIM_CLASS_WIDTH_DASH, ATTR_LINE_WIDTH | ATTR_DASH},
    {PRIM_CLASS_JOIN, ATTR_JOIN},
    {PRIM_CLASS_ARROWS, ATTR_ARROWS},
};

// ===========================================================================
// Helpers

bool cache_empty(const MrwRect& r) noexcept
{
    // Only xmax below xmin counts as empty, so the box of a vertical line, with xmax equal to
    // xmin, is still a usable cache.
    return r.xmax < r.xmin;
}

MrwPrim* lock_prim(MemHandle handle) noexcept
{
    auto* prim = mem_lock_as<MrwPrim>(handle);
    // The size is tested before cls is read, so a block too short for the record is not read past
    // its end. Nothing is reported here; that is left to the callers.
    if (!prim || mem_size(handle) < sizeof(MrwPrim) || !prim->cls)
        return nullptr;
    return prim;
}

void* data_of(MrwPrim* prim) noexcept
{
    return reinterpret_cast<char*>(prim) + prim_private_offset();
}

// Cuts r to the box of the primitive's clip path, when it has one and the
// two overlap.
void cut_to_clip(MemHandle handle, const MrwPrim& prim, MrwRect* r) noexcept
{
    if (!(prim.attr.mask & ATTR_CLIP))
        return;
    MrwClipAttr clip;
    MrwRect box;
    // A clip box that cannot be computed leaves r uncut instead of making the bounds fail.
    if (prim_get_clip(handle, &clip) && path_bbox(&clip.path, &box) == 0)
        rect_intersect(r, &box, r);
}

// The parts of the attributes that the attribute layer leaves to whoever
// holds them: the clip path and bitmap patterns belong to the primitive.
void release_unowned_attrs(const MrwAttrHeader& h, MrwAttrs* a) noexcept
{
    if (h.mask & ATTR_CLIP)
        path_free(&a->clip.path);
    // The kind is tested as well as the mask bit, because the bitmap member is meant only for
    // bitmap patterns.
    if ((h.mask & ATTR_STROKE_PATTERN) && a->stroke.pattern.kind == MrwPatternKind::bitmap)
        bitmap_free(a->stroke.pattern.bitmap);
    if ((h.mask & ATTR_FILL_PATTERN) && a->fill.pattern.kind == MrwPatternKind::bitmap)
        bitmap_free(a->fill.pattern.bitmap);
}

// What the classes without a destroy slot hold all the same. A Polyline's
// points go as an Irpoly's do.
int release_curves(void* data) noexcept
{
    auto* curves = static_cast<MrwCurvesData*>(data);
    geom_array_free(curves->points);
    curves->points = nullptr;
    curves->count = 0;
    path_free(&curves->path);
    // path_free leaves the first record naming freed storage, so path_init has to clear it before
    // anything reads the path again.
    path_init(&curves->path);
    return 0;
}

int release_graphic(void* data) noexcept
{
    auto* graphic = static_cast<MrwGraphicData*>(data);
    image_record_free(graphic->image);
    graphic->image = nullptr;
    return 0;
}

struct Leftover {
    const MrwPrimClass* cls;
    MrwDestroySlot release;
};
// Entries are matched by the address of the class record. prim_destroy runs the entry and then the
// class's destroy slot, so a class given a slot that frees the same data must leave this table.
const Leftover leftovers[] = {
    {&prim_polyline_class, poly_destroy},
    {&prim_curves_class, release_curves},
    {&prim_graphic_class, release_graphic},
};

void release_leftovers(const MrwPrimClass* cls, void* data) noexcept
{
    for (const Leftover& l : leftovers)
        if (l.cls == cls)
            l.release(data);
}

}  // namespace

// ===========================================================================
// Entry points: creation and destruction

MemHandle prim_create(const MrwPrimClass* cls, const MrwAttrHeader* header, const MrwAttrs* attrs,
                      const void* data) noexcept
{
    if (!cls)
        return mem_lock_error_null();
    MrwAttrHeader h = {};
    if (header) {
        h = *header;
        for (const Allowance& a : allowances)
            if (!(cls->flags & a.class_flag))
                h.mask &= ~a.mask_bits;
    }
    // A working copy, so that setting the outline below leaves the caller's attributes alone.
    MrwAttrs a = attrs ? *attrs : MrwAttrs{};
    if ((cls->flags & PRIM_CLASS_OUTLINE) && !(h.mask & ATTR_OUTLINE)) {
        h.mask |= ATTR_OUTLINE;
        // The mask did not ask for an outline, so whatever attrs holds there is replaced by an
        // empty one and not taken over.
        a.outline = {};
    }
    // The mask has to be settled by now, since the size of the attribute block is worked out from
    // h. Private data is padded to 8 bytes: 20 bytes take 24.
    MemHandle handle = mem_alloc(prim_attr_offset(cls) + prim_attr_size(&h));
    auto* prim = mem_lock_as<MrwPrim>(handle);
    if (!prim)
        return mem_alloc_error_null();
    prim->self = handle;
    prim->self_again = handle;
    prim->cls = cls;
    prim->bounds = EMPTY_CACHE;
    prim->stroke_bounds = EMPTY_CACHE;
    bool initialised = false;
    if (data) {
        // A plain byte copy: pointers inside data are shared with the caller until creation
        // succeeds, and from then on the primitive owns what they name.
        std::memcpy(data_of(prim), data, cls->private_size);
    } else if (cls->init) {
        if (cls->init(data_of(prim), nullptr) < 0) {
            mem_free(handle);
            return mem_alloc_error_null();
        }
        // Remembers that the private data was made here. Data copied from the caller stays the
        // caller's if the attributes fail, so destroy must not run on it.
        initialised = true;
    }
    if (prim_set_attrs(handle, &h, &a) < 0) {
        // Nothing is taken over on failure: only what init made goes.
        if (initialised && cls->destroy)
            cls->destroy(data_of(prim));
        mem_free(handle);
        return nullptr;
    }
    mem_unlock(handle);
    return handle;
}

int prim_destroy(MemHandle handle) noexcept
{
    MrwPrim* prim = lock_prim(handle);
    if (!prim)
        return mem_lock_error();
    int result = 0;
    MrwAttrHeader h;
    MrwAttrs a;
    // Failing to read the attributes does not stop the release: the class data and the block still
    // go, and -1 is returned at the end.
    if (prim_get_attrs(handle, &h, &a) < 0) {
        result = -1;
    } else {
        prim_attrs_free(&h, &a);
        release_unowned_attrs(h, &a);
    }
    const MrwPrimClass* cls = prim->cls;
    void* data = data_of(prim);
    release_leftovers(cls, data);
    const int destroyed = cls->destroy ? cls->destroy(data) : 0;
    // This comes last because prim and data both point into the handle's block.
    mem_free(handle);
    return result < 0 ? result : destroyed;
}

int prim_class_init(const MrwPrimClass* cls, void* data, const void* source) noexcept
{
    if (!cls || !cls->init)
        return -1;
    return cls->init(data, source);
}

const MrwPrimClass* prim_class(MemHandle handle) noexcept
{
    const MrwPrim* prim = lock_prim(handle);
    return prim ? prim->cls : mem_lock_error_null();
}

void* prim_data(MemHandle handle) noexcept
{
    MrwPrim* prim = lock_prim(handle);
    return prim ? data_of(prim) : mem_lock_error_null();
}

MrwQueue prim_children(MemHandle handle) noexcept
{
    MrwPrim* prim = lock_prim(handle);
    // Gives null without a report; prim_append_child makes its own.
    if (!prim || prim->cls != &prim_group_class)
        return nullptr;
    return static_cast<MrwGroupData*>(data_of(prim))->children;
}

int prim_append_child(MemHandle group, MemHandle child) noexcept
{
    MrwPrim* prim = lock_prim(group);
    MrwQueue children = prim_children(group);
    // A non-null queue also shows that lock_prim succeeded for group, so prim needs no test of its
    // own below.
    if (!children || !child)
        return mem_lock_error();
    if (queue_insert_before(child, children) < 0)
        return -1;
    // The group's extent changed with its children.
    prim->bounds = EMPTY_CACHE;
    prim->stroke_bounds = EMPTY_CACHE;
    return 0;
}

int prim_set_hidden(MemHandle handle, int hidden) noexcept
{
    MrwPrim* prim = lock_prim(handle);
    if (!prim)
        return mem_lock_error();
    if (hidden)
        prim->attr.mask |= ATTR_HIDDEN;
    else
        prim->attr.mask &= ~ATTR_HIDDEN;
    return 0;
}

void image_record_free(MrwImageRecord* image) noexcept
{
    if (!image)
        return;
    // The record is freed last, since the bitmap and decode pointers are read from it.
    bitmap_free(image->bitmap);
    if (image->decode) {
        for (std::uint8_t* table : image->decode->tables)
            CorvidFree(table);
        CorvidFree(image->decode);
    }
    CorvidFree(image);
}

// ===========================================================================
// Entry points: bounds

int prim_bounds(MemHandle handle, MrwRect* out) noexcept
{
    MrwPrim* prim = lock_prim(handle);
    if (!prim || !out)
        return mem_lock_error();
    // A class without a bounds slot gets the cache as it stands. prim_create set that to the empty
    // box, so a caller can receive xmax below xmin together with the result 0.
    if (!cache_empty(prim->bounds) || !prim->cls->bounds) {
        *out = prim->bounds;
        return 0;
    }
    MrwRect r;
    // On failure the cache stays empty and out is not written, so the next call computes again.
    if (prim->cls->bounds(data_of(prim), &r) < 0)
        return -1;
    cut_to_clip(handle, *prim, &r);
    prim->bounds = r;
    *out = r;
    return 0;
}

int prim_stroke_bounds(MemHandle handle, MrwRect* out) noexcept
{
    MrwRect r;
    // This gives r its starting box and fills the geometric cache on the way. Success also shows
    // that the handle is a primitive, so the lock below is not tested again.
    if (prim_bounds(handle, &r) < 0 || !out)
        return -1;
    MrwPrim* prim = lock_prim(handle);
    if (!cache_empty(prim->stroke_bounds) || !prim->cls->stroke_bounds) {
        *out = prim->stroke_bounds;
        return 0;
    }
    double half_width = 0;
    const bool group = prim->cls == &prim_group_class;
    // A Group goes in with half width 0. Any other primitive without a line width skips the
    // widening, and its geometric box is cached as its stroke bounds.
    if (group || prim_get_line_width(handle, &half_width)) {
        const std::uint32_t mask = prim->attr.mask;
        const int join = static_cast<int>((mask & ATTR_JOIN) >> ATTR_JOIN_SHIFT);
        const int arrows = static_cast<int>((mask & ATTR_ARROWS) >> ATTR_ARROWS_SHIFT);
        if (prim->cls->stroke_bounds(data_of(prim), &r, half_width, join, arrows) < 0)
            return -1;
    }
    // Widening can push the box past the clip again, hence a second cut. With a clip from x = 0 to
    // 50 and a box filling it, a half width of 5 gives -5 to 55, which is cut back to 0 to 50.
    cut_to_clip(handle, *prim, &r);
    prim->stroke_bounds = r;
    *out = r;
    return 0;
}

// ===========================================================================
// Entry points: transformation

int prim_transform(MemHandle prim, const MrwMatrix* m, void* extra) noexcept
{
    if (!m)
        return mem_lock_error();
    // Returns before the handle is looked at, so the caches are kept and a bad handle goes
    // unreported.
    if (mat_is_identity(m))
        return 0;
    // The cast only fits the matrix to the visitor's argument; prim_transform_one takes it as
    // const again.
    return prim_apply_one(prim, 0, prim_filter_accept, prim_filter_accept,
                          visit_adapt<MrwPrimAction, prim_transform_one>, const_cast<MrwMatrix*>(m),
                          extra);
}

int prim_transform_one(MemHandle handle, const MrwMatrix* m, void* extra) noexcept
{
    MrwPrim* prim = lock_prim(handle);
    if (!prim || !m)
        return mem_lock_error();
    // Both caches are emptied before the geometry moves, so a transform that fails part way cannot
    // leave an old box behind.
    prim->bounds = EMPTY_CACHE;
    prim->stroke_bounds = EMPTY_CACHE;
    if (prim->cls->transform && prim->cls->transform(data_of(prim), m, extra) < 0)
        return -1;
    return prim_attrs_transform(handle, m);
}
