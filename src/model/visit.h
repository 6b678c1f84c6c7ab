// Typed adapters for the graphics model's visitor callbacks.
//
// The model's walkers (queue_apply, the path and point-list visitors, the
// traversal) take callbacks whose caller words are void*. A visitor written
// with the real types of those words is adapted once, at compile time:
//
//     int destroy_child(MemHandle child, Builder* b, void*);
//     queue_apply(head, visit_adapt<MrwQueueFn, destroy_child>, b, nullptr);
//
// The adapter has exactly the walker's callback type and calls the visitor
// directly, converting each void* argument to the visitor's pointer type with
// static_cast, so no function pointer is ever cast to another type (calling
// through such a cast is undefined). Arguments that are not void* must match
// the visitor's parameters as an ordinary call would.
#ifndef SABLEX_MODEL_VISIT_H
#define SABLEX_MODEL_VISIT_H

#include <type_traits>

namespace visit_detail {

// One argument: a void* becomes the visitor's pointer type, anything else is
// passed on unchanged.
template <class To, class From>
To convert(From value) noexcept
{
    if constexpr (std::is_same_v<std::remove_cv_t<From>, void*> && std::is_pointer_v<To>)
        return static_cast<To>(value);
    else
        return value;
}

template <class Erased, auto Visitor, class VisitorType = decltype(Visitor)>
struct adapter;

template <class R, class... Erased, auto Visitor, class VR, class... Typed>
struct adapter<R (*)(Erased...), Visitor, VR (*)(Typed...)> {
    static_assert(sizeof...(Erased) == sizeof...(Typed),
                  "the visitor takes as many arguments as the walker passes");
    static R call(Erased... args) { return Visitor(convert<Typed, Erased>(args)...); }
};

template <class R, class... Erased, auto Visitor, class VR, class... Typed>
struct adapter<R (*)(Erased...), Visitor, VR (*)(Typed...) noexcept>
    : adapter<R (*)(Erased...), Visitor, VR (*)(Typed...)> {};

}  // namespace visit_detail

// The callback of type Erased (a walker's function-pointer type) that calls
// Visitor with its void* arguments converted to Visitor's pointer types.
template <class Erased, auto Visitor>
inline constexpr Erased visit_adapt = &visit_detail::adapter<Erased, Visitor>::call;

#endif
