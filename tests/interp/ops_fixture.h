// Fixtures for the language-operator tests: PostScript programs through
// the harness with the operator modules registered, compared with a
// compact text of the operand stack, and the interpreter fixture with the
// same modules for tests that drive operators directly.
#ifndef SABLEX_TESTS_INTERP_OPS_FIXTURE_H
#define SABLEX_TESTS_INTERP_OPS_FIXTURE_H

#include <cmath>
#include <cstdio>
#include <string>

#include "interp/stream.h"
#include "interp_fixture.h"
#include "language_ops.h"

// A compact text of an object: reals with up to nine digits (an integral
// real ends in ".0"), names with their slash when literal, strings in
// parentheses, arrays and procedures in brackets.
inline std::string show_object(const SableObject& o, int depth = 0)
{
    char buf[64];
    switch (sable_type(o)) {
    case SABLE_T_NULL: return "null";
    case SABLE_T_MARK: return "-mark-";
    case SABLE_T_BOOLEAN: return o.value.i ? "true" : "false";
    case SABLE_T_INTEGER: return std::to_string(o.value.i);
    case SABLE_T_REAL: {
        std::snprintf(buf, sizeof buf, "%.9g", double(o.value.r));
        std::string s = buf;
        if (std::isfinite(o.value.r) && s.find_first_of(".e") == std::string::npos)
            s += ".0";
        return s;
    }
    case SABLE_T_NAME:
        return (sable_is_exec(o) ? "" : "/") + std::string(name_text(o.value.name));
    case SABLE_T_STRING:
        return "(" + std::string(reinterpret_cast<const char*>(o.value.s), o.length) + ")";
    case SABLE_T_ARRAY: {
        if (depth > 3)
            return "[...]";
        std::string s = sable_is_exec(o) ? "{" : "[";
        for (int i = 0; i < o.length; i++)
            s += (i ? " " : "") + show_object(o.value.a[i], depth + 1);
        return s + (sable_is_exec(o) ? "}" : "]");
    }
    case SABLE_T_OPERATOR: return std::string("--") + o.value.op->name + "--";
    case SABLE_T_DICT: return "-dict-";
    case SABLE_T_FILE: return "-file-";
    default: return "-type" + std::to_string(sable_type(o)) + "-";
    }
}

// The operand stack, bottom first; `drop` objects off the top left out.
inline std::string show_stack(int drop = 0)
{
    std::string out;
    for (int i = 0; i < sable_ostack.count - drop; i++)
        out += (i ? " " : "") + show_object(sable_ostack.base[i]);
    return out;
}

// PostScript programs through the harness, each a job of its own.
class OpsProgramTest : public ::testing::Test {
protected:
    struct Outcome {
        int error;
        std::string stack;   // show_stack, without the offending object
        std::string output;  // what the program printed
        bool job_ended;      // a fatal diagnostic ended the job
    };

    // What runs once the modules are started, and after the program has
    // been captured; fixtures that build on this one replace them.
    static inline void (*before)() = register_language_ops;
    static inline void (*after)() = nullptr;

    // The stack as the program left it, and without its top object.
    static inline std::string whole, below_top;
    static void capture()
    {
        whole = show_stack(0);
        below_top = show_stack(sable_ostack.count > 0 ? 1 : 0);
        if (after)
            after();
    }

    static Outcome ps(const std::string& program)
    {
        PsOptions options;
        options.before = before;
        options.after = capture;
        PsResult r = ps_run(program, options);
        return {r.error, r.error && r.offending_pushed ? below_top : whole, r.output, r.job_ended};
    }

    struct Case {
        const char* program;
        const char* stack;  // afterwards, bottom first (show_object forms)
        int error;          // 0, or the error that stops the program
    };

    // Each program runs after `prefix` (definitions the cases share).
    static void check(std::initializer_list<Case> cases, const std::string& prefix = "")
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.program);
            Outcome r = ps(prefix + c.program);
            EXPECT_EQ(c.error, r.error) << sable_error_name(r.error) << " " << r.output;
            EXPECT_EQ(c.stack, r.stack);
        }
    }
};

// The interpreter fixture with the operator modules, for tests that push
// objects a program cannot make.
class OpsTest : public InterpTest {
protected:
    void SetUp() override
    {
        InterpTest::SetUp();
        register_language_ops();
    }
    static std::string stack() { return show_stack(); }
};

#endif
