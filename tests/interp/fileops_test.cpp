// The file operators: special files, reading and writing, run, status,
// printing and the file-system operators.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "interp/dict.h"
#include "interp/error.h"
#include "interp/exec.h"
#include "interp/fileops.h"
#include "interp/policy.h"
#include "interp/stream.h"
#include "interp/strops.h"
#include "interp/vm.h"
#include "interp/vm_impl.h"
#include "support/ps_harness.h"

namespace {

namespace fs = std::filesystem;

// The path comes from `__FILE__`, so the fixtures are read from the source tree the test was built
// from: tests/interp/fileops_test.cpp goes up two levels to tests, then down to tests/data/files.
// A build that is moved away from its sources will not find them.
const fs::path kFixtures = fs::path(__FILE__).parent_path().parent_path() / "data" / "files";

// ---------------------------------------------------------------- stand-ins
// stopped, stop and add are built by other modules; these follow the
// language reference and are registered only where those are missing.

void stopped_marker_done() { sable_opush(sable_bool(false)); }
// Serves two ends on the execution stack. When execution reaches it normally, its handler pushes
// false; when `stand_in_stop` unwinds, it is recognised by its address, so there must be a single
// instance of it.
const SableOperator stopped_marker = {.handler = stopped_marker_done, .unwind = nullptr, .name = "@stopped"};

// The marker goes onto the execution stack beneath the operand, so the operand runs first and the
// marker's handler comes up once it has finished. Pushed the other way round, false would be
// reported before the operand had run.
void stand_in_stopped()
{
    SableObject o = sable_pop();
    sable_push(sable_estack, sable_op_obj(&stopped_marker));
    sable_push(sable_estack, o);
}

// Unwinds the execution stack to the nearest `stopped_marker` and pushes true in place of the
// false the marker would have pushed. The pre-decrement takes the marker off as well, so its
// handler cannot run afterwards.
void stand_in_stop()
{
    SableErrorFrame* f = sable_current_frame;
    // Set before unwinding and taken back only if the marker lay above the depth recorded in the
    // current frame. With `exec_depth` 3, a marker at index 4 leaves a count of 4 and clears the
    // flag; one at index 3 leaves a count of 3 and the flag stays -1.
    f->stop_flag = -1;
    while (sable_estack.count > 0) {
        const SableObject& t = sable_estack.base[--sable_estack.count];
        if (sable_is(t, SABLE_T_OPERATOR) && t.value.op == &stopped_marker) {
            sable_opush(sable_bool(true));
            if (sable_estack.count > f->exec_depth)
                f->stop_flag = 0;
            return;
        }
    }
    // With no marker found, the execution stack is empty by now and the whole job ends.
    throw SableJobEnd{0};
}

// Asks for both operands before popping either. The top of the stack is the second operand, hence
// b before a.
void stand_in_add()
{
    sable_need(2);
    int b = sable_pop_type(SABLE_T_INTEGER).value.i;
    int a = sable_pop_type(SABLE_T_INTEGER).value.i;
    sable_opush(sable_int(a + b));
}

// An errordict entry as the built-in program's: note the error, drop the
// offending object, stop.
std::string noted_error;
// Runs as an ordinary operator, because `start_with_stopping_errordict` puts it under the error
// names in errordict. `stop` is looked up at the time of the error, so the same code works with
// either version of it.
void note_error_and_stop()
{
    // Must come before the call to `stop`, which can leave by throwing `SableJobEnd`.
    noted_error = sable_error_name(sable_error_index);
    // The count is lowered without a check, so this handler relies on the offending object lying
    // on top of the operand stack when it is called.
    sable_ostack.count--;
    // Whatever `stop` the job has: the control operators', or the stand-in.
    sable_dict_get_cstr(&sable_systemdict, "stop")->value.op->handler();
}

// Walked by `start_file_ops`, which tests the names one by one, so a job may get some of these and
// not others. `stopped_marker` is not listed because it is found by address and not by name.
const SableOperator stand_ins[] = {
    {.handler = stand_in_stopped, .unwind = nullptr, .name = "stopped"},
    {.handler = stand_in_stop, .unwind = nullptr, .name = "stop"},
    {.handler = stand_in_add, .unwind = nullptr, .name = "add"},
};
// Kept out of `stand_ins`, since it is reached through errordict and needs no name in systemdict.
const SableOperator note_error_op = {.handler = note_error_and_stop, .unwind = nullptr, .name = "note_error"};

// Streams of the job still holding a descriptor of their own.
int open_descriptors = 0;
// Runs as the `after` hook of `run`, walking the job's linked list of streams. Descriptors 0, 1
// and 2 and negative values do not count. The total restarts from zero, so `open_descriptors`
// describes the latest `run` alone.
void count_open_streams()
{
    open_descriptors = 0;
    for (SableStream* s = sable_vm.streams; s; s = s->next)
        open_descriptors += s->fd > 2;
}

void start_file_ops()
{
    for (const SableOperator& op : stand_ins)
        if (!sable_dict_get_cstr(&sable_systemdict, op.name))
            add_op(&op);
}

// The errors of the document reach its own errordict procedures, which
// stop, as the built-in program's do.
void start_with_stopping_errordict()
{
    start_file_ops();
    SableObject* ed = sable_dict_get_cstr(&sable_systemdict, "errordict");
    SableObject handler = sable_op_obj(&note_error_op);
    // Starts at 1, so index 0 gets no handler. The same handler object is stored under the
    // remaining names; it tells the errors apart through `sable_error_index`.
    for (int n = 1; n < SABLE_ERROR_COUNT; n++)
        sable_dict_put_cstr(ed, sable_error_name(n), &handler);
}

PsResult run(const std::string& program, void (*before)() = start_file_ops)
{
    PsOptions o;
    o.before = before;
    o.after = count_open_streams;
    return ps_run(program, o);
}

// Makes a PostScript string literal of a path without escaping anything, so the path must hold no
// backslash and no unbalanced parenthesis.
std::string ps_text(const fs::path& p) { return "(" + p.string() + ")"; }

// The job's temporary directory holds the files a test reads; the job's
// input file is named per test.
class FileOps : public ::testing::Test {
protected:
    // Brings the process-wide state to a known point: environment, policy and the global
    // `noted_error` would otherwise carry over from an earlier test. The environment is changed
    // before `sable_policy_set_job_files` is called, an order the font path test repeats.
    void SetUp() override
    {
        unsetenv("SABLEX_TRUSTED_DOCUMENTS");
        // The process id keeps test processes running at the same time out of each other's
        // directories.
        root = fs::temp_directory_path() / ("sable_fileops_" + std::to_string(::getpid()));
        fs::create_directories(root);
        setenv("ITEMPDIR", (root.string() + "/").c_str(), 1);
        unsetenv("SABLEPATH");
        sable_policy_set_job_files(nullptr, nullptr);
        noted_error.clear();
    }
    void TearDown() override
    {
        fs::remove_all(root);
        unsetenv("ITEMPDIR");
    }
    // Binary mode keeps bytes such as \r\n and \x01 as given. The stream is a temporary, destroyed
    // at the end of its statement, so the file is complete and closed before a program opens it. A
    // subdirectory in the name must exist already.
    fs::path write(const std::string& name, const std::string& bytes)
    {
        fs::path p = root / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // Used for the fixtures under `kFixtures`, which lie outside the directory given in ITEMPDIR.
    void input(const fs::path& p) { sable_policy_set_job_files(p.c_str(), nullptr); }
    fs::path root;
};

// ---------------------------------------------------------------- special files and opening

struct Case {
    const char* program;
    const char* stack;   // == forms, bottom first
    const char* error;   // "" for none
};

// Joins the `FileOps` fixture with a table parameter, so every row gets a fresh SetUp and
// TearDown.
class SpecialFiles : public FileOps, public ::testing::WithParamInterface<Case> {};

// A failing operator leaves its operands in place with itself on top: `(%stdin) (w) file` ends as
// `(%stdin) (w) -file-`. The stack column thus also proves that nothing was consumed or changed
// before the error.
TEST_P(SpecialFiles, OpenAsTheirAccessAllows)
{
    const Case& c = GetParam();
    PsResult r = run(c.program);
    EXPECT_EQ(c.error, r.error_name);
    EXPECT_EQ(c.stack, r.stack_text());
}

// The doubled backslash reaches the program as an octal escape, so (r\000) is a mode of two bytes
// and is refused. The %lineedit and %statementedit rows fix the order of the checks: a bad mode
// wins over the error that the name gives with mode r.
const Case special_cases[] = {
    {"(%stdin) (w) file", "(%stdin) (w) -file-", "invalidfileaccess"},
    {"(%stdout) (r) file", "(%stdout) (r) -file-", "invalidfileaccess"},
    {"(/etc/passwd) (rw) file", "(/etc/passwd) (rw) -file-", "invalidfileaccess"},
    {"(x) (r\\000) file", "(x) (r\\000) -file-", "invalidfileaccess"},
    {"(%stdout) () file", "(%stdout) () -file-", "invalidfileaccess"},
    {"(%lineedit) (r) file", "(%lineedit) (r) -file-", "unimplemented"},
    {"(%lineedit) (w) file", "(%lineedit) (w) -file-", "invalidfileaccess"},
    {"(%statementedit) (r) file", "(%statementedit) (r) -file-", "undefinedfilename"},
    {"(%statementedit) (w) file", "(%statementedit) (w) -file-", "invalidfileaccess"},
    {"(%stdin) (r) file read", "false", ""},
    {"(%stdin) (r) file bytesavailable", "0", ""},
    {"(%stdout) (w) file status", "true", ""},
    {"/f (%stdout) (w) file def f closefile f status", "false", ""},
    {"(%stdout) (w) file read", "file(`%stdout',W) -read-", "invalidaccess"},
    {"(%stdout) (w) file bytesavailable", "-1", ""},
    {"(r) file", "(r) -file-", "stackunderflow"},
    {"1 (r) file", "1 (r) -file-", "typecheck"},
    {"(x) 1 file", "(x) 1 -file-", "typecheck"},
    {"(%stdout) (w) file (a) write", "file(`%stdout',W) (a) -write-", "typecheck"},
    {"pipe", "-pipe-", "unimplemented"},
};
INSTANTIATE_TEST_SUITE_P(Table, SpecialFiles, ::testing::ValuesIn(special_cases));

TEST_F(FileOps, NamesThatDoNotFitOrHoldZeroBytesOpenNothing)
{
    std::string longname = "(" + root.string() + "/" + std::string(5000, 'n') + ")";
    EXPECT_EQ("limitcheck", run(longname + " (r) file").error_name);
    // This file must exist: the name below reads a, zero byte, b, and if it were cut at the zero
    // byte it would open this file instead of failing.
    write("a", "x");
    std::string with_nul = "(" + root.string() + "/a\\000b) (r) file";
    EXPECT_EQ("undefinedfilename", run(with_nul).error_name);
}

TEST_F(FileOps, MissingFilesAndDirectoriesAreTheirOwnErrors)
{
    EXPECT_EQ("undefinedfilename", run(ps_text(root / "missing") + " (r) file").error_name);
    // POSIX lets open() succeed on a directory for reading, so the refusal needs a check beyond a
    // failed open.
    fs::create_directories(root / "dir");
    EXPECT_EQ("invalidfileaccess", run(ps_text(root / "dir") + " (r) file").error_name);
}

// ---------------------------------------------------------------- writing and printing

TEST_F(FileOps, WritesReachStandardOutputAsWritten)
{
    // `write` keeps the low byte: 321 - 256 = 65, which is A. `print` stops at a zero byte, so
    // (d\000e) adds only d. The rows without a flush expect their text in the output all the same.
    const Case cases[] = {
        {"(%stdout) (w) file 321 write flush", "", "A"},
        {"(%stdout) (w) file (AB\\377) writehexstring flush", "", "4142ff"},
        {"(%stdout) (w) file (text) writestring flush", "", "text"},
        {"(%stderr) (w) file (err) writestring eflush", "", "err"},
        {"(abc) print (d\\000e) print", "", "abcd"},
        {"(x) eprint", "", "x"},
        {"{ 1 (s) /n } ==", "", "%% { 1 (s) /n }\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        PsResult r = run(c.program);
        EXPECT_EQ("", r.error_name);
        // The %stderr and `eprint` rows are compared here too, so `output` holds what went to both
        // standard streams.
        EXPECT_EQ(c.error, r.output);  // the third column is the output here
    }
}

TEST_F(FileOps, AProgramWritesThroughEveryOutputOperator)
{
    PsOptions o;
    o.before = start_file_ops;
    // Two levels up from tests/data/files is tests, which gives tests/ps/programs/fileops.ps.
    fs::path program = kFixtures.parent_path().parent_path() / "ps" / "programs" / "fileops.ps";
    PsResult r = ps_run_file(program.string(), o);
    EXPECT_EQ("", r.error_name);
    EXPECT_EQ("ab\n01ff|printed|%% { 1 (two) /three }\n", r.output);
    EXPECT_EQ("true false", r.stack_text());
}

TEST_F(FileOps, EqualsEqualsOfAnArrayHoldingItselfEnds)
{
    // The lambda captures nothing, so it converts to the plain function pointer `run` takes. It
    // builds the array in C++ and defines it as a in the topmost dictionary, where the program's
    // name finds it.
    PsResult r = run("a ==", [] {
        start_file_ops();
        SableObject a;
        sable_new_array(&a, 1);
        // Element 0 refers to the same storage as the array itself, so a printer that followed it
        // without a depth limit would not end.
        a.value.a[0] = a;
        sable_dict_put_cstr(&sable_dstack.base[sable_dstack.count - 1], "a", &a);
    });
    EXPECT_EQ("", r.error_name);
    EXPECT_NE(std::string::npos, r.output.find("[...]"));
    // Finding [...] alone would also pass after a very long nesting; the size bound shows that
    // printing gives up early.
    EXPECT_LT(r.output.size(), 1000u);
}

TEST_F(FileOps, ClosedStandardOutputFailsToFlush)
{
    PsResult r = run("(%stdout) (w) file closefile (lost) print flush");
    EXPECT_EQ("ioerror", r.error_name);
    EXPECT_EQ("", r.output);
}

// ---------------------------------------------------------------- reading

TEST_F(FileOps, ReadOperatorsDeliverBytesHexAndLines)
{
    // The data file has 11 bytes, so one `read` leaves 10 available. \r\n ends one line, not two,
    // and the unterminated last line comes with false. In the hex file blanks, newline and x are
    // skipped: 41 42 43 give ABC, and the lone final 4 yields no byte.
    fs::path p = write("data", "ab\r\ncd\nlast");
    fs::path h = write("hex", "4 1\n4x2 43 4");
    const Case cases[] = {
        {"f read f read f read", "97 true 98 true 13 true", ""},
        {"f 5 string readstring", "(ab\\015\\012c) true", ""},
        {"f 100 string readstring f status", "(ab\\015\\012cd\\012last) false false", ""},
        {"f 9 string readline f 9 string readline f 9 string readline", "(ab) true (cd) true (last) false", ""},
        {"f 1 string readline", "f (a) -readline-", "rangecheck"},
        {"h 9 string readhexstring", "(ABC) false", ""},
        {"h 2 string readhexstring", "(AB) true", ""},
        {"f bytesavailable", "0", ""},  // nothing buffered yet, more in the file
        {"f read f bytesavailable", "97 true 10", ""},
        {"f 2 string readstring f resetfile f bytesavailable", "(ab) true 0", ""},
        // A file at its end, or closed, reads as ended.
        {"f flushfile f read", "false", ""},
        {"f flushfile f 3 string readstring", "() false", ""},
        {"f flushfile f 3 string readline", "() false", ""},
        {"f flushfile f 3 string readhexstring", "() false", ""},
        {"f flushfile f bytesavailable", "-1", ""},
        {"f 3 string readstring f closefile f read", "(ab\\015) true false", ""},
        {"f closefile f 3 string readline", "() false", ""},
        {"(%stdout) (w) file 3 string readstring", "file(`%stdout',W) (\\000\\000\\000) -readstring-", "invalidaccess"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // Both files are opened anew for each row, so reading starts at their first byte whatever
        // the row before did.
        std::string program = "/f " + ps_text(p) + " (r) file def /h " + ps_text(h) + " (r) file def " + c.program;
        PsResult r = run(program);
        EXPECT_EQ(c.error, r.error_name);
        // The printed path contains the process id and so cannot stand in the table. Both printed
        // forms, with and without EOF, are reduced to f before the comparison.
        std::string stack = r.stack_text();
        // The file objects print with their names.
        for (auto [from, to] : {std::pair{"file(`" + p.string() + "',R)", std::string("f")},
                                std::pair{"file(`" + p.string() + "',R,EOF)", std::string("f")}})
            for (size_t at; (at = stack.find(from)) != std::string::npos;)
                stack.replace(at, from.size(), to);
        EXPECT_EQ(c.stack, stack);
    }
}

// Calls the `readline` handler directly instead of running a program, because the stream must
// still be readable after the error.
TEST_F(FileOps, ALineThatDoesNotFitLeavesItsNextByteUnread)
{
    fs::path p = write("line", "abcd\n");
    SableObject f;
    ps_start_job();
    try {
        f = sable_file_obj(open_file_by_name(p.c_str(), "r"));
        SableObject s;
        new_string(&s, 3);
        sable_opush(f);
        sable_opush(s);
        int error = 0;
        try {
            // Three of the four letters fill the string, and the d that does not fit raises
            // rangecheck.
            sable_dict_get_cstr(&sable_systemdict, "readline")->value.op->handler();
        } catch (const SableError& e) {
            error = e.number;
        }
        EXPECT_EQ(SABLE_RANGECHECK, error);
        // The d has to be back in the stream; if it were lost, the next read would give the
        // newline.
        EXPECT_EQ('d', f.value.file->getc(f.value.file));
    } catch (...) {
        // Anything else that is thrown is caught here so that `ps_end_job` below still runs.
        ADD_FAILURE() << "raised";
    }
    ps_end_job();
}

// ---------------------------------------------------------------- run

TEST_F(FileOps, RunStartsAtTheHeaderAfterABinaryPrefix)
{
    fs::path eps = kFixtures / "header.eps";
    input(eps);
    PsResult r = run(ps_text(eps) + " run");
    EXPECT_EQ("", r.error_name);
    EXPECT_EQ("%% 3\n", r.output);
    // Counted by the `after` hook, once the program has finished: a file that `run` opened must
    // have been closed by then.
    EXPECT_EQ(0, open_descriptors);
}

TEST_F(FileOps, RunFindsAHeaderThatStraddlesTheBuffer)
{
    // % is the last byte of the first fill and ! the first of the next,
    // which holds a few bytes, or is full so that the buffer must grow.
    for (size_t padding : {0, 5000}) {
        SCOPED_TRACE(padding);
        // 4094 filler bytes and a newline make 4095, so % is at offset 4095 and ! at 4096. The
        // newline is needed because a header counts only at the start of a line. After the first
        // 4096 bytes, 14 remain without padding and 5014 with it.
        fs::path p = write("straddle.ps", std::string(4094, '\x01') + "\n%!\n(ran) print\n" +
                                              std::string(padding, ' '));
        PsResult r = run(ps_text(p) + " run");
        EXPECT_EQ("", r.error_name);
        EXPECT_EQ("ran", r.output);
    }
}

TEST_F(FileOps, RunOfAFileWithoutHeaderRunsItFromItsFirstByte)
{
    fs::path p = kFixtures / "noheader.ps";
    input(p);
    PsResult r = run(ps_text(p) + " run");
    EXPECT_EQ("", r.error_name);
    EXPECT_EQ("%% 3\n", r.output);
    EXPECT_EQ(0, open_descriptors);
}

// Only a "%!" that starts the file or a line is the header; everything
// before it is skipped, and without one the whole file runs.
TEST_F(FileOps, RunTakesOnlyAHeaderThatStartsALine)
{
    // A lone \r ends a line as \n does, so the %!PS after it is a header and the junk before it is
    // skipped. In the row with one and two, %! stands in mid-line and is an ordinary comment, so
    // both strings print. The empty file runs without an error.
    struct {
        const char* bytes;
        const char* output;
        const char* error;
    } cases[] = {
        {"% a comment (x!y)\n(second) print\n", "second", ""},
        {"(a%b!c) print\n", "a%b!c", ""},
        {"", "", ""},
        {"junk line\r%!PS\n(after) print\n", "after", ""},
        {"junk\n\n%!\n(blank line before) print\n", "blank line before", ""},
        {"(one) print %!not a header\n(two) print\n", "onetwo", ""},
        {"(no newline at the end) print", "no newline at the end", ""},
        {"%!\n1 0 div\n", "", "undefinedresult"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        fs::path p = write("case.ps", c.bytes);
        PsResult r = run(ps_text(p) + " run");
        EXPECT_EQ(c.error, r.error_name);
        EXPECT_EQ(c.output, r.output);
        // Holds for the last row too, where the file is left through an error and not at its end.
        EXPECT_EQ(0, open_descriptors);
    }
}

// The first run lets the error end the job; the second handles it inside the job.
TEST_F(FileOps, AnErrorInsideARunFileIsReportedUnderItsOwnName)
{
    fs::path p = kFixtures / "undefined.ps";
    input(p);
    PsResult plain = run(ps_text(p) + " run");
    EXPECT_EQ("undefined", plain.error_name);
    EXPECT_EQ(0, open_descriptors);

    // Through errordict procedures that stop, to a stopped around run.
    PsResult r = run("{ " + ps_text(p) + " run } stopped", start_with_stopping_errordict);
    EXPECT_EQ("", r.error_name);
    EXPECT_EQ("undefined", noted_error);
    // The 1 was left by the file before its error, and true comes from `stop`. The offending
    // object is missing because `note_error_and_stop` dropped it.
    EXPECT_EQ("1 true", r.stack_text());
    EXPECT_EQ(0, open_descriptors);
}

// One `stop` has to abandon both files: neither (not reached) is printed, execution resumes behind
// the outer `stopped`, and both descriptors are closed.
TEST_F(FileOps, AStopInsideARunFileReachesAStoppedOutsideTwoLevelsUp)
{
    fs::path inner = write("inner.ps", "%!\nstop (not reached) print\n");
    fs::path outer = write("outer.ps", "%!\n" + ps_text(inner) + " run (not reached) print\n");
    PsResult r = run("{ " + ps_text(outer) + " run } stopped (after) print");
    EXPECT_EQ("", r.error_name);
    EXPECT_EQ("true", r.stack_text());
    EXPECT_EQ("after", r.output);
    EXPECT_EQ(0, open_descriptors);
}

TEST_F(FileOps, AStoppedInsideARunFileKeepsTheRunGoing)
{
    fs::path p = kFixtures / "stops.ps";
    input(p);
    PsResult r = run(ps_text(p) + " run (done) print");
    EXPECT_EQ("", r.error_name);
    EXPECT_EQ("true", r.stack_text());
    // The first word is printed by the file after its own `stop` was caught, the second by the
    // program that ran it, so neither level was abandoned.
    EXPECT_EQ("afterdone", r.output);
}

TEST_F(FileOps, RunOfAMissingFileIsUndefinedfilename)
{
    PsResult r = run(ps_text(root / "nothing.ps") + " run");
    EXPECT_EQ("undefinedfilename", r.error_name);
}

// ---------------------------------------------------------------- status, delete, rename, search

TEST_F(FileOps, StatusOfANamePushesTheSizeTwice)
{
    fs::path p = write("sized", "12345");
    PsResult r = run(ps_text(p) + " status");
    // An assertion and not an expectation, since the indexing below needs five results. Entries 2
    // and 3 are not compared. A missing file pushes false alone.
    ASSERT_EQ(5u, r.stack.size());
    EXPECT_EQ("5", r.stack[0]);
    EXPECT_EQ("5", r.stack[1]);
    EXPECT_EQ("true", r.stack[4]);
    EXPECT_EQ("false", run(ps_text(root / "none") + " status").stack_text());
}

// The rows share the files on disk and build on one another, so their order matters: A is moved to
// C only after the rename onto B was refused, and B is deleted last. `N B renamefile` shows that a
// missing source is reported before an existing target. The stack column is not checked here.
TEST_F(FileOps, TrustedDeleteAndRenameNeverTouchDirectoriesOrExistingFiles)
{
    setenv("SABLEX_TRUSTED_DOCUMENTS", "1", 1);
    fs::path a = write("a", "a");
    fs::path b = write("b", "b");
    fs::create_directories(root / "d");
    const Case cases[] = {
        {"A B renamefile", "", "invalidfileaccess"},
        {"D deletefile", "", "invalidfileaccess"},
        {"N deletefile", "", "undefinedfilename"},
        {"N B renamefile", "", "undefinedfilename"},
        {"A C renamefile", "", ""},
        {"B deletefile", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // The paths are bound to one-letter names so that the table can stay free of them.
        std::string defs = "/A " + ps_text(a) + " def /B " + ps_text(b) + " def /C " + ps_text(root / "c") +
                           " def /D " + ps_text(root / "d") + " def /N " + ps_text(root / "n") + " def ";
        PsResult r = run(defs + c.program);
        EXPECT_EQ(c.error, r.error_name);
    }
    EXPECT_TRUE(fs::is_directory(root / "d"));
    EXPECT_TRUE(fs::exists(root / "c"));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    unsetenv("SABLEX_TRUSTED_DOCUMENTS");
}

TEST_F(FileOps, WhichAndFindfileSearchTheFontPath)
{
    fs::create_directories(root / "fonts");
    write("fonts/f.pfb", "f");
    setenv("SABLEPATH", (root / "fonts").c_str(), 1);
    // Called again because SetUp made this call while SABLEPATH was still unset.
    sable_policy_set_job_files(nullptr, nullptr);
    std::string full = "(" + (root / "fonts" / "f.pfb").string() + ")";
    EXPECT_EQ(full, run("(f.pfb) which").stack_text());
    EXPECT_EQ(full + " true", run("(f.pfb) findfile").stack_text());
    EXPECT_EQ("(g.pfb) false", run("(g.pfb) findfile").stack_text());

    // Not found: the very operand comes back.
    ps_start_job();
    SableObject s;
    sable_make_string(&s, "g.pfb", 5);
    sable_opush(s);
    sable_dict_get_cstr(&sable_systemdict, "which")->value.op->handler();
    ASSERT_EQ(1, sable_ostack.count);
    // Comparing addresses, which printed text cannot do, shows that the string is the operand's
    // own storage and not an equal copy.
    EXPECT_EQ(s.value.s, sable_ostack.base[0].value.s);
    EXPECT_EQ(s.length, sable_ostack.base[0].length);
    ps_end_job();
}

TEST_F(FileOps, FilenameforallEnumeratesNothing)
{
    PsResult r = run("(*) { (called) print } 100 string filenameforall");
    EXPECT_EQ("", r.error_name);
    EXPECT_EQ("", r.output);
    // Although nothing is enumerated, the operands are still checked: 1 is no procedure.
    EXPECT_EQ("typecheck", run("(*) 1 100 string filenameforall").error_name);
}

}  // namespace
