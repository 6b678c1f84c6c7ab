// PostScript programs run end to end through the interpreter: what they
// leave on the operand stack and the error they end with.
#include <gtest/gtest.h>

#include <string>

#include "support/ps_harness.h"

namespace {

// Runs short PostScript texts and compares what they leave with a table. A row holds the program,
// the expected operand stack as one string and the name of the error that ended it; ps_run returns
// the same for the comparison. The tables feed one parameterized test, in which each row is a job
// of its own, and the last two tests run files instead. When an operator fails, the expected stack
// shows its operands with the operator on top, as in "-1 -string-" for -1 string.
struct Program {
    const char* text;
    const char* stack;  // == forms, bottom first
    const char* error;  // "" for none
};

class Programs : public ::testing::TestWithParam<Program> {};

TEST_P(Programs, LeaveTheirStackAndError)
{
    const Program& p = GetParam();
    PsResult r = ps_run(p.text);
    // One side is a std::string, so the characters are compared and not the pointers.
    EXPECT_EQ(p.stack, r.stack_text());
    EXPECT_EQ(p.error, r.error_name);
}

// In dictionary(1/200) the numbers are entries and capacity: ps_start_job makes userdict for 200,
// and x is the one entry.
const Program dictionary_programs[] = {
    {"/a 1 def a", "1", ""},
    {"/a 1 def currentdict /a undef a", "a", "undefined"},
    {"<< /a 1 /b >>", "mark /a 1 /b ->>-", "rangecheck"},
    {"<< 1 2 >> 1 known", "true", ""},
    {"<< /a 1 /a 2 >> maxlength", "2", ""},
    {"7 dict maxlength", "7", ""},
    {"end", "-end-", "dictstackunderflow"},
    {"5 dict begin 6 dict begin cleardictstack countdictstack", "2", ""},
    {"/x 1 def /x where", "dictionary(1/200) true", ""},
    {"/nowhere where", "false", ""},
    {"/p { def } bind def /p load", "{ -def- }", ""},
    {"systemdict /def known", "true", ""},
    {"/s 1 def 5 dict begin /s 2 store end s", "2", ""},
    {"1 dict begin /a 1 def /b 2 def", "/b 2 -def-", "dictfull"},
    {"/a 1 def /a load /a undefinedname", "1 /a undefinedname", "undefined"},
    {"3 dict begin countdictstack end countdictstack", "3 2", ""},
    {"{ 1 2 } bind", "{ 1 2 }", ""},
};
INSTANTIATE_TEST_SUITE_P(Dictionaries, Programs, ::testing::ValuesIn(dictionary_programs));

const Program string_programs[] = {
    {"3 string", "(\\000\\000\\000)", ""},
    {"-1 string", "-1 -string-", "rangecheck"},
    {"(abc) (abcd) anchorsearch", "(abc) false", ""},
    {"(abc) () search", "(abc) () () true", ""},
    {"(a,b,c) (,) search", "(b,c) (,) (a) true", ""},
    {"(abc) 1 search", "(abc) 1 -search-", "typecheck"},
    {"(x) getenv", "false", ""},
};
INSTANTIATE_TEST_SUITE_P(Strings, Programs, ::testing::ValuesIn(string_programs));

// 2#102 has a digit outside base 2, so it is taken as a name and ends in undefined, while 16#FF is
// read as 255.
const Program syntax_programs[] = {
    {"16#FF 2#102", "255 2#102", "undefined"},
    {"{ [ 1 ] }", "{ mark 1 ] }", ""},
    {"(unterminated", "(unterminated)", "syntaxerror"},
    {"1 { 2", "1 2", "syntaxerror"},
    {"1 %%EOF\n2", "1", ""},
    {"<48656c6c6f> <~87cURD]j7BEbo7~>", "(Hello) (Hello world)", ""},
    {"/n 5 def //n", "5", ""},
};
INSTANTIATE_TEST_SUITE_P(Syntax, Programs, ::testing::ValuesIn(syntax_programs));

TEST(ProgramFiles, DictionaryDiscipline)
{
    std::string path = SABLEX_PROGRAMS_DIR "/dictionaries.ps";
    PsResult r = ps_run_file(path);
    EXPECT_EQ("", r.error_name);
    EXPECT_EQ("(inner) (outer) 2 dictionary(2/200) true", r.stack_text());
}

TEST(ProgramFiles, MissingFileIsReported)
{
    EXPECT_EQ("undefinedfilename", ps_run_file("/nonexistent/x.ps").error_name);
}

}  // namespace
