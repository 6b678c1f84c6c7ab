// The executor: operand restore, offending objects, errordict dispatch,
// tail calls, interrupts, stack growth and the object printer.
#include <gtest/gtest.h>

#include "api/messages.h"
#include "interp/stream.h"

#include "interp/diag.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/exec.h"
#include "interp/interrupt.h"
#include "interp/memory.h"
#include "interp/name.h"
#include "interp/strops.h"
#include "interp/vm.h"
#include "support/ps_harness.h"

namespace {

// Test operators, standing in for language operators built elsewhere.
void test_add()
{
    sable_need(2);
    // Operands come off from the top. For (x) 2 add the 2 is already gone when (x) fails the type
    // test, and the handler does nothing about it: putting it back is left to the executor.
    SableObject b = sable_pop_type(SABLE_T_INTEGER);
    SableObject a = sable_pop_type(SABLE_T_INTEGER);
    sable_opush(sable_int(a.value.i + b.value.i));
}
const SableOperator add_op_record = {.handler = test_add, .unwind = nullptr, .name = "add"};

// Handlers take no arguments, so the test and the operator share these two counters. They outlive
// a job, and the test must set them before each run.
int countdown_left = 0;
int deepest_estack = 0;
// Counts down; at zero it redefines f as an empty procedure, which ends
// the recursion of /f { countdown f } def.
void countdown()
{
    // Keeps the greatest depth seen over all calls, which the test compares with a fixed bound.
    if (sable_estack.count > deepest_estack)
        deepest_estack = sable_estack.count;
    // Counts first and tests afterwards: starting from 1000000, the millionth call reaches zero
    // and goes on to redefine f.
    if (--countdown_left > 0)
        return;
    SableObject empty;
    sable_new_array(&empty, 0);
    sable_set_exec(empty, true);
    // The top dictionary is where def put f. The f that follows countdown in the running body is
    // looked up after this, finds the empty procedure and ends the recursion.
    sable_dict_put_cstr(&sable_dstack.base[sable_dstack.count - 1], "f", &empty);
}
const SableOperator countdown_op = {.handler = countdown, .unwind = nullptr, .name = "countdown"};

// Only raises the flag. The handler returns normally, and the executor notices the request between
// steps.
void request_interrupt() { sable_interrupt_pending.store(1); }
const SableOperator interrupt_op = {.handler = request_interrupt, .unwind = nullptr, .name = "interruptme"};

void request_cancel() { sable_host_cancel_request(); }
const SableOperator cancel_op = {.handler = request_cancel, .unwind = nullptr, .name = "cancelme"};

PsOptions with(std::initializer_list<const SableOperator*> ops)
{
    PsOptions o;
    o.operators = ops;
    return o;
}

TEST(Executor, StackUnderflowPutsTheOperandBackAndPushesTheOperator)
{
    PsResult r = ps_run("1 add", with({&add_op_record}));
    EXPECT_EQ("stackunderflow", r.error_name);
    // The operand comes back first and the operator that failed lies on top, printed between
    // hyphens.
    EXPECT_EQ("1 -add-", r.stack_text());
}

TEST(Executor, OperandsTakenBeforeATypecheckReappear)
{
    PsResult r = ps_run("(x) 2 add", with({&add_op_record}));
    EXPECT_EQ("typecheck", r.error_name);
    EXPECT_EQ("(x) 2 -add-", r.stack_text());
}

TEST(Executor, UndefinedNameInAProcedureLeavesOperandsAndPushesTheName)
{
    PsResult r = ps_run("/p { 5 6 nosuchname 7 } def 1 p");
    EXPECT_EQ("undefined", r.error_name);
    // The 1 pushed before the call stays below 5 and 6, the unknown name lies on top, and the 7
    // after it is not reached.
    EXPECT_EQ("1 5 6 nosuchname", r.stack_text());
}

TEST(Executor, LiteralsAndNestedProceduresGoToTheOperandStack)
{
    // A procedure met inside a running body is pushed, not run; only the call of p by name
    // executes anything here.
    PsResult r = ps_run("/p { 1 /x { 2 } (s) } def p");
    EXPECT_EQ(0, r.error);
    EXPECT_EQ("1 /x { 2 } (s)", r.stack_text());
}

// Operators and names inside procedures, loops and the procedures they
// push: what each program leaves (the execution stack as the operators see
// it, errors with their operands and offending object) is what it was when
// every element took a step of its own.
TEST(Executor, ProceduresRunAsWhenEachElementTookItsOwnStep)
{
    // The counts show when a procedure gives up its slot on the execution stack: just before its
    // last element runs. In { 1 countexecstack 2 } the slot is still held and the count is 3; in {
    // countexecstack } it is already gone and the count is 2. With { p } exec, p holding q 1 and q
    // ending in countexecstack, only p still has a slot, so the count is 3 again.
    struct Case {
        const char* program;
        // Empty when the program runs to its end.
        const char* error;
        // Includes the offending object after an error. In the numeric row the sum and product
        // pass the integer range and become reals, and 16777217 gt 16777216 is false because both
        // are the same number in single precision.
        const char* stack;
    } cases[] = {
        {"/p { 1 countexecstack 2 } def p", "", "1 3 2"},
        {"/p { countexecstack } def p", "", "2"},
        {"/q { countexecstack } def /p { q 1 } def { p } exec", "", "3 1"},
        {"/p { 20 array execstack length } def { p 0 } exec", "", "4 0"},
        {"{ 1 2 add { 3 } exec 4 } exec", "", "3 3 4"},
        {"/x 5 def { x x mul /y x def y } exec", "", "25 5"},
        {"{ 1 2 nosuch 3 } exec", "undefined", "1 2 nosuch"},
        {"{ 1 (a) add 2 } exec", "typecheck", "1 (a) -add-"},
        {"/p { 1 (a) } def { p add } exec", "typecheck", "1 (a) -add-"},
        {"0 1 1 5 { add } for", "", "15"},
        {"0 3 { 1 add countexecstack pop } repeat", "", "3"},
        {"2 { countexecstack } repeat", "", "5 5"},
        {"0 { 1 add dup 4 eq { exit } if } loop", "", "4"},
        {"/f { dup 2 lt { } { dup 1 sub f exch 2 sub f add } ifelse } bind def 12 f", "", "144"},
        {"{ 1 1 1 eq { 2 stop } if 3 } stopped", "", "1 2 true"},
        {"{ 1 { pop } exec } exec", "", ""},
        {"{ 1 2 { exch } exec 3 } exec", "", "2 1 3"},
        // Operators run in place fall back to their handlers for other
        // operands and for errors.
        {"/p { 1 (a) lt } def p", "typecheck", "1 (a) -lt-"},
        {"/p { 1 2 -1 index } def p", "rangecheck", "1 2 -1 -index-"},
        {"/p { 1 2 3 index } def p", "stackunderflow", "1 2 3 -index-"},
        {"/p { 1 exch } def p", "stackunderflow", "1 -exch-"},
        {"/p { { 1 } { 2 } ifelse } def p", "stackunderflow", "{ 1 } { 2 } -ifelse-"},
        {"/p { 1 1 eq 1 if } def p", "typecheck", "true 1 -if-"},
        {"/p { 2147483647 1 add 65536 65536 mul 16777217 16777216 gt } def p", "",
         "2.14748E+09 4.29497E+09 false"},
        {"/p { 1 1.0 eq 1 2 ne (a) (a) eq 1 2 3 1 index } def p", "", "true true true 1 2 3 2"},
        {"/a /add load def /p { 1 2 a } def p", "", "3"},
        {"/a /add load cvlit def /p { 1 2 a } def p", "", "1 2 -add-"},
        // The procedures if and ifelse choose, empty ones included, hold
        // their slots as when the operator had its own step.
        {"/p { 20 array execstack length } def /q { 1 1 eq { p } if 1 } def q", "", "4 1"},
        {"/p { 20 array execstack length } def { 1 2 eq { } { p } ifelse } exec", "", "3"},
        {"/p { 1 1 eq { } { countexecstack } ifelse countexecstack } def p", "", "2"},
        {"errordict /undefined { pop 20 array execstack length } put "
         "/p { 1 2 add nosuch 7 } def { p 8 } exec",
         "", "3 5 7 8"},
        // An error after an operator run in place reports that operator.
        {"0 /r { 1 add 2 r } def r", "stackoverflow", "-add-"},
        {"0 /r { dup r } def r", "stackoverflow", "-dup-"},
        {"/r { 1 2 1 1 eq { r } if } def r", "stackoverflow", "-if-"},
    };
    for (const Case& k : cases) {
        PsResult r = ps_run(k.program);
        // The program text is added to the message, since the line number is the same for all
        // rows.
        EXPECT_EQ(k.error, r.error_name) << k.program;
        EXPECT_EQ(k.stack, r.stack_text()) << k.program;
    }
}

TEST(Executor, ExecutableStringsRunAsPrograms)
{
    static const SableOperator exec_string = {
        .handler =
            [] {
                SableObject str = sable_pop_type(SABLE_T_STRING);
                sable_set_exec(str, true);
                // The handler does not run the string itself. It leaves it on the execution stack
                // and returns, so the executor reads it to its end and then goes on to the 4.
                sable_push(sable_estack, str);
            },
        .unwind = nullptr,
        .name = "execstring"};
    PsResult r = ps_run("(1 2 add /z) execstring 4", with({&add_op_record, &exec_string}));
    EXPECT_EQ(0, r.error);
    EXPECT_EQ("3 /z 4", r.stack_text());
}

TEST(Executor, TailCallsRunInConstantExecutionStackDepth)
{
    countdown_left = 1000000;
    deepest_estack = 0;
    PsResult r = ps_run("/f { countdown f } def f", with({&countdown_op}));
    EXPECT_EQ(0, r.error);
    EXPECT_EQ(0, countdown_left);
    // The call of f is the last element of its own body, so the body's slot is free before the
    // call. If it were kept, a million calls would need about a million entries instead of six.
    EXPECT_LE(deepest_estack, 6);
}

TEST(Executor, InterruptHasNoOffendingObject)
{
    PsResult r = ps_run("1 2 interruptme 3 4", with({&interrupt_op}));
    EXPECT_EQ("interrupt", r.error_name);
    // The request comes from outside the program, so no object is to blame and the stack keeps
    // just what was there, without the 3 that had not run yet.
    EXPECT_FALSE(r.offending_pushed);
    EXPECT_EQ("1 2", r.stack_text());
}

// Procedures that only call each other never give the step loop a step of
// its own; a host's cancel still ends them, as an interrupt.
TEST(Executor, ACancelEndsProceduresThatOnlyCallThemselves)
{
    // Three ways to loop without end: a bare self-call, one with an operator run in place before
    // it, and one made through if.
    for (const char* program : {"/f { f } def cancelme f", "/f { 1 pop f } def cancelme f",
                                "/f { 1 1 eq { f } if } def cancelme f"}) {
        SCOPED_TRACE(program);
        PsResult r = ps_run(program, with({&cancel_op}));
        // Withdraws the request before the next program starts, so that each one is ended by its
        // own cancelme.
        sable_host_cancel_clear();
        EXPECT_EQ("interrupt", r.error_name);
    }
}

TEST(Executor, InterruptIsDroppedWhileDisabled)
{
    // Every job starts with interrupts enabled; this one disables them
    // once its modules are up.
    PsOptions o = with({&interrupt_op});
    o.before = [] { sable_interrupt_enabled.store(0); };
    PsResult r = ps_run("1 interruptme 2", o);
    // The setting is shared by the whole process, so it is turned on again for the tests that
    // follow.
    sable_interrupt_enabled.store(1);
    EXPECT_EQ(0, r.error);
    EXPECT_EQ("1 2", r.stack_text());
    // The request was used up, not kept back to strike once interrupts are enabled again.
    EXPECT_EQ(0, sable_interrupt_pending.load());
}

TEST(Executor, UnboundedRecursionEndsInVMerrorAtTheCeiling)
{
    PsOptions o;
    // Set relative to what the started job already uses, which leaves 1048576 bytes to grow in
    // whatever the startup needs.
    o.before = [] { sable_memory_ceiling = sable_memory_counters().in_use + (1u << 20); };
    o.after = [] { sable_memory_ceiling = 0x7fffffff; };
    // The 1 after f makes this more than a tail call: each level keeps its slot until the inner
    // call returns, so the stack really grows.
    PsResult r = ps_run("/f { f 1 } def f", o);
    EXPECT_EQ("VMerror", r.error_name);
}

// Programs that would grow a stack without end stop at its limit, and an
// error raised over a stack longer than an array can be is still that
// error.
TEST(Executor, RunawayProgramsEndInTheirStacksOverflowError)
{
    const struct {
        const char* program;
        const char* error;
        // The loop to 70000 pushes 70001 integers. Then 1 0 div adds two operands and the
        // operator, hence 3 more, while the open bracket's mark and the operator that closes the
        // array make 2 more. The array cases show the limit itself: 65533 elements are allowed,
        // 65534 are not.
        int depth;  // operands left, -1 for any
    } cases[] = {
        {"/r { 1 r } def r", "stackoverflow", 1},
        {"/r { r pop } def r", "execstackoverflow", -1},
        {"{ 1 dict begin } loop", "dictstackoverflow", -1},
        {"0 1 70000 { } for 1 0 div", "undefinedresult", 70001 + 3},
        {"[ 0 1 70000 { } for ]", "limitcheck", 70001 + 2},
        {"65534 array", "limitcheck", 2},
        {"65533 array length", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        PsResult r = ps_run(c.program);
        EXPECT_EQ(c.error, r.error_name);
        if (c.depth >= 0) {
            EXPECT_EQ(size_t(c.depth), r.stack.size());
        }
    }
}

TEST(Executor, TheOperandStackIsEmptiedForTheStackoverflowHandler)
{
    // The string is pushed before the recursion, so it is the lowest operand and would still be at
    // index 0 if the stack were kept.
    PsResult r = ps_run("(below) /r { 1 r } def r");
    EXPECT_EQ("stackoverflow", r.error_name);
    ASSERT_EQ(1u, r.stack.size());  // the offending object alone
    EXPECT_NE("(below)", r.stack[0]);
}

TEST(Executor, SyntaxErrorOffersTheTokenText)
{
    PsResult r = ps_run("1 2 )");
    EXPECT_EQ("syntaxerror", r.error_name);
    // The offending object is a string holding the stray parenthesis, and the outer pair is how
    // strings are printed.
    EXPECT_EQ("1 2 ())", r.stack_text());
    r = ps_run("1 }");
    EXPECT_EQ("1 (})", r.stack_text());
}

TEST(Executor, MissingErrordictEntryEndsTheJob)
{
    PsOptions o;
    // The hook runs when systemdict is already filled, so the entry exists and can be taken out
    // before the program starts.
    o.before = [] {
        SableObject* ed = sable_dict_get_cstr(&sable_systemdict, "errordict");
        SableObject key = sable_name_cstr("undefined");
        sable_dict_remove(ed, &key);
    };
    testing::internal::CaptureStderr();
    PsResult r = ps_run("nosuchname", o);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r.job_ended) << r.error_name;
    // With no handler to call, the error is reported on standard error by name and the job ends.
    EXPECT_NE(err.find("handler_error: error `undefined' is not in the errordict.\n"), std::string::npos);
}

TEST(Executor, TracePrintsEachStepUntilAnError)
{
    static const SableOperator trace_on = {
        .handler = [] { sable_trace = 1; }, .unwind = nullptr, .name = "traceon"};
    PsResult r = ps_run("traceon 1 /a nosuch 2", with({&trace_on}));
    EXPECT_EQ("undefined", r.error_name);
    // The operator that turns tracing on is not listed, as its step began before. The first line
    // is the program file being read further, with the star that marks an executable object; the
    // last is the name that fails, and the 2 is not reached.
    EXPECT_EQ("%% *file(`',R)\n%% 1\n%% /a\n%% nosuch\n", r.output);
    // The error has switched tracing off, so later jobs do not inherit it.
    EXPECT_EQ(0, sable_trace);
}

TEST(Executor, AFatalDiagnosticEndsOnlyItsJob)
{
    static const SableOperator die = {
        .handler = [] { sable_fatal("test: fatal inside a job.\n"); },
        .unwind = nullptr,
        .name = "die"};
    testing::internal::CaptureStderr();
    PsResult r = ps_run("1 die 2", with({&die}));
    EXPECT_EQ("test: fatal inside a job.\n", testing::internal::GetCapturedStderr());
    EXPECT_TRUE(r.job_ended);
    // The job stopped inside the operator, which leaves the earlier operand and pushes no
    // offending object.
    EXPECT_EQ("1", r.stack_text());
    // A second job in the same process shows that only the first one ended.
    PsResult next = ps_run("/a 3 def a");
    EXPECT_EQ(0, next.error);
    EXPECT_EQ("3", next.stack_text());
}

TEST(Executor, NestedExecuteReturnsToItsCaller)
{
    // Starts at -1 so that a 0 can only come from a nested run that returned.
    static int inner_result = -1;
    static const SableOperator run_inner = {
        .handler =
            [] {
                SableObject p = sable_pop_type(SABLE_T_ARRAY);
                // Runs the procedure to its end before returning here, so 1 and 2 are on the stack
                // ahead of the 99; the outer program then goes on with 3.
                inner_result = sable_execute(&p);
                sable_opush(sable_int(99));
            },
        .unwind = nullptr,
        .name = "runinner"};
    PsResult r = ps_run("{ 1 2 } runinner 3", with({&run_inner}));
    EXPECT_EQ(0, inner_result);
    EXPECT_EQ("1 2 99 3", r.stack_text());
}

// print_token's formats, each printed through %stdout.
class PrintTest : public ::testing::Test {
protected:
    void SetUp() override { ps_start_job(); }
    void TearDown() override { ps_end_job(); }
    static std::string printed(const SableObject& o)
    {
        // Drops what earlier output left behind, so the text returned is from this one print.
        mrw_reset_messages();
        print_token(&o);
        return mrw_message_text();
    }
    static SableObject str(const char* bytes, int n)
    {
        SableObject s;
        sable_make_string(&s, bytes, n);
        return s;
    }
};

TEST_F(PrintTest, StringBytesPrintAsThemselvesOrOctalEscapes)
{
    // The length is given because the bytes are counted, not ended by a zero. Newline and byte 200
    // come out as three octal digits, 012 and 310.
    EXPECT_EQ("%% (A\\012\\310)\n", printed(str("A\n\310", 3)));
}

TEST_F(PrintTest, FormatsByType)
{
    SableObject proc, arr, dict, hidden = str("xy", 2);
    sable_new_array(&arr, 2);
    arr.value.a[0] = sable_int(-3);
    arr.value.a[1] = sable_name_cstr("n");
    // The copy shares its elements with arr, and only its own flag changes below. The same two
    // elements are thus printed once in brackets and once in braces.
    proc = arr;
    sable_set_exec(proc, true);
    sable_new_dict(&dict, 5);
    sable_dict_put_int(&dict, "k", 1);
    // An execute-only string may not be read, so the printer gives its type and leaves out the
    // bytes xy.
    sable_set_access(hidden, SABLE_ACC_EXECUTEONLY);
    SableObject exec_int = sable_int(4);
    sable_set_exec(exec_int, true);
    // The two numbers of a dictionary are its length and its maxlength. The star stands before an
    // executable object whose type has no executable form of its own, as with the integer 4.
    struct Case {
        SableObject object;
        const char* text;
    } cases[] = {
        {sable_null(), "null"},
        {sable_mark(), "mark"},
        {sable_bool(true), "true"},
        {sable_int(42), "42"},
        {sable_real(1.5f), "1.50000"},
        {sable_name_cstr("abc"), "/abc"},
        {sable_name_cstr("abc", true), "abc"},
        {*sable_dict_get_cstr(&sable_systemdict, "def"), "-def-"},
        {arr, "[ -3 /n ]"},
        {proc, "{ -3 /n }"},
        {dict, "dictionary(1/5)"},
        {hidden, "string"},
        {exec_int, "*4"},
        {sable_file_obj(sable_stdout), "file(`%stdout',W)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::string("%% ") + c.text + "\n", printed(c.object));
    }
}

TEST_F(PrintTest, ArraysHoldingThemselvesPrintBounded)
{
    SableObject a;
    sable_new_array(&a, 2);
    // Both elements are the array itself, so the number of arrays to print doubles with each level
    // and passes a million after 20. Stopping at a depth is not enough unless that depth is small.
    a.value.a[0] = a;
    a.value.a[1] = a;
    std::string text = printed(a);
    EXPECT_EQ(0u, text.find("%% [ [ [ "));
    EXPECT_NE(std::string::npos, text.find("[...]"));
    // The bound is 2097152 bytes.
    EXPECT_LT(text.size(), size_t(2) << 20);
}

TEST(Cleanups, RunInReverseOrderDownToTheMark)
{
    // Static, so that the lambdas can reach it without a capture; they are passed as plain
    // function pointers.
    static std::string order;
    order.clear();
    ps_start_job();
    sable_push_cleanup([](void*) { order += "a"; }, nullptr);
    // The push returns the node that was on top before it, so running down to this mark runs c and
    // b and leaves a.
    SableCleanup* mark = sable_push_cleanup([](void*) { order += "b"; }, nullptr);
    sable_push_cleanup([](void*) { order += "c"; }, nullptr);
    sable_run_cleanups(mark);  // the mark is the node of "a"
    EXPECT_EQ("cb", order);
    // Ending the job runs the cleanups that are left, here the a below the mark.
    ps_end_job();
    EXPECT_EQ("cba", order);
}

}  // namespace
