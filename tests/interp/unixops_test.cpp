// getenv, signal and system, with the document-safety limits.
#include <gtest/gtest.h>

#include <cstdlib>

#include "interp/dict.h"
#include "interp/interrupt.h"
#include "interp/strops.h"
#include "interp/vm.h"
#include "support/ps_harness.h"

namespace {

TEST(Getenv, FreshJobKnowsNoVariable)
{
    // A missing variable answers with false alone, with no string under it. An operand that is not
    // a string is a typecheck instead of an unknown name.
    EXPECT_EQ("false", ps_run("(PATH) getenv").stack_text());
    EXPECT_EQ("typecheck", ps_run("1 getenv").error_name);
}

TEST(Getenv, AnswersFromTheEnvironmentDictionary)
{
    PsOptions o;
    o.before = [] {
        // env points at the dictionary entry itself, so assigning through it at the end swaps in
        // the larger dictionary for the program to find.
        SableObject* env = sable_dict_get_cstr(&sable_systemdict, "$environment");
        SableObject key, value;
        sable_make_string(&key, "HOME", 4);
        sable_make_string(&value, "/h", 2);
        // maxlength 0: a program must replace it to store entries
        SableObject bigger;
        sable_new_dict(&bigger, 2);
        sable_dict_put(&bigger, &key, &value);
        *env = bigger;
    };
    EXPECT_EQ("(/h) true", ps_run("(HOME) getenv", o).stack_text());
}

TEST(Signal, OnlyTheInterruptSignalIsAccepted)
{
    EXPECT_EQ("rangecheck", ps_run("11 signal").error_name);
    EXPECT_EQ("rangecheck", ps_run("15 signal").error_name);
    EXPECT_EQ("stackunderflow", ps_run("signal").error_name);
    PsResult r = ps_run("2 signal 1 2");
    EXPECT_EQ("interrupt", r.error_name);
    EXPECT_FALSE(r.offending_pushed);
}

TEST(System, RunsNothingForUntrustedDocuments)
{
    // Cleared first, so that a value inherited from the shell running the tests cannot change the
    // result.
    unsetenv("SABLEX_TRUSTED_DOCUMENTS");
    PsResult r = ps_run("(touch /tmp/sable-should-not-exist) system");
    EXPECT_EQ("invalidaccess", r.error_name);
    // The operand checks come before the permission check: with the variable unset, a missing or
    // wrong operand still gets its own error, not invalidaccess.
    EXPECT_EQ("stackunderflow", ps_run("system").error_name);
    EXPECT_EQ("typecheck", ps_run("1 system").error_name);
}

TEST(System, TrustedDocumentsRunCommandsAndExitCode127IsUndefinedresult)
{
    setenv("SABLEX_TRUSTED_DOCUMENTS", "1", 1);
    // A command's own failure status is not an error; here 3 passes and 127 does not.
    EXPECT_EQ(0, ps_run("(exit 3) system").error);
    EXPECT_EQ("undefinedresult", ps_run("(exit 127) system").error_name);
    // The shell reports 127 for a command it cannot find. The redirection keeps its message out of
    // the test output.
    EXPECT_EQ("undefinedresult", ps_run("(sable-no-such-command-xyz 2>/dev/null) system").error_name);
    // The environment belongs to the whole process, so the setting must not reach later tests.
    unsetenv("SABLEX_TRUSTED_DOCUMENTS");
}

}  // namespace
