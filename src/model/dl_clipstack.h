// The clip-rectangle stack that the writers' clip callbacks, the drawing
// action and the page box share: the boxes of the open clip paths, each cut
// to the one below it.
//
// For now only what the drawing action and the writers' clip callbacks
// need; the display lists complete it (their job-start reset calls
// clipstack_reset). None of these raises.
#ifndef SABLEX_MODEL_DL_CLIPSTACK_H
#define SABLEX_MODEL_DL_CLIPSTACK_H

#include "model/geom.h"
#include "model/prim_attr.h"

// Entries the stack holds; pushes beyond it are not recorded.
constexpr int MRW_CLIPSTACK_DEPTH = 10;

// With a clip attribute, pushes its path's box cut to the top entry
// ((0, 0, 0, 0) when they do not overlap); with null, pops (nothing on an
// empty stack). `extra` is not interpreted. 0.
int clipstack_push(const MrwClipAttr* clip, void* extra) noexcept;
// The top rectangle (borrowed until the next push or pop), or null when
// the stack is empty.
const MrwRect* clipstack_top() noexcept;
// Depth 0, entries zero.
void clipstack_reset() noexcept;

#endif
