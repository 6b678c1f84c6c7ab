// The scanner: every token kind, its errors, procedures and
// read_statement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/options.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/exec.h"
#include "interp/name.h"
#include "interp/scanner.h"
#include "interp/stream.h"
#include "interp/vm.h"
#include "support/ps_harness.h"

namespace {

// Runs each test inside a job of its own and gives it two ways into the scanner. tokens() calls
// get_token and sees raw tokens, braces included; scan_error() calls scan, which gathers
// procedures and throws on errors. Both leave their result in the global sable_token, so a value
// must be read before the next call replaces it.
class ScannerTest : public ::testing::Test {
protected:
    void SetUp() override { ps_start_job(); }
    void TearDown() override { ps_end_job(); }

    // The length is passed along with the bytes, so the stream's end comes from the size and not
    // from a terminating zero.
    static SableStream* open(const std::string& text)
    {
        return psf_sopen(text.data(), static_cast<int>(text.size()), "r");
    }
    // One token per entry: strings as "(" raw bytes ")", syntax results as
    // "!" and the text, every other object in its == form; "EOF" at the end.
    static std::vector<std::string> tokens(const std::string& text)
    {
        SableStream* s = open(text);
        std::vector<std::string> out;
        // The bound turns a scanner that never reports its end into a failed comparison instead of
        // a hang. An input must therefore reach its end within 100 calls.
        for (int guard = 0; guard < 100; guard++) {
            int r = get_token(s);
            if (r == SABLE_TOKEN_EOF) {
                out.push_back("EOF");
                break;
            }
            // Braces are told by the return code alone; sable_token is not consulted for them.
            if (r == SABLE_TOKEN_PROC_OPEN || r == SABLE_TOKEN_PROC_CLOSE) {
                out.push_back(r == SABLE_TOKEN_PROC_OPEN ? "{" : "}");
                continue;
            }
            // A syntax result also leaves the offending text in sable_token as a string, so a lone
            // ">" becomes "!(>)".
            std::string t = r == SABLE_TOKEN_SYNTAX ? "!" : "";
            if (sable_is(sable_token, SABLE_T_STRING)) {
                t += '(';
                // Appending by length keeps zero bytes, which the escape and ASCII85 cases
                // produce.
                t.append(reinterpret_cast<char*>(sable_token.value.s), sable_token.length);
                t += ')';
            } else {
                t += sable_token_text(sable_token);
            }
            out.push_back(t);
        }
        return out;
    }
    static int scan_error(const std::string& text, std::string* offending = nullptr)
    {
        // The frame is made current so that the object blamed for an error can be read from it
        // afterwards. It lives on this native stack, so it has to be unlinked whether or not scan
        // throws; catching the error before the unlinking ensures that.
        SableErrorFrame frame{};
        frame.previous = sable_current_frame;
        sable_current_frame = &frame;
        int err = 0;
        try {
            SableStream* s = open(text);
            // scan returns 0 for an object and -1 at the end, so the loop runs until the input is
            // used up or an error is thrown.
            while (scan(s) == 0) {
            }
        } catch (const SableError& e) {
            err = e.number;
        }
        sable_current_frame = frame.previous;
        if (offending)
            *offending = sable_token_text(frame.offending);
        return err;
    }
};

using V = std::vector<std::string>;
using namespace std::string_literals;

// A numeral that does not work out falls back to a name: 2#102 has a digit outside base 2, and
// 37#1 and 1#0 have bases outside 2 to 36, while 36#Z is 35. 2147483648 is one above the largest
// integer and turns real, but -2147483648 still fits. A line ends the input when it is exactly
// %%EOF; with a trailing space it is a comment.
TEST_F(ScannerTest, TokenTable)
{
    // Octal escapes take up to three digits, so \1234 is S (octal 123) followed by 4, and \777,
    // which is 511, keeps its low eight bits, 255. In hexadecimal strings a missing last digit
    // counts as 0: <41 4> gives 0x41 and 0x40. In ASCII85, z stands for four zero bytes and the
    // short group !! adds one more. Expected texts with zero bytes need the s suffix, or they
    // would be cut at the first zero.
    struct Case {
        const char* input;
        V tokens;
    } cases[] = {
        // numbers
        {"16#FF +16#FF", {"255", "255", "EOF"}},
        {"2#102 16#FFFFFFFF", {"2#102", "16#FFFFFFFF", "EOF"}},
        {"16# ", {"0", "EOF"}},
        {"2147483648 -2147483648", {"2.14748E+09", "-2147483648", "EOF"}},
        {"1.5e .e5 1.2.3 -.5", {"1.5e", ".e5", "1.2.3", "-0.500000", "EOF"}},
        {"+ - 12abc 1#2#3", {"+", "-", "12abc", "1#2#3", "EOF"}},
        {"1e3 1.5E-1 .5", {"1000.00", "0.150000", "0.500000", "EOF"}},
        {"36#Z 37#1 1#0", {"35", "37#1", "1#0", "EOF"}},
        // names and punctuation
        {"abc/def /", {"abc", "/def", "/", "EOF"}},
        {"[1]{}", {"mark", "1", "]", "{", "}", "EOF"}},
        {"<< >> >", {"<<", ">>", "!(>)", "EOF"}},
        {"a)b", {"a", "!())", "b", "EOF"}},
        {"ab\xc8" "c", {"ab", "!(\xc8)", "c", "EOF"}},
        {"x\\y", {"x\\y", "EOF"}},
        {"#!$", {"#!$", "EOF"}},
        // strings
        {"(a(b)c)", {"(a(b)c)", "EOF"}},
        {"(a\\\r\nb)(a\r\nb)(a\rb)", {"(ab)", "(a\nb)", "(a\nb)", "EOF"}},
        {"(\\n\\r\\t\\b\\f\\a\\\\\\(\\)\\q)", {"(\n\r\t\b\f\a\\()q)", "EOF"}},
        {"(\\101\\1234\\0x\\777)", {"(AS4\0x\xff)"s, "EOF"}},
        {"(\\x41\\x4g\\xZ)", {"(A\x04g\0Z)"s, "EOF"}},
        {"(abc", {"!(abc)", "EOF"}},
        // hexadecimal and ASCII85 strings
        {"<41 4>", {"(A@)", "EOF"}},
        {"<4G>", {"!(G)", "!(>)", "EOF"}},
        {"<~87cURD]j7BEbo7~>", {"(Hello world)", "EOF"}},
        {"<~z!!~>", {"(\0\0\0\0\0)"s, "EOF"}},
        {"<~87c", {"!()", "EOF"}},
        // comments
        {"1 % note\n2", {"1", "2", "EOF"}},
        {"1\n%%EOF\n2", {"1", "EOF"}},
        {"1\n%%EOF \n2", {"1", "2", "EOF"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(c.tokens, tokens(c.input));
    }
}

TEST_F(ScannerTest, EofLineIsOrdinaryWhenTheOptionIsOff)
{
    // The option is shared state, so the tokens are collected first and the option is set back
    // before the comparison.
    opt_get_options()->eof_isendoffile = 0;
    V got = tokens("1\n%%EOF\n2");
    opt_get_options()->eof_isendoffile = 1;
    EXPECT_EQ(V({"1", "2", "EOF"}), got);
}

TEST_F(ScannerTest, StringStreamsTakeEscapesOnlyWithLevel2Syntax)
{
    // With the switch off, the backslash and the n stay two separate bytes in the string.
    sable_level2_syntax = 0;
    V got = tokens("(a\\n)");
    sable_level2_syntax = 1;
    EXPECT_EQ(V({"(a\\n)", "EOF"}), got);
}

TEST_F(ScannerTest, ExtensionsGateTheBellAndHexEscapes)
{
    // Without the extensions, \a and \x are treated like the unknown escape \q in the token table:
    // the backslash is dropped and the letter stays.
    sable_extensions = 0;
    V got = tokens("(\\a\\x41)");
    sable_extensions = 1;
    EXPECT_EQ(V({"(ax41)", "EOF"}), got);
}

TEST_F(ScannerTest, ImmediateNamesAreLookedUp)
{
    // The key goes into the topmost dictionary of the dictionary stack, and //k yields its value
    // during scanning, not a name to be looked up later.
    sable_dict_put_int(&sable_dstack.base[sable_dstack.count - 1], "k", 5);
    EXPECT_EQ(V({"5", "EOF"}), tokens("//k"));
    std::string offending;
    EXPECT_EQ(SABLE_UNDEFINED, scan_error("//nosuch", &offending));
    EXPECT_EQ("nosuch", offending);
}

TEST_F(ScannerTest, RadixBaseOverflowIsALimitcheck)
{
    // The base itself is too large for an integer here, unlike the 37 of 37#1, which is merely out
    // of range and gives a name. The error blames the whole token as a string, and it is raised
    // only while sable_level2_ops is on; otherwise the text becomes a name.
    std::string offending;
    EXPECT_EQ(SABLE_LIMITCHECK, scan_error("99999999999#1", &offending));
    EXPECT_EQ("(99999999999#1)", offending);
    sable_level2_ops = 0;
    V got = tokens("99999999999#1");
    sable_level2_ops = 1;
    EXPECT_EQ(V({"99999999999#1", "EOF"}), got);
}

TEST_F(ScannerTest, ProceduresNestAndHoldMarksAndNames)
{
    // scan returns the outer procedure as one object, with the inner one as an element. The final
    // check makes sure that no gathered elements stay behind on the operand stack.
    SableStream* s = open("{ [ 1 ] { 2 } } 3");
    ASSERT_EQ(0, scan(s));
    EXPECT_EQ("{ mark 1 ] { 2 } }", sable_token_text(sable_token));
    EXPECT_TRUE(sable_is_exec(sable_token));
    ASSERT_EQ(0, scan(s));
    EXPECT_EQ("3", sable_token_text(sable_token));
    EXPECT_EQ(-1, scan(s));
    EXPECT_EQ(0, sable_ostack.count);
}

TEST_F(ScannerTest, DeeplyNestedProceduresNeedNoNativeRecursion)
{
    // One native call per level would need 100000 frames here. The length is 1 because the
    // outermost procedure holds just the next one.
    std::string text(100000, '{');
    text += std::string(100000, '}');
    SableStream* s = open(text);
    ASSERT_EQ(0, scan(s));
    EXPECT_EQ(1, sable_token.length);
}

TEST_F(ScannerTest, ProcedureErrorsDropTheOpenLevels)
{
    // When the input ends inside a procedure, the last token read, 2, is blamed; a stray delimiter
    // is blamed as a string. The last row raises undefined rather than a syntax error, hence the
    // two accepted numbers.
    struct Case {
        const char* input;
        const char* offending;
    } cases[] = {
        {"{ 1 { 2 ", "2"},
        {"{ 1 ) }", "())"},
        {"}", "(})"},
        {"{ //nosuch }", "nosuch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::string offending;
        int err = scan_error(c.input, &offending);
        EXPECT_TRUE(err == SABLE_SYNTAXERROR || err == SABLE_UNDEFINED);
        EXPECT_EQ(c.offending, offending);
        // Elements collected before the error must be gone from the operand stack at all open
        // levels.
        EXPECT_EQ(0, sable_ostack.count);
    }
}

// A newline ends the statement and is part of it, unless it lies within braces, a string or a
// hexadecimal string. An escaped parenthesis does not close its string, so (a\) runs on to the
// next line. The end of the input also ends a statement, even an unfinished one such as (abc.
TEST_F(ScannerTest, ReadStatementStopsAtANewlineOutsideBraces)
{
    struct Case {
        const char* input;
        const char* statement;
    } cases[] = {
        {"1 2\n3", "1 2\n"},
        {"{ 1\n 2 } 3\n4", "{ 1\n 2 } 3\n"},
        {"(a\nb) c\nd", "(a\nb) c\n"},
        {"% abc", "% abc"},
        {"(abc", "(abc"},
        {"(a\\)\n)\nz", "(a\\)\n)\n"},
        {"<41\n42> x\ny", "<41\n42> x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const char* got = read_statement(open(c.input));
        // Stops the test before a null pointer reaches the string comparison below.
        ASSERT_NE(nullptr, got);
        EXPECT_EQ(std::string(c.statement), got);
    }
    // Null means that nothing was left to read.
    EXPECT_EQ(nullptr, read_statement(open("")));
}

TEST_F(ScannerTest, LongTokensGrowTheBufferAndOverlongOnesAreRefused)
{
    std::string name(5000, 'n');
    EXPECT_EQ(V({name, "EOF"}), tokens(name));
    // The 5000-byte name has to come back complete, while this 70000-byte string is refused with
    // an error, which scan_error catches and tokens would not.
    std::string huge = "(" + std::string(70000, 's') + ")";
    EXPECT_EQ(SABLE_LIMITCHECK, scan_error(huge));
}

}  // namespace
