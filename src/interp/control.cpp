// Control operators. Loops do not run inside their operator: each leaves
// its state on the execution stack under a continuation marker, an
// operator with an unwind hook, and the executor runs the marker, which
// does one iteration and puts itself back. exit and stop find their
// target by walking the execution stack for markers (PostScript Language
// Reference, section 3.5).
#include "interp/control.h"

#include <cstdint>
#include <initializer_list>
#include <iterator>

#include "interp/dict.h"
#include "interp/diag.h"
#include "interp/error.h"
#include "interp/exec.h"
#include "interp/interrupt.h"
#include "interp/stream.h"
#include "interp/vm.h"

int sable_superexec_active = 0;

namespace {

// ---------------------------------------------------------------- records

enum Marker : int {
    M_LOOP,
    M_REPEAT,
    M_IFOR,
    M_RFOR,
    M_ARRAYFORALL,
    M_STRINGFORALL,
    M_DICTFORALL,
    M_STOPPED,
    M_COUNT
};

SableObject markers[M_COUNT];  // the executable objects the loops push

constexpr int kInternaldictSize = 40;

// ---------------------------------------------------------------- helpers

inline SableObject& es_at(int index) { return sable_estack.base[index]; }

inline void es_drop(int n) { sable_estack.count = n < sable_estack.count ? sable_estack.count - n : 0; }

// The executor popped the marker just before running it, so its slot is
// free and putting it back cannot fail; the loop state is then whole
// again whatever fails later in the step.
inline void put_back(Marker m) { sable_estack.base[sable_estack.count++] = markers[m]; }

// Room for n pushes, so that an operator never leaves a loop state half
// pushed. Raises VMerror or the stack's overflow error with the stack as
// it was.
void reserve(SableStack& s, int n)
{
    while (s.count + n >= s.capacity)
        sable_grow_stack(&s);
}

inline bool is_proc(const SableObject& o) { return sable_is(o, SABLE_T_ARRAY) && sable_is_exec(o); }

SableObject pop_proc()
{
    SableObject p = sable_pop();
    if (!is_proc(p))
        sable_error(SABLE_TYPECHECK);
    return p;
}

// The index of a loop state of n entries just under a marker being run.
// A marker run outside its loop (a program can fetch one from internaldict
// or copy one with execstack) finds none there: the state must lie above
// the innermost executor call's own marker and have the right types.
int state_base(int n)
{
    int floor = sable_current_frame ? sable_current_frame->exec_depth + 1 : 0;
    int base = sable_estack.count - n;
    if (base < floor)
        sable_error(SABLE_INVALIDEXIT);
    return base;
}

void need_state_type(int index, uint32_t type)
{
    if (!sable_is(es_at(index), type))
        sable_error(SABLE_INVALIDEXIT);
}

void need_state_proc(int index)
{
    if (!is_proc(es_at(index)))
        sable_error(SABLE_INVALIDEXIT);
}

// The entry that is the (k + 1)-th in use, counted from the first slot;
// null when there are fewer.
const SableObject* nth_entry(const SableObject& dict, int k)
{
    const SableObject* e = sable_dict_entries(dict);
    for (int i = 0, n = sable_dict_maxlength(dict); i < n; i++, e += 2)
        if (!sable_is(e[0], SABLE_T_NULL) && k-- == 0)
            return e;
    return nullptr;
}

// ---------------------------------------------------------------- iterations

// Each pushes the marker back, the operand stack's share, then a copy of
// the procedure, and only then advances the state, so an error in the
// step leaves the state as it was.

void loop_step()
{
    int base = state_base(1);
    need_state_proc(base);
    put_back(M_LOOP);
    sable_push(sable_estack, es_at(base));
}

void repeat_step()
{
    int base = state_base(2);
    need_state_proc(base);
    need_state_type(base + 1, SABLE_T_INTEGER);
    if (es_at(base + 1).value.i <= 0) {
        es_drop(2);
        return;
    }
    put_back(M_REPEAT);
    sable_push(sable_estack, es_at(base));
    es_at(base + 1).value.i--;
}

// State: proc, limit, increment, current. A current that the increment
// would carry out of the integer range becomes null, which ends the loop
// at the next step.
void ifor_step()
{
    int base = state_base(4);
    need_state_proc(base);
    need_state_type(base + 1, SABLE_T_INTEGER);
    need_state_type(base + 2, SABLE_T_INTEGER);
    SableObject cur = es_at(base + 3);
    int32_t limit = es_at(base + 1).value.i, inc = es_at(base + 2).value.i;
    bool go_on = sable_is(cur, SABLE_T_INTEGER) && (inc >= 0 ? cur.value.i <= limit : cur.value.i >= limit);
    if (!go_on) {
        if (!sable_is(cur, SABLE_T_INTEGER) && !sable_is(cur, SABLE_T_NULL))
            sable_error(SABLE_INVALIDEXIT);
        es_drop(4);
        return;
    }
    put_back(M_IFOR);
    sable_opush(cur);
    sable_push(sable_estack, es_at(base));
    int64_t next = int64_t(cur.value.i) + inc;
    es_at(base + 3) = next >= INT32_MIN && next <= INT32_MAX ? sable_int(static_cast<int32_t>(next)) : sable_null();
}

// The same over reals: compared in double precision, summed back into
// single precision. A comparison with NaN is false, which ends the loop.
void rfor_step()
{
    int base = state_base(4);
    need_state_proc(base);
    for (int i = 1; i <= 3; i++)
        need_state_type(base + i, SABLE_T_REAL);
    SableObject cur = es_at(base + 3);
    double c = cur.value.r, limit = es_at(base + 1).value.r, inc = es_at(base + 2).value.r;
    if (!(inc >= 0 ? c <= limit : c >= limit)) {
        es_drop(4);
        return;
    }
    put_back(M_RFOR);
    sable_opush(cur);
    sable_push(sable_estack, es_at(base));
    es_at(base + 3).value.r = static_cast<float>(c + inc);
}

// State: proc, array or string (the rest still to visit).
void sequence_step(Marker m, uint32_t type)
{
    int base = state_base(2);
    need_state_proc(base);
    need_state_type(base + 1, type);
    if (es_at(base + 1).length == 0) {
        es_drop(2);
        return;
    }
    put_back(m);
    const SableObject& rest = es_at(base + 1);
    sable_opush(type == SABLE_T_STRING ? sable_int(rest.value.s[0]) : rest.value.a[0]);
    sable_push(sable_estack, es_at(base));
    SableObject& after = es_at(base + 1);
    if (type == SABLE_T_STRING)
        after.value.s++;
    else
        after.value.a++;
    after.offset++;
    after.length--;
}

void arrayforall_step() { sequence_step(M_ARRAYFORALL, SABLE_T_ARRAY); }
void stringforall_step() { sequence_step(M_STRINGFORALL, SABLE_T_STRING); }

// State: dictionary, proc, index. The entry is found by counting from the
// first slot at every step, so the procedure may change the dictionary.
void dictforall_step()
{
    int base = state_base(3);
    need_state_type(base, SABLE_T_DICT);
    need_state_proc(base + 1);
    need_state_type(base + 2, SABLE_T_INTEGER);
    SableObject dict = es_at(base);
    int index = es_at(base + 2).value.i;
    const SableObject* entry = index >= 0 && index < sable_dict_length(dict) ? nth_entry(dict, index) : nullptr;
    if (!entry) {
        es_drop(3);
        return;
    }
    put_back(M_DICTFORALL);
    reserve(sable_ostack, 2);
    sable_opush(entry[0]);
    sable_opush(entry[1]);
    sable_push(sable_estack, es_at(base + 1));
    es_at(base + 2).value.i++;
}

void stopped_step() { sable_opush(sable_bool(false)); }

// ---------------------------------------------------------------- unwind hooks

void loop_unwind() { es_drop(1); }
void two_unwind() { es_drop(2); }
void four_unwind() { es_drop(4); }

void forall_unwind()
{
    bool dict = sable_estack.count > 0 && sable_is(es_at(sable_estack.count - 1), SABLE_T_INTEGER);
    es_drop(dict ? 3 : 2);
}

void stopped_unwind()
{
    put_back(M_STOPPED);
    sable_error(SABLE_INVALIDEXIT);
}

const SableOperator marker_ops[M_COUNT] = {
    {.handler = loop_step, .unwind = loop_unwind, .name = "@loop"},
    {.handler = repeat_step, .unwind = two_unwind, .name = "@repeat"},
    {.handler = ifor_step, .unwind = four_unwind, .name = "@ifor"},
    {.handler = rfor_step, .unwind = four_unwind, .name = "@rfor"},
    {.handler = arrayforall_step, .unwind = forall_unwind, .name = "@arrayforall"},
    {.handler = stringforall_step, .unwind = forall_unwind, .name = "@stringforall"},
    {.handler = dictforall_step, .unwind = forall_unwind, .name = "@dictforall"},
    {.handler = stopped_step, .unwind = stopped_unwind, .name = "@stopped"},
};

// ---------------------------------------------------------------- operators

void op_exec()
{
    SableObject o = sable_pop();
    sable_push(sable_estack, o);
}

// if and ifelse check their operands in place and pop them together: a
// typecheck leaves the stack as the executor would restore it.
void op_if()
{
    sable_need(2);
    const SableObject* top = sable_ostack.base + sable_ostack.count;
    if (!is_proc(top[-1]) || !sable_is(top[-2], SABLE_T_BOOLEAN))
        sable_error(SABLE_TYPECHECK);
    sable_ostack.count -= 2;
    if (top[-2].value.i)
        sable_push(sable_estack, top[-1]);
}

void op_ifelse()
{
    sable_need(3);
    const SableObject* top = sable_ostack.base + sable_ostack.count;
    if (!is_proc(top[-1]) || !is_proc(top[-2]) || !sable_is(top[-3], SABLE_T_BOOLEAN))
        sable_error(SABLE_TYPECHECK);
    sable_ostack.count -= 3;
    sable_push(sable_estack, top[-3].value.i ? top[-2] : top[-1]);
}

// Pushes a loop's state (bottom first) and its marker, all or nothing.
void push_loop(std::initializer_list<SableObject> state, Marker m)
{
    reserve(sable_estack, static_cast<int>(state.size()) + 1);
    for (const SableObject& o : state)
        sable_push(sable_estack, o);
    sable_push(sable_estack, markers[m]);
}

void op_for()
{
    sable_need(4);
    SableObject proc = pop_proc();
    SableObject limit = sable_pop(), inc = sable_pop(), init = sable_pop();
    if (!sable_is_number(limit) || !sable_is_number(inc) || !sable_is_number(init))
        sable_error(SABLE_TYPECHECK);
    if (sable_is(limit, SABLE_T_INTEGER) && sable_is(inc, SABLE_T_INTEGER) && sable_is(init, SABLE_T_INTEGER)) {
        push_loop({proc, limit, inc, init}, M_IFOR);
        return;
    }
    auto real = [](const SableObject& o) { return sable_real(static_cast<float>(sable_number(o))); };
    push_loop({proc, real(limit), real(inc), real(init)}, M_RFOR);
}

void op_repeat()
{
    sable_need(2);
    SableObject proc = pop_proc();
    int32_t n = sable_pop_type(SABLE_T_INTEGER).value.i;
    if (n < 0)
        sable_error(SABLE_RANGECHECK);
    if (n > 0)
        push_loop({proc, sable_int(n)}, M_REPEAT);
}

void op_loop() { push_loop({pop_proc()}, M_LOOP); }

void op_forall()
{
    sable_need(2);
    SableObject proc = pop_proc();
    SableObject c = sable_pop();
    uint32_t t = sable_type(c);
    if (t != SABLE_T_ARRAY && t != SABLE_T_STRING && t != SABLE_T_DICT)
        sable_error(SABLE_TYPECHECK);
    if (!sable_superexec_active && sable_access(c) == SABLE_ACC_NONE)
        sable_error(SABLE_INVALIDACCESS);
    if (t == SABLE_T_DICT)
        push_loop({c, proc, sable_int(0)}, M_DICTFORALL);
    else
        push_loop({proc, c}, t == SABLE_T_ARRAY ? M_ARRAYFORALL : M_STRINGFORALL);
}

void op_exit()
{
    while (sable_estack.count > 0) {
        SableObject o = sable_estack.base[--sable_estack.count];
        if (sable_is(o, SABLE_T_OPERATOR) && o.value.op->unwind) {
            o.value.op->unwind();
            return;
        }
    }
    sable_warning("Error: `exit' executed with no enclosing looping context.\n");
    sable_end_job(0);
}

// Passes over every other marker, loop state and executor call without
// running a hook; a call passed over returns -1 to its caller.
void op_stop()
{
    reserve(sable_ostack, 1);
    SableErrorFrame* frame = sable_current_frame;
    if (frame)
        frame->stop_flag = -1;
    while (sable_estack.count > 0) {
        SableObject o = sable_estack.base[--sable_estack.count];
        if (sable_is(o, SABLE_T_OPERATOR) && o.value.op == &marker_ops[M_STOPPED]) {
            // A stopped outside this executor call: the operators in between
            // unwind natively, and the call that holds it pushes true.
            if (frame && sable_estack.count < frame->exec_depth)
                throw SableStopPassed{};
            sable_opush(sable_bool(true));
            if (frame && sable_estack.count > frame->exec_depth)
                frame->stop_flag = 0;
            sable_settle_stacks(0);
            return;
        }
    }
    sable_warning("Error: `stop' executed with no enclosing stopped context.\n");
    sable_end_job(0);
}

void op_stopped()
{
    sable_need(1);
    reserve(sable_estack, 2);
    SableObject o = sable_pop();
    sable_push(sable_estack, markers[M_STOPPED]);
    sable_push(sable_estack, o);
}

void op_quit() { sable_end_job(0); }

void op_countexecstack() { sable_opush(sable_int(sable_estack.count)); }

void op_execstack()
{
    sable_stack_to_array(sable_estack);
}

void op_currentfile()
{
    for (int i = sable_estack.count - 1; i >= 0; i--)
        if (sable_is(es_at(i), SABLE_T_FILE)) {
            SableObject f = es_at(i);
            sable_set_exec(f, false);
            sable_opush(f);
            return;
        }
    SableStream* none = psf_fdopen(-1, "r");
    if (!none)
        sable_error(SABLE_VMERROR);
    sable_opush(sable_file_obj(none));
}

void op_clearinterrupt()
{
    sable_interrupt_pending.store(0);
    sable_interrupt_enabled.store(1);
}

void op_disableinterrupt() { sable_interrupt_enabled.store(0); }

// The switch is not saved: an inner superexec that ends clears it for an
// enclosing one.
void op_superexec()
{
    SableObject o = sable_pop();
    struct Clear {
        ~Clear() { sable_superexec_active = 0; }
    } clear;
    sable_superexec_active = 1;
    sable_execute(&o);
}

const SableOperator superexec_op = {.handler = op_superexec, .unwind = nullptr, .name = "superexec"};

const SableOperator control_ops[] = {
    {.handler = op_exec, .unwind = nullptr, .name = "exec"},
    {.handler = op_if, .unwind = nullptr, .name = "if", .quick = SABLE_Q_IF},
    {.handler = op_ifelse, .unwind = nullptr, .name = "ifelse", .quick = SABLE_Q_IFELSE},
    {.handler = op_for, .unwind = nullptr, .name = "for"},
    {.handler = op_repeat, .unwind = nullptr, .name = "repeat"},
    {.handler = op_loop, .unwind = nullptr, .name = "loop"},
    {.handler = op_forall, .unwind = nullptr, .name = "forall"},
    {.handler = op_exit, .unwind = nullptr, .name = "exit"},
    {.handler = op_stop, .unwind = nullptr, .name = "stop"},
    {.handler = op_stopped, .unwind = nullptr, .name = "stopped"},
    {.handler = op_countexecstack, .unwind = nullptr, .name = "countexecstack"},
    {.handler = op_execstack, .unwind = nullptr, .name = "execstack"},
    {.handler = op_quit, .unwind = nullptr, .name = "quit"},
    {.handler = op_currentfile, .unwind = nullptr, .name = "currentfile"},
    {.handler = op_clearinterrupt, .unwind = nullptr, .name = "clearinterrupt"},
    {.handler = op_disableinterrupt, .unwind = nullptr, .name = "disableinterrupt"},
};

}  // namespace

// ---------------------------------------------------------------- entry points

void control_init()
{
    sable_superexec_active = 0;
    sable_interrupt_enabled.store(1);
    SableObject internaldict;
    if (!sable_new_dict(&internaldict, kInternaldictSize))
        sable_error(SABLE_VMERROR);
    for (int m = 0; m < M_COUNT; m++) {
        markers[m] = sable_op_obj(&marker_ops[m]);
        sable_dict_put_op(&internaldict, &marker_ops[m]);
    }
    sable_dict_put_op(&internaldict, &superexec_op);
    sable_dict_put_cstr(&sable_systemdict, "internaldict", &internaldict);
    sable_add_ops(control_ops, static_cast<int>(std::size(control_ops)));
}
