// save and restore: old contents come back, newer objects on the stacks
// are refused, files opened since the save are closed; the VM operators.
#include <gtest/gtest.h>

#include <string>

#include "api/options.h"
#include "interp/gc.h"
#include "interp/save.h"
#include "interp/stream.h"
#include "interp/vm.h"
#include "control_fixture.h"

namespace {

using control_fixture::Case;
using control_fixture::run;

class SavePrograms : public ::testing::TestWithParam<Case> {};

// One body serves both tables below, each of which is instantiated as a suite of its own.
TEST_P(SavePrograms, LeaveTheirStackAndError)
{
    const Case& c = GetParam();
    PsResult r = run(c.program);
    EXPECT_EQ(c.stack, r.stack_text());
    EXPECT_EQ(c.error, r.error_name);
}

// Each row gives the program, the stack it leaves and its error. After an error the stack text
// ends with the operator that failed, above its operands. In "save save exch restore" the save of
// level 1 lies below the one being restored; it is newer than that one, so the restore is refused.
const Case restore_cases[] = {
    {"save /x 1 def restore /x where", "false", ""},
    {"/x 0 def save /x 1 def restore x", "0", ""},
    {"/a [ 1 2 3 ] def save a 0 9 put restore a", "[ 1 2 3 ]", ""},
    {"/d 3 dict def d /k 1 put save d /k 2 put d /n 3 put restore d /k get d /n known", "1 false", ""},
    {"/a [ 1 ] def save a 0 2 put save a 0 3 put restore a 0 get exch restore a 0 get",
     "2 1", ""},
    // The loop's sub-array on the execution stack keeps its place in the
    // older contents.
    {"/a [ 1 2 3 ] def a { save a 2 99 put restore } forall", "1 2 3", ""},
    {"save (abc) exch restore", "(abc)", ""},
    {"[ 1 2 3 ] save restore", "[ 1 2 3 ]", ""},
    {"save [ 1 2 3 ] exch restore", "[ 1 2 3 ] -savelevel<save: 0; gsave: 0>- -restore-",
     "invalidrestore"},
    {"save save exch restore",
     "-savelevel<save: 1; gsave: 0>- -savelevel<save: 0; gsave: 0>- -restore-", "invalidrestore"},
    {"save 1 dict begin restore", "-savelevel<save: 0; gsave: 0>- -restore-", "invalidrestore"},
    {"save { restore } exec", "", ""},
    {"save { 2 } exch restore exec", "{ 2 } -savelevel<save: 0; gsave: 0>- -restore-",
     "invalidrestore"},
    {"16 { save } repeat vmstatus pop pop 16 { exch pop } repeat", "16", ""},
    {"restore", "-restore-", "stackunderflow"},
    {"1 restore", "1 -restore-", "typecheck"},
};
INSTANTIATE_TEST_SUITE_P(Restore, SavePrograms, ::testing::ValuesIn(restore_cases));

// vmstatus gives the save level first and the maximum last. A threshold of -1 brings back the
// default of 100000, while 0 is out of range. vmreclaim takes -2 to 2.
const Case vm_cases[] = {
    {"save pop vmstatus pop pop", "1", ""},
    {"vmstatus exch pop", "0 2147483647", ""},
    {"-1 setvmthreshold currentvmthreshold", "100000", ""},
    {"0 setvmthreshold", "0 -setvmthreshold-", "rangecheck"},
    {"3 vmreclaim", "3 -vmreclaim-", "rangecheck"},
    {"-2 vmreclaim -1 vmreclaim 1 vmreclaim 2 vmreclaim 0 vmreclaim", "", ""},
    {"(x) vmreclaim", "(x) -vmreclaim-", "typecheck"},
};
INSTANTIATE_TEST_SUITE_P(VmOperators, SavePrograms, ::testing::ValuesIn(vm_cases));

TEST(Save, SeventeenthNestedSaveIsLimitcheck)
{
    PsResult r = run("17 { save } repeat");
    EXPECT_EQ("limitcheck", r.error_name);
    EXPECT_EQ(17u, r.stack.size());  // sixteen saves and the operator
}

TEST(Save, ThresholdIsKeptUntilReset)
{
    EXPECT_EQ("5000", run("5000 setvmthreshold currentvmthreshold").stack_text());
    // A new job with no setting of its own still sees the value from the job before.
    EXPECT_EQ("5000", run("currentvmthreshold").stack_text());
    // Puts the default back, since the threshold would otherwise reach later tests as well.
    run("-1 setvmthreshold");
    EXPECT_EQ(SABLE_VM_THRESHOLD_DEFAULT, sable_vm_threshold);
}

TEST(Languagelevel, IsDefinedOnlyWhenTheOptionAsksForLevel2)
{
    EXPECT_EQ("undefined", run("languagelevel").error_name);
    int saved = opt_get_options()->language_level;
    opt_get_options()->language_level = 2;
    PsResult r = run("languagelevel");
    // The option is shared by the whole process, so it is restored before the check, whatever the
    // program gave.
    opt_get_options()->language_level = saved;
    EXPECT_EQ("2", r.stack_text());
}

// ---------------------------------------------------------------- files

SableObject kept_file;
// Once the program has popped the file, only kept_file refers to it; as a root it keeps the
// collector from taking the record that closedp still reads.
void keep_file() { sable_add_gc_root(&kept_file); }
void open_file()
{
    SableStream* s = psf_open("/dev/null", "r");
    if (!s)
        sable_error(SABLE_UNDEFINEDFILENAME);
    // Kept before it is pushed, so that closedp can look at the file after the program has dropped
    // it.
    kept_file = sable_file_obj(s);
    sable_opush(kept_file);
}
void file_closed()
{
    const SableStream* s = kept_file.value.file;
    // Closed means both that the descriptor is gone and that the end-of-file flag is set.
    sable_opush(sable_bool(s->fd == -1 && (s->flags & PSF_EOF)));
}
const SableOperator open_op = {.handler = open_file, .unwind = nullptr, .name = "opennull"};
const SableOperator closed_op = {.handler = file_closed, .unwind = nullptr, .name = "closedp"};

TEST(Restore, ClosesAFileOpenedAfterTheSave)
{
    // pop takes the file off the stack, as a newer object there would make restore fail. closedp
    // then gives false, exch brings the save back to the top, and after the restore closedp gives
    // true.
    PsResult r = run("save opennull pop closedp exch restore closedp", false, {&open_op, &closed_op},
                     keep_file);
    EXPECT_EQ("false true", r.stack_text());
}

TEST(Restore, RefusesAFileOpenedAfterTheSaveOnTheOperandStack)
{
    // exch leaves the file below the save, so it is still on the stack when restore looks for
    // newer objects.
    PsResult r = run("save opennull exch restore", false, {&open_op, &closed_op}, keep_file);
    EXPECT_EQ("invalidrestore", r.error_name);
}

TEST(Restore, KeepsAFileOpenedBeforeTheSave)
{
    PsResult r = run("opennull save restore pop closedp", false, {&open_op, &closed_op}, keep_file);
    EXPECT_EQ("false", r.stack_text());
}

// ---------------------------------------------------------------- save records

SableObject kept_save;
void keep_save() { sable_add_gc_root(&kept_save); }
// Takes the save object off the operand stack and keeps it, so that recall can push it again after
// it has been used.
void remember_save() { kept_save = sable_pop_type(SABLE_T_SAVE); }
void push_save() { sable_opush(kept_save); }
const SableOperator remember_op = {.handler = remember_save, .unwind = nullptr, .name = "remember"};
const SableOperator recall_op = {.handler = push_save, .unwind = nullptr, .name = "recall"};

TEST(Restore, ASaveRestoredPastCannotBeRestoredAgain)
{
    // The first recall and restore succeed. The second pushes the same object, whose level now
    // reads 65535 instead of 0, and it is refused.
    PsResult r = run("save remember recall restore recall restore", false, {&remember_op, &recall_op},
                     keep_save);
    EXPECT_EQ("invalidrestore", r.error_name);
    EXPECT_EQ("-savelevel<save: 65535; gsave: 0>- -restore-", r.stack_text());
}

TEST(Restore, AnOuterSaveRestoresPastTheInnerOnes)
{
    // remember keeps the inner save, and restore then uses the outer one left on the stack. That
    // ends the inner save too, so restoring it afterwards fails.
    PsResult r = run("save save remember restore recall restore", false,
                     {&remember_op, &recall_op}, keep_save);
    EXPECT_EQ("invalidrestore", r.error_name);
}

// The graphics-state module's hooks see every save and restore.
std::string gstack_log;
void log_save(SableSave* s)
{
    gstack_log += "save" + std::to_string(s->level) + " ";
    // A value for the restore hook to find: the log shows whether it survives in the save record.
    s->graphics_token = 7;
}
void log_restore(SableSave* s)
{
    gstack_log += "restore" + std::to_string(s->level) + "/" + std::to_string(s->graphics_token) + " ";
}
void install_gstack_hooks()
{
    sable_gstack_save_hook = log_save;
    sable_gstack_restore_hook = log_restore;
}

TEST(Save, CallsTheGraphicsStateHooks)
{
    // The log is a global that the hooks only add to.
    gstack_log.clear();
    PsResult r = run("save save restore restore", false, {}, install_gstack_hooks);
    EXPECT_EQ("", r.error_name);
    // Levels count from 0 and the inner save is restored first; "restore1/7" is level 1 with the
    // token 7 that log_save stored.
    EXPECT_EQ("save0 save1 restore1/7 restore0/7 ", gstack_log);
}

TEST(Save, HooksDoNotOutliveTheirJob)
{
    // A job's hooks are those its own modules install, never the last job's.
    run("", false, {}, install_gstack_hooks);
    // Starts a job without installing hooks, so those of the run above would still show here if
    // they had been left in place.
    ps_start_job();
    EXPECT_NE(log_save, sable_gstack_save_hook);
    EXPECT_NE(log_restore, sable_gstack_restore_hook);
    ps_end_job();
}

// ---------------------------------------------------------------- report

TEST(VmReport, ListsStringsNamesAndFreeArrays)
{
    auto report = [] {
        sable_vm_report();
        // The report goes through the interpreter's own output stream, which has to be flushed for
        // the text to appear in the captured output.
        psf_flush(sable_stdout);
    };
    // A lambda that captures nothing can still use a static variable, so the one passed to run
    // below reaches the report through r.
    static void (*r)() = report;
    PsResult out = run("[ 1 2 3 ] pop 1 vmreclaim", false, {}, nullptr, [] { r(); });
    EXPECT_NE(std::string::npos, out.output.find(" strings in 1 blocks consuming 8160 bytes.\n"));
    EXPECT_NE(std::string::npos, out.output.find("0 large string blocks consuming 0 bytes.\n\n"));
    // Every name block is 8140 bytes; how many the operator names fill
    // depends on the modules a job starts.
    EXPECT_NE(std::string::npos, out.output.find(" names in ")) << out.output;
    EXPECT_NE(std::string::npos, out.output.find("0 bytes.\n")) << out.output;
    EXPECT_NE(std::string::npos, out.output.find("Arrays:\n"));
    // pop drops the only reference to the array and vmreclaim collects it. It had three elements
    // but is listed under length 4.
    EXPECT_NE(std::string::npos, out.output.find("  1 free arrays of length 4.\n")) << out.output;
}

}  // namespace
