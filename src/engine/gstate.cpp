// The graphics state, its stack and save levels, line parameters, the
// current device and clipping.
#include "engine/gstate.h"

#include <cmath>
#include <cstring>

#include "engine/dash.h"
#include "engine/font.h"
#include "engine/frame.h"
#include "engine/path.h"
#include "engine/shape.h"

// The current graphics state lives in SPS_gstate, apart from a growing array of saved copies whose
// record 0 is the state made at start-up. Each copy holds its own counted references to path,
// colour, device, dash and clip, so every struct copy is paired with SPS_gstate_addref unless the
// source record is given up. A save is a push that also raises the save level, below which
// grestore cannot pop. Path and clip changes work on the current state, and the device gets the
// first chance to handle a clip.
SPSgstate SPS_gstate;
// Null when nobody listens. Each hook is called before the engine's own stack moves, so the
// listener still sees the old depth.
SPSgstatehook SPS_gsave_hook;
SPSgstatehook SPS_grestore_hook;
SPSgstatehook SPS_grestoreall_hook;

namespace {

constexpr int kInitialCapacity = 32;
// Far beyond any real nesting; keeps the doubled size well inside size_t
// and int.
constexpr int kMaxCapacity = 1 << 24;

struct GstateStack {
    SPSgstate* records;
    int capacity;
    int depth;      // index of the top saved record
    int savelevel;  // depth of the most recent save
};
GstateStack stack;

// ------------------------------------------------------------------ helpers

// Makes room for one more record before anything is changed, so that a
// failed growth leaves both the engine's and the interpreter's stacks as
// they were.
bool reserve_push() noexcept
{
    // The record to be written is depth + 1, which must be a valid index. With capacity 32, a
    // depth of 30 still fits at index 31, while a depth of 31 doubles the array to 64.
    if (stack.depth + 1 < stack.capacity)
        return true;
    if (stack.capacity >= kMaxCapacity)
        return false;
    int cap = stack.capacity * 2;
    auto* r = static_cast<SPSgstate*>(
        SPS_REALLOC(stack.records, static_cast<size_t>(cap) * sizeof(SPSgstate)));
    if (!r)
        return false;
    stack.records = r;
    stack.capacity = cap;
    return true;
}

// Callers must have had reserve_push succeed first, as nothing here checks the capacity.
// References are counted before the struct copy, after which the current state and the record
// share the same objects.
void push_current()
{
    if (SPS_gsave_hook)
        SPS_gsave_hook();
    stack.depth++;
    SPS_gstate_addref(&SPS_gstate);
    stack.records[stack.depth] = SPS_gstate;
}

int call_device_grestore()
{
    SPSdevice* dev = SPS_gstate.device;
    if (dev && dev->procs->grestore && dev->procs->grestore(dev) == -1)
        return SPS_device_failed();
    return 0;
}

int sync_if_active()
{
    SPSdevice* dev = SPS_gstate.device;
    if (dev && dev->suspendcount == 0)
        return SPS_sync_color();
    return 0;
}

void reset_line_params() noexcept
{
    SPSgstate* gs = &SPS_gstate;
    gs->linewidth = 1.0;
    gs->linecap = 0;
    gs->linejoin = 0;
    gs->miterlimit = 10.0;
}

void drop_clip()
{
    SPSdeleteshape(SPS_gstate.clip);
    SPS_gstate.clip = nullptr;
}

// The slot is a member pointer, so clip and eoclip share this code. A device answer of -1 is a
// failure and 0 means that it did the clipping itself; any other value, or a missing slot, lets
// the engine clip with the given rule.
int clip_by_rule(int rule, int (*SPSdeviceprocs::*slot)(SPSdevice*))
{
    SPSgstate* gs = &SPS_gstate;
    if (SPS_matrix_singular(&gs->ctm)) {
        SPS_seterror(SPS_EUNDEFINEDRESULT);
        return -1;
    }
    SPSdevice* dev = gs->device;
    if (dev && dev->procs->*slot) {
        int r = (dev->procs->*slot)(dev);
        if (r == -1)
            return SPS_device_failed();
        if (r == 0)
            return 0;
    }
    return SPS_cliptoshape(rule);
}

// Empties the current path in place when it is ours alone (no allocation),
// else replaces it by a new empty path.
int empty_current_path()
{
    SPSpath* p = SPS_gstate.path;
    // A count above 1 means that a saved record shares the path, and clearing it in place would
    // empty that record's path too.
    if (p && p->refcount == 1) {
        SPS_path_clear(p);
        return 0;
    }
    return SPS_gstate_newpath();
}

// Line caps and joins: 0..2, else code 5 and the old value stays.
int set_style(int32_t* field, int v) noexcept
{
    if (v < 0 || v > 2) {
        SPS_seterror(SPS_ERANGECHECK);
        return -1;
    }
    *field = v;
    return 0;
}

// A start-up that failed half-way gives back what it took, so that the
// shut-down that follows finds no half-built stack.
int undo_init()
{
    SPS_gstate_release(&SPS_gstate);
    SPS_FREE(stack.records);
    stack = GstateStack{};
    return -1;
}

bool path_empty() noexcept { return !SPS_gstate.path || !SPS_gstate.path->first; }

}  // namespace

// --------------------------------------------------------------- life cycle

void SPS_gstate_addref(SPSgstate* gs)
{
    if (gs->path)
        gs->path->refcount++;
    SPS_color_addref(gs);
    if (gs->device)
        gs->device->refcount++;
    if (gs->dash)
        SPS_dash_addref(gs->dash);
    if (gs->clip)
        gs->clip->refcount++;
}

// Gives back the references that SPS_gstate_addref counts. Pointers are nulled as they go, so
// releasing the same state again does not drop a path, device or clip twice.
void SPS_gstate_release(SPSgstate* gs)
{
    SPS_kill_path(gs->path);
    gs->path = nullptr;
    if (SPSdevice* dev = gs->device) {
        gs->device = nullptr;
        SPS_release_device(dev);
    }
    SPS_kill_dash(gs);
    SPS_freecolorspace(gs);
    SPS_kill_color_functions(gs);
    SPS_kill_halftone_screens(gs);
    SPSdeleteshape(gs->clip);
    gs->clip = nullptr;
}

int SPS_init_gstate()
{
    std::memset(&SPS_gstate, 0, sizeof SPS_gstate);
    stack = GstateStack{};
    stack.records =
        static_cast<SPSgstate*>(SPS_MALLOC(kInitialCapacity * sizeof(SPSgstate)));
    if (!stack.records) {
        SPS_seterror(SPS_EVMERROR);
        return -1;
    }
    stack.capacity = kInitialCapacity;
    SPSgstate* gs = &SPS_gstate;
    // The null device is counted like any other, because SPS_gstate_release later gives this
    // reference back.
    SPSnulldevice.refcount++;
    gs->device = &SPSnulldevice;
    SPSsetnullfontdevice();
    if (SPS_init_color() < 0)
        return undo_init();
    gs->clip = nullptr;
    gs->font = nullptr;
    gs->fontmatrix = SPS_identity_matrix;
    gs->flatness = 1.0;
    gs->strokeadjust = 0;
    gs->dash = nullptr;
    SPSinitmatrix();
    if (SPS_gstate_newpath() < 0)
        return undo_init();
    SPS_initclip();
    SPSsetgray(0.0);
    SPSsetdash(nullptr, 0, 0.0);
    reset_line_params();
    // Record 0 gets references of its own, so a grestore at depth 0 has a state to return to, and
    // SPS_free_gstate releases it separately.
    SPS_gstate_addref(gs);
    stack.records[0] = *gs;
    return 0;
}

void SPS_free_gstate()
{
    if (!stack.records)
        return;
    // With the save level at 0, the call below pops every record above record 0. The current state
    // and then record 0 are released one after the other, since each holds its own references.
    stack.savelevel = 0;
    SPS_grestoreall();
    SPS_gstate_release(&SPS_gstate);
    SPS_gstate = stack.records[0];
    SPS_gstate_release(&SPS_gstate);
    SPS_FREE(stack.records);
    stack = GstateStack{};
}

int SPS_gstate_depth() noexcept { return stack.depth; }
int SPS_gstate_savelevel() noexcept { return stack.savelevel; }
int SPS_gstate_capacity() noexcept { return stack.capacity; }

// -------------------------------------------------------------------- stack

int SPS_gsave()
{
    if (!reserve_push()) {
        SPS_seterror(SPS_EVMERROR);
        return -1;
    }
    push_current();
    SPSdevice* dev = SPS_gstate.device;
    if (dev && dev->procs->gsave && dev->procs->gsave(dev) == -1)
        return SPS_device_failed();
    return 0;
}

SPSsavetoken SPS_gsave_level()
{
    if (!reserve_push()) {
        SPS_seterror(SPS_EVMERROR);
        return -1;
    }
    push_current();
    SPSdevice* dev = SPS_gstate.device;
    if (dev && dev->procs->gsave && dev->procs->gsave(dev) == -1)
        SPS_device_failed();  // the save itself stands
    // The token packs the new depth with the previous save level, which SPS_grestore_level needs
    // to reinstate the enclosing save. It must be made before the level is overwritten.
    SPSsavetoken token = SPS_make_token(stack.depth, stack.savelevel);
    stack.savelevel = stack.depth;
    return token;
}

int SPS_grestore()
{
    if (SPS_grestore_hook)
        SPS_grestore_hook();
    // The current references go first, or the struct copy below would overwrite the pointers and
    // leak them.
    SPS_gstate_release(&SPS_gstate);
    SPS_gstate = stack.records[stack.depth];
    // Above the save level the record is popped and its references move to the current state. At
    // the save level it stays for later grestores, so the copy needs references of its own. With
    // level 1 and depth 3, two calls pop down to depth 1 and further calls keep reloading record
    // 1.
    if (stack.depth > stack.savelevel)
        stack.depth--;  // the current record takes over the saved references
    else
        SPS_gstate_addref(&SPS_gstate);
    if (call_device_grestore() < 0)
        return -1;
    return sync_if_active();
}

// A failed grestore is remembered but does not stop the unwinding. Going from depth 5 to 2 with
// the save level at 3 ends at 3, because the third call pops nothing and the loop breaks.
int SPS_gstate_restoredepth(int depth)
{
    int rv = 0;
    for (int d = SPS_gstate_depth(); d > depth; d = SPS_gstate_depth()) {
        if (SPS_grestore() < 0)
            rv = -1;
        // A grestore at a save level pops nothing: a save left open by a
        // procedure is the interpreter's restore to undo.
        if (SPS_gstate_depth() >= d)
            break;
    }
    return rv;
}

int SPS_grestoreall()
{
    if (stack.depth == 1 && stack.savelevel == 1)
        return 0;
    if (SPS_grestoreall_hook)
        SPS_grestoreall_hook();
    SPS_gstate_release(&SPS_gstate);
    int popped = 0;
    while (stack.depth > stack.savelevel) {
        SPS_gstate_release(&stack.records[stack.depth]);
        stack.depth--;
        popped++;
    }
    SPS_gstate = stack.records[stack.savelevel];
    SPS_gstate_addref(&SPS_gstate);
    // The device hears one grestore for each popped record, matching the gsave calls it received.
    // With depth 4 and save level 1 that makes three calls, and the first failure ends them.
    for (int i = 0; i < popped; i++)
        if (call_device_grestore() < 0)
            return -1;
    return sync_if_active();
}

// Undoes a save together with everything pushed since. With depth 5 and a token for depth 3 and
// previous level 1, records 5 and 4 are released, record 3 becomes the current state, and depth 2
// with save level 1 remains.
int SPS_grestore_level(SPSsavetoken token)
{
    int level = SPS_token_depth(token), previous = SPS_token_savelevel(token);
    // The interpreter hands back the token its save received; anything else
    // would index records that are not there.
    if (token < 0 || level < 1 || level > stack.depth || previous < 0 || previous >= level) {
        SPS_seterror(SPS_EUNDEFINEDRESULT);
        return -1;
    }
    stack.savelevel = level;
    SPS_grestoreall();
    stack.depth = level - 1;
    // SPS_grestoreall left a counted copy of the save's record as the current state. That copy is
    // dropped here and the record's own references are taken over, as the record is now off the
    // stack.
    SPS_gstate_release(&SPS_gstate);
    SPS_gstate = stack.records[level];
    stack.savelevel = previous;
    // This extra call answers the device's gsave from SPS_gsave_level, since SPS_grestoreall
    // reported only the records above the save.
    return call_device_grestore();
}

// --------------------------------------------------------------- parameters

int SPS_initgraphics()
{
    SPSinitmatrix();
    SPS_gstate_newpath();
    SPS_initclip();
    SPSsetgray(0.0);
    SPSsetdash(nullptr, 0, 0.0);
    reset_line_params();
    return 0;
}

int SPS_setlinewidth(double w) noexcept
{
    SPS_gstate.linewidth = std::fabs(w);
    return 0;
}

int SPS_currentlinewidth(double* w) noexcept
{
    *w = SPS_gstate.linewidth;
    return 0;
}

int SPS_setlinecap(int c) noexcept { return set_style(&SPS_gstate.linecap, c); }

int SPS_currentlinecap(int* c) noexcept
{
    *c = SPS_gstate.linecap;
    return 0;
}

int SPS_setlinejoin(int j) noexcept { return set_style(&SPS_gstate.linejoin, j); }

int SPS_currentlinejoin(int* j) noexcept
{
    *j = SPS_gstate.linejoin;
    return 0;
}

int SPS_setmiterlimit(double m) noexcept
{
    // Written as a negated comparison so that NaN is rejected along with values below 1.
    if (!(m >= 1.0)) {
        SPS_seterror(SPS_ERANGECHECK);
        return -1;
    }
    SPS_gstate.miterlimit = m;
    return 0;
}

int SPS_currentmiterlimit(double* m) noexcept
{
    *m = SPS_gstate.miterlimit;
    return 0;
}

int SPS_setflat(double f) noexcept
{
    SPS_gstate.flatness = std::fabs(f);
    return 0;
}

int SPS_currentflat(double* f) noexcept
{
    *f = SPS_gstate.flatness;
    return 0;
}

int SPS_setstrokeadjust(int flag) noexcept
{
    SPS_gstate.strokeadjust = flag;
    return 0;
}

int SPS_setdevice(SPSdevice* dev)
{
    SPSgstate* gs = &SPS_gstate;
    // Counted before the old device is released, so that setting the device already in use cannot
    // drop its count to zero on the way.
    dev->refcount++;
    SPSdevice* old = gs->device;
    gs->device = dev;
    if (old)
        SPS_release_device(old);
    SPSinitmatrix();
    SPS_gstate_newpath();
    SPS_initclip();
    SPSsetgray(0.0);
    SPSsetdash(nullptr, 0, 0.0);
    reset_line_params();
    return SPS_sync_color();
}

int SPS_currentdevice(SPSdevice** dev) noexcept
{
    *dev = SPS_gstate.device;
    return 0;
}

// ------------------------------------------------------------ current path

int SPS_gstate_newpath()
{
    // The new path is obtained before the old one is dropped, so a failure leaves the current path
    // in place.
    SPSpath* p = SPS_newpath();
    if (!p)
        return -1;
    SPS_kill_path(SPS_gstate.path);
    SPS_gstate.path = p;
    return 0;
}

// Copy on write: after a gsave the record and the current state share one path with a count of 2,
// and the first change must go to a private copy. Null means that the copy failed and the shared
// path is still current.
SPSpath* SPS_gstate_writable_path()
{
    SPSpath* p = SPS_gstate.path;
    if (p && p->refcount <= 1)
        return p;
    SPSpath* copy = SPS_copypath(p);
    if (!copy)
        return nullptr;
    SPS_kill_path(p);
    SPS_gstate.path = copy;
    return copy;
}

// ----------------------------------------------------------------- clipping

int SPS_initclip()
{
    SPSdevice* dev = SPS_gstate.device;
    // A failing device keeps the old clip, because the clip is dropped only after the device has
    // agreed. A null clip means no limit beyond the device bounds.
    if (dev && dev->procs->initclip && dev->procs->initclip(dev) == -1)
        return SPS_device_failed();
    drop_clip();
    return 0;
}

int SPS_clip()
{
    if (path_empty())
        return 0;
    return clip_by_rule(0, &SPSdeviceprocs::clip);
}

int SPS_eoclip()
{
    if (path_empty())
        return 0;
    return clip_by_rule(1, &SPSdeviceprocs::eoclip);
}

int SPS_rectclip(double x, double y, double w, double h)
{
    const double r[4] = {x, y, w, h};
    return SPS_rectclips(r, 1);
}

int SPS_rectclips(const double* r, int n)
{
    if (empty_current_path() < 0)
        return -1;
    // Fetched only now, because emptying may have replaced the path object.
    SPSpath* p = SPS_gstate.path;
    const SPSmatrix* m = &SPS_gstate.ctm;
    int rv = 0;
    // Each rectangle takes four numbers and becomes a closed subpath. For 10 20 30 40 the corners
    // are (10,20), (40,20), (40,60) and (10,60), all taken through the CTM. The first failure
    // stops the loop and skips the clipping.
    for (int i = 0; i < n && rv == 0; i++, r += 4)
        if (SPS_moveto(p, m, r[0], r[1]) < 0 || SPS_rlineto(p, m, r[2], 0.0) < 0 ||
            SPS_rlineto(p, m, 0.0, r[3]) < 0 || SPS_rlineto(p, m, -r[2], 0.0) < 0 ||
            SPS_closepath(p) < 0)
            rv = -1;
    if (rv == 0)
        rv = clip_by_rule(0, &SPSdeviceprocs::clip);
    // The path is emptied in every case, failures included.
    if (empty_current_path() < 0)
        rv = -1;
    return rv;
}

int SPS_clippath()
{
    SPSgstate* gs = &SPS_gstate;
    // A shape has to be turned back into outlines in a fresh path; without one the device
    // rectangle is the clip.
    if (gs->clip) {
        if (SPS_gstate_newpath() < 0)
            return -1;
        return SPS_shapetopath(gs->clip);
    }
    return SPS_gstate_devicepath();
}

int SPS_gstate_devicepath()
{
    if (SPS_gstate_newpath() < 0)
        return -1;
    const SPSdevbounds& b = SPS_gstate.device->bounds;
    SPSpath* p = SPS_gstate.path;
    // The bounds are used as device coordinates, so the CTM must not be applied to them.
    const SPSmatrix* id = &SPS_identity_matrix;
    if (SPS_moveto(p, id, b.x0, b.y0) < 0 || SPS_lineto(p, id, b.x0, b.y1) < 0 ||
        SPS_lineto(p, id, b.x1, b.y1) < 0 || SPS_lineto(p, id, b.x1, b.y0) < 0 ||
        SPS_closepath(p) < 0)
        return -1;
    return 0;
}

// -------------------------------------------------------------- validation

int SPS_gstate_validate() noexcept
{
    // An engine that is not started has no stack and counts as valid. Otherwise 1 means sound and
    // 0 broken, and the indexes are checked before the loop uses them to reach the records.
    if (!stack.records)
        return 1;
    if (stack.depth < 0 || stack.depth >= stack.capacity || stack.savelevel < 0 ||
        stack.savelevel > stack.depth)
        return 0;
    if (!SPS_gstate.path || !SPS_path_validate(SPS_gstate.path) || !SPS_gstate.device)
        return 0;
    for (int i = 0; i <= stack.depth; i++) {
        const SPSgstate& r = stack.records[i];
        if (!r.path || r.path->refcount < 1 || !r.device || r.device->refcount < 1)
            return 0;
    }
    return 1;
}
