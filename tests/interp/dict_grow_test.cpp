// Full dictionaries: dictfull at language level 1; at level 2 they grow
// and keep every entry, through save and restore, the collector and
// references made before they grew.
#include <gtest/gtest.h>

#include <string>

#include "api/options.h"
#include "interp/dict.h"
#include "interp/memory.h"
#include "support/ps_harness.h"

namespace {

struct Case {
    const char* program;
    const char* level1;  // stack, or the error's name
    const char* level2;
};

// The stack the program leaves, or its error's name, at a language level.
std::string outcome(const std::string& program, int level, const PsOptions& options = {})
{
    int saved = opt_get_options()->language_level;
    opt_get_options()->language_level = level;
    PsOptions o = options;
    o.whole_job = true;
    PsResult r = ps_run(program, o);
    opt_get_options()->language_level = saved;
    return r.error ? r.error_name : r.stack_text();
}

class FullDictionary : public ::testing::TestWithParam<Case> {};

TEST_P(FullDictionary, IsDictfullAtLevel1AndGrowsAtLevel2)
{
    const Case& c = GetParam();
    EXPECT_EQ(c.level1, outcome(c.program, 1));
    EXPECT_EQ(c.level2, outcome(c.program, 2));
}

// Every key of d with its value, and the entries forall visits.
#define CHECK_ABC "d /a get d /b get d /c get d length 0 d { pop pop 1 add } forall"

const Case cases[] = {
    {"/d 2 dict def d /a 1 put d /b 2 put d /c 3 put " CHECK_ABC, "dictfull", "1 2 3 3 3"},
    {"/d 2 dict def d begin /a 1 def /b 2 def /c 3 def end " CHECK_ABC, "dictfull", "1 2 3 3 3"},
    {"/d 2 dict def d /a 1 put d /b 2 put d begin /c 3 store end " CHECK_ABC, "dictfull",
     "1 2 3 3 3"},
    {"/d 0 dict def d /a 1 put d /a get d length", "dictfull", "1 1"},
    // An old key still takes its new value without growing.
    {"/d 1 dict def d /a 1 put d /a 2 put d /a get d maxlength", "2 1", "2 1"},
    {"/d 1 dict def d /a 1 put d /b 2 put d maxlength 1 gt", "dictfull", "true"},
    // Keys other than names.
    {"/d 1 dict def d 1 (one) put d 2.5 (two) put d true (three) put d 1 get d 2.5 get d true get",
     "dictfull", "(one) (two) (three)"},
    // A reference made before the growth sees the same dictionary.
    {"/d 1 dict def /e d def d /a 1 put d /b 2 put e /b get e length d e eq", "dictfull", "2 2 true"},
    {"/d 1 dict def d begin /a 1 def a /b 2 def a b currentdict length end", "dictfull", "1 1 2 2"},
    // A name looked up before the growth, again after it and after undef.
    {"/d 1 dict def d begin /x 1 def x /y 2 def x y currentdict /x undef /x where end", "dictfull",
     "1 1 2 false"},
    // The collector sends the references on, and old ones still answer.
    {"/d 1 dict def /e [ d ] def d /a 1 put d /b 2 put 1 vmreclaim d /b get e 0 get /a get "
     "e 0 get d eq",
     "dictfull", "2 1 true"},
    // A grown dictionary keeps its access; a read-only one is refused first.
    {"/d 1 dict def d /a 1 put d /b 2 put d readonly pop d /c 3 put", "dictfull", "invalidaccess"},
    {"/d 1 dict def d /a 1 put d readonly /b 2 put", "invalidaccess", "invalidaccess"},
    {"/d 1 dict readonly def d begin /a 1 def end", "invalidaccess", "invalidaccess"},
    {"/d 1 dict def d /a 1 put d /b 2 put d noaccess pop d /a get", "dictfull", "invalidaccess"},
    // save and restore: the dictionary comes back as it was saved.
    {"/d 1 dict def d /a 1 put save d /b 2 put d /c 3 put d length exch restore d length "
     "d maxlength d /b known d /a get",
     "dictfull", "3 1 1 false 1"},
    {"/d 1 dict def save d /a 1 put d /b 2 put restore d length d maxlength", "dictfull", "0 1"},
    {"/d 1 dict def d /a 1 put save d /b 2 put save d /c 3 put restore d length exch restore "
     "d length",
     "dictfull", "2 1"},
    {"save /d 1 dict def d /a 1 put d /b 2 put d /b get exch restore", "dictfull", "2"},
    // A collection between the growth and the restore.
    {"/d 1 dict def d /a 1 put save d /b 2 put 1 vmreclaim restore d length d maxlength "
     "d /b known",
     "dictfull", "1 1 false"},
    // A dictionary made after the save, grown and left on a stack: refused.
    {"save 1 dict dup /a 1 put dup /b 2 put exch restore", "dictfull", "invalidrestore"},
    // Growth while forall walks the dictionary ends normally.
    {"/d 1 dict def d /a 1 put d { pop pop d /b 2 put } forall d /a get d /b get", "dictfull",
     "1 2"},
};
INSTANTIATE_TEST_SUITE_P(Programs, FullDictionary, ::testing::ValuesIn(cases));

TEST(FullDictionary, GrowsManyTimesKeepingEveryEntry)
{
    // Names and integers, past the size at which dictionaries get an index;
    // a collection midway moves every reference to the newest block.
    std::string program =
        "/d 1 dict def /e d def "
        "0 1 1499 { dup 5 string cvs cvn exch d 3 1 roll put } for 1 vmreclaim "
        "1500 1 2999 { d exch dup put } for "
        "true 0 1 1499 { dup 5 string cvs cvn e exch get eq and } for "
        "1500 1 2999 { dup d exch get eq and } for "
        "d length 0 d { pop pop 1 add } forall d maxlength 3000 ge";
    EXPECT_EQ("true 3000 3000 true", outcome(program, 2));
}

TEST(FullDictionary, StopsAtTheLargestSize)
{
    std::string program =
        "/d 65535 dict def 0 1 65534 { 5 string cvs cvn d exch 0 put } for "
        "d length d maxlength d /new 0 put";
    EXPECT_EQ("dictfull", outcome(program, 2));
}

void tighten_vm()
{
    sable_memory_ceiling = sable_memory_counters().in_use + 4096;
}
const SableOperator tighten_op = {.handler = tighten_vm, .unwind = nullptr, .name = "tightenvm"};

TEST(FullDictionary, GrowthPastTheVmCeilingIsVmerror)
{
    PsOptions o;
    o.operators = {&tighten_op};
    std::string program =
        "/d 4000 dict def 0 1 3999 { 5 string cvs cvn d exch 0 put } for /new pop tightenvm "
        "d /new 0 put";
    EXPECT_EQ("dictfull", outcome(program, 1, o));
    EXPECT_EQ("VMerror", outcome(program, 2, o));
}

}  // namespace
