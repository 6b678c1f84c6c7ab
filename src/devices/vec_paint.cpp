// The vector device's painting: fill, eofill, stroke, clip and eoclip of
// the current path, handed to the builder contour by contour in model
// millimetres with the colour, line width and dash of the graphics state.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "devices/vec_device.h"
#include "engine/colorfn.h"
#include "engine/dash.h"
#include "engine/gstate.h"
#include "engine/matrix.h"
#include "engine/paint.h"
#include "interp/error.h"
#include "model/builder.h"
#include "platform/saturate.h"

// What the builder takes per piece of a contour; the device's own record
// has the same layout.
struct VecContourSegment {
    std::int32_t kind;  // 1 line, 2 curve
    std::int32_t unused;
    // A line fills only x1 and y1 and leaves the rest at zero. A curve fills the three points in
    // the order the callback receives them.
    double x1, y1, x2, y2, x3, y3;
    double spare;
};
// Two 4-byte integers and seven doubles: 8 + 56 = 64 bytes without padding.
static_assert(sizeof(VecContourSegment) == 64);

namespace {

// ---------------------------------------------------------------- records

constexpr int kFirstSegments = 100;
constexpr unsigned kDashSize = 1024;  // the terminator included

// The contour collector shared by the path callbacks.
struct Collector {
    int state;  // 2 nothing since the walk began, 0 started, 1 has segments
    VecContourSegment* segs;
    // Counted in segments, not bytes. It goes with segs and is 0 whenever segs is null.
    int capacity;
    int count;
    int closed;
    // Kept apart from the segments because the builder takes the start point as arguments of its
    // own.
    double start_x, start_y;
};
// The segment array outlives a paint call and is reused by the next path. Only a failed growth or
// vec_paint_reset with release set frees it.
Collector collector = {2, nullptr, 0, 0, 0, 0.0, 0.0};

// ---------------------------------------------------------------- helpers

void say(const char* text) noexcept
{
    ssize_t rc = ::write(2, text, std::strlen(text));
    (void)rc;
}

// Sends the gathered segments to the builder as one contour and empties the count and the closed
// flag. The state and the start point stay as they are, so a caller that goes on with the path
// must set the state itself.
void hand_over() noexcept
{
    static_assert(sizeof(MrwContourRecord) == sizeof(double) * 6 + 8);
    // The builder reads type and three points; the device's element carries
    // an unused tail, so the pieces are copied into the builder's records.
    auto* records = static_cast<MrwContourRecord*>(
        std::malloc(sizeof(MrwContourRecord) * static_cast<unsigned>(collector.count ? collector.count : 1)));
    // Without memory this contour is dropped, but the collector is still emptied below, so the
    // next contour starts afresh.
    if (!records) {
        say("Can't allocate contour array.\n");
    } else {
        for (int i = 0; i < collector.count; i++) {
            const VecContourSegment& s = collector.segs[i];
            records[i] = {static_cast<std::uint32_t>(s.kind), 0,
                          {{s.x1, s.y1}, {s.x2, s.y2}, {s.x3, s.y3}}};
        }
        mrw_add_contour(records, collector.start_x, collector.start_y, collector.count,
                        collector.closed);
        std::free(records);
    }
    collector.count = 0;
    collector.closed = 0;
}

// True when segs[count] may be written. After a failure segs stays null, so later segments are
// skipped until a moveto allocates a new array.
bool room_for_one(const char* message) noexcept
{
    if (!collector.segs)
        return false;
    if (collector.count < collector.capacity)
        return true;
    void* grown = nullptr;
    // Doubling from 100 gives 13107200, still under the limit of 16777216, so one more step to
    // 26214400 is allowed and the next is refused. The capacity thus stays well inside an int.
    if (collector.capacity < (1 << 24))
        grown = std::realloc(collector.segs, sizeof(VecContourSegment) *
                                                 static_cast<std::size_t>(collector.capacity) * 2);
    if (!grown) {
        say(message);
        // A refused or failed realloc leaves the old block allocated, so it is released here. The
        // null pointer also keeps the callbacks from handing over a contour with its end cut off.
        std::free(collector.segs);
        collector.segs = nullptr;
        collector.capacity = 0;
        collector.count = 0;
        return false;
    }
    collector.segs = static_cast<VecContourSegment*>(grown);
    collector.capacity *= 2;
    return true;
}

void VEC_pathMoveto(void*, double x, double y)
{
    double s = vec_unit_scale();
    // State 1 means an open contour is still waiting, since a closed one was handed over by its
    // closepath. Of two movetos in a row, the first therefore leaves no contour.
    if (collector.state == 1 && collector.segs)
        hand_over();
    collector.closed = 0;
    collector.count = 0;
    // paint has made the model matrix current before the walk, so the points arrive in model space
    // and only the unit scale is left to divide out.
    collector.start_x = x / s;
    collector.start_y = y / s;
    if (!collector.segs) {
        collector.segs = static_cast<VecContourSegment*>(
            std::calloc(kFirstSegments, sizeof(VecContourSegment)));
        if (collector.segs)
            collector.capacity = kFirstSegments;
        else
            say("Can't allocate contour array.\n");
        collector.count = 0;
    }
    collector.state = 0;
}

void VEC_pathLineto(void*, double x, double y)
{
    double s = vec_unit_scale();
    if (room_for_one("Can't reallocate path contour array.\n"))
        collector.segs[collector.count++] = {1, 0, x / s, y / s, 0, 0, 0, 0, 0};
    // Set even when the segment could not be stored; the tests of segs elsewhere then prevent a
    // hand-over.
    collector.state = 1;
}

void VEC_pathCurveto(void*, double x1, double y1, double x2, double y2, double x3, double y3)
{
    double s = vec_unit_scale();
    if (room_for_one("Can't reallocate path contour array."))
        collector.segs[collector.count++] = {2, 0, x1 / s, y1 / s, x2 / s, y2 / s, x3 / s, y3 / s, 0};
    collector.state = 1;
}

void VEC_pathClosepath(void*)
{
    // A closepath straight after a moveto or another closepath has no segments to close and is
    // ignored.
    if (collector.state != 1)
        return;
    collector.closed = 1;
    if (collector.segs)
        hand_over();
    // Keeps the next moveto, or the end of the walk, from sending the same contour twice. The
    // start point remains valid for segments that follow without a moveto.
    collector.state = 0;
}


// Writes `count` copies of c; once the string is full the last place takes
// what would have followed, so the loop never runs past the buffer.
void put_run(char* buf, unsigned* pos, char c, std::int64_t count) noexcept
{
    // This is 1022, which leaves index 1023 for the terminator. A run of 2000 fills 0 to 1021 in
    // the loop and 1022 below, and ends with *pos at 1023. Later runs only overwrite index 1022.
    constexpr unsigned last = kDashSize - 2;
    for (; count > 0 && *pos < last; count--)
        buf[(*pos)++] = c;
    if (count > 0) {
        buf[last] = c;
        *pos = last + 1;
    }
}

// Common body of the five painting operators. Attributes go to the builder first, then the
// contours, then the end of the path. The result is 1 for eoclip and 0 otherwise, for an empty
// path too.
int paint(SPSdevice* device, int op)
{
    VecDevicePrivate* p = &reinterpret_cast<VecDevice*>(device)->priv;
    const bool clip = op == VEC_PAINT_CLIP || op == VEC_PAINT_EOCLIP;
    const int result = op == VEC_PAINT_EOCLIP ? 1 : 0;
    p->paint_op = op;
    // The level indexes the counts below, so it must not be negative. This happens even when the
    // path turns out to be empty.
    if (clip && p->clip_level < 0)
        p->clip_level = 0;
    if (SPSispathempty())
        return result;
    double s = vec_unit_scale();
    double width_mm = 0;
    if (op == VEC_PAINT_STROKE) {
        double w = 0;
        SPS_currentlinewidth(&w);
        // The width is measured as the vector (w, 0) sent through the CTM, so rotation does not
        // change it, and under uneven scaling only the x direction counts. Width 2 under a scale
        // of 3 becomes length 6 before the unit conversion.
        double dx = w, dy = 0;
        SPSdtransform(&dx, &dy);
        width_mm = std::hypot(dx, dy) / VEC_POINTS_PER_MM / s;
        // A line width no writer could write is the document's error, as
        // it is when the engine strokes; nothing has been handed over yet.
        if (!std::isfinite(width_mm))
            sable_error(SABLE_UNDEFINEDRESULT);
    }
    if (clip) {
        if (opt_get_clipping() && p->counts)
            p->counts[p->clip_level]++;
        mrw_mark_clip();
    } else {
        double r = 0, g = 0, b = 0;
        SPScurrentrgbcolor(&r, &g, &b);
        VEC_applyTransfer(&r, &g, &b);
        if (op == VEC_PAINT_STROKE) {
            mrw_set_stroke_rgb(r, g, b);
            mrw_set_line_width(width_mm);
            double elements[SPS_MAXDASH];
            int n = 0;
            double offset = 0;
            SPScurrentdash(elements, &n, &offset);
            if (n >= 1)
                VEC_dashString(device, elements, n, offset);
        } else {
            mrw_set_fill_rgb(r, g, b);
        }
    }
    // Must come before vec_set_model_matrix, which replaces the CTM.
    SPScurrentmatrix(&p->saved_ctm);
    vec_set_model_matrix(&p->model_matrix);
    collector.state = 2;
    // Puts the caller's CTM back on return, and also if an exception unwinds through the path
    // walk.
    struct Restore {
        SPSmatrix* m;
        ~Restore() { SPSsetmatrix(m); }
    } restore{&p->saved_ctm};
    SPSpathforall(p, VEC_pathMoveto, VEC_pathLineto, VEC_pathCurveto, VEC_pathClosepath);
    // An open last contour has no moveto after it to hand it over, so it is sent here, ahead of
    // the end of the path.
    if (collector.state == 1 && collector.segs) {
        hand_over();
    }
    mrw_end_path();
    return result;
}

}  // namespace

// ---------------------------------------------------------------- entry points

void VEC_applyTransfer(double* r, double* g, double* b)
{
    // A component whose function is null passes unchanged.
    SPScolorfn red = nullptr, green = nullptr, blue = nullptr, gray = nullptr;
    SPScurrentcolortransfer(&red, &green, &blue, &gray);
    if (red)
        *r = red(*r);
    if (green)
        *g = green(*g);
    if (blue)
        *b = blue(*b);
}

// Computes the matrix by making it the current one, so a caller must save its CTM first and
// restore it later. The y axis is flipped: model y of VEC_PAGE_TOP_MM times the unit scale lands
// on device y 0.
void vec_set_model_matrix(SPSmatrix* out) noexcept
{
    SPSsetmatrix(&SPS_identity_matrix);
    SPSscale(VEC_POINTS_PER_MM, -VEC_POINTS_PER_MM);
    SPStranslate(0, -VEC_PAGE_TOP_MM * vec_unit_scale());
    SPScurrentmatrix(out);
}

// Elements at even positions become dashes and those at odd positions gaps. A dash gives one '-'
// per two units and a '*' for an odd unit left over, so 5 is written as "--*". The offset is only
// tested for its sign.
void VEC_dashString(SPSdevice*, const double* elements, int count, double offset)
{
    if (count < 1 || !elements || offset < 0)
        return;
    if (count > SPS_MAXDASH)
        count = SPS_MAXDASH;
    double values[SPS_MAXDASH + 1];
    std::memcpy(values, elements, sizeof(double) * static_cast<unsigned>(count));
    // Repeating the last element makes the pattern end with a gap: 1 2 3 becomes 1 2 3 3. The
    // array has one spare place for this.
    if (count % 2)
        values[count] = values[count - 1], count++;
    char buf[kDashSize];
    unsigned pos = 0;
    for (int i = 0; i < count; i++) {
        if (i % 2 == 0) {
            std::int64_t e = platform_saturate_i64(values[i]);
            put_run(buf, &pos, '-', e / 2);
            if (e % 2)
                put_run(buf, &pos, '*', 1);
        } else {
            // One space per started unit: a gap of 1.5 gives two.
            double g = values[i];
            std::int64_t spaces = g > 0 ? platform_saturate_i64(std::ceil(g)) : 0;
            put_run(buf, &pos, ' ', spaces);
        }
    }
    // put_run leaves pos at 1023 at most, so the terminator always fits.
    buf[pos] = '\0';
    mrw_set_dash(buf);
}

int VEC_fill(SPSdevice* device) { return paint(device, VEC_PAINT_FILL); }
int VEC_eofill(SPSdevice* device) { return paint(device, VEC_PAINT_EOFILL); }
int VEC_stroke(SPSdevice* device) { return paint(device, VEC_PAINT_STROKE); }
int VEC_clip(SPSdevice* device) { return paint(device, VEC_PAINT_CLIP); }
int VEC_eoclip(SPSdevice* device) { return paint(device, VEC_PAINT_EOCLIP); }

void vec_paint_reset(bool release) noexcept
{
    if (release)
        std::free(collector.segs);
    // A null array must go with capacity 0. Without release, an existing array keeps the size it
    // has grown to for the next path.
    if (release || !collector.segs) {
        collector.segs = nullptr;
        collector.capacity = 0;
    }
    collector.state = 2;
    collector.count = 0;
    collector.closed = 0;
    collector.start_x = collector.start_y = 0.0;
}
