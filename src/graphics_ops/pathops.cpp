// The path operators: thin handlers over the engine's path and paint entry
// points, with the engine's failures turned into PostScript errors.
#include "graphics_ops/pathops.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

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
// Rule N: every failure is nocurrentpoint, but for a point the engine
// refused as not finite (undefinedresult) and a want of memory (VMerror).
void rule_n(int rv)
{
    if (rv != 0)
        gops_raise_engine_error(SPS_errorcode, gops_code(SPS_EUNDEFINEDRESULT) | gops_code(SPS_EVMERROR),
                                SABLE_NOCURRENTPOINT);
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
    rule_n(SPSmoveto(p[0], p[1]));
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

// One number of an encoded number string (PostScript Language Reference
// 3.14.5) in representation `rep` (the low-first flag taken off).
double encoded_number(const unsigned char* b, int rep, bool low_first)
{
    auto word = [&](int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; i++)
            v |= uint32_t(b[low_first ? i : n - 1 - i]) << (8 * i);
        return v;
    };
    if (rep < 32)
        return std::ldexp(double(int32_t(word(4))), -rep);
    if (rep < 48)
        return std::ldexp(double(int16_t(word(2))), -(rep - 32));
    uint32_t bits = word(4);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The numbers of an encoded number string: typecheck when the string is
// not one, rangecheck when it is shorter than its count says.
void decode_number_string(const SableObject& s, std::vector<double>& out)
{
    const unsigned char* b = s.value.s;
    if (s.length < 4 || b[0] != 149)
        sable_error(SABLE_TYPECHECK);
    bool low_first = b[1] >= 128;
    int rep = b[1] & 0x7F;
    if (rep > 49)
        sable_error(SABLE_TYPECHECK);
    int size = rep >= 32 && rep < 48 ? 2 : 4;
    int count = low_first ? b[2] | b[3] << 8 : b[2] << 8 | b[3];
    if (4 + int64_t(count) * size > s.length)
        sable_error(SABLE_RANGECHECK);
    // rep 49 is the machine's own real, which is IEEE low byte first here.
    bool low = rep == 49 ? true : low_first;
    for (int i = 0; i < count; i++)
        out.push_back(encoded_number(b + 4 + i * size, rep, low));
}

// The rectangle operands, popped: four numbers, an array of 4n numbers or
// an encoded number string of 4n numbers. The executor puts them back on
// an error.
std::vector<double> pop_rectangles()
{
    sable_need(1);
    std::vector<double> r;
    const SableObject& top = sable_operand(0);
    if (sable_is_number(top)) {
        r.resize(4);
        sable_pop_reals(r.data(), 4);
        return r;
    }
    SableObject o = sable_pop();
    if (sable_is(o, SABLE_T_STRING)) {
        decode_number_string(o, r);
    } else if (sable_is(o, SABLE_T_ARRAY)) {
        for (int i = 0; i < o.length; i++) {
            if (!sable_is_number(o.value.a[i]))
                sable_error(SABLE_TYPECHECK);
            r.push_back(sable_real_value(o.value.a[i]));
        }
    } else {
        sable_error(SABLE_TYPECHECK);
    }
    if (r.size() % 4 != 0)
        sable_error(SABLE_RANGECHECK);
    return r;
}

void op_rectfill()
{
    std::vector<double> r = pop_rectangles();
    for (size_t i = 0; i < r.size(); i += 4)
        rule_u(SPSrectfill(r[i], r[i + 1], r[i + 2], r[i + 3]));
}

void op_rectclip()
{
    std::vector<double> r = pop_rectangles();
    rule_u(SPS_rectclips(r.data(), static_cast<int>(r.size() / 4)));
}

// The rectangles, then an optional matrix that the stroke is made in, on
// top of the rectangles' operands.
void op_rectstroke()
{
    sable_need(1);
    const SableObject& top = sable_operand(0);
    // Six numbers are never rectangles, which come in fours.
    bool with_matrix = sable_is(top, SABLE_T_ARRAY) && top.length == 6 && sable_ostack.count >= 2;
    SPSmatrix m;
    SableObject matrix;
    if (with_matrix) {
        matrix = sable_pop();
        sable_array_to_spsmatrix(&m, &matrix);
    }
    std::vector<double> r = pop_rectangles();
    for (size_t i = 0; i < r.size(); i += 4)
        rule_u(SPSrectstroke(r[i], r[i + 1], r[i + 2], r[i + 3], with_matrix ? &m : nullptr));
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
