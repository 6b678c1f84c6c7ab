// Composite font decoding: show strings mapped to base-font glyphs by the
// FMapType of each composite font on the way (PostScript Language Reference
// 5.10), with a font stack and a small push-back stack.
#ifndef SABLEX_ENGINE_COMPOSITE_H
#define SABLEX_ENGINE_COMPOSITE_H

struct SPSshowcontext;

// Starts a walk over the context's string under the current (composite)
// font: 1 when the string ended, 2 when a descendant could not be found,
// another value on any other failure. Raises when a glyph procedure does.
int SPS_compositewalk(SPSshowcontext* ctx);
// Repeats decoding steps from the context's state until one ends the walk.
int SPS_descendfont(SPSshowcontext* ctx);

#endif
