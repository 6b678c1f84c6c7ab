// User paths, their shape cache, the user-cache parameters and the
// shape-collecting devices.
#include "engine/upath.h"

#include <cstring>

#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/paint.h"
#include "engine/path.h"
#include "engine/shape.h"
#include "engine/span.h"

namespace {

// ------------------------------------------------------------------ state

// The user-cache figures ucachestatus reports; nothing caches under them.
struct UcacheParams {
    int32_t blimit = 0x7fffffff;
};
constinit UcacheParams ucache;
constexpr int32_t kUcacheMax = 0x7fffffff;

// ----------------------------------------------------------------- helpers

int fail(int code) noexcept
{
    SPS_seterror(code);
    return -1;
}

// A path without segments counts as no path. The painting calls then succeed without marking
// anything and the hit tests answer 0, while SPSupatharea answers -1.
bool no_path(const SPSuserpath* u) noexcept { return !u || !u->path || !u->path->first; }

// Reads u->path unchecked, so no_path must have been ruled out first. A box of one point or one
// line (xmax == xmin) is not inverted and passes.
bool inverted(const SPSuserpath* u) noexcept
{
    const SPSbbox& b = u->path->bbox;
    return b.xmax < b.xmin || b.ymax < b.ymin;
}

void recompute_bbox(SPSpath* p) noexcept
{
    // An empty path gets a zero box, not an inverted one, so inverted() does not reject it.
    if (!p->first) {
        p->bbox = SPSbbox{0.0, 0.0, 0.0, 0.0};
        return;
    }
    SPS_path_points_bbox(p, &p->bbox);
}

SPSuserpath* new_record() noexcept
{
    auto* u = static_cast<SPSuserpath*>(SPS_MALLOC(sizeof(SPSuserpath)));
    if (!u) {
        SPS_seterror(SPS_EVMERROR);
        return nullptr;
    }
    // Zeroing leaves the path, shape and clip pointers null, so a half-filled record owns nothing.
    // The matrix must then be set apart: all zeros would be singular, and SPS_copyupath could not
    // invert it.
    std::memset(u, 0, sizeof *u);
    u->matrix = SPS_identity_matrix;
    return u;
}

// The clip pointer is only borrowed here, which suits a comparison; keep_shape adds the reference
// when the key is stored. Without a device the bounds stay zero from the initialiser.
SPSupathkey current_key() noexcept
{
    const SPSgstate* g = &SPS_gstate;
    SPSupathkey k{};
    k.clip = g->clip;
    k.device = g->device;
    if (g->device)
        k.bounds = g->device->bounds;
    k.linewidth = g->linewidth, k.miterlimit = g->miterlimit, k.flatness = g->flatness;
    k.linecap = g->linecap, k.linejoin = g->linejoin, k.strokeadjust = g->strokeadjust;
    return k;
}

bool same_key(const SPSupathkey& a, const SPSupathkey& b, int kind) noexcept
{
    if (a.clip != b.clip || a.device != b.device || a.flatness != b.flatness ||
        std::memcmp(&a.bounds, &b.bounds, sizeof a.bounds) != 0)
        return false;
    // Stroke parameters count only for strokes. After a change of line width from 1 to 2, a cached
    // fill still matches but a cached stroke does not.
    return kind != SPS_UPATH_STROKE ||
           (a.linewidth == b.linewidth && a.miterlimit == b.miterlimit &&
            a.linecap == b.linecap && a.linejoin == b.linejoin &&
            a.strokeadjust == b.strokeadjust);
}

void drop_cached(SPSuserpath* u)
{
    SPSdeleteshape(u->shape);
    SPSdeleteshape(u->key.clip);
    // Cleared so that a later drop or delete of the record does not release the same references
    // twice.
    u->shape = nullptr;
    u->key.clip = nullptr;
}

// Takes over the caller's reference to the shape, so the caller must not delete it afterwards. The
// old shape and clip are released first, since overwriting the fields would lose them.
void keep_shape(SPSuserpath* u, SPSshape* shape, int kind)
{
    drop_cached(u);
    u->shape = shape;
    u->kind = kind;
    u->key = current_key();
    if (u->key.clip)
        u->key.clip->refcount++;
}

// The current path becomes that of the user path mapped to the CTM.
int use_path(const SPSuserpath* u) noexcept
{
    // The copy is made before the current path is touched, so a failure leaves that path in place.
    // The copy also holds its own reference, which keeps the path alive if the current path is the
    // user path's own.
    SPSuserpath* c = SPS_copyupath(u);
    if (!c)
        return -1;
    SPS_kill_path(SPS_gstate.path);
    SPS_gstate.path = c->path;
    // The graphics state now owns this reference; clearing it stops SPSdeleteupath from releasing
    // it.
    c->path = nullptr;
    SPSdeleteupath(c);
    return 0;
}

using DeviceSlot = int (*SPSdeviceprocs::*)(SPSdevice*);

// Gives the slot, not its content: the device may have left it null, so callers test it before
// calling.
DeviceSlot paint_slot(int kind) noexcept
{
    return kind == SPS_UPATH_FILL     ? &SPSdeviceprocs::fill
           : kind == SPS_UPATH_EOFILL ? &SPSdeviceprocs::eofill
                                      : &SPSdeviceprocs::stroke;
}

SPSshape* build_shape(SPSshape* s, int kind)
{
    return kind == SPS_UPATH_FILL     ? SPS_fillpathshape(s)
           : kind == SPS_UPATH_EOFILL ? SPS_eofillpathshape(s)
                                      : SPS_strokepathshape(s);
}

int paint_inside(SPSuserpath* u, int kind)
{
    if (inverted(u))
        return fail(SPS_ERANGECHECK);
    if (use_path(u) < 0)
        return -1;
    SPSdevice* dev = SPS_gstate.device;
    DeviceSlot slot = paint_slot(kind);
    // A device with its own procedure for this kind takes the path itself. No shape is built on
    // this route, so nothing is cached in the record.
    if (SPS_device_active() && dev->procs->*slot) {
        if ((dev->procs->*slot)(dev) == -1)
            return SPS_device_failed();
        return SPS_gstate_newpath();
    }
    SPSshape* s = SPSnewshape();
    if (!s)
        return -1;
    if (!build_shape(s, kind)) {
        SPSdeleteshape(s);
        return -1;
    }
    SPS_fillshape(s);
    // A dashed stroke depends on a pattern the key does not hold.
    if (u->cache && !(kind == SPS_UPATH_STROKE && SPS_gstate.dash))
        keep_shape(u, s, kind);
    else
        SPSdeleteshape(s);
    return 0;
}

// The shape cached for U serves a paint of the kind under the current CTM
// and clip.
bool cache_hit(const SPSuserpath* u, int kind) noexcept
{
    return u->shape && u->kind == kind && SPS_matrix_equal(&SPS_gstate.ctm, &u->matrix) &&
           same_key(u->key, current_key(), kind);
}

int paint(SPSuserpath* u, int kind)
{
    if (no_path(u))
        return 0;
    if (SPS_matrix_singular(&SPS_gstate.ctm))
        return fail(SPS_EUNDEFINEDRESULT);
    SPSdevice* dev = SPS_gstate.device;
    // A cached shape is painted directly, with no path to set up and so no bracket. It is passed
    // over when the active device has its own procedure for this kind, because that procedure
    // works from the current path.
    if (cache_hit(u, kind) && !(SPS_device_active() && dev->procs->*paint_slot(kind)))
        return SPS_fillshape(u->shape);
    SPSgstatebracket b;
    if (b.open() < 0)
        return -1;
    int rv = paint_inside(u, kind);
    int closed = b.restore();
    // An error from painting takes precedence over one from the restore.
    return rv < 0 ? rv : closed;
}

// The test functions look at the current path, so the user path is made current inside a bracket
// and the restore brings the caller's path back. A failed restore gives -1 even if the point was
// inside.
int hit(double x, double y, SPSuserpath* u, int (*test)(double, double))
{
    if (no_path(u))
        return 0;
    SPSgstatebracket b;
    if (b.open() < 0)
        return -1;
    if (inverted(u))
        return fail(SPS_ERANGECHECK);
    if (use_path(u) < 0)
        return -1;
    int r = test(x, y);
    int closed = b.restore();
    return closed < 0 ? -1 : r;
}

}  // namespace

// ------------------------------------------------------------------ records

SPSuserpath* SPSupath(int cache) noexcept
{
    SPSpath* p = SPS_gstate.path;
    if (!p)
        return nullptr;
    // The box is written into the path, so a shared one is made private first.
    if (p->refcount > 1 && !(p = SPS_gstate_writable_path()))
        return nullptr;
    SPSuserpath* u = new_record();
    if (!u)
        return nullptr;
    recompute_bbox(p);
    // Counted only once the record exists, so a failed allocation leaves the count as it was. From
    // here the graphics state and the record share the path.
    p->refcount++;
    u->cache = cache;
    u->matrix = SPS_gstate.ctm;
    u->path = p;
    return u;
}

SPSuserpath* SPS_newupath() noexcept { return new_record(); }

void SPSdeleteupath(SPSuserpath* u)
{
    if (!u)
        return;
    SPS_kill_path(u->path);
    drop_cached(u);
    SPS_FREE(u);
}

SPSuserpath* SPS_copyupath(const SPSuserpath* u) noexcept
{
    const SPSmatrix* ctm = &SPS_gstate.ctm;
    SPSmatrix map;
    // With equal matrices no point has to move, so the copy shares path, shape and clip, and even
    // a singular matrix is accepted.
    bool same = SPS_matrix_equal(ctm, &u->matrix);
    if (!same) {
        // A user path captured under a singular CTM has no device-to-user
        // mapping; it cannot be carried to another CTM.
        if (SPS_matrix_invert(&map, &u->matrix) < 0) {
            SPS_seterror(SPS_EUNDEFINEDRESULT);
            return nullptr;
        }
        // The map goes from old device space to user space and on to new device space. Captured
        // under a scale of 2 and copied under a scale of 3, user x = 5 is stored as 10, and the
        // factor 3/2 takes it to 15.
        SPS_matrix_postconcat(&map, ctm);
    }
    SPSuserpath* c = new_record();
    if (!c)
        return nullptr;
    c->cache = u->cache;
    if (same) {
        *c = *u;
        if (c->path)
            c->path->refcount++;
        if (c->shape)
            c->shape->refcount++;
        if (c->key.clip)
            c->key.clip->refcount++;
        return c;
    }
    // The cached shape is not carried over: its spans are device pixels of the other CTM.
    c->matrix = *ctm;
    if (u->path) {
        if (!(c->path = SPS_copypath(u->path))) {
            SPS_FREE(c);
            return nullptr;
        }
        for (SPSsegment* s = c->path->first; s; s = s->next)
            SPS_matrix_transform(&map, s->x, s->y, &s->x, &s->y);
        // Taken from the moved points, because under a rotation the mapped old box would not be
        // their tight box.
        recompute_bbox(c->path);
    }
    return c;
}

// ----------------------------------------------------------------- painting

int SPSufill(SPSuserpath* u) { return paint(u, SPS_UPATH_FILL); }
int SPSueofill(SPSuserpath* u) { return paint(u, SPS_UPATH_EOFILL); }
int SPSustroke(SPSuserpath* u) { return paint(u, SPS_UPATH_STROKE); }

int SPSinufill(double x, double y, SPSuserpath* u) { return hit(x, y, u, SPSinfill); }
int SPSinueofill(double x, double y, SPSuserpath* u) { return hit(x, y, u, SPSineofill); }
int SPSinustroke(double x, double y, SPSuserpath* u) { return hit(x, y, u, SPS_instroke); }

int SPSustrokepath(SPSuserpath* u)
{
    if (no_path(u))
        return 0;
    if (inverted(u))
        return fail(SPS_ERANGECHECK);
    // No bracket here: the outline has to remain as the current path after the return.
    if (use_path(u) < 0)
        return -1;
    return SPSstrokepath();
}

int SPSuappend(SPSuserpath* u)
{
    if (no_path(u))
        return 0;
    if (inverted(u))
        return fail(SPS_ERANGECHECK);
    // Made writable before the copy, since appending changes the segments and box, which other
    // holders of a shared path must not see.
    SPSpath* cur = SPS_gstate_writable_path();
    if (!cur)
        return -1;
    SPSuserpath* c = SPS_copyupath(u);
    if (!c)
        return -1;
    // Appending a path to itself would walk the segments it adds.
    SPSpath* src = c->path == cur ? SPS_copypath(cur) : c->path;
    SPSpath* rv = src ? SPS_appendpath(cur, src) : nullptr;
    if (src && src != c->path)
        SPS_kill_path(src);
    if (rv)
        SPS_bbox_union(&cur->bbox, &cur->bbox, &c->path->bbox);
    // Released only after its box has been merged into that of the current path.
    SPSdeleteupath(c);
    return rv ? 0 : -1;
}

int64_t SPSupatharea(SPSuserpath* u)
{
    if (u && cache_hit(u, u->kind))
        return static_cast<int64_t>(SPS_shapearea(u->shape));
    if (no_path(u))
        return -1;
    int32_t flag = u->cache;
    // The area is read from the shape that paint leaves in the record, so caching is switched on
    // for this call. The old shape is dropped first, so that one found afterwards must come from
    // this paint.
    u->cache = 1;
    drop_cached(u);
    SPSdevice* dev = SPS_gstate.device;
    SPS_suspend_device(dev);
    // The destructor resumes the device on each return below, after the area has been read.
    struct Resume {
        SPSdevice* d;
        ~Resume() { SPS_resume_device(d); }
    } resume{dev};
    // The kind of the last cached shape decides what is measured; a new record has kind 0 and is
    // measured as a fill.
    int kind = u->kind == 0 ? SPS_UPATH_FILL : u->kind == 1 ? SPS_UPATH_EOFILL : SPS_UPATH_STROKE;
    int rv = paint(u, kind);
    // The shape is null when paint kept none, as with a dashed stroke, and the result is then -1.
    int64_t area = rv == 0 && u->shape ? static_cast<int64_t>(SPS_shapearea(u->shape)) : -1;
    u->cache = flag;
    if (!flag)
        drop_cached(u);
    return area;
}

// --------------------------------------------------------------- parameters

int SPSsetucacheparams(int32_t blimit) noexcept
{
    if (blimit < 0)
        return fail(SPS_ERANGECHECK);
    ucache.blimit = blimit;
    return 0;
}

int SPSucachestatus(int32_t* bsize, int32_t* bmax, int32_t* rsize, int32_t* rmax,
                    int32_t* blimit) noexcept
{
    *bsize = 0, *bmax = kUcacheMax, *rsize = 0, *rmax = kUcacheMax;
    *blimit = ucache.blimit;
    return 0;
}

// ------------------------------------------------------ collecting devices

int render_shape(SPSdevice* device, int dx, int dy, SPSshape* shape) noexcept
{
    // The cast relies on the device base being the first member of SPScollectdevice.
    SPSshape* into = reinterpret_cast<SPScollectdevice*>(device)->shape;
    if (!into)
        return 0;  // let go of by its glyph
    for (uint32_t i = 0; i < shape->count; i++) {
        const SPSspan& s = shape->spans[i];
        // Summed in 64 bits so that the move cannot overflow: x1 = 2147483647 with dx = 1 gives
        // 2147483648, which the test below skips instead of wrapping to a negative coordinate.
        int64_t y = int64_t{s.y} + dy, x0 = int64_t{s.x0} + dx, x1 = int64_t{s.x1} + dx;
        // A span moved out of the coordinate range lies on no device.
        if (y < INT32_MIN || y > INT32_MAX || x0 < INT32_MIN || x1 > INT32_MAX)
            continue;
        if (SPS_addspan(into, static_cast<int32_t>(y), static_cast<int32_t>(x0),
                        static_cast<int32_t>(x1)) < 0)
            return -1;
    }
    // Appended spans may be out of order or overlap those already there, so the shape has to be
    // normalised again before use; SPS_finishcollected does that.
    into->flags &= ~SPS_SHAPE_NORMAL;
    return 0;
}

void SPS_finishcollected(SPSshape* shape) noexcept
{
    if (!shape)
        return;
    // Normalising sorts and merges an unsorted shape of several spans and
    // then sets its rectangle bit itself; only other shapes need the check.
    bool merged = !(shape->flags & SPS_SHAPE_NORMAL) && shape->count > 1;
    SPS_normalizeshape(shape);
    if (!merged && SPS_shapeisrect(shape))
        shape->flags |= SPS_SHAPE_RECT;
}

int SPS_ucachedevice_destroy(SPSdevice* device) noexcept
{
    auto* d = reinterpret_cast<SPScollectdevice*>(device);
    // The shape is finished but not freed: it outlives the device record, and whoever supplied it
    // still has to release it.
    SPS_finishcollected(d->shape);
    SPS_FREE(d);
    return 0;
}

// The fill, eofill and stroke slots are not set here, so paint_inside builds a shape for this
// device instead of handing it the path.
const SPSdeviceprocs SPS_ucachedevice_procs = {
    .beginpaint = [](SPSdevice*) { return 0; },
    .endpaint = [](SPSdevice*) { return 0; },
    .fillshape = render_shape,
    .destroy = SPS_ucachedevice_destroy,
};
