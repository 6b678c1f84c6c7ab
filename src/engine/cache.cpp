// The character cache: cache fonts, entries and glyphs, the counters and
// limits, the cache device and the setcachedevice family.
#include "engine/cache.h"

#include <cmath>
#include <cstring>

#include "engine/font.h"
#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/shape.h"
#include "engine/show.h"
#include "engine/upath.h"

namespace {

// ------------------------------------------------------------------ state

constexpr int32_t kUnlimited = 0x7fffffff;

// The working state behind the functions here. bsize, msize and csize count the cost, entries and
// glyphs now stored; the matching max fields bound them and blimit bounds a single glyph. Private
// cache fonts count in the totals although only shared ones are listed. memo is the typeface last
// selected, letting SPS_selectcache return early when nothing changed.
struct CacheState {
    int64_t bsize = 0, bmax = kUnlimited;
    int64_t msize = 0, mmax = kUnlimited;
    int64_t csize = 0, cmax = kUnlimited;
    int64_t blimit = kUnlimited, lower = 0;
    SPScachefont* shared = nullptr;  // cache fonts of typefaces with a UniqueID
    SPStypeface* memo = nullptr;
    SPScollectdevice* live = nullptr;  // cache devices not yet destroyed
};
constinit CacheState cache;

// ----------------------------------------------------------------- helpers

int fail(int code) noexcept
{
    SPS_seterror(code);
    return -1;
}

// Two uses match only on exact equality, stroke width included, so a tiny change of scale gives a
// separate entry. Translation plays no part, because glyph shapes are kept relative to their
// origin.
bool same_use(const SPScachematrix* e, const SPSmatrix* m, int painttype,
              double strokewidth) noexcept
{
    return SPS_matrix_equal2x2(&e->matrix, m) && e->painttype == painttype &&
           e->strokewidth == strokewidth;
}

// Codes that map to the same code-map entry share one stored glyph: if codes 65 and 97 both map to
// 7, a glyph stored under 65 is also found for 97.
int32_t glyph_code(const SPStypeface* t, int code) noexcept
{
    return t->codemap ? t->codemap[code & 0xff] : code;
}

// The same figure must come out when a glyph is stored and when it is freed, or bsize drifts. A
// shape of 10 spans costs 44 + 12 * 10 = 164.
int64_t glyph_cost(const SPSshape* shape) noexcept
{
    return SPS_GLYPH_COST_BASE + SPS_GLYPH_COST_SPAN * static_cast<int64_t>(shape->count);
}

// Frees the glyphs and takes their cost back out of the totals. The cost is read before the shape
// is deleted, since it depends on the span count. Pointers to these glyphs in a typeface's direct
// table are not touched, so the caller has to clear them.
void free_entry_glyphs(SPScachematrix* e)
{
    for (SPScachechar* g = e->glyphs; g;) {
        SPScachechar* next = g->next;
        if (g->shape) {
            cache.bsize -= glyph_cost(g->shape);
            SPSdeleteshape(g->shape);
        } else {
            SPS_warning("sps: delete_cache: cache object with no shape.\n");
        }
        cache.csize--;
        SPS_FREE(g);
        g = next;
    }
    e->glyphs = nullptr;
}

// Leaves the cache font itself in place with an empty list, so a typeface that still points to it
// can build new entries.
void free_entries(SPScachefont* f)
{
    for (SPScachematrix* e = f->entries; e;) {
        SPScachematrix* next = e->next;
        free_entry_glyphs(e);
        SPS_FREE(e);
        cache.msize--;
        e = next;
    }
    f->entries = nullptr;
}

// The direct table caches pointers to glyphs of the current entry, so it has to be emptied
// whenever that entry changes or is freed; otherwise a lookup would return a glyph of another
// scale or freed memory.
void forget_entry(SPStypeface* t) noexcept
{
    t->cacheentry = nullptr;
    if (t->direct)
        std::memset(t->direct, 0, 256 * sizeof(SPScachechar*));
}

// Returns a cache font with one reference counted for the caller, or null when memory runs out. A
// negative uniqueid marks a font that can't be recognised again, so it gets a private cache font
// that never enters the shared list.
SPScachefont* find_cachefont(SPStypeface* t) noexcept
{
    if (t->uniqueid >= 0)
        for (SPScachefont* f = cache.shared; f; f = f->next)
            if (f->fonttype == t->fonttype && f->uniqueid == t->uniqueid) {
                f->refcount++;
                return f;
            }
    auto* f = static_cast<SPScachefont*>(SPS_MALLOC(sizeof(SPScachefont)));
    if (!f)
        return nullptr;
    *f = SPScachefont{nullptr, t->fonttype, t->uniqueid, 1, nullptr};
    if (t->uniqueid >= 0) {
        f->next = cache.shared;
        cache.shared = f;
    }
    return f;
}

// The matching entry, else a new one; null when the entry limit stops it
// or (with *failed set) memory runs out.
SPScachematrix* find_entry(SPScachefont* f, const SPSmatrix* m, int painttype,
                           double strokewidth, bool* failed) noexcept
{
    for (SPScachematrix* e = f->entries; e; e = e->next)
        if (same_use(e, m, painttype, strokewidth))
            return e;
    // The test is strict, so the count stops one below the limit: with mmax 3, a second entry is
    // made and a third is refused. Refusal is no error; the font then simply works without a
    // current entry.
    if (cache.msize + 1 >= cache.mmax)
        return nullptr;
    auto* e = static_cast<SPScachematrix*>(SPS_MALLOC(sizeof(SPScachematrix)));
    if (!e) {
        SPS_seterror(SPS_EVMERROR);
        *failed = true;
        return nullptr;
    }
    *e = SPScachematrix{f->entries, *m, painttype, strokewidth, nullptr};
    f->entries = e;
    cache.msize++;
    return e;
}

// Device distances of the metrics, stored in the record under construction.
void store_metrics(SPScachechar* r, double w0x, double w0y, double w1x, double w1y,
                   double vx, double vy) noexcept
{
    // Distances go through dtransform, which leaves the translation out, so the result doesn't
    // depend on where the glyph is being placed.
    const SPSmatrix* ctm = &SPS_gstate.ctm;
    double x, y;
    SPS_matrix_dtransform(ctm, w0x, w0y, &x, &y);
    r->w0x = static_cast<float>(x), r->w0y = static_cast<float>(y);
    SPS_matrix_dtransform(ctm, w1x, w1y, &x, &y);
    r->w1x = static_cast<float>(x), r->w1y = static_cast<float>(y);
    SPS_matrix_dtransform(ctm, vx, vy, &x, &y);
    r->vx = static_cast<float>(x), r->vy = static_cast<float>(y);
    // The placing offset starts at zero; SPS_type1cachedevice fills it in after this call, and
    // would lose it if the order were reversed.
    r->ox = r->oy = 0.0f;
}

void translate_to_origin() noexcept
{
    double ox, oy;
    SPS_show_glyphorigin(&ox, &oy);
    SPS_matrix_translate(&SPS_gstate.ctm, ox, oy);
}

// The uncached route: the CTM is moved to the glyph's place so that the rest of the procedure
// paints straight to the current device. In writing mode 1 it is also moved back by the origin
// vector (vx, vy), because the glyph is then placed by its second origin.
int setcharmetrics(double w0x, double w0y, double w1x, double w1y, double vx,
                   double vy) noexcept
{
    translate_to_origin();
    if (SPS_show_wmode() == 1)
        SPS_matrix_translate(&SPS_gstate.ctm, -vx, -vy);
    store_metrics(SPS_gstate.glyph, w0x, w0y, w1x, w1y, vx, vy);
    return 0;
}

// The estimated cost of a glyph whose box in user space is given, or -1
// when the box is too large (or not finite) to cost: such a glyph is
// painted, never cached.
int64_t estimate_cost(double llx, double lly, double urx, double ury) noexcept
{
    // All four corners are transformed, since under rotation or skew any of them can be the
    // extreme one.
    const double cx[4] = {llx, urx, urx, llx}, cy[4] = {lly, lly, ury, ury};
    double xmin = HUGE_VAL, ymin = HUGE_VAL, xmax = -HUGE_VAL, ymax = -HUGE_VAL;
    for (int i = 0; i < 4; i++) {
        double x, y;
        SPS_matrix_transform(&SPS_gstate.ctm, cx[i], cy[i], &x, &y);
        xmin = std::fmin(xmin, x), xmax = std::fmax(xmax, x);
        ymin = std::fmin(ymin, y), ymax = std::fmax(ymax, y);
    }
    // Half a pixel is added on each side before rounding outwards. A device box from 0 to 10 gives
    // 11 - (-1) + 1 = 13. If the corners are all NaN, fmin and fmax keep the starting infinities
    // and the range test below fails.
    double w = std::ceil(xmax + 0.5) - std::floor(xmin - 0.5) + 1.0;
    double h = std::ceil(ymax + 0.5) - std::floor(ymin - 0.5) + 1.0;
    // Past 2^20 pixels a side the product leaves the 32-bit figures the
    // cache reports.
    if (!(w >= 0.0 && w <= 1048576.0 && h >= 0.0 && h <= 1048576.0))
        return -1;
    int64_t wi = static_cast<int64_t>(w), hi = static_cast<int64_t>(h);
    // Assumes about one span for every two pixels. A 13 by 13 box gives 14 * 13 / 2 = 91 spans, so
    // 91 * 12 + 44 = 1136.
    return (wi + 1) * hi / 2 * SPS_GLYPH_COST_SPAN + SPS_GLYPH_COST_BASE;
}

// Every comparison is strict. With blimit 100 a glyph of 4 spans (92) passes and one of 5 spans
// (104) does not. Nothing is evicted to make room; a glyph that doesn't fit stays uncached.
bool fits(int64_t cost) noexcept
{
    return cost < cache.blimit && cache.bsize + cost < cache.bmax &&
           cache.csize + 1 < cache.cmax;
}

// Every live cache device of the record lets go of it (and of its shape).
void detach(const SPScachechar* record) noexcept
{
    // The whole list is walked because several devices can refer to one record. With its shape
    // null, a device that outlives the glyph ignores further mask rows instead of writing into a
    // shape it no longer has.
    for (SPScollectdevice* d = cache.live; d; d = d->nextlive)
        if (d->record == record) {
            d->record = nullptr;
            d->shape = nullptr;
            d->base.priv = nullptr;
        }
}

// Walks the links rather than the nodes, so removing the head needs no special case; a device that
// isn't listed is left alone.
void unlink_live(SPScollectdevice* d) noexcept
{
    for (SPScollectdevice** p = &cache.live; *p; p = &(*p)->nextlive)
        if (*p == d) {
            *p = d->nextlive;
            return;
        }
}

const SPSdeviceprocs cachedevice_procs = {
    .beginpaint = [](SPSdevice*) { return 0; },
    .endpaint = [](SPSdevice*) { return 0; },
    .fillshape = render_shape,
    .imagemaskrow = SPS_cachedevice_maskrow,
    .destroy = SPS_cachedevice_destroy,
};

// Makes the cache device and the glyph's shape and makes the device
// current with a fresh graphics state: 0, or -1 with code 3.
int install_cachedevice() noexcept
{
    SPScachechar* r = SPS_gstate.glyph;
    auto* d = static_cast<SPScollectdevice*>(SPS_MALLOC(sizeof(SPScollectdevice)));
    if (!d)
        return fail(SPS_EVMERROR);
    // Zeroing sets the reference count to 0, which the failure path below relies on to tell
    // whether anyone took a reference.
    std::memset(d, 0, sizeof *d);
    // The shape is made before the record changes, so a failure here leaves the record with its
    // old shape.
    SPSshape* shape = SPSnewshape();
    if (!shape) {
        SPS_FREE(d);
        return -1;
    }
    // A second cache device for the same glyph starts its shape afresh.
    detach(r);
    SPSdeleteshape(r->shape);
    // The record owns the shape; the device only borrows the pointer, which is why detach clears
    // it there without freeing anything.
    r->shape = shape;
    d->base.nativespace = SPS_DEVICEGRAY;
    // The bounds span the full integer range because glyph pixels lie around the origin and may
    // well have negative coordinates.
    d->base.bounds = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    // The CTM at this moment becomes the device's default matrix, so that resetting the graphics
    // state below keeps the glyph's scale.
    d->base.defaultmatrix = SPS_gstate.ctm;
    d->base.procs = &cachedevice_procs;
    d->base.priv = r;
    d->shape = shape;
    d->record = r;
    d->nextlive = cache.live;
    cache.live = d;
    if (SPS_setdevice(&d->base) < 0) {
        // Freed here only when nobody holds a reference; otherwise the holder's release destroys
        // it. The shape stays with the record in both cases.
        if (d->base.refcount == 0) {
            unlink_live(d);
            SPS_FREE(d);
        }
        return -1;
    }
    return SPS_initgraphics();
}

bool in_glyph() noexcept { return SPS_show_nesting() > 0 && SPS_gstate.glyph; }

// True for a show nested inside another glyph procedure and while a character path is being
// collected. In these cases the glyph must reach the current device or path, so no cache device is
// put in between.
bool metrics_only_level() noexcept
{
    return SPS_show_nesting() > 1 || SPS_charpathlevel > 0;
}

}  // namespace

// -------------------------------------------------------------- life cycle

void SPS_init_cache() noexcept { cache = CacheState{}; }

// Reference counts are ignored here, as everything shared goes at once. Each cache font is
// unlinked before it is freed, so the list head stays valid throughout.
void SPS_freeallcache()
{
    while (cache.shared) {
        SPScachefont* f = cache.shared;
        cache.shared = f->next;
        free_entries(f);
        SPS_FREE(f);
    }
    cache.memo = nullptr;
}

// A private cache font goes with its last reference. A shared one stays listed even at count 0, so
// a typeface loaded later with the same FontType and UniqueID finds its glyphs again.
void SPS_freefontcache(SPStypeface* t)
{
    SPScachefont* f = t->cachefont;
    if (f && t->uniqueid < 0 && --f->refcount == 0) {
        free_entries(f);
        SPS_FREE(f);
    } else if (f && t->uniqueid >= 0) {
        f->refcount--;  // shared: freed at shut-down
    }
    t->cachefont = nullptr;
    forget_entry(t);
    if (cache.memo == t)
        cache.memo = nullptr;
}

// --------------------------------------------------------- lookup and store

int SPS_selectcache(SPStypeface* t, const SPSmatrix* m, int painttype, double strokewidth)
{
    if (!t) {
        cache.memo = nullptr;
        return 0;
    }
    // Skips the prepare procedure as well as the search. A typeface left without an entry fails
    // this test, so it is prepared and searched for again at each call.
    if (cache.memo == t && t->cacheentry && same_use(t->cacheentry, m, painttype, strokewidth))
        return 0;
    cache.memo = t;
    t->procs->prepare(t, m);
    if (!t->cachefont && !(t->cachefont = find_cachefont(t))) {
        forget_entry(t);
        return fail(SPS_EVMERROR);
    }
    SPScachematrix* e = t->cacheentry;
    bool failed = false;
    if (!e || !same_use(e, m, painttype, strokewidth))
        e = find_entry(t->cachefont, m, painttype, strokewidth, &failed);
    // The direct table is cleared only on a real change of entry; going back to the entry already
    // held keeps its quick lookups. A null result also lands here and leaves the typeface with no
    // current entry.
    if (e != t->cacheentry) {
        forget_entry(t);
        t->cacheentry = e;
    }
    return failed ? -1 : 0;
}

SPScachechar* SPS_lookupglyph(SPStypeface* t, int code) noexcept
{
    if (!t->cacheentry)
        return nullptr;
    // The low byte of the code indexes the 256-slot direct table. A hit there avoids the list
    // search, and a glyph found by searching is put in the table for next time.
    code &= 0xff;
    if (t->direct[code])
        return t->direct[code];
    int32_t g = glyph_code(t, code);
    for (SPScachechar* c = t->cacheentry->glyphs; c; c = c->next)
        if (c->glyphcode == g)
            return t->direct[code] = c;
    return nullptr;
}

SPScachechar* SPS_storeglyph(SPStypeface* t, int code, SPScachechar* record) noexcept
{
    if (!record->shape || !t->cacheentry)
        return record;
    // Tested again with the real span count, since the check made before the glyph ran used only
    // an estimate from its box.
    int64_t cost = glyph_cost(record->shape);
    if (!fits(cost))
        return record;
    auto* c = static_cast<SPScachechar*>(SPS_MALLOC(sizeof(SPScachechar)));
    if (!c)
        return record;
    code &= 0xff;
    // Set before the copy so that the stored glyph carries it. The shape then belongs to the copy
    // alone, and clearing it in the record prevents a second release.
    record->glyphcode = glyph_code(t, code);
    *c = *record;
    record->shape = nullptr;
    c->next = t->cacheentry->glyphs;
    t->cacheentry->glyphs = c;
    t->direct[code] = c;
    cache.csize++;
    cache.bsize += cost;
    return c;
}

// --------------------------------------------------------------- parameters

int SPSsetcachelimit(int64_t n) noexcept
{
    if (n < 0)
        return fail(SPS_ERANGECHECK);
    cache.blimit = n;
    return 0;
}

int SPSsetcacheparams(int64_t size, int64_t lower, int64_t upper)
{
    if (size < 0 || lower < 0 || upper < 0)
        return fail(SPS_ERANGECHECK);
    cache.blimit = upper;
    cache.lower = lower;
    cache.bmax = size;
    if (cache.bsize <= size)
        return 0;
    // Evicts whole cache fonts from the head of the list, where the newest are, until the total
    // fits. Private cache fonts are not reached, so the total can stay above the limit.
    for (SPScachefont* f = cache.shared; f && cache.bsize > cache.bmax; f = f->next) {
        free_entries(f);
        // Typefaces sharing the emptied cache font still point to its freed entries and glyphs, so
        // each of them must forget these before the next lookup.
        for (SPStypeface* t = SPS_typefaces(); t; t = t->next)
            if (t->cachefont == f)
                forget_entry(t);
    }
    // Without this the selection below could take the early return and skip preparing the font.
    cache.memo = nullptr;
    const SPSgstate* g = &SPS_gstate;
    if (!g->font)
        return 0;
    // The entries are keyed by the glyph matrix, so the font is selected
    // again under font matrix x CTM.
    SPSmatrix glyph;
    SPS_matrix_multiply(&g->fontmatrix, &g->ctm, &glyph);
    return SPS_selectcache(g->font, &glyph, g->painttype, g->strokewidth);
}

int SPScurrentcacheparams(int32_t* size, int32_t* lower, int32_t* upper) noexcept
{
    *size = static_cast<int32_t>(cache.bmax);
    *lower = static_cast<int32_t>(cache.lower);
    *upper = static_cast<int32_t>(cache.blimit);
    return 0;
}

int SPScachestatus(int32_t* bsize, int32_t* bmax, int32_t* msize, int32_t* mmax,
                   int32_t* csize, int32_t* cmax, int32_t* blimit) noexcept
{
    // The limits are held in 64 bits and may exceed the 32-bit results; larger values are reported
    // as 2147483647.
    auto clamp = [](int64_t v) { return static_cast<int32_t>(v > kUnlimited ? kUnlimited : v); };
    *bsize = clamp(cache.bsize), *bmax = clamp(cache.bmax);
    *msize = clamp(cache.msize), *mmax = clamp(cache.mmax);
    *csize = clamp(cache.csize), *cmax = clamp(cache.cmax);
    *blimit = clamp(cache.blimit);
    return 0;
}

// -------------------------------------------------------- setcachedevice

int SPSsetcachedevice(double w0x, double w0y, double llx, double lly, double urx, double ury)
{
    // Both writing modes get the same width and a zero origin vector, so the glyph is placed alike
    // in either.
    return SPSsetcachedevice2(w0x, w0y, llx, lly, urx, ury, w0x, w0y, 0.0, 0.0);
}

int SPSsetcachedevice2(double w0x, double w0y, double llx, double lly, double urx,
                       double ury, double w1x, double w1y, double vx, double vy)
{
    if (!in_glyph())
        return fail(SPS_EUNDEFINED);
    if (metrics_only_level())
        return setcharmetrics(w0x, w0y, w1x, w1y, vx, vy);
    // The decision is made before anything is drawn. A glyph too costly to cache, or one the
    // limits have no room for, takes the uncached route and is still painted.
    int64_t cost = estimate_cost(llx, lly, urx, ury);
    if (cost < 0 || !fits(cost))
        return setcharmetrics(w0x, w0y, w1x, w1y, vx, vy);
    store_metrics(SPS_gstate.glyph, w0x, w0y, w1x, w1y, vx, vy);
    return install_cachedevice();
}

// Declares a glyph that is not to be cached: no cache device is made, so the record keeps no new
// shape and the procedure paints directly.
int SPSsetcharwidth(double wx, double wy)
{
    if (!in_glyph())
        return fail(SPS_EUNDEFINED);
    store_metrics(SPS_gstate.glyph, wx, wy, wx, wy, 0.0, 0.0);
    translate_to_origin();
    return 0;
}

// For glyphs whose outline starts at an offset (ox, oy). When painting directly the offset goes
// into the CTM; when caching it is kept in the record as a device distance and applied at each
// placing.
int SPS_type1cachedevice(double wx, double wy, double ox, double oy)
{
    if (!in_glyph())
        return fail(SPS_EUNDEFINED);
    SPScachechar* r = SPS_gstate.glyph;
    if (metrics_only_level()) {
        SPS_matrix_translate(&SPS_gstate.ctm, ox, oy);
        store_metrics(r, wx, wy, wx, wy, 0.0, 0.0);
        translate_to_origin();
        return 0;
    }
    store_metrics(r, wx, wy, wx, wy, 0.0, 0.0);
    double dx, dy;
    SPS_matrix_dtransform(&SPS_gstate.ctm, ox, oy, &dx, &dy);
    r->ox = static_cast<float>(dx), r->oy = static_cast<float>(dy);
    return install_cachedevice();
}

// ----------------------------------------------------------- cache device

int SPS_cachedevice_maskrow(SPSdevice* device, int x0, int y, int count,
                            const uint8_t* bits) noexcept
{
    SPSshape* shape = reinterpret_cast<SPScollectdevice*>(device)->shape;
    if (!shape || count <= 0)
        return 0;
    // Each bit is one pixel of the row, exactly as the mask painted on a
    // page covers it: a run of set bits becomes one span.
    for (int i = 0; i < count;) {
        // Bits run from the high end of each byte. With x0 = 10 and the byte 01101000, the spans
        // are 11 to 12 and 14 to 14, both ends included.
        if (!(bits[i >> 3] & (0x80 >> (i & 7)))) {
            i++;
            continue;
        }
        int j = i;
        while (j + 1 < count && (bits[(j + 1) >> 3] & (0x80 >> ((j + 1) & 7))))
            j++;
        if (SPS_addspan(shape, y, x0 + i, x0 + j) < 0)
            return -1;
        i = j + 1;
    }
    // Rows may arrive in any order and overlap earlier spans, so the shape no longer counts as
    // normalised until the glyph is finished.
    shape->flags &= ~SPS_SHAPE_NORMAL;
    return 0;
}

int SPS_cachedevice_destroy(SPSdevice* device) noexcept
{
    // The cast holds because the device part is the first member. The device leaves the live list
    // before it is freed, or detach would later walk through freed memory.
    auto* d = reinterpret_cast<SPScollectdevice*>(device);
    unlink_live(d);
    SPS_finishcollected(d->shape);
    SPS_FREE(d);
    return 0;
}

void SPS_cache_endglyph(SPScachechar* record) noexcept
{
    // Detaching comes first so that a device still referenced elsewhere can't add to the shape
    // once it is finished.
    detach(record);
    SPS_finishcollected(record->shape);
}

// --------------------------------------------------------------------- dump

void SPS_dumpcache(SPStypeface* t) noexcept
{
    SPS_warning("  UniqueID: %d\n", t->uniqueid);
    if (!t->cachefont || !t->cachefont->entries) {
        SPS_warning("    (no cache)\n");
        return;
    }
    for (SPScachematrix* e = t->cachefont->entries; e; e = e->next) {
        const SPSmatrix& m = e->matrix;
        int n = 0;
        for (SPScachechar* c = e->glyphs; c; c = c->next)
            n++;
        SPS_warning("    [ %g %g %g %g %g %g ]: \n", m.a, m.b, m.c, m.d, m.tx, m.ty);
        SPS_warning("    PaintType = %d;  StrokeWidth = %g\n", e->painttype, e->strokewidth);
        SPS_warning("%d character%s cached\n", n, n == 1 ? "" : "s");
    }
}

// Checks only what must hold for the listed fonts: each stored glyph has a shape, and their sums
// do not exceed the running totals.
int SPS_cache_validate() noexcept
{
    int64_t bytes = 0, glyphs = 0;
    for (SPScachefont* f = cache.shared; f; f = f->next)
        for (SPScachematrix* e = f->entries; e; e = e->next)
            for (SPScachechar* c = e->glyphs; c; c = c->next) {
                if (!c->shape)
                    return 0;
                bytes += glyph_cost(c->shape), glyphs++;
            }
    // Private cache fonts are not listed, so the shared ones bound the totals.
    return bytes <= cache.bsize && glyphs <= cache.csize && cache.bsize >= 0 &&
           cache.csize >= 0 && cache.msize >= 0;
}
