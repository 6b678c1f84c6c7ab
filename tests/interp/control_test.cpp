// Control operators: the loops and their markers, exit, stop and stopped
// through nested executions, the execution-stack queries, currentfile,
// the interrupt switches and superexec.
#include <gtest/gtest.h>

#include <string>

#include "interp/control.h"
#include "interp/interrupt.h"
#include "interp/name.h"
#include "interp/stream.h"
#include "interp/vm.h"
#include "control_fixture.h"

namespace {

using control_fixture::Case;
using control_fixture::run;

// One parameterized test serves the three tables below; each table is instantiated under its own
// prefix.
class Programs : public ::testing::TestWithParam<Case> {};

// The programs run without the stopping errordict, so an error ends the run and shows in
// error_name. The stack then holds the restored operands with the failing operator on top, as in 5
// { } -forall-.
TEST_P(Programs, LeaveTheirStackAndError)
{
    const Case& c = GetParam();
    PsResult r = run(c.program);
    EXPECT_EQ(c.stack, r.stack_text());
    EXPECT_EQ(c.error, r.error_name);
}

// A real step makes the whole sequence real, so even 0 prints as 0.00000. The rows at 2147483647
// and -2147483648 must end after the limit itself, where one more step would overflow a 32-bit
// integer. In the row with loop inside repeat, exit leaves just the inner loop, so the repeat
// still finishes its three rounds. A noaccess array prints as the bare word array.
const Case loop_cases[] = {
    {"0 1 3 { } for", "0 1 2 3", ""},
    {"0 0.5 1 { } for", "0.00000 0.500000 1.00000", ""},
    {"3 -1 1 { } for", "3 2 1", ""},
    {"1 1 0 { } for", "", ""},
    {"0 1 (x) { } for", "0 1 (x) { } -for-", "typecheck"},
    {"0 1 2 3 for", "0 1 2 3 -for-", "typecheck"},
    {"2147483646 1 2147483647 { } for", "2147483646 2147483647", ""},
    {"-2147483647 -1 -2147483648 { } for", "-2147483647 -2147483648", ""},
    {"0 { 1 } repeat", "", ""},
    {"3 { 1 } repeat", "1 1 1", ""},
    {"-1 { } repeat", "-1 { } -repeat-", "rangecheck"},
    {"1 { exit } loop 2", "1 2", ""},
    {"0 { 1 add dup 3 eq { exit } if } loop", "3", ""},
    {"[ 1 2 3 ] { } forall", "1 2 3", ""},
    {"(ab) { } forall", "97 98", ""},
    {"[ ] { 1 } forall () { 1 } forall", "", ""},
    {"[ 1 2 3 ] { exit } forall", "1", ""},
    {"5 { } forall", "5 { } -forall-", "typecheck"},
    {"[ 1 ] noaccess { } forall", "array { } -forall-", "invalidaccess"},
    {"1 { 2 3 } forall", "1 { 2 3 } -forall-", "typecheck"},
    {"1 2 3 3 { { exit } loop } repeat", "1 2 3", ""},
    {"0 100000 { 1 add } repeat", "100000", ""},
};
INSTANTIATE_TEST_SUITE_P(Loops, Programs, ::testing::ValuesIn(loop_cases));

// The condition must be a boolean and the branches procedures. By contrast exec accepts any object
// here: 2 exec simply pushes 2.
const Case conditional_cases[] = {
    {"true { 1 } if false { 2 } if", "1", ""},
    {"true { 1 } { 2 } ifelse false { 1 } { 2 } ifelse", "1 2", ""},
    {"1 { } if", "1 { } -if-", "typecheck"},
    {"true 1 if", "true 1 -if-", "typecheck"},
    {"true { } 2 ifelse", "true { } 2 -ifelse-", "typecheck"},
    {"{ 1 } exec 2 exec", "1 2", ""},
    {"exec", "-exec-", "stackunderflow"},
};
INSTANTIATE_TEST_SUITE_P(Conditionals, Programs, ::testing::ValuesIn(conditional_cases));

// The extra 1 after countexecstack keeps the procedure unfinished while the count is taken, giving
// one more than the 2 at top level. execstack rejects an array that is too short, and returns only
// the filled part of a longer one, hence length 2 from 10 array. Outside any context, stop and
// exit finish the program without an error name.
const Case stack_cases[] = {
    {"countexecstack", "2", ""},
    {"{ countexecstack 1 } exec", "3 1", ""},
    {"1 array execstack", "[ null ] -execstack-", "rangecheck"},
    {"10 array execstack length", "2", ""},
    {"2 array noaccess execstack", "array -execstack-", "invalidaccess"},
    {"stop 1", "", ""},
    {"1 exit 2", "1", ""},
};
INSTANTIATE_TEST_SUITE_P(ExecutionStack, Programs, ::testing::ValuesIn(stack_cases));

// ---------------------------------------------------------------- stop, stopped, exit

TEST(Stopped, ExitInsideStoppedIsInvalidexitAndStops)
{
    // exit may not cross stopped. It raises invalidexit, whose errordict entry records the name,
    // drops the failing operator and stops, so true is all that remains.
    PsResult r = run("{ exit } stopped", true);
    EXPECT_EQ("true", r.stack_text());
    EXPECT_EQ("invalidexit", control_fixture::stopped_errorname);
}

// Stopping does not unwind the operand stack: the for row keeps the 0 pushed for its first round.
// Loops let stop pass, so it reaches the enclosing stopped.
TEST(Stopped, PushesFalseOnCompletionAndTrueOnStop)
{
    EXPECT_EQ("1 false", run("{ 1 } stopped").stack_text());
    EXPECT_EQ("1 true 3", run("{ 1 stop 2 } stopped 3").stack_text());
    EXPECT_EQ("true", run("{ { stop } loop } stopped").stack_text());
    EXPECT_EQ("0 true", run("{ 0 1 5 { stop } for } stopped").stack_text());
}

// The operands of the failed add are back on the stack, the errordict entry removes only the
// operator object, and stopped then adds true.
TEST(Stopped, AnErrorInsideStopsWithItsName)
{
    PsResult r = run("{ 1 (x) add } stopped", true);
    EXPECT_EQ("1 (x) true", r.stack_text());
    EXPECT_EQ("typecheck", control_fixture::stopped_errorname);
}

// A test operator running its procedure in a nested executor call, as
// the engine's callbacks do, and pushing the call's result.
void nested()
{
    SableObject proc = sable_pop();
    // In the tests below the result is 0 when the procedure completes and 1 when exit ended it. A
    // stop aimed at an outer stopped does not come back here, so nothing is pushed.
    int result = sable_execute(&proc);
    sable_opush(sable_int(result));
}
const SableOperator nested_op = {.handler = nested, .unwind = nullptr, .name = "nested"};

TEST(Stopped, StopPassesThroughANestedExecution)
{
    // The operator that ran the nested call unwinds with it (it pushes
    // nothing), and 2 never runs.
    PsResult r = run("{ { 1 stop } nested 2 } stopped", false, {&nested_op});
    EXPECT_EQ("1 true", r.stack_text());
}

// depth is raised before each nested call and lives in a dictionary, so it survives the unwinding.
// The limit must be reached with depth between 91 and 99. The outer stopped also leaves its own
// boolean, which is why only the top of the stack is checked.
TEST(Nesting, AProcedureThatRunsItselfNativelyEndsInExecstackoverflow)
{
    // Each level is one more executor call on the native stack.
    PsResult r = run("/depth 0 def /p { /depth depth 1 add def { p } nested } def "
                     "{ p } stopped depth 90 gt depth 100 lt and",
                     true, {&nested_op});
    EXPECT_EQ("execstackoverflow", control_fixture::stopped_errorname);
    EXPECT_EQ("true", r.stack.back());
}

// The inner stopped catches the stop, so the nested call goes on to push 2 and completes with
// result 0.
TEST(Stopped, StopWithinANestedExecutionStaysInIt)
{
    PsResult r = run("{ { 1 stop } stopped 2 } nested", false, {&nested_op});
    EXPECT_EQ("1 true 2 0", r.stack_text());
}

// The first 1 comes from the procedure and the second is the executor's result for exit. The outer
// program carries on with 3.
TEST(Exit, EndsTheInnermostNestedExecution)
{
    PsResult r = run("{ 1 exit 2 } nested 3", false, {&nested_op});
    EXPECT_EQ("1 1 3", r.stack_text());
}

TEST(Exit, WithoutContextEndsTheJob)
{
    EXPECT_TRUE(run("stop").job_ended);
}

// ---------------------------------------------------------------- markers

TEST(Markers, LiveInInternaldictAndRefuseToRunOutOfTheirLoop)
{
    // Besides presence, this shows that the markers are reached through internaldict, which the
    // loop below uses to fetch them.
    PsResult r = run("internaldict /@ifor known internaldict /@stopped known "
                     "internaldict /superexec known");
    EXPECT_EQ("true true true", r.stack_text());
    const char* names[] = {"@loop", "@repeat", "@ifor", "@rfor", "@arrayforall", "@stringforall",
                           "@dictforall"};
    for (const char* n : names) {
        SCOPED_TRACE(n);
        // Runs the marker as an ordinary operator with no loop beneath it and four integers on the
        // operand stack. It has to refuse at top level, inside a procedure and under stopped.
        std::string p = std::string("1 2 3 4 internaldict /") + n + " get exec";
        EXPECT_EQ("invalidexit", run(p).error_name);
        EXPECT_EQ("invalidexit", run("{ " + p + " } exec").error_name);
        // The four integers print as 1 2 3 4 and a space, eight characters, so what follows is
        // what stopped pushed.
        EXPECT_EQ("true", run("{ " + p + " } stopped", true).stack_text().substr(8));
    }
}

// Under the stopping errordict a refusal becomes a stop that the outer stopped catches, so the job
// must neither end nor report an error.
TEST(Markers, CopiedByExecstackCannotCorruptTheStack)
{
    // The copy's markers run with whatever lies below them: each refuses.
    PsResult r = run("{ 20 array execstack { exec } forall } stopped", true);
    EXPECT_EQ("", r.error_name);
    EXPECT_FALSE(r.job_ended);
}

// ---------------------------------------------------------------- dictionaries

SableObject forall_dict;
std::string slot_order;
void remember_dict() { sable_add_gc_root(&forall_dict); }
// Runs as the after hook and rebuilds the expected output straight from the table. It needs d to
// be defined in the topmost dictionary, since the lookup result is used without a test.
void read_slot_order()
{
    SableObject* d = sable_dict_get_cstr(&sable_dstack.base[sable_dstack.count - 1], "d");
    slot_order.clear();
    const SableObject* e = sable_dict_entries(*d);
    // Slots are pairs of key and value, hence the step of 2. The walk covers the full capacity and
    // passes over slots whose key is not a name, so unused ones add nothing.
    for (int i = 0; i < sable_dict_maxlength(*d); i++, e += 2)
        if (sable_is(e[0], SABLE_T_NAME))
            slot_order += "/" + std::string(name_text(e[0].value.name)) + " " +
                          std::to_string(e[1].value.i) + " ";
}

// The order is read from the dictionary instead of being written out, so the test does not depend
// on how names hash. Each item in slot_order ends in a space, which is why one is appended here;
// three keys and three values make six objects.
TEST(Forall, VisitsADictionaryInSlotOrder)
{
    PsResult r = run("/d 10 dict def d /a 1 put d /b 2 put d /c 3 put d { } forall", false, {},
                     remember_dict, read_slot_order);
    EXPECT_EQ(slot_order, r.stack_text() + " ");
    EXPECT_EQ(6u, r.stack.size());
}

// ---------------------------------------------------------------- currentfile

bool strings_differ = false;
// Runs after the program, with the string's file at the bottom and the outer one above it. The
// count is tested first so that neither slot is read unless both exist. The string's file must
// also be a literal object.
void compare_files()
{
    const SableObject* s = sable_ostack.base;
    strings_differ = sable_ostack.count == 2 && s[0].value.file != s[1].value.file &&
                     (s[0].value.file->flags & PSF_STRING) && !sable_is_exec(s[0]);
}

TEST(Currentfile, IsTheStringBeingExecuted)
{
    PsResult r = run("(currentfile) cvx exec currentfile", false, {}, nullptr, compare_files);
    EXPECT_TRUE(strings_differ) << r.stack_text();
}

// Calls the handler directly, because running it through the executor would put an entry on the
// execution stack.
TEST(Currentfile, WithoutAFileIsADeadStream)
{
    ps_start_job();
    control_fixture::start_modules();
    int saved = sable_estack.count;
    // Setting the count to 0 hides the entries without erasing them. Restoring it afterwards gives
    // the job back its own depth before ps_end_job.
    sable_estack.count = 0;
    SableObject* op = sable_dict_get_cstr(&sable_systemdict, "currentfile");
    op->value.op->handler();
    sable_estack.count = saved;
    SableObject f = sable_ostack.base[sable_ostack.count - 1];
    ASSERT_TRUE(sable_is(f, SABLE_T_FILE));
    EXPECT_FALSE(sable_is_exec(f));
    EXPECT_EQ(-1, f.value.file->fd);
    EXPECT_TRUE(f.value.file->flags & PSF_EOF);
    ps_end_job();
}

// ---------------------------------------------------------------- switches

void request_interrupt() { sable_interrupt_pending.store(1); }
const SableOperator interrupt_op = {.handler = request_interrupt, .unwind = nullptr, .name = "interruptme"};

// The interrupt arrives while disabled and is dropped, so both numbers are pushed. In the second
// program clearinterrupt comes before the request, so what it shows is the re-enabling, not the
// clearing of something pending.
TEST(Interrupts, DisabledDropsAPendingInterruptAndClearinterruptEnables)
{
    PsResult r = run("disableinterrupt interruptme 1 2", false, {&interrupt_op});
    EXPECT_EQ("", r.error_name);
    EXPECT_EQ("1 2", r.stack_text());
    r = run("disableinterrupt clearinterrupt interruptme 1 2", false, {&interrupt_op});
    EXPECT_EQ("interrupt", r.error_name);
}

// The first run leaves interrupts disabled, so the second can be interrupted only if starting a
// job enables them again.
TEST(Interrupts, AreEnabledAgainAtTheNextJob)
{
    run("disableinterrupt");
    PsResult r = run("interruptme 1 2", false, {&interrupt_op});
    EXPECT_EQ("interrupt", r.error_name);
    EXPECT_EQ(1, sable_interrupt_enabled.load());
}

void push_superexec() { sable_opush(sable_bool(sable_superexec_active)); }
const SableOperator superp_op = {.handler = push_superexec, .unwind = nullptr, .name = "superp"};

TEST(Superexec, SetsTheSwitchForItsProcedureOnly)
{
    PsResult r = run("{ superp } internaldict /superexec get exec superp", false, {&superp_op});
    EXPECT_EQ("true false", r.stack_text());
}

// Without superexec the same kind of forall ends in invalidaccess, as the noaccess row of
// loop_cases shows.
TEST(Superexec, LiftsAccessChecks)
{
    PsResult r = run("{ [ 1 2 ] noaccess { } forall } internaldict /superexec get exec");
    EXPECT_EQ("1 2", r.stack_text());
}

TEST(Superexec, IsClearedAtTheNextJob)
{
    sable_superexec_active = 1;  // as a job ended inside superexec may leave it
    PsResult r = run("superp", false, {&superp_op});
    EXPECT_EQ("false", r.stack_text());
}

TEST(ProgramFiles, LoopsStopsAndSavesTogether)
{
    // This test bypasses run, so it resets the settings that start_modules reads; otherwise the
    // operators and hook of an earlier test would be installed here.
    control_fixture::errors_stop = false;
    control_fixture::extra_ops.clear();
    control_fixture::extra_before = nullptr;
    PsOptions o;
    o.before = control_fixture::start_modules;
    PsResult r = ps_run_file(std::string(SABLEX_PS_PROGRAMS_DIR) + "/control_save.ps", o);
    EXPECT_EQ("", r.error_name);
    EXPECT_EQ("55 0 1 1 1 2 true 6", r.stack_text());
}

int ticks_before_cancel = 0;
// Counts down and requests an interrupt on the call that reaches 0. Further calls would go
// negative without requesting another.
void tick()
{
    if (--ticks_before_cancel == 0)
        sable_interrupt_pending.store(1);
}
const SableOperator tick_op = {.handler = tick, .unwind = nullptr, .name = "tick"};

// The final 0 shows that the interrupt was acted on before the next round: after the 1000th tick,
// one more would have left -1.
TEST(Loop, EndsOnlyByInterrupt)
{
    ticks_before_cancel = 1000;
    PsResult r = run("{ tick } loop", false, {&tick_op});
    EXPECT_EQ("interrupt", r.error_name);
    EXPECT_EQ(0, ticks_before_cancel);
}

// quit keeps the operands pushed so far and ends the job before 2 is reached.
TEST(Quit, EndsTheJob)
{
    PsResult r = run("1 quit 2");
    EXPECT_TRUE(r.job_ended);
    EXPECT_EQ("1", r.stack_text());
}

}  // namespace
