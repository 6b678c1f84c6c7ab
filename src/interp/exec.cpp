// The executor, its error frames, the job's cleanup list and the printer
// of objects.
#include "interp/exec.h"

#include <cctype>
#include <cstdio>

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

// The procedure the executor's next step would run, when its checks before
// that step have nothing to do; else null, and the step loop takes over.
inline SableObject* next_procedure(const SableErrorFrame& frame)
{
    if (sable_trace || sable_interrupt_pending.load(std::memory_order_relaxed) ||
        sable_vm_counter > sable_vm_threshold || sable_estack.count <= frame.exec_depth)
        return nullptr;
    SableObject* t = &sable_estack.base[sable_estack.count - 1];
    uint32_t k = t->flags & (SABLE_F_TYPE_MASK | SABLE_F_EXEC);
    constexpr uint32_t array = SABLE_T_ARRAY << SABLE_F_TYPE_SHIFT | SABLE_F_EXEC;
    constexpr uint32_t packed = SABLE_T_PACKEDARRAY << SABLE_F_TYPE_SHIFT | SABLE_F_EXEC;
    return k == array || k == packed ? t : nullptr;
}

// Steps through a procedure in its slot until it hands something to the
// execution stack or runs out. Without tracing, an operator or a name runs
// here instead of taking a step of its own; then, when the next step would
// be a procedure's, it is taken here too (next_procedure).
void step_procedure(SableErrorFrame& frame, SableObject* t)
{
    do {
        // The slot and the operand stack's count are kept in registers over
        // a run of literals and stored before anything else can see them.
        SableObject* next = t->value.a;
        int left = t->length;
        auto store_slot = [&] {
            t->offset = static_cast<uint16_t>(t->offset + (t->length - left));
            t->value.a = next;
            t->length = static_cast<uint16_t>(left);
        };
        SableObject* obase = sable_ostack.base;
        int ocount = sable_ostack.count, ocap = sable_ostack.capacity;
        while (left > 0 && !(sable_is_exec(*next) && !sable_is(*next, SABLE_T_ARRAY))) {
            const SableObject* el = next++;
            left--;
            if (ocount + 1 == ocap) {
                // VMerror: the literal is passed, not pushed.
                sable_ostack.count = ocount;
                store_slot();
                sable_grow_stack(&sable_ostack);
                obase = sable_ostack.base;
                ocap = sable_ostack.capacity;
            }
            obase[ocount++] = *el;
        }
        sable_ostack.count = ocount;
        if (left == 0) {
            estack_pop();
            continue;
        }
        // The element is read in place: the handlers below take what they
        // need of it before anything runs.
        const SableObject& el = *next++;
        left--;
        store_slot();
        if (left == 0)
            estack_pop();  // a tail call: the procedure's slot is reused
        if (!sable_trace && sable_is(el, SABLE_T_NAME)) {
            run_procedure_name(frame, el);
        } else if (!sable_trace && sable_is(el, SABLE_T_OPERATOR)) {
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
        if (sable_vm_counter > sable_vm_threshold)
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
