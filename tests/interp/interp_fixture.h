// A fixture that starts the interpreter modules of a job and releases
// them at the end of each test, for tests that drive operators directly.
#ifndef SABLEX_TESTS_INTERP_FIXTURE_H
#define SABLEX_TESTS_INTERP_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "interp/dict.h"
#include "interp/error.h"
#include "interp/exec.h"
#include "interp/glob.h"
#include "interp/memory.h"
#include "interp/name.h"
#include "interp/strops.h"
#include "interp/vm.h"
#include "support/ps_harness.h"

class InterpTest : public ::testing::Test {
protected:
    void SetUp() override { ps_start_job(); }
    void TearDown() override { ps_end_job(); }

    // Runs the operator registered under `name`: 0, or the error number.
    // On an error the operand count goes back to where it was, as the
    // executor does.
    int op(const char* name)
    {
        SableObject* v = sable_dict_get_cstr(&sable_systemdict, name);
        EXPECT_TRUE(v && sable_is(*v, SABLE_T_OPERATOR)) << name;
        if (!v)
            return -1;
        int depth = sable_ostack.count;
        try {
            v->value.op->handler();
        } catch (const SableError& e) {
            if (sable_ostack.count < depth)
                sable_ostack.count = depth;
            return e.number;
        }
        return 0;
    }
    static SableObject name(const char* text) { return sable_name_cstr(text); }
    static SableObject str(const char* text)
    {
        SableObject s;
        sable_make_string(&s, text, static_cast<int>(std::char_traits<char>::length(text)));
        return s;
    }
    static std::string text(const SableObject& s)
    {
        return std::string(reinterpret_cast<const char*>(s.value.s), s.length);
    }
    static void push(const SableObject& o) { sable_opush(o); }
    static SableObject pop() { return sable_ostack.base[--sable_ostack.count]; }
};

#endif
