// The executor, its error frames, the job's cleanup list and the printer
// of objects.
#include "interp/exec.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "interp/control.h"
#include "interp/dict.h"
#include "interp/diag.h"
#include "interp/error.h"
#include "interp/gc.h"
#include "interp/glob.h"
#include "interp/interrupt.h"
#include "interp/memory.h"
#include "interp/name.h"
#include "interp/save.h"
#include "interp/scanner.h"
#include "interp/stream.h"
#include "interp/typeops.h"
#include "interp/vm.h"

SableErrorFrame* sable_current_frame = nullptr;
int sable_trace = 0;

namespace {

// ---------------------------------------------------------------- records

SableCleanup* cleanups = nullptr;
int print_depth = 0;

// Operators that call PostScript back (transfer and spot functions, image
// data sources, pathforall, user paths, BuildChar, run) re-enter the
// executor on the native stack. Nesting is bounded well inside the worker
// thread's stack (job.cpp sets its size), so a procedure that calls its own
// operator again ends in execstackoverflow, never a crashed host.
constexpr int kMaxExecuteNesting = 96;
int execute_nesting = 0;

void exec_marker_handler() {}
void exec_marker_unwind()
{
    if (sable_current_frame)
        sable_current_frame->stop_flag = 1;
}
const SableOperator exec_marker_op = {
    .handler = exec_marker_handler, .unwind = exec_marker_unwind, .name = "@exec"};
SableObject exec_marker;

// Keeps the frame chain right however sable_execute is left.
struct FrameLink {
    SableErrorFrame& frame;
    explicit FrameLink(SableErrorFrame& f) : frame(f)
    {
        f.previous = sable_current_frame;
        sable_current_frame = &f;
    }
    ~FrameLink() { sable_current_frame = frame.previous; }
};

// ---------------------------------------------------------------- error dispatch

// Steps a-e of an error: operands back, offending object, errordict's
// procedure on the execution stack.
void dispatch_error(SableErrorFrame& frame, int e)
{
    if (sable_ostack.count < frame.operand_depth)
        sable_ostack.count = frame.operand_depth;
    sable_settle_stacks(e);
    sable_trace = 0;
    // What the program can no longer reach goes before it hears of the
    // VMerror, so that a handler has memory to work with.
    if (e == SABLE_VMERROR)
        sable_collect_garbage(1);
    SableCeilingLift lift;
    if (e != SABLE_INTERRUPT)
        sable_opush(frame.offending);
    SableObject* errordict = sable_dict_get_cstr(&sable_systemdict, "errordict");
    if (!errordict || !sable_is(*errordict, SABLE_T_DICT))
        sable_fatal("handler_error: errordict not found in the systemdict.\n");
    const char* name = sable_error_name(e);
    SableObject* handler = name ? sable_dict_get_cstr(errordict, name) : nullptr;
    if (!handler)
        sable_fatal("handler_error: error `%s' is not in the errordict.\n", name ? name : "?");
    sable_push(sable_estack, *handler);
}

// ---------------------------------------------------------------- the step loop

inline void estack_pop() { sable_estack.count--; }

void call_operator(SableErrorFrame& frame, const SableObject& t)
{
    frame.operand_depth = sable_ostack.count;
    frame.offending = t;
    SableStackScope scratch;
    t.value.op->handler();
    // What the operator left is the depth for an error in the steps that
    // follow it before the next operator (a procedure push that overflows).
    frame.operand_depth = sable_ostack.count;
}

// An executable name taken from a procedure, run at once: what its own
// step on the execution stack would do once popped (step_name).
void run_procedure_name(SableErrorFrame& frame, const SableObject& name)
{
    SableName* n = name.value.name;
    SableObject* v = (n->flags & SABLE_NAME_CACHED) ? &n->cached : sable_load(&name);
    if (!v) [[unlikely]] {
        frame.operand_depth = sable_ostack.count;
        frame.offending = name;
        sable_error(SABLE_UNDEFINED);
    }
    SableObject value = *v;
    if (!sable_is_exec(value))
        sable_opush(value);
    else if (sable_is(value, SABLE_T_OPERATOR))
        call_operator(frame, value);
    else
        sable_push(sable_estack, value);
}

// An interrupt or a host's cancel waits for the step loop, which every
// run of steps taken out of it goes back to at its next procedure: even a
// procedure that only calls itself can be stopped.
inline bool stop_wanted()
{
    return sable_interrupt_pending.load(std::memory_order_relaxed) ||
           sable_host_cancel.load(std::memory_order_relaxed);
}

// The procedure the executor's next step would run, when its checks before
// that step have nothing to do; else null, and the step loop takes over.
inline SableObject* next_procedure(const SableErrorFrame& frame)
{
    if (sable_trace || stop_wanted() || sable_collection_due() ||
        sable_estack.count <= frame.exec_depth)
        return nullptr;
    SableObject* t = &sable_estack.base[sable_estack.count - 1];
    uint32_t k = t->flags & (SABLE_F_TYPE_MASK | SABLE_F_EXEC);
    constexpr uint32_t array = SABLE_T_ARRAY << SABLE_F_TYPE_SHIFT | SABLE_F_EXEC;
    constexpr uint32_t packed = SABLE_T_PACKEDARRAY << SABLE_F_TYPE_SHIFT | SABLE_F_EXEC;
    return k == array || k == packed ? t : nullptr;
}

inline bool both_integers(const SableObject* top)
{
    return sable_is(top[-1], SABLE_T_INTEGER) && sable_is(top[-2], SABLE_T_INTEGER);
}

constexpr uint32_t kExecKey = SABLE_F_TYPE_MASK | SABLE_F_EXEC;
constexpr uint32_t exec_key(uint32_t type) { return type << SABLE_F_TYPE_SHIFT | SABLE_F_EXEC; }

// The operand stack as the step loop keeps it in registers: `top` is the
// free slot at the count, and a push needs no growth while top < `room`.
struct Operands {
    SableObject* base;
    SableObject* top;
    SableObject* room;
    int count() const { return static_cast<int>(top - base); }
};

// The execution stack takes one more object without growing.
inline bool estack_room() { return sable_estack.count + 1 < sable_estack.capacity; }

// What an operator run in place did.
enum class Quick {
    kNo,    // nothing: the handler has to run (other operands, an error, a stack to grow)
    kDone,  // the operand stack is as the handler would leave it
    kProc,  // that, and `proc` is the procedure if or ifelse chose
};

// The common cases of the operators marked in their table (SableQuick),
// done exactly as their handlers do them. A procedure that if or ifelse
// chooses is left to the caller, only when the execution stack has room
// for it; an empty one is run here (it does nothing).
inline Quick run_quick(SableQuick code, Operands& o, const SableObject*& proc)
{
    SableObject* top = o.top;
    int count = o.count();
    auto integers = [&](auto f) {
        if (count < 2 || !both_integers(top))
            return Quick::kNo;
        int64_t v = f(int64_t(top[-2].value.i), int64_t(top[-1].value.i));
        if (v < INT32_MIN || v > INT32_MAX)
            return Quick::kNo;
        top[-2] = sable_int(static_cast<int32_t>(v));
        o.top--;
        return Quick::kDone;
    };
    // Integers are ordered as the reals they convert to, as tokens_compare does.
    auto compare = [&](auto f) {
        if (count < 2 || !both_integers(top))
            return Quick::kNo;
        float x = static_cast<float>(top[-2].value.i), y = static_cast<float>(top[-1].value.i);
        top[-2] = sable_bool(f(x, y));
        o.top--;
        return Quick::kDone;
    };
    auto equal = [&](bool same) {
        if (count < 2 || !both_integers(top))
            return Quick::kNo;
        top[-2] = sable_bool((top[-2].value.i == top[-1].value.i) == same);
        o.top--;
        return Quick::kDone;
    };
    auto choose = [&](const SableObject* chosen, int operands) {
        o.top -= operands;
        if (chosen->length == 0)
            return Quick::kDone;
        proc = chosen;
        return Quick::kProc;
    };
    if (code > SABLE_Q_IFELSE)
        __builtin_unreachable();
    switch (code) {
    case SABLE_Q_NONE:
        return Quick::kNo;
    case SABLE_Q_DUP:
        if (count < 1 || top >= o.room)
            return Quick::kNo;
        top[0] = top[-1];
        o.top++;
        return Quick::kDone;
    case SABLE_Q_EXCH:
        if (count < 2)
            return Quick::kNo;
        std::swap(top[-1], top[-2]);
        return Quick::kDone;
    case SABLE_Q_POP:
        if (count < 1)
            return Quick::kNo;
        o.top--;
        return Quick::kDone;
    case SABLE_Q_INDEX: {
        if (count < 1 || !sable_is(top[-1], SABLE_T_INTEGER))
            return Quick::kNo;
        int n = top[-1].value.i;
        if (n < 0 || n >= count - 1)
            return Quick::kNo;
        top[-1] = top[-2 - n];
        return Quick::kDone;
    }
    case SABLE_Q_ADD: return integers([](int64_t a, int64_t b) { return a + b; });
    case SABLE_Q_SUB: return integers([](int64_t a, int64_t b) { return a - b; });
    case SABLE_Q_MUL: return integers([](int64_t a, int64_t b) { return a * b; });
    case SABLE_Q_LT: return compare([](float x, float y) { return x < y; });
    case SABLE_Q_GT: return compare([](float x, float y) { return y < x; });
    case SABLE_Q_LE: return compare([](float x, float y) { return !(y < x); });
    case SABLE_Q_GE: return compare([](float x, float y) { return !(x < y); });
    case SABLE_Q_EQ: return equal(true);
    case SABLE_Q_NE: return equal(false);
    case SABLE_Q_IF:
        if (count < 2 || (top[-1].flags & kExecKey) != exec_key(SABLE_T_ARRAY) ||
            !sable_is(top[-2], SABLE_T_BOOLEAN) || !estack_room())
            return Quick::kNo;
        if (!top[-2].value.i) {
            o.top -= 2;
            return Quick::kDone;
        }
        return choose(&top[-1], 2);
    case SABLE_Q_IFELSE:
        if (count < 3 || (top[-1].flags & kExecKey) != exec_key(SABLE_T_ARRAY) ||
            (top[-2].flags & kExecKey) != exec_key(SABLE_T_ARRAY) ||
            !sable_is(top[-3], SABLE_T_BOOLEAN) || !estack_room())
            return Quick::kNo;
        return choose(top[-3].value.i ? &top[-2] : &top[-1], 3);
    }
    return Quick::kNo;
}

// A procedure slot's state while the step loop runs it: the element to
// run next and the end. Stored back into the slot before anything else can
// see the slot.
struct Cursor {
    SableObject* next;
    SableObject* end;

    explicit Cursor(const SableObject& slot) : next(slot.value.a), end(slot.value.a + slot.length) {}
    bool done() const { return next == end; }
    void store(SableObject& slot) const
    {
        int left = static_cast<int>(end - next);
        slot.offset = static_cast<uint16_t>(slot.offset + (slot.length - left));
        slot.value.a = next;
        slot.length = static_cast<uint16_t>(left);
    }
};

inline SableObject* estack_top() { return &sable_estack.base[sable_estack.count - 1]; }

// Pushes a literal element of the procedure in `slot`; when the operand
// stack has to grow, the slot, the count and the last operator run in
// place (the offending object) are stored first, so that a VMerror or
// stackoverflow finds the literal passed, not pushed.
inline void push_literal(Operands& o, const SableObject& literal, const Cursor& c, SableObject& slot,
                         SableErrorFrame& frame, const SableObject* last_op)
{
    if (o.top >= o.room) [[unlikely]] {
        sable_ostack.count = o.count();
        c.store(slot);
        if (last_op)
            frame.offending = *last_op;
        sable_grow_stack(&sable_ostack);
        SableObject* base = sable_ostack.base;
        o = {base, base + sable_ostack.count, base + sable_ostack.capacity - 1};
    }
    *o.top++ = literal;
}

inline Operands operand_registers()
{
    SableObject* base = sable_ostack.base;
    return {base, base + sable_ostack.count, base + sable_ostack.capacity - 1};
}

// With tracing on: the literals up to the next element that takes a step
// of its own, which goes onto the execution stack (to be printed).
void step_procedure_traced(SableErrorFrame& frame, SableObject* t)
{
    Cursor c(*t);
    Operands o = operand_registers();
    while (!c.done() && !(sable_is_exec(*c.next) && !sable_is(*c.next, SABLE_T_ARRAY)))
        push_literal(o, *c.next++, c, *t, frame, nullptr);
    sable_ostack.count = o.count();
    if (c.done()) {
        estack_pop();
        return;
    }
    const SableObject& el = *c.next++;
    c.store(*t);
    if (c.done())
        estack_pop();
    sable_push(sable_estack, el);
}

// Steps through a procedure in its slot, and through the procedures it
// leads to, until something needs a step of its own. Operators marked
// quick run in place, names with a cached value that is a literal, such an
// operator or a procedure are looked up in place, procedures are entered
// and left without a step of their own (the execution stack has the slots
// it would have had), and the operand stack's top stays in registers. Any
// other operator or name runs here, out of line; then, when the next step
// would be a procedure's, it is taken here too (next_procedure).
void step_procedure(SableErrorFrame& frame, SableObject* t)
{
    if (sable_trace) {
        step_procedure_traced(frame, t);
        return;
    }
    do {
        Cursor c(*t);
        Operands o = operand_registers();
        // The last operator run in place: an error before the next operator
        // reports it, as if its handler had run (its depth is stored).
        const SableObject* last_op = nullptr;
        // Enters a procedure (a copy goes onto the execution stack, which
        // has room), the current one's slot stored first and dropped when
        // it has nothing left: a tail call. False when an interrupt or a
        // cancel waits, for a step of its own to take.
        auto enter = [&](const SableObject& proc) {
            c.store(*t);
            if (c.done())
                estack_pop();
            sable_estack.base[sable_estack.count++] = proc;
            t = estack_top();
            c = Cursor(*t);
            return !stop_wanted();
        };
        const SableObject* out_of_line = nullptr;  // the element to run out of line
        for (;;) {
            if (c.done()) {
                // The procedure under this one goes on, when there is one.
                estack_pop();
                if (sable_estack.count <= frame.exec_depth)
                    break;
                t = estack_top();
                if ((t->flags & kExecKey) != exec_key(SABLE_T_ARRAY) || stop_wanted())
                    break;
                c = Cursor(*t);
                continue;
            }
            const SableObject* el = c.next;
            uint32_t k = el->flags & kExecKey;
            if (!(k & SABLE_F_EXEC) || k == exec_key(SABLE_T_ARRAY)) {
                c.next++;
                push_literal(o, *el, c, *t, frame, last_op);
                continue;
            }
            const SableObject* op = el;
            if (k == exec_key(SABLE_T_NAME)) {
                SableName* n = el->value.name;
                if (!(n->flags & SABLE_NAME_CACHED)) {
                    out_of_line = el;
                    break;
                }
                const SableObject& v = n->cached;
                uint32_t vk = v.flags & kExecKey;
                if (!(vk & SABLE_F_EXEC)) {
                    // A literal value, pushed here when the stack has room.
                    if (o.top >= o.room) {
                        out_of_line = el;
                        break;
                    }
                    *o.top++ = v;
                    c.next++;
                    continue;
                }
                if (vk == exec_key(SABLE_T_ARRAY) && estack_room()) {
                    c.next++;
                    if (!enter(v))
                        break;
                    continue;
                }
                if (vk != exec_key(SABLE_T_OPERATOR)) {
                    out_of_line = el;
                    break;
                }
                op = &v;
            } else if (k != exec_key(SABLE_T_OPERATOR)) {
                out_of_line = el;
                break;
            }
            const SableObject* proc = nullptr;
            Quick q = run_quick(op->value.op->quick, o, proc);
            if (q == Quick::kNo) {
                out_of_line = el;
                break;
            }
            c.next++;
            last_op = op;
            frame.operand_depth = o.count();
            if (q == Quick::kProc && !enter(*proc))
                break;
        }
        sable_ostack.count = o.count();
        if (last_op)
            frame.offending = *last_op;
        if (!out_of_line) {
            // The procedure is done and an operator is next (a loop's
            // marker): its own step would have had nothing to check, since
            // no handler ran since the last checks, when nothing waits.
            if (sable_estack.count <= frame.exec_depth)
                return;
            t = estack_top();
            if ((t->flags & kExecKey) != exec_key(SABLE_T_OPERATOR) || stop_wanted())
                return;
            SableObject op = *t;
            estack_pop();
            call_operator(frame, op);
            continue;
        }
        // The element is read in place: the handlers below take what they
        // need of it before anything runs.
        const SableObject& el = *c.next++;
        c.store(*t);
        if (c.done())
            estack_pop();  // a tail call: the procedure's slot is reused
        if (sable_is(el, SABLE_T_NAME)) {
            run_procedure_name(frame, el);
        } else if (sable_is(el, SABLE_T_OPERATOR)) {
            call_operator(frame, el);
        } else {
            sable_push(sable_estack, el);
            return;
        }
    } while ((t = next_procedure(frame)));
}

void step_file(SableErrorFrame& frame, SableObject* t)
{
    SableStream* s = t->value.file;
    for (;;) {
        frame.operand_depth = sable_ostack.count;
        frame.offending = *t;
        if (scan(s) < 0) {
            estack_pop();
            return;
        }
        const SableObject& tok = sable_token;
        if (sable_is_exec(tok) && !sable_is(tok, SABLE_T_ARRAY)) {
            sable_push(sable_estack, tok);
            return;
        }
        if (sable_trace)
            print_token(&tok);
        sable_opush(tok);
    }
}

void step_string(SableObject* t)
{
    SableStream* s = psf_sopen(reinterpret_cast<const char*>(t->value.s), t->length, "r");
    if (!s)
        sable_error(SABLE_VMERROR);
    *t = sable_file_obj(s, true);
}

void step_name(SableErrorFrame& frame, SableObject* t)
{
    SableObject* v = sable_load(t);
    if (!v) {
        SableObject name = *t;
        estack_pop();
        frame.operand_depth = sable_ostack.count;
        frame.offending = name;
        sable_error(SABLE_UNDEFINED);
    }
    if (!sable_is_exec(*v)) {
        SableObject value = *v;
        estack_pop();
        sable_opush(value);
        return;
    }
    if (sable_is(*v, SABLE_T_OPERATOR) && !sable_trace) {
        // The same as replacing the slot and running the operator next.
        SableObject op = *v;
        estack_pop();
        call_operator(frame, op);
        return;
    }
    *t = *v;
}

constexpr uint32_t kExec = SABLE_F_EXEC;
constexpr uint32_t key(uint32_t type, uint32_t exec) { return type << SABLE_F_TYPE_SHIFT | exec; }

// Runs steps until the execution stack returns to the frame's depth.
void run(SableErrorFrame& frame)
{
    while (sable_estack.count > frame.exec_depth) {
        SableObject* t = &sable_estack.base[sable_estack.count - 1];
        if (sable_trace)
            print_token(t);
        if (sable_interrupt_pending.load(std::memory_order_relaxed)) {
            sable_interrupt_pending.store(0);
            if (sable_interrupt_enabled.load())
                sable_error(SABLE_INTERRUPT);
        }
        if (sable_host_cancel.load(std::memory_order_relaxed))
            sable_poll_cancel(true);
        if (sable_collection_due())
            sable_collect_when_due();
        switch (t->flags & (SABLE_F_TYPE_MASK | kExec)) {
        case key(SABLE_T_NAME, kExec):
            step_name(frame, t);
            break;
        case key(SABLE_T_OPERATOR, kExec): {
            SableObject op = *t;
            estack_pop();
            call_operator(frame, op);
            break;
        }
        case key(SABLE_T_ARRAY, kExec):
        case key(SABLE_T_PACKEDARRAY, kExec):
            step_procedure(frame, t);
            break;
        case key(SABLE_T_FILE, kExec):
            step_file(frame, t);
            break;
        case key(SABLE_T_STRING, kExec):
            step_string(t);
            break;
        case key(SABLE_T_NULL, kExec):
            estack_pop();
            break;
        default: {
            // Literals, and executable objects that execute as themselves.
            SableObject o = *t;
            estack_pop();
            sable_opush(o);
            break;
        }
        }
    }
}

// ---------------------------------------------------------------- printing

void append_string_bytes(std::string& out, const SableObject& s)
{
    out += '(';
    char esc[8];
    for (int i = 0; i < s.length; i++) {
        unsigned char c = s.value.s[i];
        if (c < 128 && (std::isalnum(c) || std::ispunct(c) || std::isblank(c))) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            out += esc;
        }
    }
    out += ')';
}

void append_file(std::string& out, const SableStream* s)
{
    out += "file(`";
    out += s->name ? s->name : "";
    out += "',";
    out += (s->flags & PSF_RW) ? "RW" : (s->flags & PSF_READ) ? "R" : "W";
    if (s->flags & PSF_EOF)
        out += ",EOF";
    if (s->flags & PSF_ERROR)
        out += ",error";
    out += ')';
}

void append_token(std::string& out, const SableObject& o);

// An array may hold itself, directly or deeper down, and procedures can
// nest as deep as memory allows: nesting and output are bounded so that
// printing always ends.
constexpr int kPrintMaxDepth = 100;
constexpr size_t kPrintMaxBytes = 1 << 20;

void append_array(std::string& out, const SableObject& o)
{
    if (!sable_readable(o)) {
        out += "array";
        return;
    }
    bool exec = sable_is_exec(o);
    if (print_depth >= kPrintMaxDepth || out.size() >= kPrintMaxBytes) {
        out += exec ? "{...}" : "[...]";
        return;
    }
    out += exec ? "{ " : "[ ";
    print_depth++;
    for (int i = 0; i < o.length && out.size() < kPrintMaxBytes; i++) {
        append_token(out, o.value.a[i]);
        out += ' ';
    }
    print_depth--;
    out += exec ? '}' : ']';
}

void append_token(std::string& out, const SableObject& o)
{
    char buf[64];
    uint32_t t = sable_type(o);
    if (sable_is_exec(o) && t != SABLE_T_ARRAY && t != SABLE_T_NAME && t != SABLE_T_OPERATOR)
        out += '*';
    switch (t) {
    case SABLE_T_NULL: out += "null"; break;
    case SABLE_T_MARK: out += "mark"; break;
    case SABLE_T_BOOLEAN: out += o.value.i ? "true" : "false"; break;
    case SABLE_T_INTEGER:
        std::snprintf(buf, sizeof buf, "%d", o.value.i);
        out += buf;
        break;
    case SABLE_T_REAL:
        std::snprintf(buf, sizeof buf, "%#G", static_cast<double>(o.value.r));
        out += buf;
        break;
    case SABLE_T_NAME:
        if (!sable_is_exec(o))
            out += '/';
        out.append(name_text(o.value.name), size_t(name_length(o.value.name)));
        break;
    case SABLE_T_OPERATOR:
        out += '-';
        out += o.value.op->name;
        out += '-';
        break;
    case SABLE_T_FONTID: out += "fid"; break;
    case SABLE_T_SAVE:
        std::snprintf(buf, sizeof buf, "-savelevel<save: %d; gsave: %d>-", o.value.save->level,
                      static_cast<int>(o.value.save->graphics_token));
        out += buf;
        break;
    case SABLE_T_STRING:
        if (!sable_readable(o))
            out += "string";
        else
            append_string_bytes(out, o);
        break;
    case SABLE_T_ARRAY: append_array(out, o); break;
    case SABLE_T_PACKEDARRAY: out += "packedarray"; break;
    case SABLE_T_DICT:
        if (!sable_readable(o)) {
            out += "dictionary";
        } else {
            std::snprintf(buf, sizeof buf, "dictionary(%d/%d)", sable_dict_length(o),
                          sable_dict_maxlength(o));
            out += buf;
        }
        break;
    case SABLE_T_FILE: append_file(out, o.value.file); break;
    case SABLE_T_USERPATH:
        // The path description needs the engine's user-path record.
        out += "User path: \n";
        break;
    case SABLE_T_GSTATE: out += "gstate"; break;
    case SABLE_T_PGRAPH: out += "pgraph"; break;
    default:
        sable_fatal("print_token: unrecognized object type [0x%x]\n", t);
    }
}

}  // namespace

// ---------------------------------------------------------------- executor

int sable_execute(const SableObject* object)
{
    if (execute_nesting >= kMaxExecuteNesting)
        sable_error(SABLE_EXECSTACKOVERFLOW);
    struct Nesting {
        Nesting() { execute_nesting++; }
        ~Nesting() { execute_nesting--; }
    } nesting;
    SableErrorFrame frame{};
    frame.offending = sable_null();
    frame.exec_depth = sable_estack.count;
    frame.operand_depth = sable_ostack.count;
    FrameLink link(frame);
    sable_push(sable_estack, exec_marker);
    sable_push(sable_estack, *object);
    int pending = 0;
    bool dispatching = false;
    for (;;) {
        try {
            if (pending) {
                dispatching = true;
                dispatch_error(frame, pending);
                dispatching = false;
                pending = 0;
            }
            frame.stop_flag = 0;
            run(frame);
            return frame.stop_flag;
        } catch (const SableStopPassed&) {
            // A stop from a procedure that an operator called back has
            // unwound the execution stack to its stopped; the native frames
            // in between unwind to the call that holds that stopped.
            if (sable_estack.count < frame.exec_depth)
                throw;
            sable_opush(sable_bool(true));
        } catch (const SableError& e) {
            // Reporting an error needs a slot on each stack; when even that
            // fails for want of memory, the job cannot go on.
            if (dispatching && e.number == SABLE_VMERROR && pending == SABLE_VMERROR)
                sable_fatal("sable_execute: no memory left to report VMerror.\n");
            dispatching = false;
            pending = e.number;
        }
    }
}

void general_reset() { exec_marker = sable_op_obj(&exec_marker_op); }

void print_token(const SableObject* object)
{
    std::string out;
    if (print_depth == 0)
        out += "%% ";
    append_token(out, *object);
    if (print_depth == 0)
        out += '\n';
    if (sable_stdout && psf_flush(sable_stdout) == 0) {
        psf_write_bytes(sable_stdout, reinterpret_cast<const unsigned char*>(out.data()), out.size());
        psf_flush(sable_stdout);
    }
}

std::string sable_token_text(const SableObject& object)
{
    std::string out;
    append_token(out, object);
    return out;
}

// ---------------------------------------------------------------- cleanup list

SableCleanup* sable_push_cleanup(void (*fn)(void*), void* arg)
{
    auto* node = static_cast<SableCleanup*>(sable_malloc(sizeof(SableCleanup)));
    if (!node)
        return nullptr;
    SableCleanup* previous = cleanups;
    node->next = previous;
    node->fn = fn;
    node->arg = arg;
    cleanups = node;
    return previous;
}

void sable_run_cleanups(SableCleanup* mark)
{
    while (cleanups && cleanups != mark) {
        SableCleanup* node = cleanups;
        cleanups = node->next;
        node->fn(node->arg);
        sable_free(node);
    }
}

void sable_run_job_cleanups()
{
    sable_run_cleanups(nullptr);
    sable_memory_leak_report();
}

void sable_cleanup_reset()
{
    cleanups = nullptr;
    print_depth = 0;
}
