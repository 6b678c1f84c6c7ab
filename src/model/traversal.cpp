// The visitor over a page's primitive tree: filter, descend and action
// callbacks, forward or reverse, pre-order.
#include "model/renderer.h"

namespace {

bool wants_reverse(std::uint32_t flags) noexcept
{
    return flags & PRIM_APPLY_REVERSE;
}

// The first child to visit and the next after `child`, in walk order.
MemHandle first_child(MrwQueue head, std::uint32_t flags) noexcept
{
    // The head is itself a link in the ring: its next link is the first child and its previous
    // link the last, so the loops below stop when the walk comes back to it.
    return wants_reverse(flags) ? queue_prev(head) : queue_next(head);
}

MemHandle next_child(MemHandle child, std::uint32_t flags) noexcept
{
    return wants_reverse(flags) ? queue_prev(child) : queue_next(child);
}

// Whether a non-zero result ends the walk it came from.
bool ends_walk(int result, std::uint32_t flags) noexcept
{
    return result < 0 || (result && (flags & (PRIM_APPLY_FIRST | PRIM_APPLY_RESTART)));
}

}  // namespace

int prim_filter_accept(const MrwPrimClass*, const MrwAttrHeader*) noexcept
{
    return 1;
}

// Given as `descend`, this keeps a walk from going below the children; given as `filter`, it
// silences the action while `descend` still decides about the subtree.
int prim_filter_reject(const MrwPrimClass*, const MrwAttrHeader*) noexcept
{
    return 0;
}

// Walks below root without passing root itself to a callback. child_filter is asked about root's
// direct children only, and a zero there skips the child's whole subtree. A negative result from
// any callback ends the walk and is returned; a positive action result is ignored unless a flag
// gives it a meaning.
int prim_apply(MemHandle root, std::uint32_t flags, MrwPrimFilter child_filter,
               MrwPrimFilter filter, MrwPrimFilter descend, MrwPrimAction action, void* context,
               void* extra) noexcept
{
    if (!root || !child_filter || !filter || !descend || !action)
        return mem_lock_error();
    const MrwPrimClass* cls = prim_class(root);
    if (!cls)
        return -1;
    MrwQueue head = prim_children(root);
    if (!head)
        return 0;
    MemHandle child = first_child(head, flags);
    while (child != head) {
        if (!child)
            return -1;
        // Read first: the action may free the child.
        MemHandle next = next_child(child, flags);
        auto* prim = mem_lock_as<MrwPrim>(child);
        if (!prim)
            return mem_lock_error();
        const MrwAttrHeader header = prim->attr;
        const int accepted = child_filter(prim->cls, &header);
        if (accepted < 0)
            return accepted;
        if (accepted > 0) {
            const int result = prim_apply_one(child, flags, filter, descend, action, context, extra);
            if (result < 0 || (result && (flags & PRIM_APPLY_FIRST)))
                return result;
            // Deeper levels hand a restart result straight up to this loop. The saved successor is
            // replaced because the action may have changed the list. An action that returns
            // non-zero for the same child each time keeps the walk from ending.
            if (result && (flags & PRIM_APPLY_RESTART))
                next = first_child(head, flags);
        }
        child = next;
    }
    return 0;
}

int prim_apply_one(MemHandle prim, std::uint32_t flags, MrwPrimFilter filter,
                   MrwPrimFilter descend, MrwPrimAction action, void* context,
                   void* extra) noexcept
{
    if (!prim)
        return -1;
    auto* record = mem_lock_as<MrwPrim>(prim);
    if (!record || !record->cls)
        return mem_lock_error();
    const MrwPrimClass* cls = record->cls;
    // A copy, so that descend judges the attributes as they were before the action.
    const MrwAttrHeader header = record->attr;
    // Taken before the action, which may change the primitive.
    MrwQueue head = prim_children(prim);
    const int accepted = filter(cls, &header);
    if (accepted < 0)
        return accepted;
    // A zero from filter skips the action alone; the children are still walked if descend allows
    // it.
    if (accepted > 0) {
        const int result = action(prim, context, extra);
        if (ends_walk(result, flags))
            return result;
    }
    if (!head)
        return 0;
    const int down = descend(cls, &header);
    if (down <= 0)
        return down;
    MemHandle child = first_child(head, flags);
    while (child != head) {
        if (!child)
            return -1;
        MemHandle next = next_child(child, flags);
        const int result = prim_apply_one(child, flags, filter, descend, action, context, extra);
        if (ends_walk(result, flags))
            return result;
        child = next;
    }
    return 0;
}
