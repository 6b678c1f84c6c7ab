// Runs PostScript with the control and VM operators, standing in small
// operators for the language operators built elsewhere (each registered
// only when systemdict lacks it), and optionally an errordict whose
// entries record the error and stop, as the built-in program's do.
#ifndef SABLEX_TESTS_INTERP_CONTROL_FIXTURE_H
#define SABLEX_TESTS_INTERP_CONTROL_FIXTURE_H

#include <string>
#include <vector>

#include "interp/control.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/exec.h"
#include "interp/save.h"
#include "interp/strops.h"
#include "interp/vm.h"
#include "support/ps_harness.h"

namespace control_fixture {

// ---------------------------------------------------------------- stand-ins

inline SableObject pop_any() { return sable_pop(); }

// sable_need comes before the operands are touched, so a short stack is reported rather than read
// past. Operand 0 is the top.
inline void st_exch()
{
    sable_need(2);
    SableObject t = sable_operand(0);
    sable_operand(0) = sable_operand(1);
    sable_operand(1) = t;
}
inline void st_pop() { sable_pop(); }
inline void st_dup()
{
    sable_need(1);
    sable_opush(sable_operand(0));
}
// The count is taken before the push, so the new integer does not count itself.
inline void st_count() { sable_opush(sable_int(sable_ostack.count)); }
// Only integers are accepted. The two declarators are evaluated left to right, so b receives the
// top and a the object below it. As in the other operators here, the code after sable_error relies
// on that call not returning.
inline void st_add()
{
    sable_need(2);
    SableObject b = sable_pop(), a = sable_pop();
    if (!sable_is(a, SABLE_T_INTEGER) || !sable_is(b, SABLE_T_INTEGER))
        sable_error(SABLE_TYPECHECK);
    sable_opush(sable_int(a.value.i + b.value.i));
}
// Scans down for the nearest mark and gathers what lies above it. With mark 1 2 on an otherwise
// empty stack, count is 3, m is 0 and n is 2; a mark on top gives n of 0 and an empty array.
inline void st_close_array()
{
    int m = sable_ostack.count - 1;
    while (m >= 0 && !sable_is(sable_ostack.base[m], SABLE_T_MARK))
        m--;
    if (m < 0)
        sable_error(SABLE_UNMATCHEDMARK);
    int n = sable_ostack.count - m - 1;
    SableObject a;
    if (!sable_new_array(&a, n))
        sable_error(SABLE_VMERROR);
    // The elements stay on the operand stack until they are copied, and only then does setting
    // count to m remove them together with the mark.
    for (int i = 0; i < n; i++)
        a.value.a[i] = sable_ostack.base[m + 1 + i];
    sable_ostack.count = m;
    sable_opush(a);
}
// Each slot is set to null before the array is pushed, so a program sees defined objects in it
// from the start.
inline void st_array()
{
    int n = sable_pop_type(SABLE_T_INTEGER).value.i;
    SableObject a;
    if (!sable_new_array(&a, n))
        sable_error(SABLE_VMERROR);
    for (int i = 0; i < n; i++)
        a.value.a[i] = sable_null();
    sable_opush(a);
}
// A dictionary is looked up by key, and anything else is indexed. One test rejects a non-integer
// index, a negative one and one at or past length, so the reads below it stay in bounds. A string
// element comes back as an integer byte value.
inline void st_get()
{
    sable_need(2);
    SableObject k = sable_pop(), c = sable_pop();
    if (sable_is(c, SABLE_T_DICT)) {
        SableObject* v = sable_dict_get(&c, &k);
        if (!v)
            sable_error(SABLE_UNDEFINED);
        sable_opush(*v);
        return;
    }
    if (!sable_is(k, SABLE_T_INTEGER) || k.value.i < 0 || k.value.i >= c.length)
        sable_error(SABLE_RANGECHECK);
    if (sable_is(c, SABLE_T_STRING))
        sable_opush(sable_int(c.value.s[k.value.i]));
    else
        sable_opush(c.value.a[k.value.i]);
}
// Operands come off in reverse order: value, key, container. A negative result from sable_dict_put
// is reported as dictfull.
inline void st_put()
{
    sable_need(3);
    SableObject v = sable_pop(), k = sable_pop(), c = sable_pop();
    if (sable_is(c, SABLE_T_DICT)) {
        if (sable_dict_put(&c, &k, &v) < 0)
            sable_error(SABLE_DICTFULL);
        return;
    }
    if (!sable_is(k, SABLE_T_INTEGER) || k.value.i < 0 || k.value.i >= c.length)
        sable_error(SABLE_RANGECHECK);
    if (sable_is(c, SABLE_T_STRING)) {
        c.value.s[k.value.i] = static_cast<unsigned char>(v.value.i);
        return;
    }
    // sable_array_cow receives c by address and so can change it. It has to run before c.value.a
    // is used, or the store could go through an outdated pointer.
    sable_array_cow(&c);
    c.value.a[k.value.i] = v;
}
// The count is on top, so n is popped before i. A start equal to the length is allowed when n is
// 0, since the test compares i + n with the length.
inline void st_getinterval()
{
    sable_need(3);
    int n = sable_pop_type(SABLE_T_INTEGER).value.i, i = sable_pop_type(SABLE_T_INTEGER).value.i;
    SableObject c = sable_pop();
    if (i < 0 || n < 0 || i + n > c.length)
        sable_error(SABLE_RANGECHECK);
    if (sable_is(c, SABLE_T_STRING)) {
        sable_substring(&c, &c, i, n);
    } else {
        // The result shares the array's elements. Pointer and offset move by the same i so that
        // they keep describing the same element: for 1 2 of a three-element array both advance by
        // 1 and the length becomes 2.
        c.value.a += i;
        c.offset = static_cast<uint16_t>(c.offset + i);
        c.length = static_cast<uint16_t>(n);
    }
    sable_opush(c);
}
inline void st_length() { sable_opush(sable_int(pop_any().length)); }
// Changes the operand in place, so the stack depth stays the same.
inline void st_cvx()
{
    sable_need(1);
    sable_set_exec(sable_operand(0), true);
}
// Dictionary access is set through its own function; for other types it is set on the operand
// itself.
inline void st_noaccess()
{
    sable_need(1);
    SableObject& o = sable_operand(0);
    if (sable_is(o, SABLE_T_DICT))
        sable_set_dict_access(o, SABLE_ACC_NONE);
    else
        sable_set_access(o, SABLE_ACC_NONE);
}
// Compares type, raw value bits and length, without converting or looking into contents. An
// integer and a real are therefore unequal even when they denote the same number.
inline void st_eq()
{
    sable_need(2);
    SableObject b = sable_pop(), a = sable_pop();
    bool same = sable_type(a) == sable_type(b) && a.value.bits == b.value.bits && a.length == b.length;
    sable_opush(sable_bool(same));
}

// start_modules hands the addresses of these entries to add_op, so the table needs to outlive the
// jobs that use it, which static storage provides.
inline const SableOperator stand_ins[] = {
    {.handler = st_exch, .unwind = nullptr, .name = "exch"},
    {.handler = st_pop, .unwind = nullptr, .name = "pop"},
    {.handler = st_dup, .unwind = nullptr, .name = "dup"},
    {.handler = st_count, .unwind = nullptr, .name = "count"},
    {.handler = st_add, .unwind = nullptr, .name = "add"},
    {.handler = st_close_array, .unwind = nullptr, .name = "]"},
    {.handler = st_array, .unwind = nullptr, .name = "array"},
    {.handler = st_get, .unwind = nullptr, .name = "get"},
    {.handler = st_put, .unwind = nullptr, .name = "put"},
    {.handler = st_getinterval, .unwind = nullptr, .name = "getinterval"},
    {.handler = st_length, .unwind = nullptr, .name = "length"},
    {.handler = st_cvx, .unwind = nullptr, .name = "cvx"},
    {.handler = st_noaccess, .unwind = nullptr, .name = "noaccess"},
    {.handler = st_eq, .unwind = nullptr, .name = "eq"},
};

// ---------------------------------------------------------------- errordict

inline std::string stopped_errorname;
// start_modules takes no arguments, so run passes its options through this flag and the two
// variables below. They keep their values between runs, and code that calls start_modules without
// run inherits whatever was last set.
inline bool errors_stop = false;
inline std::vector<const SableOperator*> extra_ops;
inline void (*extra_before)() = nullptr;

// What the built-in program's .error does, in short: note the error name,
// drop the offending object, stop.
inline void record_error_and_pop()
{
    stopped_errorname = sable_error_name(sable_error_index);
    // An interrupt leaves the operand stack as it is, and the count test keeps an empty stack from
    // going negative.
    if (sable_error_index != SABLE_INTERRUPT && sable_ostack.count > 0)
        sable_ostack.count--;
}
inline const SableOperator record_op = {
    .handler = record_error_and_pop, .unwind = nullptr, .name = "fixture_record_error"};

// Builds one executable procedure, the recorder followed by stop, and files it under each error
// name. The systemdict must already hold stop and errordict, because both lookups are used without
// a test.
inline void install_stopping_errordict()
{
    SableObject proc;
    sable_new_array(&proc, 2);
    proc.value.a[0] = sable_op_obj(&record_op);
    proc.value.a[1] = *sable_dict_get_cstr(&sable_systemdict, "stop");
    sable_set_exec(proc, true);
    SableObject* ed = sable_dict_get_cstr(&sable_systemdict, "errordict");
    // Starts at 1 because index 0 is the value for no error. The entries share the one procedure.
    for (int n = 1; n < SABLE_ERROR_COUNT; n++)
        sable_dict_put_cstr(ed, sable_error_name(n), &proc);
}

// The order matters: operators first, then the errordict, which needs them, and the caller's hook
// last so that it sees the finished dictionaries.
inline void start_modules()
{
    for (const SableOperator& op : stand_ins)
        if (!sable_dict_get_cstr(&sable_systemdict, op.name))
            add_op(&op);
    // As the built-in program defines them.
    sable_dict_put_bool(&sable_systemdict, "true", 1);
    sable_dict_put_bool(&sable_systemdict, "false", 0);
    // Unlike the table above, these are added without checking whether the name is already
    // defined.
    for (const SableOperator* op : extra_ops)
        add_op(op);
    if (errors_stop)
        install_stopping_errordict();
    if (extra_before)
        extra_before();
}

// Runs a program. `stop_on_error` installs the stopping errordict;
// `ops`, `before` and `after` as in PsOptions.
inline PsResult run(const std::string& program, bool stop_on_error = false,
                    std::vector<const SableOperator*> ops = {}, void (*before)() = nullptr,
                    void (*after)() = nullptr)
{
    // Cleared so that a name recorded by an earlier run cannot satisfy this one's expectations.
    // The other settings have to be in place before ps_run calls start_modules.
    stopped_errorname.clear();
    errors_stop = stop_on_error;
    extra_ops = std::move(ops);
    extra_before = before;
    PsOptions o;
    o.before = start_modules;
    o.after = after;
    return ps_run(program, o);
}

// One row of a table of programs: what it leaves and the error it ends with.
struct Case {
    const char* program;
    const char* stack;  // == forms, bottom first
    const char* error;  // "" for none
};

}  // namespace control_fixture

#endif
