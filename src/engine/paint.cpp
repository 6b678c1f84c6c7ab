// The path and paint entry points on the current graphics state.
#include "engine/paint.h"

#include <algorithm>
#include <cmath>

#include "engine/boundpath.h"
#include "engine/color.h"
#include "engine/dash.h"
#include "engine/device.h"
#include "engine/show.h"
#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/pathalg.h"
#include "engine/shape.h"
#include "engine/span.h"
#include "engine/stroke.h"
#include "engine/strokeoutline.h"
#include "engine/strokepath.h"

namespace {

// ------------------------------------------------------------------ guards

// A gsave closed by a grestore however the bracket ends. On the normal path
// close() runs the grestore so that its errors reach the caller; while an
// error unwinds, one raised by the grestore is dropped, since the first one
// is already on its way to the error frame.
class GsaveBracket {
public:
    GsaveBracket() = default;
    GsaveBracket(const GsaveBracket&) = delete;
    GsaveBracket& operator=(const GsaveBracket&) = delete;
    ~GsaveBracket()
    {
        // Does nothing after close() or when open() pushed no state, so a state is popped at most
        // once.
        if (!open_)
            return;
        try {
            SPS_grestore();
        } catch (...) {
        }
    }
    int open()
    {
        // The depth before the gsave is kept because the return value alone does not tell whether
        // a state was pushed.
        int depth = SPS_gstate_depth();
        int rv = SPS_gsave();
        // A device that fails its gsave slot leaves the state pushed.
        open_ = SPS_gstate_depth() > depth;
        return rv;
    }
    int close()
    {
        if (!open_)
            return 0;
        // Cleared before the grestore runs: if that raises, the destructor must not pop a second
        // state.
        open_ = false;
        return SPS_grestore();
    }

private:
    bool open_ = false;
};

// A scratch shape, released on every way out.
struct ScratchShape {
    // May be null when no shape could be made; users test it before converting anything into it.
    SPSshape* shape = SPSnewshape();
    ScratchShape() = default;
    ScratchShape(const ScratchShape&) = delete;
    ScratchShape& operator=(const ScratchShape&) = delete;
    ~ScratchShape() { SPSdeleteshape(shape); }
};

// A temporary path reference, dropped on every way out unless taken.
struct PathRef {
    SPSpath* path;
    explicit PathRef(SPSpath* p) : path(p) {}
    PathRef(const PathRef&) = delete;
    PathRef& operator=(const PathRef&) = delete;
    ~PathRef() { SPS_kill_path(path); }
    SPSpath* take()
    {
        // Hands the reference to the caller and leaves null behind, which SPS_kill_path ignores in
        // the destructor.
        SPSpath* p = path;
        path = nullptr;
        return p;
    }
};

// ----------------------------------------------------------------- helpers

SPSgstate* gs() noexcept { return &SPS_gstate; }

// While this holds, outlines are being gathered in the current path: the fill and stroke entries
// return 0 without painting, and SPSnewpath keeps what has been collected.
bool charpath_active() noexcept { return SPS_charpathlevel > 0; }

bool path_empty() noexcept { return !gs()->path || !gs()->path->first; }

int fail(int code) noexcept
{
    // Records the code and yields -1, so that a caller can report an error and leave in one return
    // statement.
    SPS_seterror(code);
    return -1;
}

int singular_ctm() noexcept { return fail(SPS_EUNDEFINEDRESULT); }

// The current path, made private first when shared (code 3 when it cannot
// be copied; the shared path stays).
SPSpath* writable() { return SPS_gstate_writable_path(); }

// One step's result becomes the current path; a failed step (null) keeps
// the current one, so the state always holds a valid path.
int replace_path(SPSpath* result)
{
    if (!result)
        return -1;
    // The result may be the very path that is current, as when SPS_flattenpath meets a flat path
    // and only adds a reference. Dropping the old reference then leaves the count where it was and
    // the path alive.
    SPS_kill_path(gs()->path);
    gs()->path = result;
    return 0;
}

// Stroke adjustment: every point moves to the quarter pixel that the
// scan converter then rounds consistently.
void snap_points(SPSpath* p) noexcept
{
    // Changes the points in place, so callers obtain the path from writable() first. Values from
    // 2.75 up to but not including 3.75 all become 3.25: 3.6 gives floor(3.85) + 0.25 = 3.25,
    // while 3.8 gives 4.25.
    for (SPSsegment* s = p->first; s; s = s->next) {
        s->x = std::floor(s->x + 0.25) + 0.25;
        s->y = std::floor(s->y + 0.25) + 0.25;
    }
}

using DeviceSlot = int (*SPSdeviceprocs::*)(SPSdevice*);

// Offers a whole operation to the device: 1 when the device took it (any
// result but -1), 0 when it has no slot or is suspended, -1 (code 9).
int offer_to_device(DeviceSlot slot)
{
    SPSdevice* dev = gs()->device;
    // The active test comes first, because only then is there a device whose procedure table can
    // be read.
    if (!SPS_device_active() || !(dev->procs->*slot))
        return 0;
    if ((dev->procs->*slot)(dev) == -1)
        return SPS_device_failed();
    return 1;
}

bool device_offers(DeviceSlot slot) noexcept
{
    // The same test as in offer_to_device without making the call, for a caller that must decide
    // beforehand whether building a path is worthwhile.
    SPSdevice* dev = gs()->device;
    return SPS_device_active() && dev->procs->*slot;
}

// Scan-converts the current path by `convert` and paints it.
int paint_path(SPSshape* (*convert)(SPSshape*))
{
    // The shape lives only for this call and is released whether the conversion or the painting
    // fails, or an error is raised.
    ScratchShape s;
    if (!s.shape || !convert(s.shape))
        return -1;
    return SPS_fillshape(s.shape) < 0 ? -1 : 0;
}

int fill_by_rule(int evenodd)
{
    // Nothing to paint is a success, and it is decided before the matrix is looked at: an empty
    // path under a singular CTM records no error.
    if (path_empty() || charpath_active())
        return 0;
    if (SPS_matrix_singular(&gs()->ctm)) {
        // fill gives up the path and succeeds (the code stays recorded);
        // eofill keeps it and fails.
        singular_ctm();
        if (evenodd)
            return -1;
        SPS_gstate_newpath();
        return 0;
    }
    // A device failure returns before the path is emptied, so the path survives it. When the
    // device has taken the fill, the path is consumed here; when it declined, the engine converts
    // the path to a shape itself.
    switch (offer_to_device(evenodd ? &SPSdeviceprocs::eofill : &SPSdeviceprocs::fill)) {
    case -1: return -1;
    case 1: return SPS_gstate_newpath();
    default: break;
    }
    return paint_path(evenodd ? SPS_eofillpathshape : SPS_fillpathshape);
}

// The rectangle as a closed subpath through the CTM; on a new path unless
// glyph outlines are being collected.
int rectangle_path(double x, double y, double w, double h)
{
    // Emptying the path during collection would throw away the outlines gathered so far.
    if (!charpath_active() && SPS_gstate_newpath() < 0)
        return -1;
    SPSpath* p = writable();
    if (!p)
        return -1;
    const SPSmatrix* m = &gs()->ctm;
    // The sides are relative, so width and height go through the CTM without its translation. With
    // the identity, (10, 20) and size 30 by 40 visit (10, 20), (40, 20), (40, 60) and (10, 60). A
    // negative size only reverses the direction.
    if (SPS_moveto(p, m, x, y) < 0 || SPS_rlineto(p, m, w, 0.0) < 0 ||
        SPS_rlineto(p, m, 0.0, h) < 0 || SPS_rlineto(p, m, -w, 0.0) < 0 ||
        SPS_closepath(p) < 0)
        return -1;
    return 0;
}

// The result of the bracketed work, or the bracket's close when that fails.
int close_bracket(GsaveBracket& bracket, int rv)
{
    // The state is popped even when the work failed, but the result of the work takes precedence
    // over that of the grestore.
    int closed = bracket.close();
    return rv < 0 ? rv : closed;
}

// Flattened and dashed copy of the current path (a new reference), or null.
SPSpath* flat_dashed()
{
    // For a path that is already flat this is just a second reference to it; the guard drops it in
    // either case once the dashed copy exists.
    PathRef flat(SPS_flattenpath(gs()->path, gs()->flatness));
    if (!flat.path)
        return nullptr;
    return SPS_dashpath(flat.path, gs());
}

using Stroker = SPSpath* (*)(SPSpath*, SPSgstate*);

int outline_with(Stroker stroker)
{
    if (path_empty())
        return 0;
    // All steps work on temporary references, and the current path is replaced only at the end. A
    // failure on the way therefore leaves it as it was, unlike SPSstrokepath, which replaces it
    // after each step.
    PathRef dashed(flat_dashed());
    if (!dashed.path)
        return -1;
    double w = gs()->linewidth;
    // A line of zero width has no outline, so the dashed path itself becomes the result. NaN needs
    // its own test because it compares unequal to 0.
    if (!(w != 0.0) || std::isnan(w))
        return replace_path(dashed.take());
    PathRef outline(stroker(dashed.path, gs()));
    if (!outline.path)
        return -1;
    return replace_path(SPS_selfunionpath(outline.path, 0));
}

// ---------------------------------------------------------------- iteration

struct ForallCallbacks {
    // Passed back unchanged as the first argument of each callback. A null callback means that
    // segments of its kind are skipped.
    void* user;
    SPSforallpoint moveto, lineto;
    SPSforallcurve curveto;
    SPSforallclose closepath;
};

// Ends the iteration however the walk ends.
struct ForallEnd {
    SPSpathforallrecord* record;
    // Frees the iterator and drops its path reference even when a callback raises in the middle of
    // the walk.
    ~ForallEnd() { SPS_pathforall_done(record); }
};

int walk_path(const ForallCallbacks& cb, const char* who)
{
    SPSpathforallrecord rec{};
    if (SPSpathforallstart(&rec) < 0)
        return -1;
    ForallEnd end{&rec};
    // The iterator answers 0 for each segment it delivers and -1 at the end, which is not an error
    // here.
    while (SPS_pathforall_next(&rec) == 0) {
        switch (rec.kind) {
        case SPS_MOVETO:
            if (cb.moveto) cb.moveto(cb.user, rec.x1, rec.y1);
            break;
        case SPS_LINETO:
            if (cb.lineto) cb.lineto(cb.user, rec.x1, rec.y1);
            break;
        case SPS_CURVETO:
            if (cb.curveto) cb.curveto(cb.user, rec.x1, rec.y1, rec.x2, rec.y2, rec.x3, rec.y3);
            break;
        case SPS_CLOSEPATH:
            if (cb.closepath) cb.closepath(cb.user);
            break;
        default:
            SPS_warning("sps: %s: illegal path segment ignored.\n", who);
            break;
        }
    }
    return 0;
}

void print_moveto(void*, double x, double y) { SPS_warning("%g %g moveto\n", x, y); }
void print_lineto(void*, double x, double y) { SPS_warning("%g %g lineto\n", x, y); }
void print_curveto(void*, double x1, double y1, double x2, double y2, double x3, double y3)
{
    SPS_warning("%g %g %g %g %g %g curveto\n", x1, y1, x2, y2, x3, y3);
}
void print_closepath(void*) { SPS_warning("closepath\n"); }

const char* state_name(uint16_t state) noexcept
{
    // The names carry their own newline because the format in SPSdumppath has none; those of
    // kind_name carry leading blanks instead.
    switch (state) {
    case SPS_PATH_EMPTY: return "EMPTY\n";
    case SPS_PATH_STARTING: return "STARTING\n";
    case SPS_PATH_CONSTRUCTING: return "CONSTRUCTING\n";
    default: return "unrecognized\n";
    }
}

const char* kind_name(int32_t kind) noexcept
{
    switch (kind) {
    case SPS_MOVETO: return "  moveto";
    case SPS_LINETO: return "  lineto";
    case SPS_CURVETO: return "  curveto";
    case SPS_CLOSEPATH: return "  closepath";
    default: return "  unrecognized";
    }
}

}  // namespace

// ------------------------------------------------------------- construction

int SPSnewpath()
{
    if (charpath_active())
        return 0;
    return SPS_gstate_newpath();
}

int SPSmoveto(double x, double y)
{
    // Fetched before anything is added, since a shared path is replaced by a private copy; the
    // other holders must not see the new segment. The construction entries below follow the same
    // pattern.
    SPSpath* p = writable();
    return p ? SPS_moveto(p, &gs()->ctm, x, y) : -1;
}

int SPSrmoveto(double dx, double dy)
{
    SPSpath* p = writable();
    return p ? SPS_rmoveto(p, &gs()->ctm, dx, dy) : -1;
}

int SPSlineto(double x, double y)
{
    SPSpath* p = writable();
    return p ? SPS_lineto(p, &gs()->ctm, x, y) : -1;
}

int SPSrlineto(double dx, double dy)
{
    SPSpath* p = writable();
    return p ? SPS_rlineto(p, &gs()->ctm, dx, dy) : -1;
}

int SPScurveto(double x1, double y1, double x2, double y2, double x3, double y3)
{
    SPSpath* p = writable();
    return p ? SPS_curveto(p, &gs()->ctm, x1, y1, x2, y2, x3, y3) : -1;
}

int SPSrcurveto(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3)
{
    SPSpath* p = writable();
    return p ? SPS_rcurveto(p, &gs()->ctm, dx1, dy1, dx2, dy2, dx3, dy3) : -1;
}

int SPSclosepath()
{
    SPSpath* p = writable();
    return p ? SPS_closepath(p) : -1;
}

int SPSarc(double cx, double cy, double r, double a1, double a2)
{
    SPSpath* p = writable();
    // Angles arrive in degrees, while the path layer works in radians.
    return p ? SPS_arc(p, &gs()->ctm, cx, cy, r, SPS_radians(a1), SPS_radians(a2)) : -1;
}

int SPSarcn(double cx, double cy, double r, double a1, double a2)
{
    SPSpath* p = writable();
    return p ? SPS_arcn(p, &gs()->ctm, cx, cy, r, SPS_radians(a1), SPS_radians(a2)) : -1;
}

int SPSarcto(double x1, double y1, double x2, double y2, double r, double* xt1, double* yt1,
             double* xt2, double* yt2)
{
    SPSpath* p = writable();
    return p ? SPS_arct(p, &gs()->ctm, x1, y1, x2, y2, r, xt1, yt1, xt2, yt2) : -1;
}

int SPSarct(double x1, double y1, double x2, double y2, double r)
{
    // The tangent points are computed in any case; this variant receives them in locals and drops
    // them.
    double a, b, c, d;
    return SPSarcto(x1, y1, x2, y2, r, &a, &b, &c, &d);
}

int SPScurrentpoint(double* x, double* y)
{
    double dx, dy;
    if (SPS_currentpoint(gs()->path, &dx, &dy) < 0)
        return -1;
    // Path points are stored in device space. After a moveto to (10, 10) under a scale by 2 and a
    // return to the identity matrix, the current point therefore reads (20, 20).
    if (SPS_matrix_itransform(&gs()->ctm, dx, dy, x, y) < 0)
        return singular_ctm();
    return 0;
}

// -------------------------------------------------------------- replacement

int SPSflattenpath() { return replace_path(SPS_flattenpath(gs()->path, gs()->flatness)); }

int SPSboundpath_op() { return replace_path(SPSboundpath(gs()->path)); }

int SPSreversepath() { return replace_path(SPS_reversepath(gs()->path)); }

// Dashing cuts straight pieces, so the path is flattened first: a curve
// must not reach the dasher.
int SPSdashpath()
{
    // If dashing fails after this step, the current path stays flattened.
    if (SPSflattenpath() < 0)
        return -1;
    return replace_path(SPS_dashpath(gs()->path, gs()));
}

int SPSstrokepath()
{
    if (path_empty())
        return 0;
    if (gs()->strokeadjust) {
        SPSpath* p = writable();
        if (!p)
            return -1;
        // Snapping comes before flattening, so it moves the curve control points rather than the
        // many short lines made from them.
        snap_points(p);
    }
    if (SPSflattenpath() < 0)
        return -1;
    if (replace_path(SPS_dashpath(gs()->path, gs())) < 0)
        return -1;
    return replace_path(SPS_strokepath(gs()->path, gs()));
}

int SPSstrokeoutline() { return outline_with(SPS_strokepath); }

int SPSstrokeoutline_exp() { return outline_with(SPS_strokeoutline_experimental); }

// ------------------------------------------------------------ boxes, tests

int SPSpathbbox(double* llx, double* lly, double* urx, double* ury)
{
    const SPSpath* p = gs()->path;
    // A box that has been set wins over the points and is returned exactly as stored, without a
    // conversion through the CTM.
    if (p && SPS_bbox_isset(&p->bbox)) {
        *llx = p->bbox.xmin;
        *lly = p->bbox.ymin;
        *urx = p->bbox.xmax;
        *ury = p->bbox.ymax;
        return 0;
    }
    double x0, y0, x1, y1;
    if (SPS_pathbbox(p, &x0, &y0, &x1, &y1) < 0)
        return -1;
    // All four corners are needed because a rotated CTM exchanges the extremes. Under a rotation
    // by 90 degrees the device box from (0, 0) to (10, 20) has its user corners between (0, -10)
    // and (20, 0). With a slanted CTM the result can be larger than the path itself.
    const double cx[4] = {x0, x0, x1, x1}, cy[4] = {y0, y1, y0, y1};
    double ux[4], uy[4];
    for (int i = 0; i < 4; i++)
        if (SPS_matrix_itransform(&gs()->ctm, cx[i], cy[i], &ux[i], &uy[i]) < 0)
            return singular_ctm();
    *llx = *std::min_element(ux, ux + 4);
    *lly = *std::min_element(uy, uy + 4);
    *urx = *std::max_element(ux, ux + 4);
    *ury = *std::max_element(uy, uy + 4);
    return 0;
}

int SPSsetbbox(double llx, double lly, double urx, double ury)
{
    if (!(urx >= llx) || !(ury >= lly))  // NaN too
        return fail(SPS_ERANGECHECK);
    if (!gs()->path)
        return fail(SPS_EUNDEFINEDRESULT);
    SPSpath* p = writable();
    if (!p)
        return -1;
    const SPSbbox given = {llx, lly, urx, ury};
    // A second call widens the box and never shrinks it: (0, 0, 10, 10) followed by (5, 5, 20, 8)
    // gives (0, 0, 20, 10).
    if (SPS_bbox_isset(&p->bbox))
        SPS_bbox_union(&p->bbox, &p->bbox, &given);
    else
        p->bbox = given;
    return 0;
}

int SPSispathempty() { return path_empty() ? 1 : 0; }

int SPSispathdegenerate()
{
    if (path_empty())
        return 1;
    double llx, lly, urx, ury;
    if (SPSpathbbox(&llx, &lly, &urx, &ury) < 0)
        return -1;
    // Both extents must vanish, so a horizontal line is not degenerate. Callers must tell the -1
    // of a failure from the 1 of a positive answer.
    return llx == urx && lly == ury ? 1 : 0;
}

// ---------------------------------------------------------------- iteration

int SPSpathforallstart(SPSpathforallrecord* record)
{
    // The points go back to user space through the inverse CTM.
    if (SPS_matrix_singular(&gs()->ctm)) {
        // With a null iterator, later calls on this record are harmless: the next step reports the
        // end and the closing call returns 0.
        record->iterator = nullptr;
        return singular_ctm();
    }
    if (SPS_pathforall_init(record, gs()->path, &gs()->ctm) < 0) {
        SPS_warning("sps: SPSpathforallstart: out of memory!\n");
        return -1;
    }
    return 0;
}

int SPSpathforallnext(SPSpathforallrecord* record) { return SPS_pathforall_next(record); }

// Must follow each successful start, because the record owns the iterator and, through it, a
// reference to the path.
int SPSpathforallend(SPSpathforallrecord* record) { return SPS_pathforall_done(record); }

int SPSpathforall(void* user, SPSforallpoint moveto, SPSforallpoint lineto,
                  SPSforallcurve curveto, SPSforallclose closepath)
{
    return walk_path({user, moveto, lineto, curveto, closepath}, "SPSpathforall");
}

int SPSpathforall_entry(void* user, SPSforallpoint moveto, SPSforallpoint lineto,
                        SPSforallcurve curveto, SPSforallclose closepath)
{
    // The result is dropped and 0 returned even when the walk could not start; a code recorded by
    // then stays recorded.
    SPSpathforall(user, moveto, lineto, curveto, closepath);
    return 0;
}

// -------------------------------------------------------------- diagnostics

int SPSdumppath()
{
    const SPSpath* p = gs()->path;
    if (!p || !p->first)
        return fail(SPS_ENOCURRENTPOINT);
    SPS_warning("PATHSTATE:  %s", state_name(p->state));
    SPS_warning("PATH %s\n", p->flat ? "flat" : "nonflat");
    SPS_warning("%d segment%s\n", static_cast<int>(p->count), p->count == 1 ? "" : "s");
    int n = 0;
    // Prints the stored device coordinates, and a curve as three segments; SPSenumeratepath prints
    // user coordinates and one line per curve.
    for (const SPSsegment* s = p->first; s; s = s->next)
        SPS_warning("\nSEGMENT #%d:%s (%g,%g)\n", ++n, kind_name(s->kind), s->x, s->y);
    return 0;
}

int SPSenumeratepath()
{
    return walk_path({nullptr, print_moveto, print_lineto, print_curveto, print_closepath},
                     "SPSenumeratepath");
}

// ----------------------------------------------------------------- painting

int SPSfill() { return fill_by_rule(0); }

int SPSeofill() { return fill_by_rule(1); }

int SPSstroke()
{
    if (path_empty() || charpath_active())
        return 0;
    if (SPS_matrix_singular(&gs()->ctm))
        return singular_ctm();
    if (gs()->strokeadjust) {
        SPSpath* p = writable();
        if (!p)
            return -1;
        // Done before the device is asked, so that a device and the engine's own stroker get the
        // same adjusted points.
        snap_points(p);
    }
    switch (offer_to_device(&SPSdeviceprocs::stroke)) {
    case -1: return -1;
    case 1: return SPS_gstate_newpath();
    default: break;
    }
    return paint_path(SPS_strokepathshape);
}

int SPSrectfill(double x, double y, double w, double h)
{
    if (SPS_matrix_singular(&gs()->ctm))
        return singular_ctm();
    // Only a device that fills paths itself is given one. The bracket then restores the caller's
    // current path; the direct route below never touches it.
    if (device_offers(&SPSdeviceprocs::fill)) {
        GsaveBracket bracket;
        int rv = bracket.open();
        if (rv == 0)
            rv = rectangle_path(x, y, w, h);
        if (rv == 0)
            rv = SPSfill();
        return close_bracket(bracket, rv);
    }
    ScratchShape s;
    if (!s.shape || !SPS_recttoshape(s.shape, &gs()->ctm, x, y, w, h))
        return -1;
    return SPS_fillshape(s.shape) < 0 ? -1 : 0;
}

int SPSrectstroke(double x, double y, double w, double h, const SPSmatrix* m)
{
    if (SPS_matrix_singular(&gs()->ctm))
        return singular_ctm();
    GsaveBracket bracket;
    int rv = bracket.open();
    if (rv < 0)
        return close_bracket(bracket, rv);
    const SPSdevice* dev = gs()->device;
    // The direct shape covers plain joins only: a device with a stroke slot, a join other than 0,
    // a dash or stroke adjustment each need the path route.
    if ((!dev || !dev->procs->stroke) && gs()->linejoin == 0 && !gs()->dash &&
        !gs()->strokeadjust) {
        rv = SPS_rectstroke_shape(&gs()->ctm, x, y, w, h, m, gs());
    } else {
        rv = rectangle_path(x, y, w, h);
        // Applied after the rectangle is built: its points are already in device space, so the
        // matrix shapes the pen and not the rectangle.
        if (rv == 0 && m)
            rv = SPSconcat(m);
        if (rv == 0)
            rv = SPSstroke();
    }
    return close_bracket(bracket, rv);
}

int SPSerasepage()
{
    GsaveBracket bracket;
    int rv = bracket.open();
    // Clip, colour and path are changed inside the bracket, so the caller gets all of them back
    // after the fill.
    if (rv == 0)
        rv = SPS_initclip();
    if (rv == 0) {
        if (gs()->colorspace.id != SPS_SEPARATION) {
            SPSsetgray(1.0);
            SPS_setpaintvalue(1.0);
        } else {
            SPSsetcolorspace(&SPS_all_separation_space);
            SPScolor white{};
            // A tint of 0 means no colorant in a separation space, the counterpart of gray 1
            // above.
            white.tint = 0.0;
            SPSsetcolor(&white);
        }
        rv = SPS_gstate_devicepath();
    }
    if (rv == 0)
        rv = SPSfill();
    return close_bracket(bracket, rv);
}
