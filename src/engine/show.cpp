// The show engine: the show family, xyshow, kshow, cshow, stringwidth and
// charpath over base and composite fonts.
#include "engine/show.h"

#include <cmath>
#include <cstring>

#include "api/options.h"
#include "engine/cache.h"
#include "engine/composite.h"
#include "engine/device.h"
#include "engine/font.h"
#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/paint.h"
#include "engine/path.h"
#include "engine/shape.h"
#include "platform/saturate.h"

// Runs text operations through a common walk. An entry checks the graphics state, may offer the
// whole string to the device, and otherwise fills a context and walks the codes, calling a glyph
// procedure for each and, where one is set, an advance procedure after it. A glyph missing from
// the cache is built in a nested graphics state and then stored. Nesting level, cshow flag,
// writing mode and glyph origins are shared by all running shows. Since glyph procedures and
// callbacks can re-enter the module or throw, scope guards undo most temporary changes.
int32_t SPS_charpathlevel;
SPSfontselecthook SPS_fontselect_hook;
SPSfontrestorehook SPS_fontrestore_hook;

namespace {

// ------------------------------------------------------------------ state

constexpr int kOriginLevels = 5;

// GlyphFrame saves nesting, cshow and wmode around a glyph procedure and puts them back; an origin
// slot is just overwritten by the next glyph on its level.
struct ShowState {
    int nesting;
    bool cshow;
    int wmode;
    double origin[kOriginLevels][2];
};
constinit ShowState show{};

// ----------------------------------------------------------------- helpers

SPSgstate* gs() noexcept { return &SPS_gstate; }

int fail(int code) noexcept
{
    SPS_seterror(code);
    return -1;
}

// Clamps to 0..4. A nesting of 7 uses slot 4, and the -1 that SPS_show_glyphorigin forms outside a
// glyph uses slot 0.
int origin_level(int level) noexcept
{
    return level < 0 ? 0 : level >= kOriginLevels ? kOriginLevels - 1 : level;
}

// Font matrix first, then CTM, which takes glyph space to device space. The product goes stale as
// soon as a callback changes either one.
void glyph_matrix(SPSmatrix* out) noexcept
{
    SPS_matrix_multiply(&gs()->fontmatrix, &gs()->ctm, out);
}

int select_current(SPStypeface* t, const SPSmatrix* gm)
{
    return SPS_selectcache(t, gm, gs()->painttype, gs()->strokewidth);
}

// A device suspension undone exactly once, however the scope ends.
class Suspension {
public:
    Suspension() = default;
    Suspension(const Suspension&) = delete;
    Suspension& operator=(const Suspension&) = delete;
    ~Suspension() { resume(); }
    // A null device and a second call are ignored, so the one resume goes to the device that was
    // suspended.
    void suspend(SPSdevice* d) noexcept
    {
        if (d && !dev_) {
            dev_ = d;
            SPS_suspend_device(d);
        }
    }
    void resume() noexcept
    {
        if (dev_)
            SPS_resume_device(dev_);
        // Makes a later resume, and the one in the destructor, do nothing.
        dev_ = nullptr;
    }

private:
    SPSdevice* dev_ = nullptr;
};

// Everything a glyph procedure can leave changed: the gstate depth before
// the glyph's gsave, the nesting and charpath levels and the cshow flag.
// close() restores them on the normal path (errors of the grestore reach
// the caller); the destructor does it while an error unwinds. Either way
// any cache device lets go of the glyph record.
class GlyphFrame {
public:
    // Has to be built before the glyph's gsave, because the depth noted here is the one close()
    // returns to.
    explicit GlyphFrame(SPScachechar* record) noexcept
        : record_(record),
          depth_(SPS_gstate_depth()),
          nesting_(show.nesting),
          charpath_(SPS_charpathlevel),
          cshow_(show.cshow),
          wmode_(show.wmode)
    {
    }
    GlyphFrame(const GlyphFrame&) = delete;
    GlyphFrame& operator=(const GlyphFrame&) = delete;
    ~GlyphFrame()
    {
        if (open_)
            try {
                close();
            } catch (...) {
            }
    }
    int close()
    {
        // Cleared first, so that an error thrown by the restore below does not make the destructor
        // run close() a second time.
        open_ = false;
        show.nesting = nesting_;
        SPS_charpathlevel = charpath_;
        show.cshow = cshow_;
        show.wmode = wmode_;
        int rv = SPS_gstate_restoredepth(depth_);
        SPS_cache_endglyph(record_);
        return rv;
    }

private:
    SPScachechar* record_;
    int depth_, nesting_, charpath_;
    bool cshow_;
    int wmode_;
    bool open_ = true;
};

// The font-hook bracket of a Type 3 descendant of a composite font.
struct DescendantFont {
    bool selected = false;
    DescendantFont() = default;
    DescendantFont(const DescendantFont&) = delete;
    DescendantFont& operator=(const DescendantFont&) = delete;
    ~DescendantFont()
    {
        if (selected && SPS_fontrestore_hook)
            try {
                SPS_fontrestore_hook();
            } catch (...) {
            }
    }
    void restore()
    {
        if (selected && SPS_fontrestore_hook) {
            // Cleared before the call, so a hook that throws is not run again by the destructor.
            selected = false;
            SPS_fontrestore_hook();
        }
        selected = false;
    }
};

// The state a glyph procedure runs in: CTM = glyph matrix without its
// translation, the current point saved as the level's glyph origin, an
// empty path and the cleared record.
int enter_glyph(SPStypeface* t, const SPSmatrix* gm, const SPSmatrix* inverse,
                SPScachechar* record, DescendantFont& desc)
{
    double px = 0.0, py = 0.0;
    // Read before the gsave and the new path, as the point is gone from the current path
    // afterwards.
    bool has_point = SPS_currentpoint(gs()->path, &px, &py) == 0;
    if (SPS_gsave() < 0)
        return -1;
    // Without the translation the glyph's origin falls on device 0, 0. The recorded shape is then
    // relative to the origin, and place_glyph can add whatever point is current.
    SPSmatrix m = *gm;
    m.tx = m.ty = 0.0;
    gs()->ctm = m;
    // The slot of the level before run_glyph raises show.nesting. Without a current point the
    // origin stays 0, 0.
    double* o = show.origin[origin_level(show.nesting)];
    o[0] = o[1] = 0.0;
    if (has_point)
        SPS_matrix_itransform(&m, px, py, &o[0], &o[1]);
    if (SPS_gstate_newpath() < 0)
        return -1;
    std::memset(record, 0, sizeof *record);
    gs()->glyph = record;
    // The procedure of a Type 3 descendant runs with that descendant as the current font in place
    // of the composite one. Its font matrix is the glyph matrix with the CTM divided out.
    if (t->fonttype == SPS_FONTTYPE_3 && gs()->font &&
        gs()->font->fonttype == SPS_FONTTYPE_COMPOSITE) {
        SPSmatrix fm;
        SPS_matrix_multiply(gm, inverse, &fm);
        SPS_setfont(t, &fm, gs()->painttype, gs()->strokewidth);
        // Set before the hook is called, so a select that throws is still followed by the restore.
        desc.selected = true;
        if (SPS_fontselect_hook)
            SPS_fontselect_hook(t, &fm);
    }
    return 0;
}

// Runs the build (or outline) procedure of a glyph not in the cache into
// `record`; with `outline` the procedure's path is handed back in *path
// (one reference).
int run_glyph(SPStypeface* t, const SPSmatrix* gm, int code, SPScachechar* record,
              bool outline, SPSpath** path)
{
    SPSmatrix inverse = SPS_identity_matrix;
    // Taken while the CTM is still the caller's; enter_glyph replaces it.
    SPS_matrix_invert(&inverse, &gs()->ctm);
    int (*proc)(SPStypeface*, int) = outline ? t->procs->outline : t->procs->build;
    if (!proc)
        return fail(SPS_EINVALIDFONT);
    // Declared before frame, so on unwinding the frame closes first and the font hook finds the
    // graphics state already restored. The normal path keeps the same order by hand.
    DescendantFont desc;
    GlyphFrame frame(record);
    if (enter_glyph(t, gm, &inverse, record, desc) < 0)
        return -1;
    // Raised only after enter_glyph has stored the origin under the old level. The frame puts both
    // counters back.
    show.nesting++;
    if (outline)
        SPS_charpathlevel++;
    int rv = proc(t, code);
    // The path belongs to the nested state that close() is about to drop, so a reference is taken
    // before that.
    if (outline && rv == 0 && path) {
        *path = gs()->path;
        (*path)->refcount++;
    }
    if (frame.close() < 0 && rv == 0)
        rv = -1;
    desc.restore();
    return rv != 0 ? -1 : 0;
}

// Hands the glyph's shape, placed at (x, y), to the device, clipped to the
// device bounds or to the clip shape through the work shape.
int place_shape(SPSshape* shape, int32_t x, int32_t y)
{
    SPSdevice* dev = gs()->device;
    if (shape->count == 0)
        return 0;
    // Summed in 64 bits, since a position near the int32_t limits plus the shape's box can pass
    // them.
    int64_t xmin = int64_t{shape->xmin} + x, xmax = int64_t{shape->xmax} + x;
    int64_t ymin = int64_t{shape->ymin} + y, ymax = int64_t{shape->ymax} + y;
    const SPSdevbounds& b = dev->bounds;
    if (xmax < b.x0 || xmin > b.x1 || ymax < b.y0 || ymin > b.y1)
        return 0;  // wholly off the device
    SPSshape* work = SPS_font_workshape();
    SPSshape* clip = gs()->clip;
    // out and dx, dy go to the device together: the glyph's own shape with its offset, or the work
    // shape, already in place, with 0, 0. Example: a shape of columns 0..7 at x = 96 on a device
    // of columns 0..99 sticks out, so the work shape holds at most 96..99.
    SPSshape* out = shape;
    int32_t dx = x, dy = y;
    if (!clip) {
        if (!(xmin >= b.x0 && xmax <= b.x1 && ymin >= b.y0 && ymax <= b.y1)) {
            if (!SPS_placeshape(x, y, shape, work))
                return 0;
            out = work, dx = dy = 0;
        }
    } else if (!((clip->flags & SPS_SHAPE_RECT) && xmin >= clip->xmin && xmax <= clip->xmax &&
                 ymin >= clip->ymin && ymax <= clip->ymax)) {
        // The shape is moved to its device position for the intersection and moved back before the
        // result is even tested, because a cached shape is used again at other positions.
        SPS_translateshape(x, y, shape);
        int rv = SPS_intersectshapes(shape, clip, work);
        SPS_translateshape(-x, -y, shape);
        if (rv < 0)
            return -1;
        if (work->count == 0)
            return 0;
        out = work, dx = dy = 0;
    }
    if (dev->procs->fillshape && dev->procs->fillshape(dev, dx, dy, out) == -1)
        return SPS_device_failed();
    return 0;
}

// Rounds down rather than toward zero: -0.25 becomes pixel -1, where a cast would give 0.
int32_t pixel(double v) noexcept { return platform_saturate_i32(std::floor(v)); }

// Adds the record's offset to the current point in device space and, in writing mode 1, takes off
// vx, vy. With ox = 0.5 and a point at 10.75 the column is 11. No shape, no active device or no
// current point counts as nothing to paint, not as an error.
int place_glyph(const SPScachechar* g)
{
    if (!g->shape || !gs()->device || !SPS_device_active())
        return 0;
    double px, py;
    if (SPS_currentpoint(gs()->path, &px, &py) < 0)
        return 0;
    double fx = g->ox + px, fy = g->oy + py;
    if (show.wmode == 1)
        fx -= g->vx, fy -= g->vy;
    return place_shape(g->shape, pixel(fx), pixel(fy));
}

void glyph_width(const SPScachechar* g, double* wx, double* wy) noexcept
{
    *wx = show.wmode == 1 ? g->w1x : g->w0x;
    *wy = show.wmode == 1 ? g->w1y : g->w0y;
}

// The cshow step: the glyph's font made current for the procedure, which
// sees the width in user space; the point does not move.
int cshow_glyph(SPSshowcontext* ctx, SPStypeface* t, const SPSmatrix* gm,
                const SPScachechar* g, int code, Suspension& susp)
{
    SPStypeface* font = gs()->font;
    SPSmatrix fontmatrix = gs()->fontmatrix;
    SPSmatrix inverse = SPS_identity_matrix, fm;
    SPS_matrix_invert(&inverse, &gs()->ctm);
    // Dividing the CTM out of the glyph matrix gives the font matrix under which t, made current,
    // yields the same glyph matrix.
    SPS_matrix_multiply(gm, &inverse, &fm);
    // Puts font and matrix back when the procedure throws. On the normal path they are already
    // back and the destructor assigns the same values again.
    struct Restore {
        SPStypeface* font;
        SPSmatrix m;
        ~Restore() { gs()->font = font, gs()->fontmatrix = m; }
    } restore{font, fontmatrix};
    gs()->font = t, gs()->fontmatrix = fm;
    DescendantFont hook;
    hook.selected = true;
    if (SPS_fontselect_hook)
        SPS_fontselect_hook(t, &fm);
    // The suspension covers the building of the glyph only; the procedure runs with it lifted.
    susp.resume();
    double dx, dy, wx = 0.0, wy = 0.0;
    glyph_width(g, &dx, &dy);
    SPS_matrix_idtransform(&gs()->ctm, dx, dy, &wx, &wy);
    if (ctx->cshow)
        ctx->cshow(code, wx, wy);
    // Done before hook.restore(), so the restore hook runs with the caller's font current.
    gs()->font = font, gs()->fontmatrix = fontmatrix;
    hook.restore();
    return 0;
}

// A glyph record whose shape is dropped unless the cache took it.
struct RecordShape {
    SPScachechar* r;
    ~RecordShape()
    {
        SPSdeleteshape(r->shape);
        r->shape = nullptr;
    }
};

// Pushed-back bytes come first, the latest one on top, then the string. remaining counts both
// kinds, and the caller must have checked that it is above zero.
int read_byte(SPSshowcontext* ctx) noexcept
{
    ctx->remaining--;
    if (ctx->npushback > 0)
        return ctx->pushback[--ctx->npushback];
    return *ctx->string++;
}

// ------------------------------------------------------------------- walks

int walk_base(SPSshowcontext* ctx, bool kshow)
{
    SPStypeface* font = gs()->font;
    // The translation of the font matrix is applied once to the whole string: a user space move
    // before the first glyph and its negative after the last. For kshow both moves are zero.
    double tx = kshow ? 0.0 : gs()->fontmatrix.tx, ty = kshow ? 0.0 : gs()->fontmatrix.ty;
    if (SPS_show_rmove(tx, ty) < 0)
        return -1;
    SPSmatrix gm;
    glyph_matrix(&gm);
    // Selecting before the loop reports a failure even when the string is empty.
    if (select_current(font, &gm) < 0)
        return -1;
    while (ctx->remaining > 0) {
        if (kshow) {
            // The kshow procedure may have changed the font or the CTM.
            font = gs()->font;
            if (!font || font->fonttype == SPS_FONTTYPE_COMPOSITE)
                return fail(SPS_EINVALIDFONT);
            glyph_matrix(&gm);
        }
        // A glyph procedure or callback may have selected another entry.
        if (select_current(font, &gm) < 0)
            return -1;
        int code = read_byte(ctx);
        if (ctx->glyphproc(ctx, font, &gm, code) != 0)
            return -1;
    }
    return SPS_show_rmove(-tx, -ty);
}

// Turns the composite walk's 1 for success into 0. The kshow flag matters only for base fonts, as
// SPS_kshow refuses composite ones.
int walk(SPSshowcontext* ctx, bool kshow)
{
    if (gs()->font->fonttype != SPS_FONTTYPE_COMPOSITE)
        return walk_base(ctx, kshow);
    return SPS_compositewalk(ctx) == 1 ? 0 : -1;
}

// Needs a current font, which check_start ensures. The extra advances are converted to device
// space once for the whole string. Inside an outline procedure the charpath level is above zero,
// so a nested show adds outlines instead of painting. The CTM is copied for advances given as
// numbers, and a negative length counts as an empty string.
void init_context(SPSshowcontext* ctx, double cx, double cy, int ch, double ax, double ay,
                  const uint8_t* str, int len) noexcept
{
    std::memset(ctx, 0, sizeof *ctx);
    SPS_matrix_dtransform(&gs()->ctm, ax, ay, &ctx->ax, &ctx->ay);
    SPS_matrix_dtransform(&gs()->ctm, cx, cy, &ctx->cx, &ctx->cy);
    ctx->markchar = ch;
    ctx->count = ctx->remaining = len < 0 ? 0 : len;
    ctx->string = str;
    ctx->wmode = gs()->font->wmode;
    ctx->glyphproc = SPS_charpathlevel > 0 ? SPS_charpathglyph : SPS_showglyph;
    ctx->advance = SPS_awidthshow_advance;
    ctx->escape = -1;
    ctx->ctm = gs()->ctm;
}

// The common checks of every entry.
int check_start(bool needpoint) noexcept
{
    double x, y;
    // The order decides which error is reported when several apply: missing point, singular CTM,
    // missing font. Refusing a singular CTM here is what lets the walks invert it without testing
    // the result.
    if (needpoint && SPS_currentpoint(gs()->path, &x, &y) < 0)
        return fail(SPS_ENOCURRENTPOINT);
    if (SPS_matrix_singular(&gs()->ctm))
        return fail(SPS_EUNDEFINEDRESULT);
    if (!gs()->font)
        return fail(SPS_EINVALIDFONT);
    return 0;
}

// What an operation changes around its walk, undone however it ends: the
// paint bracket, the device suspension, the Type 3 cache limit and the
// cshow flag.
class WalkGuard {
public:
    WalkGuard() : cshow_(show.cshow) {}
    WalkGuard(const WalkGuard&) = delete;
    WalkGuard& operator=(const WalkGuard&) = delete;
    ~WalkGuard()
    {
        // The device is the one noted by open_paint, so the end reaches the device that got the
        // begin even if another is current by now.
        if (painting_ && painting_->procs->endpaint)
            painting_->procs->endpaint(painting_);
        susp.resume();
        // A limit of -1 means cache_off was not called and there is nothing to put back.
        if (limit_ >= 0)
            SPSsetcachelimit(limit_);
        show.cshow = cshow_;
    }
    void open_paint() noexcept
    {
        SPSdevice* d = gs()->device;
        if (SPS_device_active() && d->procs->beginpaint) {
            d->procs->beginpaint(d);
            painting_ = d;
        }
    }
    void cache_off() noexcept
    {
        int32_t v[7];
        SPScachestatus(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
        // Of the seven values only this one is kept; the destructor hands it back to
        // SPSsetcachelimit.
        limit_ = v[6];
        SPSsetcachelimit(0);
    }
    Suspension susp;

private:
    SPSdevice* painting_ = nullptr;
    int64_t limit_ = -1;
    bool cshow_;
};

// Offers the operation to the device through `call`: 1 when it is done,
// 0 when the engine walks (the device then suspended when it had the
// slot), -1 with code 9. Type 3 fonts are never offered; caching is off
// for their walk instead.
template <typename Call>
int offer(WalkGuard& guard, bool hasslot, Call call, bool always_walk = false)
{
    // Nothing is suspended on this way out, so the engine's walk does the painting itself.
    if (!hasslot || !SPS_device_active())
        return 0;
    if (gs()->font->fonttype == SPS_FONTTYPE_3) {
        guard.cache_off();
        return 0;
    }
    SPSmatrix gm;
    glyph_matrix(&gm);
    if (gs()->font->fonttype != SPS_FONTTYPE_COMPOSITE && select_current(gs()->font, &gm) < 0)
        return -1;
    int rv = call(gs()->device);
    if (rv == -1)
        return SPS_device_failed();
    // With always_walk even a device that did the work is followed by the engine's walk, which
    // then runs suspended and serves to move the current point.
    if (rv == 0 && !always_walk)
        return 1;
    guard.susp.suspend(gs()->device);
    return 0;
}

// The advance arrives in device space and is taken back to user space, because SPS_show_rmove
// applies the CTM again.
int move_by_device_advance(double dx, double dy) noexcept
{
    double ux = 0.0, uy = 0.0;
    SPS_matrix_idtransform(&gs()->ctm, dx, dy, &ux, &uy);
    return SPS_show_rmove(ux, uy);
}

int show_as_paths(double cx, double cy, int ch, double ax, double ay, const uint8_t* str,
                  int len)
{
    for (int i = 0; i < len; i++) {
        // Taken before the gsave, so one restore undoes it together with any state the outline or
        // the fill left behind, also after a failure. The outer path and point are untouched by
        // the fill, and the one-byte walk below advances from there.
        int depth = SPS_gstate_depth();
        if (SPS_gsave() < 0)
            return -1;
        int rv = SPS_charpath(str + i, 1);
        if (rv == 0)
            rv = SPSfill();
        SPS_gstate_restoredepth(depth);
        if (rv < 0)
            return -1;
        SPSshowcontext ctx;
        init_context(&ctx, cx, cy, ch, ax, ay, str + i, 1);
        WalkGuard guard;
        guard.open_paint();
        if (walk(&ctx, false) < 0)
            return -1;
    }
    return 0;
}

}  // namespace

// ------------------------------------------------------------ module state

void SPS_init_show() noexcept
{
    show = ShowState{};
    SPS_charpathlevel = 0;
}

int SPS_show_nesting() noexcept { return show.nesting; }

int SPS_show_wmode() noexcept { return show.wmode; }

void SPS_show_glyphorigin(double* x, double* y) noexcept
{
    // Inside a glyph procedure the level has already been raised past the slot enter_glyph filled,
    // hence the minus one.
    const double* o = show.origin[origin_level(show.nesting - 1)];
    *x = o[0], *y = o[1];
}

// Takes user space distances through the CTM; SPS_show_dmove takes device distances and passes the
// identity instead. Both return -1 when there is no writable path.
int SPS_show_rmove(double dx, double dy) noexcept
{
    SPSpath* p = SPS_gstate_writable_path();
    return p ? SPS_rmoveto(p, &gs()->ctm, dx, dy) : -1;
}

int SPS_show_dmove(double dx, double dy) noexcept
{
    SPSpath* p = SPS_gstate_writable_path();
    return p ? SPS_rmoveto(p, &SPS_identity_matrix, dx, dy) : -1;
}

// ----------------------------------------------------------------- entries

int SPS_show(const uint8_t* str, int len) { return SPS_awidthshow(0, 0, 0, 0, 0, str, len); }

int SPS_ashow(double ax, double ay, const uint8_t* str, int len)
{
    return SPS_awidthshow(0, 0, 0, ax, ay, str, len);
}

int SPS_widthshow(double cx, double cy, int ch, const uint8_t* str, int len)
{
    return SPS_awidthshow(cx, cy, ch, 0, 0, str, len);
}

int SPS_awidthshow(double cx, double cy, int ch, double ax, double ay, const uint8_t* str,
                   int len)
{
    if (check_start(true) < 0)
        return -1;
    // With the first option, or with a clip and the cropping option together, the string is
    // handled glyph by glyph as filled paths and the device's show procedure is not offered it.
    if (opt_get_chars2paths() || (gs()->clip && opt_get_cropping()))
        return show_as_paths(cx, cy, ch, ax, ay, str, len);
    WalkGuard guard;
    SPSdevice* dev = gs()->device;
    double dx = 0.0, dy = 0.0;
    int done = offer(guard, dev->procs->show != nullptr, [&](SPSdevice* d) {
        return d->procs->show(d, cx, cy, ch, ax, ay, str, len, &dx, &dy);
    });
    if (done < 0)
        return -1;
    // dx, dy hold an advance only if the device did the show; otherwise the walk moves the point
    // glyph by glyph.
    if (done)
        return move_by_device_advance(dx, dy);
    SPSshowcontext ctx;
    init_context(&ctx, cx, cy, ch, ax, ay, str, len);
    guard.open_paint();
    return walk(&ctx, false);
}

int SPS_xshow(const double* advances, int n, const uint8_t* str, int len)
{
    return SPS_xyshow(advances, n, SPS_xshow_advance, str, len);
}

int SPS_yshow(const double* advances, int n, const uint8_t* str, int len)
{
    return SPS_xyshow(advances, n, SPS_yshow_advance, str, len);
}

int SPS_xyshow_op(const double* advances, int n, const uint8_t* str, int len)
{
    return SPS_xyshow(advances, n, SPS_xyshow_advance, str, len);
}

int SPS_xyshow(const double* advances, int nadvances, SPSadvanceproc proc,
               const uint8_t* str, int len)
{
    if (check_start(true) < 0)
        return -1;
    WalkGuard guard;
    SPSdevice* dev = gs()->device;
    // kind tells the device how to read the numbers, while the engine's walk calls proc itself. A
    // proc that is none of the three gives -1, which is turned into 0 only when an active device
    // with the slot would see it.
    int kind = proc == SPS_xshow_advance ? 0 : proc == SPS_yshow_advance ? 1
             : proc == SPS_xyshow_advance ? 2 : -1;
    if (kind < 0 && dev->procs->xyshow && SPS_device_active()) {
        SPS_warning("xyshow: invalid advance type defaulted to `xshow'.\n");
        kind = 0;
    }
    // The device's xyshow reports no advance, so unless it fails a walk follows in any case to
    // move the current point.
    int done = offer(
        guard, dev->procs->xyshow != nullptr,
        [&](SPSdevice* d) { return d->procs->xyshow(d, kind, advances, str, len); }, true);
    if (done < 0)
        return -1;
    SPSshowcontext ctx;
    init_context(&ctx, 0, 0, 0, 0, 0, str, len);
    ctx.advance = proc;
    ctx.advances = advances;
    // A null array counts as no numbers, and next_number then yields 0 for each glyph.
    ctx.nadvances = advances ? nadvances : 0;
    guard.open_paint();
    return walk(&ctx, false);
}

int SPS_kshow(const uint8_t* str, int len, SPSkshowproc proc)
{
    if (check_start(true) < 0)
        return -1;
    // walk_base repeats this test before each glyph, because the procedure may select a composite
    // font midway.
    if (gs()->font->fonttype == SPS_FONTTYPE_COMPOSITE)
        return fail(SPS_EINVALIDFONT);
    WalkGuard guard;
    SPSdevice* dev = gs()->device;
    double dx = 0.0, dy = 0.0;
    int done = offer(guard, dev->procs->kshow != nullptr, [&](SPSdevice* d) {
        return d->procs->kshow(d, reinterpret_cast<const void*>(proc), str, len, &dx, &dy);
    });
    if (done < 0)
        return -1;
    if (done)
        return move_by_device_advance(dx, dy);
    SPSshowcontext ctx;
    init_context(&ctx, 0, 0, 0, 0, 0, str, len);
    ctx.glyphproc = SPS_showglyph;
    ctx.advance = SPS_kshow_advance;
    ctx.kshow = proc;
    return walk(&ctx, true);
}

int SPS_cshow(const uint8_t* str, int len, SPScshowproc proc)
{
    if (check_start(true) < 0)
        return -1;
    WalkGuard guard;
    SPSdevice* dev = gs()->device;
    int done = offer(guard, dev->procs->cshow != nullptr, [&](SPSdevice* d) {
        int rv = d->procs->cshow(d, reinterpret_cast<const void*>(proc), str, len);
        return rv == -1 ? -1 : 0;  // anything else: the device did it
    });
    if (done != 0)
        return done < 0 ? -1 : 0;
    SPSshowcontext ctx;
    init_context(&ctx, 0, 0, 0, 0, 0, str, len);
    ctx.glyphproc = SPS_showglyph;
    ctx.advance = nullptr;
    ctx.cshow = proc;
    // Set after guard has saved the old value, which its destructor puts back. SPS_showglyph reads
    // the flag and calls the procedure instead of painting; with no advance procedure the point
    // stays where it is.
    show.cshow = true;
    return walk(&ctx, false);
}

int SPS_stringwidth(const uint8_t* str, int len, double* wx, double* wy)
{
    return SPS_stringwidth_core(0, 0, 0, 0, 0, str, len, wx, wy);
}

// Asks the device first. A result other than 0 or -1 falls through to the engine, which shows the
// string from 0, 0 in a bracketed graphics state with the device suspended and reads the final
// point as the width. That is why the caller needs no current point.
int SPS_stringwidth_core(double cx, double cy, int ch, double ax, double ay,
                         const uint8_t* str, int len, double* wx, double* wy)
{
    if (check_start(false) < 0)
        return -1;
    SPSdevice* dev = gs()->device;
    if (dev->procs->stringwidth && SPS_device_active()) {
        SPSmatrix gm;
        glyph_matrix(&gm);
        if (gs()->font->fonttype != SPS_FONTTYPE_COMPOSITE && select_current(gs()->font, &gm) < 0)
            return -1;
        double dx = 0.0, dy = 0.0;
        int rv = dev->procs->stringwidth(dev, cx, cy, ch, ax, ay, str, len, &dx, &dy);
        if (rv == -1)
            return SPS_device_failed();
        if (rv == 0) {
            *wx = *wy = 0.0;
            SPS_matrix_idtransform(&gs()->ctm, dx, dy, wx, wy);
            return 0;
        }
    }
    SPSshowcontext ctx;
    init_context(&ctx, cx, cy, ch, ax, ay, str, len);
    ctx.glyphproc = SPS_showglyph;
    SPSgstatebracket bracket;
    if (bracket.open() < 0)
        return -1;
    int rv = SPSmoveto(0.0, 0.0);
    if (rv == 0) {
        // This inner scope lifts the suspension before the bracket is restored.
        Suspension susp;
        susp.suspend(gs()->device);
        rv = walk(&ctx, false);
    }
    if (rv == 0)
        rv = SPScurrentpoint(wx, wy);
    if (bracket.restore() < 0)
        rv = -1;
    return rv;
}

// Walks with the outline procedure and a suspended device. The advance is the one init_context
// sets, with all extras zero, so glyphs follow each other by their own widths.
int SPS_charpath(const uint8_t* str, int len)
{
    if (check_start(true) < 0)
        return -1;
    SPSshowcontext ctx;
    init_context(&ctx, 0, 0, 0, 0, 0, str, len);
    ctx.glyphproc = SPS_charpathglyph;
    Suspension susp;
    susp.suspend(gs()->device);
    return walk(&ctx, false);
}

// -------------------------------------------------------- glyph procedures

int SPS_showglyph(SPSshowcontext* ctx, SPStypeface* t, const SPSmatrix* gm, int code)
{
    Suspension susp;
    // In cshow the glyph is built for its width alone; cshow_glyph lifts this suspension before it
    // calls the procedure.
    if (show.cshow)
        susp.suspend(gs()->device);
    SPScachechar* g = SPS_lookupglyph(t, code);
    show.wmode = ctx->wmode;
    SPScachechar record{};
    // Declared after record, so it is destroyed first and can still reach it. It covers each early
    // return below.
    RecordShape owner{&record};
    if (!g) {
        if (run_glyph(t, gm, code, &record, false, nullptr) < 0)
            return -1;
        show.wmode = ctx->wmode;
        // A nested show inside the procedure may have selected another
        // entry of this typeface; the glyph belongs to this one.
        if (select_current(t, gm) < 0)
            return -1;
        g = SPS_storeglyph(t, code, &record);
    }
    if (show.cshow)
        return cshow_glyph(ctx, t, gm, g, code, susp);
    if (place_glyph(g) < 0)
        return -1;
    double wx, wy;
    glyph_width(g, &wx, &wy);
    if (ctx->advance)
        ctx->advance(ctx, code, wx, wy);
    return 0;
}

int SPS_charpathglyph(SPSshowcontext* ctx, SPStypeface* t, const SPSmatrix* gm, int code)
{
    // A typeface without an outline procedure adds nothing and does not move the point, and this
    // is no error.
    if (!t->procs->outline)
        return 0;
    show.wmode = ctx->wmode;
    SPScachechar record{};
    RecordShape owner{&record};
    SPSpath* path = nullptr;
    if (run_glyph(t, gm, code, &record, true, &path) < 0) {
        // run_glyph can fail after it has handed out the path, when only closing the frame went
        // wrong, so the reference is dropped here too.
        SPS_kill_path(path);
        return -1;
    }
    show.wmode = ctx->wmode;
    struct PathRef {
        SPSpath* p;
        ~PathRef() { SPS_kill_path(p); }
    } ref{path};
    double ux, uy;
    if (SPScurrentpoint(&ux, &uy) < 0)
        return -1;
    SPSpath* cur = SPS_gstate_writable_path();
    if (!cur || (path && !SPS_appendpath(cur, path)))
        return -1;
    if (path)
        SPS_bbox_union(&cur->bbox, &cur->bbox, &path->bbox);
    // Appending the outline leaves the point wherever the outline ended. It goes back to the
    // glyph's start, so that the advance counts from there.
    if (SPSmoveto(ux, uy) < 0)
        return -1;
    double wx, wy;
    glyph_width(&record, &wx, &wy);
    if (ctx->advance)
        ctx->advance(ctx, code, wx, wy);
    return 0;
}

// ------------------------------------------------------------------ advances

void SPS_awidthshow_advance(SPSshowcontext* ctx, int code, double dx, double dy)
{
    // Works in device space throughout. With dx = 10, ctx->ax = 1 and ctx->cx = 3 the marked code
    // moves the point by 14 and the others by 11.
    bool marked = code == ctx->markchar;
    SPS_show_dmove(dx + ctx->ax + (marked ? ctx->cx : 0.0),
                   dy + ctx->ay + (marked ? ctx->cy : 0.0));
}

namespace {

// Once the numbers are used up each further request yields 0, so a list too short for the string
// is not read past its end.
double next_number(SPSshowcontext* ctx) noexcept
{
    if (ctx->nadvances <= 0)
        return 0.0;
    ctx->nadvances--;
    return *ctx->advances++;
}

// Uses the CTM as it was when the operation began, not the current one. The numbers replace the
// glyph's own width, which the callers ignore.
void move_through_copy(SPSshowcontext* ctx, double nx, double ny) noexcept
{
    double dx, dy;
    SPS_matrix_dtransform(&ctx->ctm, nx, ny, &dx, &dy);
    SPS_show_dmove(dx, dy);
}

}  // namespace

void SPS_xshow_advance(SPSshowcontext* ctx, int, double, double)
{
    move_through_copy(ctx, next_number(ctx), 0.0);
}

void SPS_yshow_advance(SPSshowcontext* ctx, int, double, double)
{
    move_through_copy(ctx, 0.0, next_number(ctx));
}

void SPS_xyshow_advance(SPSshowcontext* ctx, int, double, double)
{
    // Read in a statement of its own because C++ does not fix the order in which arguments are
    // evaluated, and x must be taken before y. With three numbers for two glyphs the second gets a
    // y of 0.
    double nx = next_number(ctx);
    move_through_copy(ctx, nx, next_number(ctx));
}

// Moves first, so the procedure finds the point between the two glyphs. The next byte is read
// ahead for it and then pushed back, with remaining raised again to match. For the bytes a, b, c
// the procedure gets (a, b) and (b, c); after the last byte there is no pair and no call.
void SPS_kshow_advance(SPSshowcontext* ctx, int code, double dx, double dy)
{
    SPS_show_dmove(dx, dy);
    if (ctx->remaining <= 0)
        return;
    int next = read_byte(ctx);
    if (ctx->kshow)
        ctx->kshow(code, next);
    ctx->pushback[ctx->npushback++] = next;
    ctx->remaining++;
}
