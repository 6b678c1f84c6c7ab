// The built-in PostScript program: its reader, the error machinery, font
// look-up with substitution, the encodings, internaldict and the job
// procedure `start`, run after the modules start as in a job.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "api/job_modules.h"
#include "api/messages.h"
#include "interp/builtin.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/exec.h"
#include "interp/stream.h"
#include "interp/vm.h"

namespace {

// `builtin_lines` ends with a null pointer, and its lines joined in order are the reference text
// for both reader tests.
std::string whole_program()
{
    std::string all;
    for (int i = 0; builtin_lines[i]; i++)
        all += builtin_lines[i];
    return all;
}

// Sizes 1 and 7 make the reader split lines across calls, so it has to remember its place inside a
// line. That place outlives the loop body, hence the reset before each size. `buf` is as large as
// the biggest size tried.
TEST(BuiltinReader, HandsOutTheWholeProgramInAnyBufferSize)
{
    const std::string expected = whole_program();
    for (int size : {1, 7, 64, 4096}) {
        SCOPED_TRACE(size);
        builtin_reader_reset();
        std::string got;
        unsigned char buf[4096];
        for (int n; (n = builtin_reader(-1, buf, size)) > 0;) {
            ASSERT_LE(n, size);
            got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(builtin_reader(-1, buf, size), 0);  // stays exhausted
    }
}

// Relies on the program's first line fitting in 200 bytes. The chunk must then end at a line
// break, and `rfind(first, 0)` returns 0 only when the program starts with that chunk.
TEST(BuiltinReader, CopiesWholeLinesWhileTheyFit)
{
    builtin_reader_reset();
    unsigned char buf[200];
    int n = builtin_reader(-1, buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(buf[n - 1], '\n');
    std::string first(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    EXPECT_EQ(whole_program().rfind(first, 0), 0u);
}

// A name in the temporary directory, unique to this process.
std::string temp_name(const char* name)
{
    // A `TMPDIR` that is unset or empty falls back to /tmp.
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/sablex-" + name + "-" +
           std::to_string(getpid());
}

// A file with the given text, removed with the object.
struct TempFile {
    std::string path;
    // The unnamed stream is destroyed at the end of its statement, so the text is flushed and the
    // file closed before a program opens it.
    TempFile(const std::string& p, const std::string& text) : path(p) { std::ofstream(path) << text; }
    ~TempFile() { std::remove(path.c_str()); }
};

// A program and what it prints.
struct Case {
    const char* program;
    const char* printed;
};

// One job's modules, the built-in program included, as the job runner
// starts them; the program's text runs with userdict current.
class Builtin : public ::testing::Test {
protected:
    void SetUp() override
    {
        mrw_reset_messages();
        // The steps run in table order and entries without a function are passed over. A job end
        // thrown by a step is swallowed here, and the look-up of `serverdict` below then tells
        // whether the start got far enough.
        try {
            for (int i = 0; i < mrw_init_step_count; i++)
                if (mrw_init_steps[i].fn)
                    mrw_init_steps[i].fn();
        } catch (const SableJobEnd&) {
        }
        // A fatal failure in SetUp skips the test body, but TearDown still runs.
        ASSERT_NE(sable_load_cstr("serverdict"), nullptr) << "the built-in program did not run";
    }
    void TearDown() override
    {
        // Each test starts the modules again in the same process, so this set is ended first: the
        // engine, then the cleanups.
        mrw_job_hooks.engine_shutdown();
        mrw_job_hooks.run_cleanups();
    }

    // What the program printed; the operand stack is left for the test.
    std::string run(const std::string& program)
    {
        // The message text grows through the whole test, so the length noted here is what cuts off
        // the output of earlier runs.
        size_t before = mrw_message_text().size();
        SableStream* s = psf_sopen(program.data(), static_cast<int>(program.size()), "r");
        EXPECT_NE(s, nullptr);
        SableObject file = sable_file_obj(s, true);
        // A job end becomes a test failure instead of leaving the fixture, and what was printed up
        // to then is still returned.
        try {
            sable_execute(&file);
        } catch (const SableJobEnd&) {
            ADD_FAILURE() << "the program ended the job";
        }
        // Text still held in the output stream's buffer would be absent from the message text read
        // next.
        if (sable_stdout)
            psf_flush(sable_stdout);
        return mrw_message_text().substr(before);
    }

    // Each program in turn, its operands cleared after it.
    template <size_t N>
    void run_cases(const Case (&cases)[N])
    {
        // The added `clear` empties only the operand stack. Definitions and the state of `$error`
        // carry over from one case to the next, so the order of cases can matter and a case must
        // set whatever it depends on.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.program);
            EXPECT_EQ(run(std::string(c.program) + " clear"), c.printed);
        }
    }
};


// The second row calls `handleerror` twice and expects one line, since the first call uses up
// `newerror`. The rows that only read `$error` never call it and so leave `newerror` true, which
// is why the interrupt rows set it to false before they start.
TEST_F(Builtin, ReportsErrorsInTheHandleerrorForm)
{
    const Case cases[] = {
        {"{ 1 0 idiv } stopped { handleerror } if",
         "%%< Error: undefinedresult; OffendingCommand: idiv >%%\n"},
        {"{ nosuchname } stopped pop handleerror handleerror",
         "%%< Error: undefined; OffendingCommand: nosuchname >%%\n"},
        {"{ 1 2 3 nosuchname } stopped pop $error /ostack get length =", "3\n"},
        {"{ (x) 1 add } stopped pop $error /errorname get = $error /command get =",
         "typecheck\nadd\n"},
        // An interrupt prints its line and leaves newerror false.
        {"$error /newerror false put { errordict /interrupt get exec } stopped = "
         "$error /newerror get =",
         "-- interrupted --\ntrue\nfalse\n"},
        {"$error /newerror false put { errordict /interrupt get exec } stopped pop handleerror",
         "-- interrupted --\n"},
    };
    run_cases(cases);
}

// `stack` prints from the top down and leaves its operands, so `1 (a) /b` shows b, a, 1 and
// `count` then gives 3. The three timeouts come out as 3, 2, 1 for the same reason: each `=` takes
// the top one.
TEST_F(Builtin, DefinesTheSystemDictionariesAndProcedures)
{
    const Case cases[] = {
        {"systemdict wcheck = userdict wcheck = FontDirectory wcheck =", "false\ntrue\nfalse\n"},
        {"currentglobal type =", "integertype\n"},
        {"version = statusdict /product get =", "9.3\nSable PostScript Interpreter\n"},
        {"1 (a) /b stack count =", "b\na\n1\n3\n"},
        {"(x.bin) bintohexcmdstr =", "bintohex x.bin\n"},
        {"0 0 0 1 /Spot findcmykcustomcolor dup length = dup wcheck = 4 get =",
         "5\nfalse\nSpot\n"},
        {"serverdict /jobsavelevel get = #copies =", "-1\n1\n"},
        {"statusdict begin 1 2 3 setdefaulttimeouts defaulttimeouts end = = =", "3\n2\n1\n"},
        {"/StandardEncoding findencoding length =", "256\n"},
    };
    run_cases(cases);
}

// Each `dup` keeps the vector for the next look-up, and the last `get` in a row uses it up. Codes
// 45 and 173 of ISOLatin1Encoding are easily confused: 45 is minus and 173 is hyphen.
TEST_F(Builtin, EncodingsMatchTheLanguageReference)
{
    // Spot checks where the two vectors differ from ASCII and each other.
    const Case cases[] = {
        {"StandardEncoding length = ISOLatin1Encoding length =", "256\n256\n"},
        {"StandardEncoding dup 31 get = dup 32 get = dup 39 get = dup 96 get = 126 get =",
         ".notdef\nspace\nquoteright\nquoteleft\nasciitilde\n"},
        {"StandardEncoding dup 127 get = dup 161 get = dup 177 get = dup 208 get = 225 get =",
         ".notdef\nexclamdown\nendash\nemdash\nAE\n"},
        {"StandardEncoding dup 232 get = dup 245 get = dup 251 get = 255 get =",
         "Lslash\ndotlessi\ngermandbls\n.notdef\n"},
        {"ISOLatin1Encoding dup 45 get = dup 144 get = dup 160 get = 173 get =",
         "minus\ndotlessi\nspace\nhyphen\n"},
        {"ISOLatin1Encoding dup 215 get = dup 223 get = dup 247 get = 255 get =",
         "multiply\ngermandbls\ndivide\nydieresis\n"},
        {"StandardEncoding wcheck = ISOLatin1Encoding wcheck =", "false\nfalse\n"},
    };
    run_cases(cases);
}

// With no operand at all the error is invalidaccess too, not stackunderflow.
TEST_F(Builtin, InternaldictAnswersOnlyThePassword)
{
    const Case cases[] = {
        {"1183615869 internaldict type =", "dicttype\n"},
        {"{ 0 internaldict } stopped = $error /errorname get = $error /command get =",
         "true\ninvalidaccess\ninternaldict\n"},
        {"clear { internaldict } stopped = $error /errorname get =", "true\ninvalidaccess\n"},
    };
    run_cases(cases);
}

// A name in the map is an alias and a string is a font file. In the first row /A leads to /B,
// which is unknown, so /Courier is tried and then /NullFont, with one line printed for each
// substitution. A missing file goes straight to the default font. Every row defines its own
// `FontFileMap`, because the one from the row before is still in userdict.
TEST_F(Builtin, FindfontSubstitutesThroughTheFontMap)
{
    const Case cases[] = {
        {"/FontFileMap << /A /B >> def { /A findfont } stopped pop",
         "Substituting default font `/Courier' for unknown font `/B'.\n"
         "Can't find default font `/Courier'; substituting `/NullFont'.\n"},
        {"/FontFileMap << /F (no-such-font.pfb) >> def { /F findfont } stopped pop",
         "Can't find font file `no-such-font.pfb', substituting `/Courier'.\n"
         "Can't find default font `/Courier'; substituting `/NullFont'.\n"},
        // The job's own default name is looked up when findfont runs.
        {"/FontFileMap 1 dict def /defaultfontname /Helvetica def { /Q findfont } stopped pop",
         "Substituting default font `/Helvetica' for unknown font `/Q'.\n"
         "Can't find default font `/Helvetica'; substituting `/NullFont'.\n"},
    };
    run_cases(cases);
}

// The `true` comes from `stopped`: without a map `findfont` ends in an error instead of
// substituting a font.
TEST_F(Builtin, FontMapIsReportedWhenNoFileProvidesIt)
{
    EXPECT_EQ(run("/FontFileMapName (no-such-fontmap) def { /Any findfont } stopped = clear"),
              "Can't find `no-such-fontmap'.\ntrue\n");
}

TEST_F(Builtin, FontMapFileIsReadFromTheFontPath)
{
    std::string dir = temp_name("fontmap");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    // /Std and /Loud share one file. The files are held by pointers so that they can be deleted
    // before the directory is.
    auto map = std::make_unique<TempFile>(
        dir + "/FontMap", "%!PS\n<< /Alias /Other /Std (std.ps) /Own (own.ps) /Loud (std.ps) >>\n");
    // Font files that define a font under the maker's name and under the key.
    const char* font = "/FontType 3 def /FontMatrix [1 0 0 1 0 0] def /FontBBox [0 0 1 1] def "
                       "/Encoding StandardEncoding def /BuildChar { pop pop } def ";
    auto std_file = std::make_unique<TempFile>(
        dir + "/std.ps", std::string("%!PS\n/MakersName 8 dict begin ") + font +
                             "/FontName /MakersName def currentdict end definefont pop\n");
    auto own_file = std::make_unique<TempFile>(
        dir + "/own.ps", std::string("%!PS\n/Own 8 dict begin ") + font +
                             "/FontName /Own def currentdict end definefont pop\n");
    // The value is copied because `setenv` may invalidate the text `getenv` points to, and the
    // test guards against building a string from null.
    std::string saved = std::getenv("SABLEPATH") ? std::getenv("SABLEPATH") : "";
    setenv("SABLEPATH", dir.c_str(), 1);
    // The first `findfont` reads the map file, after which `FontFileMap` holds its entries and
    // /Alias gives Other.
    EXPECT_EQ(run("{ /Alias findfont } stopped pop FontFileMap /Alias get = clear"),
              "Substituting default font `/Courier' for unknown font `/Other'.\n"
              "Can't find default font `/Courier'; substituting `/NullFont'.\n"
              "Other\n");
    // std.ps defines its font only as /MakersName, yet /Std is known afterwards: `findfont` also
    // enters the font under the key it was asked for and leaves `FontName` alone. `QUIET` holds
    // back the loading line.
    EXPECT_EQ(run("/QUIET true def /Std findfont /FontName get = FontDirectory /Std known = "
                  "/Own findfont /FontName get = clear"),
              "MakersName\ntrue\nOwn\n");
    // A second key of the same file loads it again; not quiet, it says so.
    EXPECT_EQ(run("/QUIET false def /Loud findfont /FontName get = clear"),
              "Loading font file `" + dir + "/std.ps'.\nMakersName\n");
    setenv("SABLEPATH", saved.c_str(), 1);
    // `rmdir` removes only an empty directory, so the three files go first. The checks above are
    // EXPECTs, so this clean-up is reached even when one fails.
    map.reset();
    std_file.reset();
    own_file.reset();
    rmdir(dir.c_str());
}

// After C++ and PostScript unescaping, the first element holds `(one) print`, and `cvx` makes that
// string executable. An error in one element is reported and the next element still runs.
TEST_F(Builtin, StartRunsEachCommandArgumentUnderStopped)
{
    const Case cases[] = {
        {"serverdict /commandarguments [ (\\(one\\) print) cvx (\\(two\\) print) cvx ] put start",
         "onetwo"},
        {"serverdict /commandarguments [ (1 0 idiv) cvx (\\(next\\) print) cvx ] put start",
         "%%< Error: undefinedresult; OffendingCommand: idiv >%%\nnext"},
        // quit ends the element it is in, silently; the next one runs.
        {"serverdict /commandarguments [ (\\(a\\) print quit \\(b\\) print) cvx "
         "(\\(c\\) print) cvx ] put start",
         "ac"},
    };
    run_cases(cases);
}

// The first row pushes the old `jobsave`, and `ne` then finds a different one in serverdict after
// `startjob`. In the second, `stopped` gives false, so `exitserver` returns and the program goes
// on. The file is used only by the last check, where the missing "rest" shows that its second line
// never ran.
TEST_F(Builtin, ServerProceduresKeepABatchJobRunning)
{
    TempFile file(temp_name("execjob") + ".ps", "1 0 idiv\n(rest) print\n");
    const std::string& path = file.path;
    const Case cases[] = {
        // The job's save stays: restoring it would close the document.
        {"serverdict /jobsave get false 0 startjob = serverdict /jobsave get ne =",
         "true\ntrue\n"},
        {"serverdict begin { 0 exitserver } stopped = end (still running) =",
         "false\nstill running\n"},
    };
    run_cases(cases);
    // After an error the rest of the job's file is skipped.
    EXPECT_EQ(run("(" + path + ") (r) file serverdict /execjob get exec clear"),
              "%%< Error: undefinedresult; OffendingCommand: idiv >%%\n"
              "%%[ Flushing: rest of job (to end-of-file) will be ignored ]%%\n");
}

// `serverdict begin` makes the three `def`s land in serverdict; userdict is current otherwise. The
// file prints "init " and then fails, which gives the notice and the error line, but the command
// argument still runs and prints "job".
TEST_F(Builtin, StartRunsTheInitialisationFileWhenAsked)
{
    TempFile file(temp_name("init") + ".ps", "%!PS\n(init ) print 1 0 idiv\n");
    const std::string& path = file.path;
    EXPECT_EQ(run("serverdict begin /doinitfile true def /initfile (" + path +
                  ") def /commandarguments [ (\\(job\\) print) cvx ] def end start clear"),
              "init %%<Error processing initialization file.>%%\n"
              "%%< Error: undefinedresult; OffendingCommand: idiv >%%\njob");
}

// Without `cvx` the argument is a literal string, and `start` takes it as a file name rather than
// as program text. The path enters the PostScript string unescaped, so it must hold no backslash
// or unbalanced parenthesis.
TEST_F(Builtin, StartRunsAFileNamedByALiteralArgument)
{
    TempFile file(temp_name("builtin") + ".ps", "(from the file) print\n");
    const std::string& path = file.path;
    EXPECT_EQ(run("serverdict /commandarguments [ (" + path + ") ] put start clear"),
              "from the file");
}

}  // namespace
