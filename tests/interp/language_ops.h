// What the language-operator tests and the arithmetic fuzz target share:
// the registration of the operator modules and the operand and operator
// tables of the fuzz pass. No GoogleTest here, so the fuzz target can use
// it.
#ifndef SABLEX_TESTS_INTERP_LANGUAGE_OPS_H
#define SABLEX_TESTS_INTERP_LANGUAGE_OPS_H

#include <iterator>

#include "interp/arrayops.h"
#include "interp/compositeops.h"
#include "interp/dict.h"
#include "interp/mathops.h"
#include "interp/miscops.h"
#include "interp/relops.h"
#include "interp/stackops.h"
#include "interp/typeops.h"
#include "interp/vm.h"

// Registers the operator modules in the job runner's order, and the
// names the built-in PostScript would define for the programs.
inline void register_language_ops()
{
    // The harness starts every module of the job runner's table; the
    // fixture of the direct tests starts only the core.
    if (!sable_dict_get_cstr(&sable_systemdict, "add")) {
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
    SableObject v = sable_bool(true);
    sable_dict_put_cstr(&sable_systemdict, "true", &v);
    v = sable_bool(false);
    sable_dict_put_cstr(&sable_systemdict, "false", &v);
    v = sable_null();
    sable_dict_put_cstr(&sable_systemdict, "null", &v);
    SableObject* mark = sable_dict_get_cstr(&sable_systemdict, "[");
    sable_dict_put_cstr(&sable_systemdict, "mark", mark);
}

// Operands of the fuzz pass as program text: the edges of the integers
// and reals, not-a-number and the infinities (made by small programs),
// and objects of other types.
inline const char* const kFuzzOperands[] = {
    "0", "1", "-1", "2", "7", "-7", "31", "32", "33", "-32", "-33", "255", "65536",
    "16777216", "16777217", "2147483647", "-2147483648", "-2147483647", "1073741824",
    "0.0", "-0.0", "0.5", "-2.5", "2.5", "1e-38", "1e38", "-1e38", "3e9", "-3e9",
    "1e-45", "3.4028235e38", "-1 sqrt", "1e38 dup mul", "1e38 dup mul neg",
    "(abc)", "(abd)", "()", "(12)", "(1e40)", "/name", "true", "false", "null", "[",
    "1 array", "3 array", "0 array", "[ 1 2 ]",
};
constexpr int kFuzzOperandCount = static_cast<int>(std::size(kFuzzOperands));

// Every arithmetic, relational, boolean and array operator, and a few
// that move the operands around.
inline const char* const kFuzzOperators[] = {
    "add", "div", "idiv", "mod", "mul", "sub", "abs", "neg", "ceiling", "floor", "round",
    "truncate", "sqrt", "atan", "cos", "sin", "exp", "ln", "log", "rand", "srand", "rrand",
    "arccos", "arcsin", "eq", "ne", "ge", "gt", "le", "lt", "and", "not", "or", "xor",
    "bitshift", "array", "[", "]", "aload", "astore", "cleartomark", "counttomark",
    "cvi", "cvr", "dup", "exch",
};
constexpr int kFuzzOperatorCount = static_cast<int>(std::size(kFuzzOperators));

#endif
