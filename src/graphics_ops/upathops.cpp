// The user-path and path-algebra operators: user paths and planar graphs as
// PostScript objects, the encoded user-path interpreter and the operators
// over them, with the engine's failures turned into PostScript errors.
#include "graphics_ops/upathops.h"

#include <iterator>

#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/handles.h"
#include "engine/paint.h"
#include "engine/pathalg.h"
#include "engine/upath.h"
#include "graphics_ops/engine_errors.h"
#include "graphics_ops/matrixops.h"
#include "graphics_ops/psgstate.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/exec.h"
#include "interp/numconv.h"
#include "interp/vm.h"

namespace {

// ------------------------------------------------------------ handle table

// A document holds a user path by handle, so that an object left over from
// deleteupath (or one forged by a copy of its bits) is refused rather than
// dereferenced. Handle 0 is the empty user path that upath makes without a
// current path; it names no record.
constinit SPShandletable table = SPS_HANDLETABLE_EMPTY;

void drop_userpath(void* u) { SPSdeleteupath(static_cast<SPSuserpath*>(u)); }

// ---------------------------------------------------------------- operands

// Rule L: engine code 4 is limitcheck, 5 rangecheck, anything else
// undefinedresult.
void rule_l(int rv)
{
    if (rv < 0)
        gops_raise_engine_error(SPS_errorcode, gops_code(SPS_ELIMITCHECK) | gops_code(SPS_ERANGECHECK),
                                SABLE_UNDEFINEDRESULT);
}

SPSuserpath* pop_userpath()
{
    SableObject o = sable_pop();
    return upathops_userpath(o);
}

// A pgraph object whose graph is alive; one left without a graph (by a
// newpgraph the engine refused) or by deletepgraph is invalidaccess.
SPSpgraphhandle pop_pgraph()
{
    SableObject o = sable_pop_type(SABLE_T_PGRAPH);
    if (!SPS_pgraph_from_handle(o.value.bits))
        sable_error(SABLE_INVALIDACCESS);
    return o.value.bits;
}

SableObject pgraph_object(SPSpgraphhandle h)
{
    SableObject o = sable_obj(SABLE_T_PGRAPH, SABLE_F_EXEC);
    o.value.bits = h;
    return o;
}

bool is_array(const SableObject& o)
{
    return sable_is(o, SABLE_T_ARRAY) || sable_is(o, SABLE_T_PACKEDARRAY);
}

bool readable(const SableObject& o)
{
    uint32_t a = sable_access_bits(o);
    return a == SABLE_ACC_UNLIMITED || a == SABLE_ACC_READONLY;
}

// ------------------------------------------------------ encoded user paths

// Operands of the operator codes 0 (setbbox) to 11 (ucache).
constexpr int kOperandCount[] = {4, 2, 2, 2, 2, 6, 6, 5, 5, 5, 0, 0};
constexpr int kCodes = static_cast<int>(std::size(kOperandCount));
constexpr int kLastPathCode = 10;  // closepath; ucache builds nothing

int operand_count(int code) { return code <= kLastPathCode ? kOperandCount[code] : 0; }

void call_engine(int code, const double* v)
{
    switch (code) {
    case 0: SPSsetbbox(v[0], v[1], v[2], v[3]); break;
    case 1: SPSmoveto(v[0], v[1]); break;
    case 2: SPSrmoveto(v[0], v[1]); break;
    case 3: SPSlineto(v[0], v[1]); break;
    case 4: SPSrlineto(v[0], v[1]); break;
    case 5: SPScurveto(v[0], v[1], v[2], v[3], v[4], v[5]); break;
    case 6: SPSrcurveto(v[0], v[1], v[2], v[3], v[4], v[5]); break;
    case 7: SPSarc(v[0], v[1], v[2], v[3], v[4]); break;
    case 8: SPSarcn(v[0], v[1], v[2], v[3], v[4]); break;
    case 9: SPSarct(v[0], v[1], v[2], v[3], v[4]); break;
    case 10: SPSclosepath(); break;
    default: break;
    }
}

// Calls f(code, times) for every code of the operator string. In the
// binary form a byte from 12 up is a repeat count for the code after it,
// which it consumes: b - 32 times, none at b <= 32 (PostScript Language
// Reference 4.6.2); a count with no code after it is a rangecheck.
template <class F>
void for_each_code(const SableObject& ops, bool repeats, F f)
{
    for (int i = 0; i < ops.length; i++) {
        int b = ops.value.s[i];
        if (b < kCodes || !repeats) {
            f(b, 1);
            continue;
        }
        if (++i == ops.length)
            sable_error(SABLE_RANGECHECK);
        f(ops.value.s[i], b > 32 ? b - 32 : 0);
    }
}

// How many operands the operator string takes.
int64_t operands_needed(const SableObject& ops, bool repeats)
{
    int64_t need = 0;
    for_each_code(ops, repeats, [&](int code, int times) { need += int64_t(times) * operand_count(code); });
    return need;
}

// Operands from an array of numbers; checked whole before the first call.
void interpret_array(const SableObject& operands, const SableObject& ops)
{
    int64_t need = operands_needed(ops, false);
    if (need > operands.length)
        sable_error(SABLE_RANGECHECK);
    for (int64_t i = 0; i < need; i++)
        if (!sable_is_number(operands.value.a[i]))
            sable_error(SABLE_TYPECHECK);
    const SableObject* next = operands.value.a;
    for_each_code(ops, false, [&](int code, int) {
        double v[6];
        const int n = operand_count(code);
        for (int k = 0; k < n; k++)
            v[k] = sable_number(*next++);
        call_engine(code, v);
    });
}

// The binary form: whatever its header says, the numbers start at byte 4
// and are 16-bit big-endian two's-complement integers.
void interpret_binary(const SableObject& operands, const SableObject& ops)
{
    constexpr int64_t kHeader = 4;
    if (kHeader + 2 * operands_needed(ops, true) > operands.length)
        sable_error(SABLE_RANGECHECK);
    const unsigned char* next = operands.value.s + kHeader;
    for_each_code(ops, true, [&](int code, int times) {
        const int n = operand_count(code);
        for (int t = 0; t < times; t++) {
            double v[6];
            for (int k = 0; k < n; k++, next += 2)
                v[k] = static_cast<int16_t>(static_cast<uint16_t>(next[0] << 8 | next[1]));
            call_engine(code, v);
        }
    });
}

// ------------------------------------------------------------ building

// Plain user paths are procedures run by the executor; anything else is
// read as an encoded user path.
bool is_plain(const SableObject& d) { return is_array(d) && sable_is_exec(d) && d.length > 4; }

// Adds the described path to the current path: 0, or the stop flag of a
// plain user path whose procedure stopped.
int build(const SableObject& description)
{
    if (is_plain(description))
        return sable_execute(&description);
    upath_interpret(description);
    return 0;
}

// Deletes a user path made for one operator however the operator is left.
struct Scratch {
    SPSuserpath* u;
    Scratch(SPSuserpath* record) : u(record) {}
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch()
    {
        try {
            SPSdeleteupath(u);
        } catch (...) {
        }
    }
};

// ufill, ustroke and ustrokepath: build, capture the whole current path in
// a user path of its own, hand that to the engine.
template <int (*entry)(SPSuserpath*)>
void build_and_paint(const SableObject& description)
{
    if (build(description) != 0)
        return;
    Scratch scratch(SPSupath(0));
    rule_l(entry(scratch.u));
}

// ---------------------------------------------------------------- operators

void op_upath()
{
    SableObject cache = sable_pop_type(SABLE_T_BOOLEAN);
    sable_opush(upathops_object(SPSupath(cache.value.i != 0)));
}

void op_setbbox()
{
    double b[4];
    sable_pop_reals(b, 4);
    if (SPSsetbbox(b[0], b[1], b[2], b[3]) == -1)
        sable_error(SABLE_RANGECHECK);
}

void op_ufill() { build_and_paint<SPSufill>(sable_pop()); }

// The stroke cannot leave the described segments behind: its own gsave
// comes first, and the state goes back to it however ustroke is left,
// an empty stack included, before the error is raised.
void op_ustroke()
{
    if (SPS_gsave() != 0)
        rule_l(-1);
    struct Restore {
        int depth = sable_gstate_depth;
        ~Restore()
        {
            try {
                // A procedure that left gsaves open is unwound too; each
                // round must lower the depth, so the loop ends.
                while (sable_gstate_depth >= depth) {
                    int before = sable_gstate_depth;
                    if (SPS_grestore() != 0 || sable_gstate_depth == before)
                        break;
                }
            } catch (...) {
            }
        }
    } restore;
    build_and_paint<SPSustroke>(sable_pop());
}

void op_ustrokepath() { build_and_paint<SPSustrokepath>(sable_pop()); }

template <int (*entry)(SPSuserpath*)>
void op_with_userpath()
{
    rule_l(entry(pop_userpath()));
}

template <int (*entry)(double, double, SPSuserpath*)>
void op_inside()
{
    sable_need(3);
    SPSuserpath* u = pop_userpath();
    double y = sable_pop_real();
    double x = sable_pop_real();
    sable_opush(sable_bool(entry(x, y, u) > 0));
}

template <SPSuserpath* (*entry)(SPSuserpath*, int32_t, SPSuserpath*, int32_t)>
void op_setop()
{
    sable_need(2);
    SPSuserpath* u2 = pop_userpath();
    SPSuserpath* u1 = pop_userpath();
    sable_opush(upathops_object(entry(u1, 0, u2, 0)));
}

void op_deleteupath()
{
    SableObject o = sable_pop();
    if (!upathops_userpath(o))
        return;
    SPSdeleteupath(static_cast<SPSuserpath*>(SPS_handle_remove(&table, o.value.bits)));
}

void op_upatharea()
{
    int64_t area = SPSupatharea(pop_userpath());
    sable_opush(sable_int(sable_real_to_int(static_cast<double>(area))));
}

// Pops an integer or a real, truncated toward zero.
int32_t pop_truncated()
{
    return sable_real_to_int(sable_pop_real());
}

void op_newpgraph()
{
    sable_need(2);
    int32_t mode = pop_truncated();
    double tolerance = sable_pop_real();
    sable_opush(pgraph_object(SPSnewpgraph(tolerance, mode)));
}

void op_deletepgraph() { SPSdeletepgraph(pop_pgraph()); }

void op_setbboxpgraph()
{
    sable_need(2);
    SPSuserpath* u = pop_userpath();
    SPSsetbboxpgraph(pop_pgraph(), u);
}

void op_getbboxpgraph()
{
    double b[4] = {0, 0, 0, 0};
    SPSgetbboxpgraph(pop_pgraph(), &b[0], &b[1], &b[2], &b[3]);
    for (double v : b)
        sable_push_real(v);
}

void op_addpathpgraph()
{
    sable_need(5);
    int32_t rule = sable_pop_type(SABLE_T_INTEGER).value.i;
    int32_t flag = sable_pop_type(SABLE_T_INTEGER).value.i;
    SPSuserpath* u = pop_userpath();
    int32_t which = pop_truncated();
    SPSaddpathpgraph(pop_pgraph(), which, u, rule, flag);
}

void op_simplifypgraph() { SPSsimplifypgraph(pop_pgraph()); }

void op_getpathpgraph()
{
    sable_need(2);
    int32_t selector = pop_truncated();
    sable_opush(upathops_object(SPSgetpathpgraph(pop_pgraph(), selector)));
}

void op_getedgespgraph() { sable_opush(upathops_object(SPSgetedgespgraph(pop_pgraph()))); }

constexpr SableOperator op(void (*handler)(), const char* name)
{
    return {.handler = handler, .unwind = nullptr, .name = name};
}

}  // namespace

// ------------------------------------------------------------ entry points

constinit const SableOperator upathop_upath = op(op_upath, "upath");
constinit const SableOperator upathop_setbbox = op(op_setbbox, "setbbox");
constinit const SableOperator upathop_ufill = op(op_ufill, "ufill");
constinit const SableOperator upathop_ueofill = op(op_with_userpath<SPSueofill>, "ueofill");
constinit const SableOperator upathop_ustroke = op(op_ustroke, "ustroke");
constinit const SableOperator upathop_inufill = op(op_inside<SPSinufill>, "inufill");
constinit const SableOperator upathop_inueofill = op(op_inside<SPSinueofill>, "inueofill");
constinit const SableOperator upathop_inustroke = op(op_inside<SPSinustroke>, "inustroke");
constinit const SableOperator upathop_ustrokepath = op(op_ustrokepath, "ustrokepath");
constinit const SableOperator upathop_uappend = op(op_with_userpath<SPSuappend>, "uappend");
constinit const SableOperator upathop_unionupaths = op(op_setop<SPSunionupaths>, "unionupaths");
constinit const SableOperator upathop_intersectupaths = op(op_setop<SPSintersectupaths>, "intersectupaths");
constinit const SableOperator upathop_differenceupaths = op(op_setop<SPSdifferenceupaths>, "differenceupaths");
constinit const SableOperator upathop_spreadupaths = op(op_setop<SPSspreadupaths>, "spreadupaths");
constinit const SableOperator upathop_deleteupath = op(op_deleteupath, "deleteupath");
constinit const SableOperator upathop_upatharea = op(op_upatharea, "upatharea");
constinit const SableOperator upathop_newpgraph = op(op_newpgraph, "newpgraph");
constinit const SableOperator upathop_deletepgraph = op(op_deletepgraph, "deletepgraph");
constinit const SableOperator upathop_setbboxpgraph = op(op_setbboxpgraph, "setbboxpgraph");
constinit const SableOperator upathop_getbboxpgraph = op(op_getbboxpgraph, "getbboxpgraph");
constinit const SableOperator upathop_addpathpgraph = op(op_addpathpgraph, "addpathpgraph");
constinit const SableOperator upathop_simplifypgraph = op(op_simplifypgraph, "simplifypgraph");
constinit const SableOperator upathop_getpathpgraph = op(op_getpathpgraph, "getpathpgraph");
constinit const SableOperator upathop_getedgespgraph = op(op_getedgespgraph, "getedgespgraph");

void upath_interpret(const SableObject& d)
{
    if (!is_array(d))
        sable_error(SABLE_TYPECHECK);
    if (d.length != 2)
        sable_error(SABLE_RANGECHECK);
    if (!readable(d))
        sable_error(SABLE_INVALIDACCESS);
    const SableObject& operands = d.value.a[0];
    const SableObject& ops = d.value.a[1];
    if (!sable_is(ops, SABLE_T_STRING) || ops.length == 0)
        return;
    const bool binary = sable_is(operands, SABLE_T_STRING);
    if (!binary && !is_array(operands))
        return;
    if (!readable(operands) || !readable(ops))
        sable_error(SABLE_INVALIDACCESS);
    if (binary)
        interpret_binary(operands, ops);
    else
        interpret_array(operands, ops);
}

SPSuserpath* upathops_userpath(const SableObject& o)
{
    if (!sable_is(o, SABLE_T_USERPATH))
        sable_error(SABLE_TYPECHECK);
    if (o.value.bits == 0)
        return nullptr;
    auto* u = static_cast<SPSuserpath*>(SPS_handle_get(&table, o.value.bits));
    if (!u)
        sable_error(SABLE_INVALIDACCESS);
    return u;
}

SableObject upathops_object(SPSuserpath* u)
{
    SableObject o = sable_obj(SABLE_T_USERPATH, SABLE_F_EXEC);
    o.value.bits = 0;
    if (!u)
        return o;
    o.value.bits = SPS_handle_add(&table, u);
    if (!o.value.bits) {
        SPSdeleteupath(u);
        sable_error(SABLE_VMERROR);
    }
    return o;
}

void upathops_release() { SPS_handle_clear(&table, drop_userpath); }
