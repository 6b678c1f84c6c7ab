// Type, attribute and conversion operators, statusdict and setstdio.
#include "ops_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include "api/messages.h"
#include "interp/dict.h"
#include "interp/numconv.h"

namespace {

using TypeopsTest = OpsTest;
using TypeopsProgramTest = OpsProgramTest;

// A row gives the program, the resulting stack and the error number. The names appear without a
// slash because type returns them executable, as the xcheck row confirms.
TEST_F(TypeopsProgramTest, TypeNamesAreExecutable)
{
    check({
        {"5 type", "integertype", 0},
        {"5.0 type", "realtype", 0},
        {"(a) type", "stringtype", 0},
        {"/a type", "nametype", 0},
        {"null type", "nulltype", 0},
        {"1 array type", "arraytype", 0},
        {"1 dict type", "dicttype", 0},
        {"true type", "booleantype", 0},
        {"[ type", "marktype", 0},
        {"type", "", SABLE_STACKUNDERFLOW},
        {"5 type xcheck", "true", 0},
        {"/add load type", "operatortype", 0},
    });
}

// These objects are pushed directly with nothing but a type tag, since type needs no more than
// that. The number 20 belongs to none of the listed types and shows the fallback name.
TEST_F(TypeopsTest, TypeNamesOfObjectsNoProgramMakesYet)
{
    struct {
        uint32_t type;
        const char* name;
    } others[] = {{SABLE_T_GSTATE, "gstate"}, {SABLE_T_PACKEDARRAY, "packedarray"},
                  {SABLE_T_USERPATH, "upath"}, {SABLE_T_PGRAPH, "pgraph"},
                  {SABLE_T_FONTID, "fonttype"}, {SABLE_T_SAVE, "savetype"},
                  {SABLE_T_FILE, "filetype"}, {SABLE_T_OPERATOR, "operatortype"},
                  {20, "bogustype"}};
    for (const auto& o : others) {
        // The operator leaves its result on the stack, which would otherwise show up in the next
        // comparison.
        sable_ostack.count = 0;
        push(sable_obj(o.type));
        ASSERT_EQ(0, op("type"));
        EXPECT_EQ(o.name, stack());
    }
}

// The attribute belongs to the object and can be switched both ways; stack texts show it by the
// missing or present slash.
TEST_F(TypeopsProgramTest, ExecutableAttribute)
{
    check({
        {"/a cvx", "a", 0},
        {"/a cvx cvlit", "/a", 0},
        {"/a cvx xcheck", "true", 0},
        {"1 xcheck", "false", 0},
    });
}

// Access can be lowered but not set again to the same level: readonly followed by executeonly
// works, while readonly twice is an invalidaccess. Dictionaries have no execute-only state, and
// numbers and names cannot be restricted, yet rcheck answers true for a number.
TEST_F(TypeopsProgramTest, AccessOperators)
{
    check({
        {"(a) readonly rcheck", "true", 0},
        {"(a) readonly wcheck", "false", 0},
        {"(a) readonly readonly", "(a)", SABLE_INVALIDACCESS},
        {"1 array readonly executeonly rcheck", "false", 0},
        {"1 array executeonly executeonly", "[null]", SABLE_INVALIDACCESS},
        {"(a) noaccess noaccess", "(a)", SABLE_INVALIDACCESS},
        {"1 dict executeonly", "-dict-", SABLE_TYPECHECK},
        {"1 readonly", "1", SABLE_TYPECHECK},
        {"/a noaccess", "/a", SABLE_TYPECHECK},
        {"1 rcheck", "true", 0},
        {"(a) executeonly wcheck", "false", 0},
    });
}

// For a dictionary the restriction sits in the shared dictionary: the duplicate is restricted and
// popped, and the remaining reference reports the change. Execute-only access does not make an
// array executable, so xcheck stays false.
TEST_F(TypeopsProgramTest, AccessOfDictionariesAndReadOnlyArrays)
{
    check({
        {"1 array readonly executeonly dup rcheck exch xcheck", "false false", 0},
        {"1 dict dup readonly pop wcheck", "false", 0},
        {"1 dict dup noaccess pop rcheck", "false", 0},
    });
}

TEST_F(TypeopsProgramTest, SuperexecSkipsTheAccessTests)
{
    // Every job starts with the switch off; these turn it on once the
    // modules are up, as superexec does around its procedure.
    struct {
        const char* program;
        const char* stack;
    } cases[] = {{"(a) noaccess readonly dup rcheck exch wcheck", "true true"},
                 {"(12) noaccess cvi", "12"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        PsOptions o;
        // The hook runs before the program and registers the operators before it sets the switch.
        // The after hook, capture, stores the final stack text in whole.
        o.before = [] {
            register_language_ops();
            sable_superexec_active = 1;
        };
        o.after = capture;
        PsResult r = ps_run(c.program, o);
        // The switch is a global, so it is turned off before the checks and the next run.
        sable_superexec_active = 0;
        EXPECT_EQ(0, r.error) << r.error_name;
        // With the switch on, readonly succeeds on a string that already has no access, and both
        // access questions answer true.
        EXPECT_EQ(c.stack, whole);
    }
}

// cvi cuts toward zero, so -3.7 gives -3, and a real outside the integer range gives -2147483648
// for either sign, without an error. Reals have 24 bits of precision: 16777217 is 2^24 + 1 and
// becomes 16777216.
TEST_F(TypeopsProgramTest, NumberConversions)
{
    check({
        {"3.7 cvi", "3", 0},
        {"-3.7 cvi", "-3", 0},
        {"3e9 cvi", "-2147483648", 0},
        {"-3e9 cvi", "-2147483648", 0},
        {"7 cvi", "7", 0},
        {"7 cvr", "7.0", 0},
        {"16777217 cvr", "16777216.0", 0},
        {"/a cvi", "/a", SABLE_TYPECHECK},
        {"(abc) cvn", "/abc", 0},
        {"/a cvn", "/a", SABLE_TYPECHECK},
    });
}

// The first token of the string decides and the rest is ignored, so (12 abc) gives 12. That token
// must be a number: a name, a procedure or nothing at all is a typecheck. The contents "(x" form
// an unclosed string, so there the scanner's own syntax error comes through. cvn keeps the
// executable attribute of its string.
TEST_F(TypeopsProgramTest, StringsConvertThroughTheScanner)
{
    check({
        {"(12 abc) cvi", "12", 0},
        {"(1e3) cvr", "1000.0", 0},
        {"(3.7) cvi", "3", 0},
        {"(16#FF) cvi", "255", 0},
        {"(  -5 ) cvr", "-5.0", 0},
        {"(5) cvr", "5.0", 0},
        {"(1e20) cvi", "-2147483648", 0},
        {"( ) cvi", "( )", SABLE_TYPECHECK},
        {"() cvr", "()", SABLE_TYPECHECK},
        {"(x) cvi", "(x)", SABLE_TYPECHECK},
        {"(/x) cvi", "(/x)", SABLE_TYPECHECK},
        {"({1}) cvi", "({1})", SABLE_TYPECHECK},
        {"(% just a comment) cvi", "(% just a comment)", SABLE_TYPECHECK},
        {"(\\(x) cvi", "((x)", SABLE_SYNTAXERROR},
        {"(abc) cvx cvn xcheck", "true", 0},
    });
}

// Read access is not enough for these conversions; even a read-only string is refused, and the
// operands stay.
TEST_F(TypeopsProgramTest, StringsToConvertMustBeUnlimited)
{
    check({
        {"(12) readonly cvi", "(12)", SABLE_INVALIDACCESS},
        {"(12) readonly cvn", "(12)", SABLE_INVALIDACCESS},
        {"(12) readonly cvr", "(12)", SABLE_INVALIDACCESS},
    });
}

// The number passes through a real and is then cut to an integer, which is why 16777217 prints as
// 16777216 and 3e9 as -2147483648. Negative numbers are a minus sign and the magnitude: -255 gives
// -FF. The smallest integer in base 2 is the longest case, with a sign and 32 digits. The result
// is the written part of the destination, so unused characters are cut off. The base must be an
// integer from 2 to 36.
TEST_F(TypeopsProgramTest, CvrsWritesDigitsOfTheTruncatedReal)
{
    check({
        {"255 16 (x) cvrs", "255 16 (x)", SABLE_RANGECHECK},
        {"255 16 (xx) cvrs", "(FF)", 0},
        {"-10 2 (xxxxxxxx) cvrs", "(-1010)", 0},
        {"-255 16 (xxxxxxxx) cvrs", "(-FF)", 0},
        {"255.9 10 (xxxx) cvrs", "(255)", 0},
        {"35 36 (xxxx) cvrs", "(Z)", 0},
        {"0 2 (xxxx) cvrs", "(0)", 0},
        {"16777217 10 (xxxxxxxxxx) cvrs", "(16777216)", 0},
        {"-2147483648 2 (" "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx) cvrs",
         "(-10000000000000000000000000000000)", 0},
        {"3e9 10 (xxxxxxxxxxxx) cvrs", "(-2147483648)", 0},
        {"1 1 (xx) cvrs", "1 1 (xx)", SABLE_RANGECHECK},
        {"1 37 (xx) cvrs", "1 37 (xx)", SABLE_RANGECHECK},
        {"1 10.0 (xx) cvrs", "1 10.0 (xx)", SABLE_TYPECHECK},
        {"(a) 10 (xx) cvrs", "(a) 10 (xx)", SABLE_TYPECHECK},
        {"1 10 (xx) readonly cvrs", "1 10 (xx)", SABLE_INVALIDACCESS},
        {"10 (xx) cvrs", "10 (xx)", SABLE_STACKUNDERFLOW},
    });
}

// Names lose their slash, operators give their name, and an array gives a fixed text. A source
// string must be readable and the destination writable. Five digits do not fit in four characters,
// which is a rangecheck and leaves the destination as it was. The result is literal even when the
// destination was made executable.
TEST_F(TypeopsProgramTest, CvsTextOfSimpleObjects)
{
    check({
        {"3.0 (xxxxxxxxxx) cvs", "(3)", 0},
        {"0.5 (xxxxxxxxxx) cvs", "(0.5)", 0},
        {"1e20 (xxxxxxxxxx) cvs", "(1E+20)", 0},
        {"-17 (xxxxxxxxxx) cvs", "(-17)", 0},
        {"true (xxxxxxxxxx) cvs", "(true)", 0},
        {"/abc (xxxxxxxxxx) cvs", "(abc)", 0},
        {"(hello) (xxxxxxxxxx) cvs", "(hello)", 0},
        {"1 array (xxxxxxxxxxxxxxxxxxxx) cvs", "(--nostringval--)", 0},
        {"/add load (xxxxxxxxxx) cvs", "(add)", 0},
        {"12345 (xxxx) cvs", "12345 (xxxx)", SABLE_RANGECHECK},
        {"1 (xx) readonly cvs", "1 (xx)", SABLE_INVALIDACCESS},
        {"(ab) executeonly (xx) cvs", "(ab) (xx)", SABLE_INVALIDACCESS},
        {"(ab) readonly (xx) cvs", "(ab)", 0},
        {"1 (xx) cvx cvs xcheck", "false", 0},
        {"1 10 (xx) cvx cvrs xcheck", "false", 0},
        {"1 2 cvs", "1 2", SABLE_TYPECHECK},
    });
}

TEST_F(TypeopsTest, BooleanTextDependsOnTheValueOne)
{
    SableObject b = sable_obj(SABLE_T_BOOLEAN);
    // The value 2 is set by hand to show that 1 alone counts as true.
    b.value.i = 2;
    char buf[8];
    // The return value is the length of the text, or -1 when it does not fit: "false" needs five
    // bytes and the last call offers four.
    EXPECT_EQ(5, object_to_text(&b, buf, 8));
    EXPECT_EQ("false", std::string(buf, 5));
    EXPECT_EQ(-1, object_to_text(&b, buf, 4));
}

// One e, f or G conversion is accepted in these rows, with flags, width, precision and plain text
// around it. With 2.5, %+08.2e gives +2.50e+00, nine characters, so the width of 8 adds nothing.
TEST_F(TypeopsProgramTest, SetcvsprecisionAcceptsOneRealConversion)
{
    check({
        {"(%.3f) setcvsprecision 3.14159 (xxxxxxxxxx) cvs", "(3.142)", 0},
        {"(x=%+08.2e!) setcvsprecision 2.5 (xxxxxxxxxxxxxxxxxx) cvs", "(x=+2.50e+00!)", 0},
        {"(%G) setcvsprecision 3.0 (xxxxxxxxxx) cvs", "(3)", 0},
    });
    // Refused are other conversions, a star, length modifiers, a second percent sign even as %%,
    // an unfinished conversion, and a width or precision of three digits.
    const char* refused[] = {"%d", "%s", "%*G", "%lf", "%G%G", "%%G", "abc", "", "%", "%.G.%",
                             "%100G", "%.100f", "%n", "G%", "%LG"};
    for (const char* f : refused) {
        SCOPED_TRACE(f);
        EXPECT_EQ(SABLE_RANGECHECK, ps(std::string("(") + f + ") setcvsprecision").error);
    }
    // A refused format leaves the one before.
    check({{"(%.1f) setcvsprecision (%d) setcvsprecision", "(%d)", SABLE_RANGECHECK}});
}

// 2.25 tells the formats apart: the default would print 2.25, whereas %.1f prints 2.2, as the
// value lies exactly halfway and rounds to the even digit.
TEST_F(TypeopsTest, ARefusedFormatLeavesTheOneBefore)
{
    push(str("%.1f"));
    ASSERT_EQ(0, op("setcvsprecision"));
    push(str("%d"));
    ASSERT_EQ(SABLE_RANGECHECK, op("setcvsprecision"));
    sable_ostack.count = 0;
    push(sable_real(2.25f));
    push(str("xxxxx"));
    ASSERT_EQ(0, op("cvs"));
    EXPECT_EQ("(2.2)", stack());
}

TEST_F(TypeopsTest, FormatsWithZeroBytesOrTooLongAreRefused)
{
    SableObject nul;
    // The explicit length of 4 carries the zero byte into the string, where a C string would end
    // after %G.
    sable_make_string(&nul, "%G\0x", 4);
    push(nul);
    EXPECT_EQ(SABLE_RANGECHECK, op("setcvsprecision"));
    sable_ostack.count = 0;
    // This format has 2 + 62 = 64 characters and is refused; the next one, with 63, is accepted.
    push(str(("%G" + std::string(62, 'x')).c_str()));
    EXPECT_EQ(SABLE_RANGECHECK, op("setcvsprecision"));
    sable_ostack.count = 0;
    push(str(("%G" + std::string(61, 'x')).c_str()));
    EXPECT_EQ(0, op("setcvsprecision"));
}

// With %.40f the text has 42 characters and fits. With %.50f it has 52, one more than allowed, and
// cvs reports a rangecheck. The width 99 passes setcvsprecision and fails only when a number is
// converted.
TEST_F(TypeopsProgramTest, RealsLongerThan51CharactersDoNotFit)
{
    check({
        {"(%.40f) setcvsprecision 1.5 (xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx) cvs",
         "(1.5000000000000000000000000000000000000000)", 0},
        {"(%.50f) setcvsprecision 1.5 (xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx) cvs",
         "1.5 (xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx)", SABLE_RANGECHECK},
        {"(%99f) setcvsprecision 1.5 (xxxx) cvs", "1.5 (xxxx)", SABLE_RANGECHECK},
    });
}

// The rows run as separate jobs, so the second must not see the format set by the first.
TEST_F(TypeopsProgramTest, TheRealFormatIsResetAtJobStart)
{
    check({{"(%.1f) setcvsprecision 3.0 (xxxx) cvs", "(3.0)", 0},
           {"3.0 (xxxx) cvs", "(3)", 0}});
}

// A percent sign alone is the placeholder: the d in %d is ordinary text, giving 7d, and %% asks
// for two values. Values are taken from below the format, nearest first, so x gets 2. On an error
// the operands come back, but the destination keeps what was already written, such as the a of
// (a%b). A value that does not fit is not written in part, so (xx) is unchanged for 123.
TEST_F(TypeopsProgramTest, SprintfTakesTheNearerOperandFirst)
{
    check({
        {"1 2 (x=% y=%) (xxxxxxxxxx) sprintf", "(x=2 y=1)", 0},
        {"(a%b) (xxxxxxxx) sprintf", "(a%b) (axxxxxxx)", SABLE_STACKUNDERFLOW},
        {"7 (a%b) (xxxxxxxx) sprintf", "(a7b)", 0},
        {"7 (%d) (xxxxxxxx) sprintf", "(7d)", 0},
        {"(%%) 1 2 (xxxx) sprintf", "(%%) 1 2 (xxxx)", SABLE_TYPECHECK},
        {"123 (%) (xx) sprintf", "123 (%) (xx)", SABLE_RANGECHECK},
        {"(abc) (x) sprintf", "(abc) (a)", SABLE_RANGECHECK},
        {"(xx) sprintf", "(xx)", SABLE_STACKUNDERFLOW},
    });
}

// Array elements are used in order, so the first placeholder gets 1. Unused elements stay on the
// stack with the next one nearest the top, hence 3 2 below the result. When the array runs out,
// values come from the stack below the format: 1, then 9, and the third placeholder finds nothing.
TEST_F(TypeopsProgramTest, SprintfArrayFormTakesTheFirstElementFirst)
{
    check({
        {"(%-%) [ 1 2 ] (xxxxxxxx) sprintf", "(1-2)", 0},
        {"(%) [ 1 2 3 ] (xxxxxxxx) sprintf", "3 2 (1)", 0},
        {"9 (%,%,%) [ 1 ] (xxxxxxxx) sprintf", "9 (%,%,%) [1] (1,9,xxxx)", SABLE_STACKUNDERFLOW},
        {"[ 1 ] (xxxx) sprintf", "[1] (xxxx)", SABLE_STACKUNDERFLOW},
        {"5 [ 1 ] (xxxx) sprintf", "5 [1] (xxxx)", SABLE_TYPECHECK},
    });
}

// The destination must be writable; the format, the array and a string value must be readable.
// Read-only is enough for a value, as the last row shows.
TEST_F(TypeopsProgramTest, SprintfHonoursAccess)
{
    check({
        {"1 (%) (xxxx) readonly sprintf", "1 (%) (xxxx)", SABLE_INVALIDACCESS},
        {"1 (%) noaccess (xxxx) sprintf", "1 (%) (xxxx)", SABLE_INVALIDACCESS},
        {"(%) [ 1 ] noaccess (xxxx) sprintf", "(%) [1] (xxxx)", SABLE_INVALIDACCESS},
        {"(ab) noaccess (%) (xxxx) sprintf", "(ab) (%) (xxxx)", SABLE_INVALIDACCESS},
        {"(ab) readonly (%) (xxxx) sprintf", "(ab)", 0},
    });
}

TEST_F(TypeopsTest, SprintfLeavesTheOperandsUntouchedOnAnError)
{
    // The destination keeps what was written; the operands come back.
    SableObject dest = str("xxxxx");
    push(sable_int(12345));
    // Two placeholders meet one value: the first fills the destination exactly with 12345, the
    // second finds the stack empty.
    push(str("%%"));
    push(dest);
    EXPECT_EQ(SABLE_STACKUNDERFLOW, op("sprintf"));
    // dest and the pushed object share their bytes, so the partial output is visible here.
    EXPECT_EQ("12345", text(dest));
    EXPECT_EQ("12345 (%%) (12345)", stack());
}

// These operators are found through statusdict and not in systemdict itself, so the test fetches
// each one and runs its handler directly.
TEST_F(TypeopsTest, StatusdictOperatorsLiveInStatusdict)
{
    SableObject* sd = sable_dict_get_cstr(&sable_systemdict, "statusdict");
    ASSERT_TRUE(sd && sable_is(*sd, SABLE_T_DICT));
    EXPECT_EQ(200, sable_dict_maxlength(*sd));
    EXPECT_FALSE(sable_dict_get_cstr(&sable_systemdict, "setjobtimeout"));
    // Turns a thrown error into its number, with 0 for success, so that the checks below can
    // compare results.
    auto call = [&](const char* name) {
        SableObject* v = sable_dict_get_cstr(sd, name);
        EXPECT_TRUE(v && sable_is(*v, SABLE_T_OPERATOR)) << name;
        try {
            v->value.op->handler();
        } catch (const SableError& e) {
            return e.number;
        }
        return 0;
    };
    EXPECT_EQ(SABLE_STACKUNDERFLOW, call("setjobtimeout"));
    push(sable_real(1));
    EXPECT_EQ(SABLE_TYPECHECK, call("setjobtimeout"));
    // The refused operand is still on the stack and has to go before the next call.
    sable_ostack.count = 0;
    push(sable_int(30));
    EXPECT_EQ(0, call("setjobtimeout"));
    EXPECT_EQ("", stack());
    push(sable_int(1));
    EXPECT_EQ(SABLE_TYPECHECK, call("setdostartpage"));
    sable_ostack.count = 0;
    push(sable_bool(true));
    EXPECT_EQ(0, call("setdostartpage"));
    // Reads back the value just stored; dostartpage pushes it as a boolean.
    EXPECT_EQ(0, call("dostartpage"));
    EXPECT_EQ("true", stack());
    sable_ostack.count = 0;
    // Leaves the switch false at the end of the test.
    push(sable_bool(false));
    EXPECT_EQ(0, call("setdostartpage"));
}

// Adds a scratch file to the operator fixture for tests that redirect the standard streams. The
// path is built while the fixture is constructed, when the current test is already known.
class SetstdioTest : public OpsTest {
protected:
    // One file per test and process: ctest runs these tests side by side.
    std::string path = ::testing::TempDir() + "setstdio_test_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                       std::to_string(::getpid()) + ".txt";
    void TearDown() override
    {
        // The base class shuts down first and the file is removed afterwards. Tests that never
        // created it are fine, since the result of unlink is ignored.
        OpsTest::TearDown();
        ::unlink(path.c_str());
    }
};

TEST_F(SetstdioTest, StdoutWritesThroughItsOwnDescriptor)
{
    SableStream* out = psf_open(path.c_str(), "w");
    ASSERT_TRUE(out);
    // The new input goes below the new output on the stack.
    push(sable_file_obj(sable_stdin));
    push(sable_file_obj(out));
    ASSERT_EQ(0, op("setstdio"));
    // The stream gets a different descriptor from the file object's, so closing the file object
    // below cannot cut off %stdout.
    EXPECT_NE(out->fd, sable_stdout->fd);
    EXPECT_STREQ("%stdout", sable_stdout->name);
    // Closing the file object leaves %stdout working.
    psf_close(out);
    psf_printf("hello");
    // Closing flushes the buffered text, which has to be in the file before it is read back.
    psf_close(sable_stdout);
    char buf[16] = {};
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(5, ::read(fd, buf, sizeof buf));
    ::close(fd);
    EXPECT_STREQ("hello", buf);
}

TEST_F(SetstdioTest, AStandardStreamHandedOverKeepsItsSandbox)
{
    // %stderr as the new %stdout: still the message buffer, never the
    // host's descriptor 2.
    push(sable_file_obj(sable_stdin));
    push(sable_file_obj(sable_stderr));
    ASSERT_EQ(0, op("setstdio"));
    // A number above 2 shows that the new stream has a descriptor of its own and none of the
    // host's three.
    EXPECT_GT(sable_stdout->fd, 2);
    // Clears earlier messages so that the comparison sees just the text printed next.
    mrw_reset_messages();
    psf_printf("to the buffer");
    EXPECT_EQ("to the buffer", mrw_message_text());
}

TEST_F(SetstdioTest, SwappedStandardStreamsNeverReachTheHostsDescriptors)
{
    // %stdout as the new %stdin and %stdin as the new %stdout: the first
    // reads nothing (not the host's descriptor 1), the second refuses to
    // write (not into the host's descriptor 0).
    push(sable_file_obj(sable_stdout));
    push(sable_file_obj(sable_stdin));
    ASSERT_EQ(0, op("setstdio"));
    unsigned char byte;
    // The stream's read and write functions are called directly, past its flags and buffer, to see
    // what they do with the descriptor: 0 means the end of input, -1 a refused write.
    EXPECT_EQ(0, sable_stdin->read(sable_stdin->fd, &byte, 1));
    EXPECT_EQ(-1, sable_stdout->write(sable_stdout->fd, &byte, 1));
    EXPECT_EQ(0, sable_stderr->read(sable_stderr->fd, &byte, 1));
}

TEST_F(SetstdioTest, ChecksItsOperands)
{
    push(sable_file_obj(sable_stdin));
    EXPECT_EQ(SABLE_STACKUNDERFLOW, op("setstdio"));
    // The file from the failed call is still on the stack, so the integer makes two operands and
    // the type is what fails.
    push(sable_int(1));
    EXPECT_EQ(SABLE_TYPECHECK, op("setstdio"));
    // Handing over the streams already in use must succeed and leave the %stdout pointer as it
    // was.
    SableStream* before = sable_stdout;
    sable_ostack.count = 0;
    push(sable_file_obj(sable_stdin));
    push(sable_file_obj(sable_stdout));
    EXPECT_EQ(0, op("setstdio"));
    EXPECT_EQ(before, sable_stdout);
}

}  // namespace
