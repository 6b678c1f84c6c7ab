// Composite font decoding: one step per FMapType of the font at the current
// depth, over a push-back stack and a font stack.
#include "engine/composite.h"

#include "engine/cache.h"
#include "engine/font.h"
#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/show.h"

namespace {

// Zero keeps the loop in SPS_descendfont going; the other values stop the walk and reach the
// caller of SPS_compositewalk unchanged.
enum Step : int {
    kContinue = 0,
    kEnded = 1,
    kNoDescendant = 2,
    kFailed = 3,
};

// ----------------------------------------------------------------- helpers

SPStypeface* font_at(const SPSshowcontext* c, int depth) noexcept
{
    return c->fontstack[depth]->typeface;
}

// A font that is not composite reports 1, so step_base handles it.
int fmaptype_at(const SPSshowcontext* c, int depth) noexcept
{
    const SPStypeface* t = font_at(c, depth);
    return t->fonttype == SPS_FONTTYPE_COMPOSITE ? t->fmaptype : 1;
}

// A read beyond the string (the two zero bytes the interpreter adds
// included in neither count) gives 0 and ends the walk.
int read(SPSshowcontext* c) noexcept
{
    // Pushed-back bytes come first, the last one pushed being the first read; `remaining` counts
    // them too, which is why push raises it again.
    if (c->npushback > 0) {
        c->remaining--;
        return c->pushback[--c->npushback];
    }
    if (c->remaining <= 0) {
        c->ended = true;
        return 0;
    }
    c->remaining--;
    return *c->string++;
}

// Callers may ignore the result: a step pushes back no more bytes than it has read, two at most,
// so the four slots never fill.
int push(SPSshowcontext* c, int b) noexcept
{
    if (c->npushback >= 4)
        return kFailed;
    c->pushback[c->npushback++] = b & 0xff;
    c->remaining++;
    return kContinue;
}

// Maps font number n through codemap to a descendant and makes that the current font. An n outside
// 0..255 or an index without a descendant ends the walk with a warning.
int select(SPSshowcontext* c, int n) noexcept
{
    const SPStypeface* t = font_at(c, c->depth);
    int index = t->codemap && n >= 0 && n < 256 ? t->codemap[n] : -1;
    SPSfontinstance* d =
        index >= 0 && index < t->descendantcount ? t->descendants[index] : nullptr;
    if (!d) {
        SPS_warning("Could not get descendant font\n");
        return kNoDescendant;
    }
    if (c->depth >= SPS_FONTSTACK_DEPTH) {
        // Deeper than the font stack holds.
        SPS_seterror(SPS_ELIMITCHECK);
        return kFailed;
    }
    c->fontstack[++c->depth] = d;
    // The first escape-mapped font entered sets the escape byte for the rest of the walk; a value
    // already set is kept.
    if (d->typeface->fonttype == SPS_FONTTYPE_COMPOSITE && d->typeface->fmaptype == 3 &&
        c->escape == -1)
        c->escape = 255;
    return kContinue;
}

// True where a fresh character code starts. Only here does a zero code end the string; deeper down
// it is an ordinary code left by the parent.
bool at_top(const SPSshowcontext* c) noexcept
{
    return c->depth == 1 || fmaptype_at(c, c->depth - 1) == 3;
}

// Leaves at least the current font, then climbs to the nearest escape-mapped one, which reads the
// pushed-back escape byte again. Fails if there is none above.
int pop_to_escape(SPSshowcontext* c) noexcept
{
    c->depth--;
    while (c->depth > 0 && fmaptype_at(c, c->depth) != 3)
        c->depth--;
    return c->depth == 0 ? kFailed : kContinue;
}

// After a glyph, a font picked by an escape stays in force until the next escape. With an
// escape-mapped root, an 8/8 font at depth 2 and a base font at 3, the depth returns to 2.
void back_to_escape_level(SPSshowcontext* c) noexcept
{
    if (fmaptype_at(c, 1) != 3) {
        c->depth = 1;
        return;
    }
    int d = c->depth;
    while (d > 1 && fmaptype_at(c, d) != 3)
        d--;
    c->depth = d + 1;
}

int place(SPSshowcontext* c, int code)
{
    SPStypeface* t = font_at(c, c->depth);
    const SPSmatrix* child = c->depth == 1 ? &SPS_identity_matrix : &c->fontstack[c->depth]->matrix;
    const SPSmatrix* parent = c->depth == 1 ? &c->root.matrix : &c->fontstack[c->depth - 1]->matrix;
    // The parent's offset is applied around the glyph and taken back afterwards, so that only the
    // movement made by glyphproc remains.
    if (SPS_show_rmove(parent->tx, parent->ty) < 0)
        return kFailed;
    SPSmatrix gm;
    SPS_matrix_multiply(child, parent, &gm);
    SPS_matrix_postconcat(&gm, &SPS_gstate.ctm);
    if (SPS_selectcache(t, &gm, SPS_gstate.painttype, SPS_gstate.strokewidth) < 0)
        return kFailed;
    if (c->glyphproc(c, t, &gm, code) != 0)
        return kFailed;
    return SPS_show_rmove(-parent->tx, -parent->ty) < 0 ? kFailed : kContinue;
}

// ------------------------------------------------------------------- steps

int step_base(SPSshowcontext* c)
{
    int code = read(c);
    if (c->ended || (code == 0 && at_top(c)))
        return kEnded;
    if (code == c->escape) {
        push(c, code);
        return pop_to_escape(c);
    }
    int rv = place(c, code);
    if (rv == kContinue && !at_top(c))
        back_to_escape_level(c);
    return rv;
}

int step_88(SPSshowcontext* c)
{
    int f = read(c), b = read(c);
    if (c->ended || (f == 0 && b == 0 && at_top(c)))
        return kEnded;
    if (f == c->escape) {
        // The second byte is pushed first, so that the escape byte is read before it.
        push(c, b), push(c, f);
        return pop_to_escape(c);
    }
    push(c, b);
    return select(c, f);
}

int step_escape(SPSshowcontext* c)
{
    int b = read(c);
    if (c->ended)
        return kEnded;
    if (b != c->escape) {
        // No escape yet: font 0 is implied and the byte belongs to its text.
        push(c, b);
        return select(c, 0);
    }
    int f = read(c);
    if (c->ended)
        return kEnded;
    // Two escapes in a row return to the enclosing escape-mapped font; one is pushed back, so the
    // font number follows there.
    if (f == c->escape) {
        push(c, f);
        return pop_to_escape(c);
    }
    return select(c, f);
}

int step_17(SPSshowcontext* c)
{
    int b = read(c);
    if (c->ended || (b == 0 && at_top(c)))
        return kEnded;
    if (b == c->escape) {
        push(c, b);
        return pop_to_escape(c);
    }
    // The high bit picks the font, the low seven are the code: 0x85 gives font 1, code 5.
    int rv = select(c, b >> 7);
    return rv == kContinue ? push(c, b & 127) : rv;
}

int step_97(SPSshowcontext* c)
{
    int b1 = read(c), b2 = read(c);
    if (c->ended || (b1 == 0 && b2 == 0 && at_top(c)))
        return kEnded;
    if (b1 == c->escape) {
        push(c, b2), push(c, b1);
        return pop_to_escape(c);
    }
    // Nine bits of font, seven of code: bytes 0x01 0x83 give font 3, code 3.
    push(c, b2 & 127);
    return select(c, (b1 << 1) | (b2 >> 7));
}

int step_subsvector(SPSshowcontext* c)
{
    int b1 = read(c);
    if (c->ended)
        return kEnded;
    // With one-byte codes the second byte is only looked at: a string may
    // end after the first.
    int b2 = read(c);
    bool lookahead_past = c->ended;
    // Cleared because a missing second byte matters only for two-byte codes, checked once the
    // width is known.
    c->ended = false;
    if (b1 == 0 && b2 == 0 && at_top(c))
        return kEnded;
    if (b1 == c->escape) {
        if (!lookahead_past)
            push(c, b2);
        push(c, b1);
        return pop_to_escape(c);
    }
    const int32_t* table = font_at(c, c->depth)->subsvector;
    if (!table || (table[0] != 0 && table[0] != 1))
        return kFailed;
    int width = table[0];
    if (width == 1 && lookahead_past)
        return kEnded;
    int32_t code = width == 0 ? b1 : (b1 << 8) | b2;
    // The table ends with 0x7fffffff, above every code; font numbers stop
    // at 255 in any case.
    int k = 1;
    // Entries from table[1] on are the first codes of fonts 1, 2 and so on. With 32 and 128 there,
    // code 40 stops at k = 2 and becomes code 8 of font 1.
    while (k <= 256 && code >= table[k])
        k++;
    if (k > 256)
        return kFailed;
    if (k > 1)
        code -= table[k - 1];
    if (width == 0) {
        if (!lookahead_past)
            push(c, b2);
        push(c, code);
    } else {
        // Low byte first, so the descendant reads the high byte first.
        push(c, code & 0xff), push(c, (code >> 8) & 0xff);
    }
    return select(c, k - 1);
}

int step(SPSshowcontext* c)
{
    switch (fmaptype_at(c, c->depth)) {
    case 1: return step_base(c);
    case 2: return step_88(c);
    case 3: return step_escape(c);
    case 4: return step_17(c);
    case 5: return step_97(c);
    case 6: return step_subsvector(c);
    default: return kFailed;
    }
}

}  // namespace

int SPS_descendfont(SPSshowcontext* c)
{
    int rv;
    while ((rv = step(c)) == kContinue) {
    }
    return rv;
}

int SPS_compositewalk(SPSshowcontext* c)
{
    c->root = SPSfontinstance{nullptr, SPS_gstate.fontmatrix, SPS_gstate.painttype,
                              SPS_gstate.strokewidth, SPS_gstate.font, 0};
    c->fontstack[1] = &c->root;
    c->depth = 1;
    // -1 equals no byte, so escape tests fail until an escape-mapped font is entered.
    c->escape = fmaptype_at(c, 1) == 3 ? 255 : -1;
    c->npushback = 0;
    c->ended = false;
    int rv = step(c);
    return rv == kContinue ? SPS_descendfont(c) : rv;
}
