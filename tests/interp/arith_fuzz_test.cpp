// The arithmetic fuzz pass: random operands, the edges of the integers and
// reals, not-a-number and infinities included, into every arithmetic,
// relational, boolean and array operator, as PostScript programs through
// the harness. Run under UBSan it shows that no document reaches undefined
// behaviour; here it checks that each program ends in a result or a
// PostScript error, never in the end of the job.
#include <random>

#include "ops_fixture.h"

namespace {

const char* const kOperands[] = {
    "0", "1", "-1", "2", "7", "-7", "31", "32", "33", "-32", "-33", "255", "65536",
    "16777216", "16777217", "2147483647", "-2147483648", "-2147483647", "1073741824",
    "0.0", "-0.0", "0.5", "-2.5", "2.5", "1e-38", "1e38", "-1e38", "3e9", "-3e9",
    "1e-45", "3.4028235e38", "-1 sqrt", "1e38 dup mul", "1e38 dup mul neg",
    "(abc)", "(abd)", "()", "/name", "true", "false", "null", "[", "1 array",
    "3 array", "0 array", "[ 1 2 ]",
};

const char* const kOperators[] = {
    "add", "div", "idiv", "mod", "mul", "sub", "abs", "neg", "ceiling", "floor", "round",
    "truncate", "sqrt", "atan", "cos", "sin", "exp", "ln", "log", "rand", "srand", "rrand",
    "arccos", "arcsin", "eq", "ne", "ge", "gt", "le", "lt", "and", "not", "or", "xor",
    "bitshift", "array", "[", "]", "aload", "astore", "cleartomark", "counttomark",
    "cvi", "cvr", "dup", "exch",
};

// An operand as program text (some are small programs that make it).
std::string operand(std::mt19937& rng) { return kOperands[rng() % std::size(kOperands)]; }

std::string program(std::mt19937& rng)
{
    std::string p;
    int steps = 1 + int(rng() % 6);
    for (int i = 0; i < steps; i++) {
        int n = int(rng() % 4);
        for (int k = 0; k < n; k++)
            p += operand(rng) + " ";
        p += kOperators[rng() % std::size(kOperators)];
        p += " ";
    }
    return p;
}

TEST_F(OpsProgramTest, ArithmeticFuzzPassEndsInResultsOrErrors)
{
    std::mt19937 rng(20261218);
    int errors = 0;
    for (int i = 0; i < 20000; i++) {
        std::string p = program(rng);
        SCOPED_TRACE(p);
        Outcome r = ps(p);
        ASSERT_GE(r.error, 0);
        ASSERT_LT(r.error, SABLE_ERROR_COUNT);
        ASSERT_NE(SABLE_UNIMPLEMENTED, r.error);
        ASSERT_FALSE(r.job_ended) << r.output;
        errors += r.error != 0;
    }
    // Both paths are exercised.
    EXPECT_GT(errors, 100);
    EXPECT_LT(errors, 19900);
}

}  // namespace
