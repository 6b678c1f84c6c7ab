// Display lists, the page box of the visible primitives and the text-run
// accumulator.
#include "model/displaylist.h"

#include <cmath>
#include <cstring>

#include "api/options.h"
#include "model/dl_clipstack.h"
#include "model/prim.h"
#include "model/prim_attr.h"
#include "model/renderer.h"

// ===========================================================================
// Display lists

MemHandle dl_new(MemHandle root, double width, double height) noexcept
{
    MemHandle list = mem_alloc(sizeof(MrwDisplayList));
    if (!list)
        return mem_alloc_error_null();
    // The record is allocated before the root, so a failed prim_create leaves only the record to
    // free.
    if (!root) {
        root = prim_create(&prim_group_class, nullptr, nullptr, nullptr);
        if (!root) {
            mem_free(list);
            return mem_alloc_error_null();
        }
    }
    MrwDisplayList* dl = mem_lock_as<MrwDisplayList>(list);
    dl->root = root;
    dl->current = root;
    dl->width = width;
    dl->height = height;
    dl->word = 0;
    mem_unlock(list);
    return list;
}

// On success the record is returned still locked. The caller unlocks the list handle once it has
// taken what it needs, as dl_crop and dl_finish do after copying the root.
MrwDisplayList* dl_record(MemHandle list) noexcept
{
    MrwDisplayList* dl = mem_lock_as<MrwDisplayList>(list);
    if (!dl)
        return mem_lock_error_null();
    return dl;
}

int dl_free(MemHandle list) noexcept
{
    MrwDisplayList* dl = mem_lock_as<MrwDisplayList>(list);
    if (!dl)
        return mem_lock_error();
    // The destroy result is kept aside so that the record is freed even when destroying the root
    // fails; a list without a root counts as success.
    int rc = dl->root ? prim_destroy(dl->root) : 0;
    mem_free(list);
    return rc;
}

// ===========================================================================
// Page box

namespace {

// found tells an empty walk from a real box. Without it a first primitive of (50, 50, 60, 60)
// would be united with the zero start value and give (0, 0, 60, 60).
struct BBoxWalk {
    MrwRect box;
    bool found;
};

int bbox_step(MemHandle prim, void* context, void* extra) noexcept;

int bbox_children(MemHandle group, BBoxWalk* walk, void* extra) noexcept
{
    MrwQueue children = prim_children(group);
    if (!children)
        return 0;
    // The children form a ring that closes on the queue itself, so meeting that handle again ends
    // the loop.
    for (MemHandle c = queue_next(children); c && c != children;) {
        MemHandle next = queue_next(c);
        if (bbox_step(c, walk, extra) < 0)
            return -1;
        c = next;
    }
    return 0;
}

int bbox_step(MemHandle prim, void* context, void* extra) noexcept
{
    auto* walk = static_cast<BBoxWalk*>(context);
    const MrwPrim* p = mem_lock_as<MrwPrim>(prim);
    if (!p)
        return mem_lock_error();
    // Mask and class are copied out so that the lock is not held while the walk goes down into a
    // group.
    const std::uint32_t mask = p->attr.mask;
    const MrwPrimClass* cls = p->cls;
    mem_unlock(prim);
    if (mask & ATTR_HIDDEN)
        return 0;
    if (cls == &prim_group_class) {
        // The group's clip holds for its children only. The pop depends on pushed, not on rc, so
        // the shared stack stays balanced when a child fails too.
        MrwClipAttr clip{};
        bool pushed = (mask & ATTR_CLIP) && opt_get_clipping() && prim_get_clip(prim, &clip) == 1;
        if (pushed)
            clipstack_push(&clip, nullptr);
        int rc = bbox_children(prim, walk, extra);
        if (pushed)
            clipstack_push(nullptr, nullptr);
        return rc;
    }
    MrwRect b;
    if (prim_stroke_bounds(prim, &b) < 0)
        return 0;
    // Under a clip of (0, 0, 100, 100) a primitive of (-5, -5, 105, 105) is dropped, while one of
    // (90, 90, 120, 95) adds (90, 90, 100, 95).
    if (const MrwRect* top = clipstack_top()) {
        if (rect_contains(&b, top))
            return 0;
        MrwRect cut;
        if (!rect_intersect(&b, top, &cut))
            return 0;
        b = cut;
    }
    if (walk->found) {
        rect_union(&walk->box, &b, &walk->box);
    } else {
        walk->box = b;
        walk->found = true;
    }
    return 0;
}

} // namespace

int dl_bbox(MemHandle root, MrwRect* out, void* extra) noexcept
{
    // The rejecting third filter keeps prim_apply to the root's children; bbox_step goes deeper
    // itself, because it must push and pop the clip around each group. The box gathered so far is
    // written to out even when the walk fails.
    BBoxWalk walk{{0, 0, 0, 0}, false};
    int rc = prim_apply(root, 0, prim_filter_accept, prim_filter_accept, prim_filter_reject,
                        bbox_step, &walk, extra);
    *out = walk.box;
    return rc < 0 ? -1 : 0;
}

// ===========================================================================
// Text runs

namespace {

// A length of 0 means nothing is pending. closed marks a run that refused a text: it stays
// readable, and the next offer starts afresh.
struct TextRun {
    TextRunAttrs attrs;
    double tolerance;
    int length;
    bool closed;
    char text[TEXTRUN_MAX + 1];
    TextRunChar chars[TEXTRUN_MAX + 1];
};

TextRun run;

bool same_style(const TextRunAttrs& a, const TextRunAttrs& b) noexcept
{
    return a.alignment == b.alignment && a.style == b.style && a.size == b.size &&
           a.angle == b.angle && a.family == b.family && std::memcmp(a.rgb, b.rgb, 3) == 0;
}

// The gap along the writing direction may reach the tolerance either way, the shift across it 0.1.
// At size 12 the tolerance is 3, so after an end at x 100 a text at 102.5 continues and one at 104
// does not. Angles other than 0 and 90 are not merged.
bool continues(const TextRunAttrs& next) noexcept
{
    if (!same_style(run.attrs, next))
        return false;
    const double dx = std::fabs(run.attrs.end_x - next.x);
    const double dy = std::fabs(run.attrs.end_y - next.y);
    if (next.angle == 0)
        return dx <= run.tolerance && dy <= 0.1;
    if (next.angle == 90)
        return dy <= run.tolerance && dx <= 0.1;
    return false;
}

// Appends as much of the text as the buffer holds.
void append(const char* text, const TextRunChar* chars) noexcept
{
    int n = static_cast<int>(std::strlen(text));
    // With 1020 bytes held, a text of 10 adds its first 3; the array's extra byte keeps room for
    // the terminator.
    if (n > TEXTRUN_MAX - run.length)
        n = TEXTRUN_MAX - run.length;
    std::memcpy(run.text + run.length, text, static_cast<size_t>(n));
    if (chars)
        std::memcpy(run.chars + run.length, chars, static_cast<size_t>(n) * sizeof *chars);
    run.length += n;
    run.text[run.length] = '\0';
}

} // namespace

const char* textrun_add_char(const TextRunAttrs* attrs, const char* text,
                             const TextRunChar* chars) noexcept
{
    if (run.closed) {
        run.length = 0;
        run.text[0] = '\0';
        run.closed = false;
    }
    if (run.length > 0) {
        if (!continues(*attrs)) {
            run.closed = true;
            return run.text;
        }
        append(text, chars);
        // Only the end point and the box move on; start, style and caller_word remain those of the
        // first text.
        run.attrs.end_x = attrs->end_x;
        run.attrs.end_y = attrs->end_y;
        rect_union(&run.attrs.box, &attrs->box, &run.attrs.box);
        return nullptr;
    }
    run.attrs = *attrs;
    run.tolerance = attrs->size / 4;
    append(text, chars);
    return nullptr;
}

// A closed run is still returned, since only the length is tested.
const char* textrun_get(TextRunAttrs* attrs, const TextRunChar** chars) noexcept
{
    if (run.length == 0)
        return nullptr;
    if (attrs)
        *attrs = run.attrs;
    if (chars)
        *chars = run.chars;
    return run.text;
}

void textrun_clear() noexcept
{
    run.length = 0;
    run.text[0] = '\0';
    run.closed = false;
}
