// The clip-rectangle stack shared by the writers' clip callbacks and the
// drawing action.
#include "model/dl_clipstack.h"

#include "model/dl_bounds.h"

namespace {

MrwRect entries[MRW_CLIPSTACK_DEPTH];
// Pushes beyond the entries are counted but not stored, so that pops stay
// balanced with them and the top stays the innermost stored box.
int depth = 0;

}  // namespace

int clipstack_push(const MrwClipAttr* clip, void*) noexcept
{
    if (!clip) {
        if (depth > 0)
            depth--;
        return 0;
    }
    MrwRect box = {0, 0, 0, 0};
    // A clip path without points clips everything away.
    if (path_bbox(&clip->path, &box) < 0)
        box = {0, 0, 0, 0};
    if (const MrwRect* top = clipstack_top(); top && !rect_intersect(&box, top, &box))
        box = {0, 0, 0, 0};
    if (depth < MRW_CLIPSTACK_DEPTH)
        entries[depth] = box;
    depth++;
    return 0;
}

const MrwRect* clipstack_top() noexcept
{
    if (depth == 0)
        return nullptr;
    return &entries[(depth < MRW_CLIPSTACK_DEPTH ? depth : MRW_CLIPSTACK_DEPTH) - 1];
}

void clipstack_reset() noexcept
{
    depth = 0;
    for (MrwRect& r : entries)
        r = {};
}
