// The command-file parser over small command texts: argument types, nesting,
// skipped commands, every syntax error and end of input in each construct.
#include "parser/parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "model/mem.h"

namespace {

// Feeds small command texts to the parser and compares the handler calls they cause with an
// expected log. The handlers append to the string below; parse_text empties it before a parse and
// leaves it for the test to read afterwards. Most tests create a context, parse one or more texts
// and delete the context, and the table test does this once per row. The argument getters and
// pars_push_value take no context, so they act on the parse running in the calling thread, and the
// log is per thread to match.
thread_local std::string calls;

// Tries the typed getters in turn and formats the first that accepts argument n, relying on a
// getter returning 0 for an argument of another type. An empty argument passes through all of them
// to the type check at the end, so a(,3) is logged as a(null,i3).
std::string describe_arg(int n)
{
    int i;
    double d;
    const char* s;
    ParserBinary b;
    void* t;
    if (pars_get_int_arg(n, &i))
        return "i" + std::to_string(i);
    if (pars_get_real_arg(n, &d)) {
        char buf[64];
        // %g drops trailing zeros, so the argument 1. is logged as r1 and .25 as r0.25.
        std::snprintf(buf, sizeof buf, "r%g", d);
        return buf;
    }
    if (pars_get_string_arg(n, &s))
        return "s\"" + std::string(s) + "\"";
    // The offset is the position in the file of the first data byte. In a(`\0\0\0\3xyz, 1) the
    // name, the parenthesis, the back quote and the four length bytes fill positions 0 to 6, which
    // gives bin3@7.
    if (pars_get_binary_arg(n, &b))
        return "bin" + std::to_string(b.length) + "@" + std::to_string(b.offset);
    // The pointer is the one the text stream callback returned. Reading it as a C string works
    // because read_stream_line returns one.
    if (pars_get_text_stream_arg(n, &t))
        return "ts:" + std::string(static_cast<const char*>(t));
    return pars_get_arg_type(n) == PARS_NULL ? "null" : "?";
}

// Logs "name(arg,arg)" for every command that closes.
int record(int argc, void* user) noexcept
{
    if (!calls.empty())
        calls += ' ';
    // The user pointer given at registration is the command's name, which lets one handler serve
    // many commands.
    calls += static_cast<const char*>(user);
    calls += '(';
    // Arguments are numbered from 1, so argc itself is a valid index.
    for (int n = 1; n <= argc; n++)
        calls += (n > 1 ? "," : "") + describe_arg(n);
    calls += ')';
    return 0;
}

// The pushed value takes the place of the nested command in the enclosing argument list: a(v(1),
// 2) logs v(i1) and then a(i42,i2). The result of the push is the handler's own result, so a
// failed push is passed on to the parser.
int give_42(int argc, void* user) noexcept
{
    record(argc, user);
    int v = 42;
    return pars_push_value(PARS_INT, &v);
}

// Returns 0 whatever the pushes return, so the PARS_FAIL_TWO_VALUES expected for a(two()) has to
// come from the parser noticing the second value itself.
int give_two(int, void*) noexcept
{
    int v = 1;
    pars_push_value(PARS_INT, &v);
    pars_push_value(PARS_INT, &v);
    return 0;
}

// As in give_two, the failure is not returned: the handler reports 0, yet the table expects
// PARS_FAIL_TYPE for the type number 9.
int give_bad_type(int, void*) noexcept
{
    int v = 1;
    pars_push_value(9, &v);
    return 0;
}

// A string value is passed as the pointer to its characters, whereas PARS_INT takes the address of
// an int.
int give_string(int, void*) noexcept { return pars_push_value(PARS_STRING, "made"); }

// A negative handler result ends the parse and comes back unchanged: a() neg() a() returns -42 and
// the second a is not called.
int refuse(int, void*) noexcept { return -42; }

// Runs when a block opens, while record runs when it closes. blk(a(1), b()) therefore logs
// open:blk, a(i1), b() and last blk(null,null).
void note_open(const char* name, void*) noexcept { calls += std::string(calls.empty() ? "" : " ") + "open:" + name; }

// Builds a context with the commands and constants the table uses, or returns null if a step
// fails. The registration calls name no context and apply to the thread's current one, so they
// must follow pars_new on the same thread. The caller deletes the result with pars_delete.
ParserContext* make_context(int tolerant, int allow_unknown,
                            ParserTextStreamCallback text_stream = nullptr)
{
    ParserContext* cx = pars_new(tolerant, allow_unknown, text_stream);
    if (!cx)
        return nullptr;
    // The literals double as the user pointers that record reads later; they live as long as the
    // program, so they outlast the context.
    static const char* const names[] = {"a", "b", "c", "ab", "ba"};
    for (const char* n : names)
        if (pars_add_command(n, record, const_cast<char*>(n)) < 0)
            goto fail;
    // The chain stops at the first negative result. nohandler is registered with a null handler,
    // which the table expects to be treated like an unknown command.
    if (pars_add_command("v", give_42, const_cast<char*>("v")) < 0 ||
        pars_add_command("two", give_two, nullptr) < 0 ||
        pars_add_command("badtype", give_bad_type, nullptr) < 0 ||
        pars_add_command("str", give_string, nullptr) < 0 ||
        pars_add_command("neg", refuse, nullptr) < 0 ||
        pars_add_command("nohandler", nullptr, nullptr) < 0 ||
        pars_add_block("blk", note_open, record, const_cast<char*>("blk")) < 0 ||
        pars_define_constant("K", 7) < 0 || pars_define_constant("L", -1) < 0 ||
        pars_define_real("R", 1.5) < 0 || pars_define_string("S", "str") < 0)
        goto fail;
    return cx;
fail:
    // A context that is only partly filled still has to be deleted here, because the caller gets
    // null and has nothing to release.
    pars_delete(cx);
    return nullptr;
}

// Presents the text to the parser as a file in memory and returns the parser's result. The size is
// passed explicitly, so texts with NUL bytes are read whole. A result of 1000 means the file could
// not be opened; no row expects that number.
int parse_text(ParserContext* cx, const std::string& text)
{
    calls.clear();
    // The mode is read-only, so nothing is written through the pointer whose const is cast away.
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    if (!f)
        return 1000;
    int r = pars_parse_file(f, cx);
    std::fclose(f);
    return r;
}

// One row of the table. The text and the two flags go in; the result and the call log are compared
// exactly.
struct Case {
    const char* name;
    // A std::string rather than a C string, because the binary rows contain NUL bytes and are
    // built with an explicit length.
    std::string text;
    int tolerant, allow_unknown;
    // 0 is a complete parse. In the rows below 1 goes with a skipped unknown command, 2 with a
    // tolerated syntax error and 3 with both, as in a(zz(1 with tolerant set. Syntax errors that
    // stop the parse are the negated PARS_ERR_ codes, while PARS_FAIL_ codes appear as they are.
    int result;
    const char* calls;
};

// These two names lie on either side of the length limit: 80 characters are still a name, 81 give
// PARS_ERR_TOO_LONG. They must stay above the table, whose initializer reads them, since globals
// of one file are initialized in order.
const std::string name80(80, 'n');
const std::string name81(81, 'n');

// Columns: what the case shows, input, tolerant, allow_unknown, result,
// handler calls in order.
const Case cases[] = {
    {"three types", "a(1, 2.5, \"x\")", 0, 1, 0, "a(i1,r2.5,s\"x\")"},
    {"empty first argument", "a(,3)", 0, 1, 0, "a(null,i3)"},
    {"empty argument then close", "a(,)", 0, 1, 0, "a(null)"},
    {"trailing comma adds nothing", "a(1,)", 0, 1, 0, "a(i1)"},
    {"no arguments", "a()", 0, 1, 0, "a()"},
    {"white space everywhere", " \t\r\n a \n ( 1 ,\t2 ) \n", 0, 1, 0, "a(i1,i2)"},
    {"nested command leaves null", "a(b())", 0, 1, 0, "b() a(null)"},
    {"nested command leaves its value", "a(v(1), 2)", 0, 1, 0, "v(i1) a(i42,i2)"},
    {"nested string value", "a(str())", 0, 1, 0, "a(s\"made\")"},
    {"deep nesting", "a(b(c(1)), 2) c()", 0, 1, 0, "c(i1) b(null) a(null,i2) c()"},
    {"block opens before its contents", "blk(a(1), b())", 0, 1, 0, "open:blk a(i1) b() blk(null,null)"},
    {"constants of each kind", "a(K, R, S, L)", 0, 1, 0, "a(i7,r1.5,s\"str\",i-1)"},
    {"signs and points", "a(-3, +4, -.5, 1., .25, +, -)", 0, 1, 0, "a(i-3,i4,r-0.5,r1,r0.25,i0,i0)"},
    {"integer overflow saturates", "a(99999999999, -99999999999, 2147483647)", 0, 1, 0,
     "a(i2147483647,i-2147483648,i2147483647)"},
    {"string escapes", "a(\"q\\\"b\\\\c\\nd\\te\\z(,)\")", 0, 1, 0, "a(s\"q\"b\\c\nd\tez(,)\")"},
    {"string across lines", "a(\"x\ny\")", 0, 1, 0, "a(s\"x\ny\")"},
    {"colliding names", "ab(1) ba(2)", 0, 1, 0, "ab(i1) ba(i2)"},
    {"unknown command skipped whole", "a(1) zz(1, (2, \")\"), \"q)\", ~t)\n<textstream_end>\n) a(2)",
     0, 1, 1, "a(i1) a(i2)"},
    {"unknown command with binary block", std::string("zz(`\0\0\0\2)(", 10) + ") a(1)", 0, 1, 1, "a(i1)"},
    {"unknown name as argument", "a(zz, 3)", 0, 1, 1, "a(null,i3)"},
    {"unknown command as argument", "a(zz(1), 3)", 0, 1, 1, "a(null,i3)"},
    {"null handler counts as unknown", "nohandler(1) a()", 0, 1, 1, "a()"},
    {"unknown not allowed", "a(1) zz(1)", 0, 0, PARS_FAIL_UNKNOWN, "a(i1)"},
    {"80-character name is a name", name80 + "(1) a()", 0, 1, 1, "a()"},
    {"81-character name", name81 + "(1) a()", 0, 1, -PARS_ERR_TOO_LONG, ""},
    {"81-character name tolerated", name81 + "(1) a()", 1, 1, 2, "a()"},
    {"81-character number", "a(" + std::string(81, '1') + ")", 0, 1, -PARS_ERR_TOO_LONG, ""},
    {"81-character number tolerated", "a(" + std::string(81, '1') + ")", 1, 1, 2, "a(null)"},
    {"binary block then a command",
     std::string("a(`\0\0\0\3xyz, 1) b()", 18), 0, 1, 0, "a(bin3@7,i1) b()"},
    {"empty binary block", std::string("a(`\0\0\0\0)", 8), 0, 1, 0, "a(bin0@7)"},
    {"text stream skipped", "a(~ first\nsecond\n<textstream_end> rest\n, 1)", 0, 1, 0, "a(i1)"},
    {"stray character at top level", "a(1) ? a(2)", 0, 1, -PARS_ERR_UNEXPECTED, "a(i1)"},
    {"stray character tolerated", "a(1) ? a(2)", 1, 1, 2, "a(i1) a(i2)"},
    {"high byte is not a name character", "a(1) \xe9(2)", 0, 1, -PARS_ERR_UNEXPECTED, "a(i1)"},
    {"command without its parenthesis", "a b()", 0, 1, -PARS_ERR_UNEXPECTED, ""},
    {"bad argument start", "a(1, ?)", 0, 1, -PARS_ERR_UNEXPECTED, ""},
    {"two arguments without a comma", "a(1 2)", 0, 1, -PARS_ERR_AFTER_ARG, ""},
    {"two commands without a comma", "a(b() c())", 0, 1, -PARS_ERR_AFTER_ARG, "b()"},
    {"second point ends a number", "a(1.2.3)", 0, 1, -PARS_ERR_AFTER_ARG, ""},
    {"exponent is not part of a number", "a(1e5)", 0, 1, -PARS_ERR_AFTER_ARG, ""},
    {"unknown name followed by junk", "a(zz 3)", 0, 1, -PARS_ERR_AFTER_UNKNOWN, ""},
    {"close at top level", "a() )", 0, 1, -PARS_ERR_UNEXPECTED, "a()"},
    {"close with nothing open", "a() K )", 0, 1, PARS_FAIL_NOT_OPEN, "a()"},
    {"handler refuses", "a() neg() a()", 0, 1, -42, "a()"},
    {"handler gives two values", "a(two())", 0, 1, PARS_FAIL_TWO_VALUES, ""},
    {"handler gives a bad type", "a(badtype())", 0, 1, PARS_FAIL_TYPE, ""},
    {"empty input", "", 0, 1, 0, ""},
    {"blank input", " \n\t ", 0, 1, 0, ""},
    // End of input inside each construct.
    {"end in argument list", "a(1", 0, 1, PARS_FAIL_END, ""},
    {"end in argument list tolerated", "a(b(1, ", 1, 1, 2, "b(i1) a(null)"},
    {"end after a command name", "a", 0, 1, -PARS_ERR_UNEXPECTED, ""},
    {"end in a string", "a(\"abc", 0, 1, -PARS_ERR_STRING_END, ""},
    {"end in a string escape", "a(\"abc\\", 0, 1, -PARS_ERR_STRING_END, ""},
    {"end in a string tolerated", "a(\"abc", 1, 1, 2, "a(s\"abc\")"},
    {"end in a text stream", "a(~\nline\n", 0, 1, -PARS_ERR_TEXT_END, ""},
    {"end in a binary length", std::string("a(`\0\0", 5), 0, 1, PARS_FAIL_END, ""},
    {"binary block past the end", std::string("a(`\0\0\0\x09xy)", 10), 0, 1, PARS_FAIL_INPUT, ""},
    {"end in a skipped group", "zz(1, (2", 0, 1, PARS_FAIL_END, ""},
    {"end in a skipped string", "zz(\"1)", 0, 1, PARS_FAIL_END, ""},
    {"end in a skipped group tolerated", "a(zz(1", 1, 1, 3, "a(null)"},
};

TEST(Parser, HandlesEachCaseOfTheTable)
{
    for (const Case& c : cases) {
        // Adds the row's name to a failure message, which otherwise would not tell which pass of
        // the loop failed.
        SCOPED_TRACE(c.name);
        ParserContext* cx = make_context(c.tolerant, c.allow_unknown);
        ASSERT_NE(cx, nullptr);
        EXPECT_EQ(parse_text(cx, c.text), c.result);
        // Checked for failing rows too, because commands closed before the error have already run:
        // a(1) ? a(2) stops at the question mark with a(i1) in the log.
        EXPECT_EQ(calls, c.calls);
        pars_delete(cx);
    }
}

// Called for a(1), so argument 1 is an integer asked for as a real, and arguments 2 and 0 are both
// outside the list. The three getter calls are expected to return 0.
int real_of_first(int, void*) noexcept
{
    double d = -1.0;
    int i = 0;
    calls = std::to_string(pars_get_real_arg(1, &d)) + " " + std::to_string(d) + " " +
            std::to_string(pars_get_int_arg(2, &i)) + " " + std::to_string(pars_get_int_arg(0, &i));
    return 0;
}

TEST(Parser, TypedGettersRefuseOtherTypesAndLeaveTheOutput)
{
    ParserContext* cx = pars_new(0, 1, nullptr);
    ASSERT_EQ(pars_add_command("a", real_of_first, nullptr), 0);
    EXPECT_EQ(parse_text(cx, "a(1)"), 0);
    EXPECT_EQ(calls, "0 -1.000000 0 0");
    pars_delete(cx);
}

// Reads the rest of the line after the ~ from the file being parsed and returns it without its
// newline. Null makes the parse end with PARS_ERR_TEXT_STREAM. The buffer is static because the
// pointer is read only when the command closes; a second stream would overwrite the first.
void* read_stream_line(FILE* f) noexcept
{
    static char line[64];
    if (!std::fgets(line, sizeof line, f) || std::strcmp(line, "bad\n") == 0)
        return nullptr;
    line[std::strcspn(line, "\n")] = '\0';
    return line;
}

TEST(Parser, TextStreamCallbackGivesTheArgument)
{
    // With a callback the stream becomes an argument. Without one, as in the table's contexts, it
    // is skipped up to <textstream_end> and adds no argument.
    ParserContext* cx = make_context(0, 1, read_stream_line);
    EXPECT_EQ(parse_text(cx, "a(~hello\n, 2)"), 0);
    EXPECT_EQ(calls, "a(ts:hello,i2)");
    EXPECT_EQ(parse_text(cx, "a(~bad\n)"), -PARS_ERR_TEXT_STREAM);
    pars_delete(cx);
}

// Logs the argument count and the length of the last argument if that is a string. The getter
// leaves s alone otherwise, so a null argument, or no argument at all, gives length 0.
int count_arguments(int argc, void*) noexcept
{
    const char* s = "";
    pars_get_string_arg(argc, &s);
    calls += std::to_string(argc) + ":" + std::to_string(std::strlen(s)) + " ";
    return 0;
}

TEST(Parser, StacksGrowPastTheirFirstRoom)
{
    ParserContext* cx = pars_new(0, 1, nullptr);
    pars_add_command("n", count_arguments, nullptr);
    std::string args = "n(";
    // 300 integers and the 2000-character string make 301 arguments in one call.
    for (int i = 0; i < 300; i++)
        args += std::to_string(i) + ",";
    args += "\"" + std::string(2000, 'x') + "\")";
    ASSERT_EQ(parse_text(cx, args), 0);
    EXPECT_EQ(calls, "301:2000 ");
    std::string nest;
    // The innermost of the 200 commands closes first with no arguments, logging 0:0. Each one
    // around it holds the null left by its nested command and logs 1:0.
    for (int i = 0; i < 200; i++)
        nest += "n(";
    nest += std::string(200, ')');
    ASSERT_EQ(parse_text(cx, nest), 0);
    EXPECT_EQ(calls.substr(0, 12), "0:0 1:0 1:0 ");
    pars_delete(cx);
}

TEST(Parser, ReRegisteringReplacesTheHandler)
{
    ParserContext* cx = pars_new(0, 1, nullptr);
    // This handler would end the parse with -42, so the result 0 below shows that the second
    // registration took its place.
    pars_add_command("a", refuse, nullptr);
    pars_add_command("a", record, const_cast<char*>("a"));
    EXPECT_EQ(parse_text(cx, "a(1)"), 0);
    EXPECT_EQ(calls, "a(i1)");
    pars_delete(cx);
}

TEST(Parser, ArgumentFunctionsOutsideAHandlerDoNothing)
{
    int v = 5;
    EXPECT_EQ(pars_get_int_arg(1, &v), 0);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(pars_push_value(PARS_INT, &v), PARS_FAIL_NOT_OPEN);
    EXPECT_EQ(pars_parse_file(nullptr, nullptr), PARS_FAIL_INPUT);
}

TEST(Parser, ReadErrorIsNotAnEndOfFile)
{
    ParserContext* cx = make_context(0, 1);
    FILE* dir = std::fopen(".", "rb");  // opens, but every read fails
    ASSERT_NE(dir, nullptr);
    // A failed read and the end of a file both look like EOF to a character read, but an empty
    // file parses with result 0 while this must give PARS_FAIL_INPUT.
    EXPECT_EQ(pars_parse_file(dir, cx), PARS_FAIL_INPUT);
    std::fclose(dir);
    pars_delete(cx);
}

TEST(Parser, EachThreadHasItsOwnCurrentContext)
{
    // Each thread registers only its own command and allows no unknown ones, so a mixed-up context
    // would show as a missing call or the other thread's letter. The log is thread-local and has
    // to be copied out before the thread ends.
    auto work = [](const char* command, std::string* out) {
        ParserContext* cx = pars_new(0, 0, nullptr);
        pars_add_command(command, record, const_cast<char*>(command));
        for (int i = 0; i < 200; i++)
            parse_text(cx, std::string(command) + "(1, \"two\")");
        *out = calls;
        pars_delete(cx);
    };
    std::string x, y;
    std::thread t1(work, "x", &x), t2(work, "y", &y);
    // Both joins must come before x and y are read, since the threads write them.
    t1.join();
    t2.join();
    EXPECT_EQ(x, "x(i1,s\"two\")");
    EXPECT_EQ(y, "y(i1,s\"two\")");
}

#if SABLEX_CHECKS
// Fails each allocation in turn: every step ends in a clean failure, and the
// sanitizer build shows that nothing leaks.
TEST(Parser, EveryFailedAllocationEndsCleanly)
{
    // Combines a long string, a string constant, a nested command that gives a value, and a list
    // of 141 arguments (140 times K and the final 3), so that storage of several kinds has to
    // grow.
    std::string text = "a(1, \"" + std::string(1500, 's') + "\", S, v(2), b(";
    for (int i = 0; i < 140; i++)
        text += "K,";
    text += "3))";
    bool completed = false;
    // Step n lets a later allocation fail than the step before, until a parse gets through with 0.
    // The upper bound only keeps the loop finite if that never happens.
    for (long n = 0; n < 100000 && !completed; n++) {
        mem_test_fail_after(n);
        ParserContext* cx = make_context(0, 1);
        // The failure struck while the context was being built, and make_context has already
        // released it.
        if (!cx)
            continue;
        int r = parse_text(cx, text);
        completed = r == 0;
        EXPECT_TRUE(r == 0 || r == PARS_FAIL_MEMORY) << "step " << n << ": " << r;
        pars_delete(cx);
    }
    // Clears the limit left by the last step, so that it does not reach into later tests.
    mem_test_fail_after(-1);
    EXPECT_TRUE(completed);
}
#endif

}  // namespace
