// The destruct operator: its operand, options, usage text, files, header
// checks and clean-up.
#include <fcntl.h>
#include <unistd.h>

#include "dsc_fixture.h"

namespace {

// Runs small PostScript programs that call destruct, then compares what they print, the error they
// raise and the files or descriptors they leave. Documents go into the fixture's fresh folder;
// file mode yields the rewritten text and the messages apart, while filter mode has the
// interpreter run the rewritten text. Messages and printed text share one output, so some programs
// end in (after) print: that word coming last shows that the call returned and the job went on.
// The usage text below is compared byte for byte, tabs and double blanks included.
const char kUsage[] =
    "usage: ( [options] file) destruct\n"
    "Options:\n"
    "-b\tTry to find the `%%BoundingBox:' comment in the input file,\n"
    "\tand add code to scale to it.\n"
    "-e\tInterpret input file as Encapsulated PostScript.\n"
    "\tHowever, if the input EPS file has the EPSF string\n"
    "\ton the first line, then the program will find this\n"
    "\tand treat it as an EPS file.  Therefore, the -e\n"
    "\toption is not necessary.\n"
    "\tBinary header is stripped off of input EPS file.\n"
    "-h\tPrint this message.\n"
    "-i\tIgnore font info between %%BeginFont and %%EndFont\n"
    "-I\tSpecify path to needed fonts, files, and\n"
    "\tprocsets.   Specify one directory per option.\n"
    "\tOnly used when verbose option is used.\n"
    "-M\tfd follows that references the input file - Mac Option.\n"
    "-s\tConvert EPS file to PS file.  Input EPS file is\n"
    "\tinserted within framework of PS file.\n"
    "-t\tTry to find the `%%BoundingBox:' comment in the input file,\n"
    "\tand add code to translate to it.\n"
    "-v\tVerbose option. Check integrity of comments and\n"
    "\tdisplay discrepancies and errors.\n"
    "-n\tNumber of pages to output.\n"
    "-o\tDo not process OPI comments.\n"
    "-oo\tSuppress OPI object data.\n"
    "-p\tFirst page to output.\n"
    "-x\tSets up destruct for ps-to-vec conversion.\n"
    "file\tSpecify input file.\n";

using DestructTest = DscTest;

TEST_F(DestructTest, HelpPrintsTheUsageTextAndOpensNothing)
{
    // The named file does not exist, yet no message about it is expected: -h takes precedence over
    // the file name.
    PsResult r = ps_run("( -h /no/such/file ) destruct (after) print");
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.output, std::string(kUsage) + "after");
}

TEST_F(DestructTest, BadOptionsAndFilesAreReported)
{
    write("in.ps", "%!PS\n");
    std::string in = path("in.ps");
    // A lone dash fills a file name slot, so `in - in' is an input, an output and one name too
    // many, while a third dash is reported as an invalid option.
    struct Case {
        std::string options, message;
    } const cases[] = {
        {"-q", "destruct: invalid option `-q'.\nFor more information, type `( -h ) destruct'.\n"},
        {"- - -", "destruct: invalid option `-'.\n"},
        {"-f " + in, "Output filename must be specified.\n"},
        {in + " - " + in, "destruct: too many file name arguments.\n"},
        {path("missing.ps"), "destruct: can't open `" + path("missing.ps") + "': No such file or directory\n"},
        // A document may not write files: the output is refused.
        {in + " " + path("out.ps"), "destruct: can't open `" + path("out.ps") + "': Permission denied\n"},
        {in + " /etc/sablex-out.ps", "destruct: can't open `/etc/sablex-out.ps': Permission denied\n"},
        {"/etc/passwd", "destruct: can't open `/etc/passwd': Permission denied\n"},
        // No host hands a descriptor over: -M is refused.
        {"-M0", "destruct: file error"},
        {"-", "destruct: cannot find PostScript header.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        PsResult r = ps_run("( " + c.options + " ) destruct (after) print");
        // These failures are messages and not PostScript errors, so the error stays 0 and the rest
        // of the program runs.
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(r.output, c.message + "after");
    }
    // The refusal has to come before the output is created; even an empty out.ps left behind would
    // fail here.
    EXPECT_FALSE(std::filesystem::exists(path("out.ps")));
}

TEST_F(DestructTest, OperandErrors)
{
    // Unlike a bad option, a missing operand or one of the wrong type raises a PostScript error.
    EXPECT_EQ(ps_run("destruct").error_name, "stackunderflow");
    EXPECT_EQ(ps_run("42 destruct").error_name, "typecheck");
}

TEST_F(DestructTest, HeaderChecks)
{
    const std::string clean = "Search Path:  .\nNo PostScript errors detected.\n";
    // An EPS document without a bounding box fails the report.
    const std::string eps = "EPS files require a %%BoundingBox command.\nSearch Path:  .\n"
                            "Number of errors detected:  1\n";
    // The first document has other bytes ahead of `%!', which the header search passes over.
    // EPSF-2.0 leaves EPS mode on, so the missing bounding box counts as one error; EPSF-3.1 turns
    // the mode off, and the same lack goes unreported.
    struct Case {
        std::string document, messages;
    } const cases[] = {
        {"\x01\xff\xc5\xd0garbage%!PS-Adobe-3.0\n", "Adobe Version 3.0\n" + clean},
        {"%!PS-Adobe-3.1\n", "Adobe Version > 3.0 (3.1)\n" + clean},
        {"%!PS-Adobe-2.0 EPSF-2.0\n", "Adobe Version 2.0\nEPSF Version 2.0\n" + eps},
        {"%!PS-Adobe-3.0 EPSF-3.1\n",
         "Adobe Version 3.0\nEPSF Version > 3.0 (3.1)\nVersion not supported. Turn off eps mode.\n" + clean},
        // Words shorter than a version are read only as far as they go.
        {"%!PS-Adobe- EPSF-\n", "Adobe Version 0.0\nEPSF Version 0.0\n" + eps},
        {"%!\n", clean},
        {"%%Title: x\n", "Not a standard PostScript file.\n"},
        {"no header at all\n", "destruct: cannot find PostScript header.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(file_mode("-v", c.document).messages, c.messages);
    }
}

TEST_F(DestructTest, VersionAboveThreePassesCommentsThrough)
{
    // Pass-through re-emits every comment, even those without echo, and
    // ignores their handlers.
    DscRun r = file_mode("-v -p2", "%!PS-Adobe-3.1\n%QRK: x\n%%Page: 1 1\nbody\n");
    // At version 3.0 the engine drops %QRK lines, and -p2 asks for output from page 2 on. Here the
    // %QRK line and page 1 both come out, so neither rule was applied.
    EXPECT_EQ(r.text, "%!PS-Adobe-3.1\n%QRK: x\n%%Page: 1 1\nbody\n");
}

TEST_F(DestructTest, FileModeWritesStandardOutputWithTwoDashes)
{
    write("in.ps", "%!PS\n%%Title: a   b\nline\n");
    PsResult r = ps_run("( -f - - ) destruct");
    EXPECT_EQ(r.output, "destruct: cannot find PostScript header.\n");  // %stdin reads as empty
    r = ps_run("( -f " + path("in.ps") + " - ) destruct");
    // With a dash as output the rewritten text arrives in the job's output, which needs no trusted
    // setting because no file is written. The three blanks in the title shrink to one.
    EXPECT_EQ(r.output, "%!PS\n%%Title: a b\nline\n");
}

TEST_F(DestructTest, QuotedFileNamesKeepTheirQuotes)
{
    // The quotes are part of the name on disk. Stripping them would look for a file that does not
    // exist, and ignoring them would split the name at its blank.
    write("\"a b.ps\"", "%!PS\nquoted\n");
    // The word is the whole quoted run, quotes kept.
    PsResult r = ps_run("( -f " + dir.string() + "/\"a b.ps\" - ) destruct");
    EXPECT_EQ(r.output, "%!PS\nquoted\n");
}

TEST_F(DestructTest, TrustedDocumentsMayNameADescriptorThatStaysOpen)
{
    std::string in = write("in.ps", "%!PS\nfrom descriptor\n");
    int fd = ::open(in.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Without this variable -M is refused, as the `-M0' case above shows.
    setenv("SABLEX_TRUSTED_DOCUMENTS", "1", 1);
    PsResult r = ps_run("( -f -M" + std::to_string(fd) + " - ) destruct");
    unsetenv("SABLEX_TRUSTED_DOCUMENTS");
    EXPECT_EQ(r.output, "%!PS\nfrom descriptor\n");
    // F_GETFD yields 0 for an open descriptor without the close-on-exec flag and -1 for a closed
    // one. The caller keeps ownership, so the test closes it itself.
    EXPECT_EQ(::fcntl(fd, F_GETFD), 0);  // still open
    ::close(fd);
}

TEST_F(DestructTest, FilterModeRunsTheRewrittenDocument)
{
    // Without -f the rewritten text is executed, so only what its print calls produce is seen, not
    // the comments.
    PsResult r = filter_mode("", "%!PS-Adobe-3.0\n%%Title: t\n(one ) print\n%%EndComments\n(two) print\n");
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.output, "one two");
}

TEST_F(DestructTest, AnErrorInTheDocumentEndsTheCallAndCleansUp)
{
    write("in.ps", "%!PS\n(x) print 1 0 div\n");
    // The division by zero happens in the rewritten document, but its error surfaces as the result
    // of the whole job.
    PsResult r = ps_run("( " + path("in.ps") + " ) destruct");
    EXPECT_EQ(r.error_name, "undefinedresult");
    // The next job starts a fresh call.
    r = filter_mode("", "%!PS\n(again) print\n");
    // If the failed call still counted as running, this one would be refused like the nested call
    // in the next test.
    EXPECT_EQ(r.output, "again");
}

TEST_F(DestructTest, ACallFromTheRewrittenTextIsRefused)
{
    write("inner.ps", "%!PS\n(inner) print\n");
    PsResult r = filter_mode("", "%!PS\n( " + path("inner.ps") + " ) destruct (outer) print\n");
    // The refusal is only a message: inner.ps is not run, and the outer document continues after
    // the call.
    EXPECT_EQ(r.output, "destruct: already running.\nouter");
}

// Iterating the folder opens a descriptor of its own, which is counted too. That adds the same
// amount to each count, so only comparisons between counts mean anything.
int open_descriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        n++;
    return n;
}

// Counted before the job ends, which would close every stream itself.
int descriptors_after = 0;
void count_descriptors() { descriptors_after = open_descriptors(); }

TEST_F(DestructTest, NamedFilesAreClosedAfterACall)
{
    std::string in = write("in.ps", "%!PS\n(x) print\n");
    std::string early = write("early.ps", "%!PS\n%%BeginBinary: 50\nshort");
    PsOptions options;
    options.after = count_descriptors;
    int before = open_descriptors();
    // The programs cover three ways out of a call: a document read to its end, a binary section
    // that promises 50 bytes but holds 5, and file mode writing to standard output.
    for (const std::string& program :
         {"( -v " + in + " ) destruct", "( -v " + early + " ) destruct", "( -f " + in + " - ) destruct"}) {
        SCOPED_TRACE(program);
        ps_run(program, options);
        EXPECT_EQ(descriptors_after, before);
    }
}

}  // namespace
