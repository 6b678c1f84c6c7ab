// The arithmetic fuzz pass: random operands, the edges of the integers and
// reals, not-a-number and infinities included, into every arithmetic,
// relational, boolean and array operator, as PostScript programs through
// the harness. Run under UBSan it shows that no document reaches undefined
// behaviour; here it checks that each program ends in a result or a
// PostScript error, never in the end of the job.
#include <random>

#include "ops_fixture.h"

namespace {

// An operand as program text (some are small programs that make it).
std::string operand(std::mt19937& rng) { return kFuzzOperands[rng() % kFuzzOperandCount]; }

std::string program(std::mt19937& rng)
{
    std::string p;
    int steps = 1 + int(rng() % 6);
    for (int i = 0; i < steps; i++) {
        int n = int(rng() % 4);
        for (int k = 0; k < n; k++)
            p += operand(rng) + " ";
        p += kFuzzOperators[rng() % kFuzzOperatorCount];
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
