// The clip-rectangle stack: nested boxes cut to each other, pops, overflow.
#include "model/dl_clipstack.h"

#include <gtest/gtest.h>

#include "prim_fixture.h"

namespace {

// Pushes a closed rectangle as a clip. The contour is freed right after the push, so the stack may
// keep only what it worked out from it.
void push_box(double x0, double y0, double x1, double y1)
{
    MrwClipAttr clip = {fixture_contour({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true), 0};
    EXPECT_EQ(clipstack_push(&clip, nullptr), 0);
    path_free(&clip.path);
}

TEST(DlClipstackTest, NestedBoxesAreCutToTheOneBelow)
{
    clipstack_reset();
    EXPECT_EQ(clipstack_top(), nullptr);
    push_box(0, 0, 10, 10);
    push_box(5, 5, 20, 20);
    // 0..10 cut with 5..20 leaves 5..10 on both axes.
    expect_rect(*clipstack_top(), 5, 5, 10, 10);
    // Boxes that miss each other leave the empty rectangle at the origin.
    push_box(30, 30, 40, 40);
    expect_rect(*clipstack_top(), 0, 0, 0, 0);
    // A null clip pops. The entry below still holds its own cut box, untouched by the empty one
    // above it.
    clipstack_push(nullptr, nullptr);
    expect_rect(*clipstack_top(), 5, 5, 10, 10);
    clipstack_push(nullptr, nullptr);
    clipstack_push(nullptr, nullptr);
    EXPECT_EQ(clipstack_top(), nullptr);
    clipstack_push(nullptr, nullptr);  // a pop too many changes nothing
    EXPECT_EQ(clipstack_top(), nullptr);
}

TEST(DlClipstackTest, PushesBeyondTheStackStayBalanced)
{
    clipstack_reset();
    for (int i = 0; i < MRW_CLIPSTACK_DEPTH + 3; i++)
        push_box(i, i, 100, 100);
    // The last three pushes find the stack full, so the top stays at the box of i =
    // MRW_CLIPSTACK_DEPTH - 1.
    expect_rect(*clipstack_top(), MRW_CLIPSTACK_DEPTH - 1, MRW_CLIPSTACK_DEPTH - 1, 100, 100);
    // These pops only cancel the three pushes that did not fit; the fourth removes a stored box.
    for (int i = 0; i < 3; i++)
        clipstack_push(nullptr, nullptr);
    expect_rect(*clipstack_top(), MRW_CLIPSTACK_DEPTH - 1, MRW_CLIPSTACK_DEPTH - 1, 100, 100);
    clipstack_push(nullptr, nullptr);
    expect_rect(*clipstack_top(), MRW_CLIPSTACK_DEPTH - 2, MRW_CLIPSTACK_DEPTH - 2, 100, 100);
    clipstack_reset();
}

}  // namespace
