// A fixture for the language-operator tests: the interpreter fixture with
// the operator modules registered, a small reader that runs a line of
// PostScript made of numbers, (strings), /names, { } free operator names,
// and a text form of the operand stack to compare with.
#ifndef SABLEX_TESTS_INTERP_OPS_FIXTURE_H
#define SABLEX_TESTS_INTERP_OPS_FIXTURE_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "interp/arrayops.h"
#include "interp/compositeops.h"
#include "interp/mathops.h"
#include "interp/miscops.h"
#include "interp/relops.h"
#include "interp/stackops.h"
#include "interp/stream.h"
#include "interp/typeops.h"
#include "interp_fixture.h"

class OpsTest : public InterpTest {
protected:
    void SetUp() override
    {
        InterpTest::SetUp();
        std_streams_init();
        arrayops_init();
        relops_init();
        mathops_init();
        miscops_init();
        stackops_init();
        compositeops_init();
        setstdio_init();
        statusdict_init();
        typeops_init();
    }

    // Runs the tokens of `program` in order: 0, or the number of the error
    // that stopped it (the operands then back as the executor leaves them).
    int run(const std::string& program)
    {
        size_t i = 0;
        while (i < program.size()) {
            char c = program[i];
            if (c == ' ') {
                i++;
                continue;
            }
            size_t end;
            if (c == '(') {
                end = program.find(')', i);
                push(str(program.substr(i + 1, end - i - 1).c_str()));
                i = end + 1;
                continue;
            }
            end = program.find(' ', i);
            if (end == std::string::npos)
                end = program.size();
            std::string tok = program.substr(i, end - i);
            i = end;
            char* stop;
            long v = std::strtol(tok.c_str(), &stop, 10);
            if (!*stop && tok != "-") {
                push(v >= INT32_MIN && v <= INT32_MAX ? sable_int(int32_t(v))
                                                      : sable_real(float(v)));
                continue;
            }
            double d = std::strtod(tok.c_str(), &stop);
            if (!*stop && tok.find_first_of("0123456789") != std::string::npos) {
                push(sable_real(float(d)));
                continue;
            }
            if (tok == "true" || tok == "false") {
                push(sable_bool(tok == "true"));
                continue;
            }
            if (tok == "null") {
                push(sable_null());
                continue;
            }
            if (tok[0] == '/') {
                push(name(tok.c_str() + 1));
                continue;
            }
            if (int e = op(tok.c_str()))
                return e;
        }
        return 0;
    }

    // The operand stack, bottom first, one object after another.
    static std::string stack()
    {
        std::string out;
        for (int i = 0; i < sable_ostack.count; i++) {
            if (i)
                out += ' ';
            out += show(sable_ostack.base[i], 0);
        }
        return out;
    }

    static std::string show(const SableObject& o, int depth)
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
        case SABLE_T_STRING: return "(" + text(o) + ")";
        case SABLE_T_ARRAY: {
            if (depth > 3)
                return "[...]";
            std::string s = "[";
            for (int i = 0; i < o.length; i++)
                s += (i ? " " : "") + show(o.value.a[i], depth + 1);
            return s + "]";
        }
        case SABLE_T_OPERATOR: return std::string("--") + o.value.op->name + "--";
        case SABLE_T_DICT: return "-dict-";
        case SABLE_T_FILE: return "-file-";
        default: return "-type" + std::to_string(sable_type(o)) + "-";
        }
    }

    struct Case {
        const char* program;
        const char* stack;  // after the program, bottom first
        int error;          // 0, or the error that stops it
    };

    // Runs each case on an empty operand stack.
    void check(std::initializer_list<Case> cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.program);
            sable_ostack.count = 0;
            EXPECT_EQ(c.error, run(c.program)) << sable_error_name(c.error);
            EXPECT_EQ(c.stack, stack());
        }
    }
};

#endif
