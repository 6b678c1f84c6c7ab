// The path operators: thin handlers over the engine's path and paint entry
// points, with the engine's failures turned into PostScript errors.
#include "graphics_ops/pathops.h"

#include <cmath>
#include <iterator>

#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/paint.h"
#include "engine/pathalg.h"
#include "engine/span.h"
#include "graphics_ops/engine_errors.h"
#include "graphics_ops/matrixops.h"
#include "graphics_ops/upathops.h"
#include "interp/dict.h"
#include "interp/diag.h"
#include "interp/error.h"
#include "interp/exec.h"
#include "interp/miscops.h"
#include "interp/scanner.h"
#include "interp/vm.h"

namespace {

// ---------------------------------------------------------------- engine failures

// Rule P: no current point is nocurrentpoint, anything else undefinedresult.
void rule_p(int rv)
{
    if (rv != 0)
        gops_raise_engine_error(SPS_errorcode, gops_code(SPS_ENOCURRENTPOINT), SABLE_UNDEFINEDRESULT);
}
// Rule N: every failure is nocurrentpoint.
void rule_n(int rv)
{
    if (rv != 0)
        sable_error(SABLE_NOCURRENTPOINT);
}
// Rule U: every failure is undefinedresult.
void rule_u(int rv)
{
    if (rv != 0)
        sable_error(SABLE_UNDEFINEDRESULT);
}

// ---------------------------------------------------------------- operands

// ---------------------------------------------------------------- construction

void op_newpath() { SPSnewpath(); }

void op_currentpoint()
{
    double x, y;
    rule_p(SPScurrentpoint(&x, &y));
    sable_push_reals({x, y});
}

void op_moveto()
{
    double p[2];
    sable_pop_reals(p, 2);
    SPSmoveto(p[0], p[1]);
}

template <int (*entry)(double, double)>
void op_point_n()
{
    double p[2];
    sable_pop_reals(p, 2);
    rule_n(entry(p[0], p[1]));
}

template <int (*entry)(double, double, double, double, double, double)>
void op_curve_n()
{
    double p[6];
    sable_pop_reals(p, 6);
    rule_n(entry(p[0], p[1], p[2], p[3], p[4], p[5]));
}

template <int (*entry)(double, double, double, double, double)>
void op_arc()
{
    double p[5];
    sable_pop_reals(p, 5);
    entry(p[0], p[1], p[2], p[3], p[4]);
}

void op_arcto()
{
    double p[5];
    sable_pop_reals(p, 5);
    double xt1, yt1, xt2, yt2;
    rule_p(SPSarcto(p[0], p[1], p[2], p[3], p[4], &xt1, &yt1, &xt2, &yt2));
    sable_push_reals({xt1, yt1, xt2, yt2});
}

void op_arct()
{
    double p[5];
    sable_pop_reals(p, 5);
    rule_p(SPSarct(p[0], p[1], p[2], p[3], p[4]));
}

// Entries whose failure is not reported.
template <int (*entry)()>
void op_ignored()
{
    entry();
}

// Entries whose every failure is undefinedresult.
template <int (*entry)()>
void op_rule_u()
{
    rule_u(entry());
}

int unionpath() { return SPSunionpath(); }
int eounionpath() { return SPSeounionpath(); }

// ---------------------------------------------------------------- queries

void op_pathbbox()
{
    double llx, lly, urx, ury;
    rule_p(SPSpathbbox(&llx, &lly, &urx, &ury));
    sable_push_reals({llx, lly, urx, ury});
}

template <int (*entry)()>
void op_predicate()
{
    sable_opush(sable_bool(entry() != 0));
}

template <int (*entry)(double, double)>
void op_inside()
{
    double p[2];
    sable_pop_reals(p, 2);
    sable_opush(sable_bool(entry(p[0], p[1]) != 0));
}

// ---------------------------------------------------------------- pathforall

SableObject pop_procedure()
{
    SableObject o = sable_pop();
    if (!sable_is(o, SABLE_T_ARRAY) || !sable_is_exec(o))
        sable_error(SABLE_TYPECHECK);
    return o;
}

// Ends the engine's enumeration however the loop is left. While an error
// unwinds, one raised by the end call is dropped: the first is on its way.
struct Enumeration {
    SPSpathforallrecord record{};
    bool open = false;
    Enumeration() = default;
    Enumeration(const Enumeration&) = delete;
    Enumeration& operator=(const Enumeration&) = delete;
    ~Enumeration()
    {
        if (!open)
            return;
        try {
            SPSpathforallend(&record);
        } catch (...) {
        }
    }
    void end()
    {
        open = false;
        SPSpathforallend(&record);
    }
};

enum { kMove, kLine, kCurve, kClose, kProcs };

// Takes the procedures off the execution stack however the walk ends,
// unless a stop has already unwound below them.
struct WaitingProcedures {
    const int base = sable_estack.count;
    WaitingProcedures() = default;
    WaitingProcedures(const WaitingProcedures&) = delete;
    WaitingProcedures& operator=(const WaitingProcedures&) = delete;
    ~WaitingProcedures()
    {
        if (sable_estack.count > base)
            sable_estack.count = base;
    }
};

// The procedures wait on the execution stack, below the frame of each
// call, so that a collection run by one of them still reaches them all;
// `exit` stops at the call's own marker above them, while `stop` takes
// them off with everything else it unwinds.
void op_pathforall()
{
    sable_need(kProcs);
    SableObject procs[kProcs];
    for (int k = kClose; k >= kMove; k--)
        procs[k] = pop_procedure();
    WaitingProcedures waiting;
    for (const SableObject& p : procs)
        sable_push(sable_estack, p);
    Enumeration e;
    e.open = SPSpathforallstart(&e.record) == 0;
    while (e.open && SPSpathforallnext(&e.record) == 0) {
        const SPSpathforallrecord& r = e.record;
        int k;
        switch (r.kind) {
        case SPS_MOVETO:
        case SPS_LINETO:
            k = r.kind == SPS_MOVETO ? kMove : kLine;
            sable_push_reals({r.x1, r.y1});
            break;
        case SPS_CURVETO:
            k = kCurve;
            sable_push_reals({r.x1, r.y1, r.x2, r.y2, r.x3, r.y3});
            break;
        case SPS_CLOSEPATH: k = kClose; break;
        default: sable_fatal("pathforallnext: I've fallen through a trapdoor!\n");
        }
        SableObject proc = sable_estack.base[waiting.base + k];
        if (sable_execute(&proc) != 0)
            break;
    }
    if (e.open)
        e.end();
}

// ---------------------------------------------------------------- rectangles

void op_rectfill()
{
    double r[4];
    sable_pop_reals(r, 4);
    rule_u(SPSrectfill(r[0], r[1], r[2], r[3]));
}

// Four numbers, or an array whose first four elements are the rectangle;
// only that first rectangle is used.
void op_rectclip()
{
    sable_need(1);
    const SableObject& top = sable_operand(0);
    if (sable_is_number(top)) {
        double r[4];
        sable_pop_reals(r, 4);
        rule_u(SPS_rectclip(r[0], r[1], r[2], r[3]));
        return;
    }
    if (!sable_is(top, SABLE_T_ARRAY))
        sable_error(SABLE_TYPECHECK);
    SableObject a = sable_pop();
    if (a.length < 4)
        sable_error(SABLE_RANGECHECK);
    double r[4];
    for (int i = 0; i < 4; i++) {
        if (!sable_is_number(a.value.a[i]))
            sable_error(SABLE_TYPECHECK);
        r[i] = sable_real_value(a.value.a[i]);
    }
    rule_u(SPS_rectclip(r[0], r[1], r[2], r[3]));
}

// Four numbers, optionally followed by a matrix to stroke in.
void op_rectstroke()
{
    sable_need(4);
    if (sable_is_number(sable_operand(0))) {
        double r[4];
        sable_pop_reals(r, 4);
        rule_u(SPSrectstroke(r[0], r[1], r[2], r[3], nullptr));
        return;
    }
    if (!sable_is(sable_operand(0), SABLE_T_ARRAY))
        sable_error(SABLE_TYPECHECK);
    sable_need(5);
    SableObject a = sable_pop();
    double r[4];
    sable_pop_reals(r, 4);
    SPSmatrix m;
    sable_array_to_spsmatrix(&m, &a);
    rule_u(SPSrectstroke(r[0], r[1], r[2], r[3], &m));
}

// ---------------------------------------------------------------- splines

// Coordinate pair i of the point array; typecheck unless both are numbers.
void point_at(const SableObject& a, int i, double* x, double* y)
{
    const SableObject& ox = a.value.a[2 * i];
    const SableObject& oy = a.value.a[2 * i + 1];
    if (!sable_is_number(ox) || !sable_is_number(oy))
        sable_error(SABLE_TYPECHECK);
    *x = sable_real_value(ox);
    *y = sable_real_value(oy);
}

void op_splinesegment()
{
    sable_need(3);
    double tension = sable_pop_real();
    int index = sable_pop_type(SABLE_T_INTEGER).value.i;
    SableObject a = sable_pop_type(SABLE_T_ARRAY);
    int n = a.length / 2;
    if (index < 0 || index > n - 2)
        sable_error(SABLE_RANGECHECK);
    double p[8];
    point_at(a, index, &p[2], &p[3]);
    point_at(a, index + 1, &p[4], &p[5]);
    if (index == 0) {
        p[0] = 2 * p[2] - p[4];
        p[1] = 2 * p[3] - p[5];
    } else {
        point_at(a, index - 1, &p[0], &p[1]);
    }
    if (index == n - 2) {
        p[6] = 2 * p[4] - p[2];
        p[7] = 2 * p[5] - p[3];
    } else {
        point_at(a, index + 2, &p[6], &p[7]);
    }
    double c[4];
    spline_to_bezier(p, tension, c);
    sable_push_reals({c[0], c[1], c[2], c[3], p[4], p[5]});
}

// ---------------------------------------------------------------- the table

// Which switch a row is registered under.
enum Switch { kAlways, kLevel2, kExtension };

// A row holds this module's own record, or points at the record of the
// module that supplies it.
struct PathOp {
    SableOperator own;
    const SableOperator* shared;
    Switch when;
};

constexpr PathOp row(void (*handler)(), const char* name, Switch when)
{
    return {{.handler = handler, .unwind = nullptr, .name = name}, nullptr, when};
}

constexpr PathOp row(const SableOperator* shared, Switch when) { return {{}, shared, when}; }

// The path operator table, in its fixed order. The user-path and
// path-algebra rows point at the records their own module supplies.
const PathOp path_ops[] = {
    row(op_newpath, "newpath", kAlways),
    row(op_currentpoint, "currentpoint", kAlways),
    row(op_moveto, "moveto", kAlways),
    row(op_point_n<SPSrmoveto>, "rmoveto", kAlways),
    row(op_point_n<SPSlineto>, "lineto", kAlways),
    row(op_point_n<SPSrlineto>, "rlineto", kAlways),
    row(op_arc<SPSarc>, "arc", kAlways),
    row(op_arc<SPSarcn>, "arcn", kAlways),
    row(op_arcto, "arcto", kAlways),
    row(op_arct, "arct", kLevel2),
    row(op_curve_n<SPScurveto>, "curveto", kAlways),
    row(op_curve_n<SPSrcurveto>, "rcurveto", kAlways),
    row(op_ignored<SPSclosepath>, "closepath", kAlways),
    row(op_ignored<SPSflattenpath>, "flattenpath", kAlways),
    row(op_ignored<SPSreversepath>, "reversepath", kAlways),
    row(op_ignored<SPSstrokepath>, "strokepath", kAlways),
    row(op_ignored<SPSstrokeoutline>, "strokeoutline", kExtension),
    row(op_ignored<SPSstrokeoutline_exp>, "strokeoutline_exp", kExtension),
    row(op_pathbbox, "pathbbox", kAlways),
    {{.handler = op_pathforall, .unwind = sable_nop, .name = "pathforall"}, nullptr, kAlways},
    row(op_ignored<SPS_clippath>, "clippath", kAlways),
    row(op_ignored<SPS_initclip>, "initclip", kAlways),
    row(op_rule_u<SPS_clip>, "clip", kAlways),
    row(op_rule_u<SPS_eoclip>, "eoclip", kAlways),
    row(op_rule_u<SPSerasepage>, "erasepage", kAlways),
    row(op_rule_u<SPSfill>, "fill", kAlways),
    row(op_rule_u<SPSeofill>, "eofill", kAlways),
    row(op_rule_u<SPSstroke>, "stroke", kAlways),
    row(op_rectfill, "rectfill", kLevel2),
    row(op_rectclip, "rectclip", kLevel2),
    row(op_rectstroke, "rectstroke", kLevel2),
    row(op_inside<SPSinfill>, "infill", kLevel2),
    row(op_inside<SPSineofill>, "ineofill", kLevel2),
    row(op_inside<SPS_instroke>, "instroke", kLevel2),
    row(&upathop_upath, kLevel2),
    row(&upathop_setbbox, kLevel2),
    row(&upathop_ufill, kLevel2),
    row(&upathop_ueofill, kLevel2),
    row(&upathop_ustroke, kLevel2),
    row(&upathop_inufill, kLevel2),
    row(&upathop_inueofill, kLevel2),
    row(&upathop_inustroke, kLevel2),
    row(&upathop_ustrokepath, kLevel2),
    row(&upathop_uappend, kLevel2),
    row(op_predicate<SPSispathempty>, "ispathempty", kExtension),
    row(op_predicate<SPSispathdegenerate>, "ispathdegenerate", kExtension),
    row(op_ignored<SPSdashpath>, "dashpath", kExtension),
    row(op_ignored<SPSboundpath_op>, "boundpath", kExtension),
    row(op_ignored<unionpath>, "unionpath", kExtension),
    row(op_ignored<eounionpath>, "eounionpath", kExtension),
    row(&upathop_unionupaths, kExtension),
    row(&upathop_intersectupaths, kExtension),
    row(&upathop_differenceupaths, kExtension),
    row(&upathop_spreadupaths, kExtension),
    row(&upathop_deleteupath, kExtension),
    row(op_ignored<SPSdumppath>, "dumppath", kExtension),
    row(op_ignored<SPSenumeratepath>, "enumeratepath", kExtension),
    row(op_splinesegment, "splinesegment", kExtension),
    row(&upathop_upatharea, kExtension),
    row(&upathop_newpgraph, kExtension),
    row(&upathop_deletepgraph, kExtension),
    row(&upathop_setbboxpgraph, kExtension),
    row(&upathop_getbboxpgraph, kExtension),
    row(&upathop_addpathpgraph, kExtension),
    row(&upathop_simplifypgraph, kExtension),
    row(&upathop_getpathpgraph, kExtension),
    row(&upathop_getedgespgraph, kExtension),
};
static_assert(std::size(path_ops) == 67, "the path operator table has 67 rows");

}  // namespace

// ---------------------------------------------------------------- entry points

void spline_to_bezier(const double p[8], double tension, double out[4]) noexcept
{
    const double k = (1.0 - tension) / 3.0;
    const double d01 = std::hypot(p[2] - p[0], p[3] - p[1]);
    const double d12 = std::hypot(p[4] - p[2], p[5] - p[3]);
    const double d23 = std::hypot(p[6] - p[4], p[7] - p[5]);
    const double s1 = d01 + d12 != 0 ? k * d12 / (d01 + d12) : 0.0;
    const double s2 = d12 + d23 != 0 ? k * d12 / (d12 + d23) : 0.0;
    out[0] = p[2] + s1 * (p[4] - p[0]);
    out[1] = p[3] + s1 * (p[5] - p[1]);
    out[2] = p[4] - s2 * (p[6] - p[2]);
    out[3] = p[5] - s2 * (p[7] - p[3]);
}

void pathops_init()
{
    for (const PathOp& r : path_ops) {
        bool on = r.when == kAlways || (r.when == kLevel2 && sable_level2_ops) ||
                  (r.when == kExtension && sable_extensions);
        if (on)
            add_op(r.shared ? r.shared : &r.own);
    }
}
