// The path construction and painting operators. Until the painting
// operators are built, erasepage takes no operands and paints nothing.
#include "graphics_ops/pathops.h"

#include <iterator>

#include "interp/dict.h"

namespace {

void op_erasepage() {}

const SableOperator pathops_ops[] = {
    {.handler = op_erasepage, .unwind = nullptr, .name = "erasepage"},
};

}  // namespace

void pathops_init()
{
    sable_add_ops(pathops_ops, static_cast<int>(std::size(pathops_ops)));
}
