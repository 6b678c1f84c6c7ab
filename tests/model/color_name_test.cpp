// The colour-name table: interning, shared buckets, the cached ids and the
// reset the job runner makes between two jobs.
#include "model/color_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/job_modules.h"
#include "model/mem.h"
#include "model/msgstr.h"

namespace {

TEST(ColorNames, EqualNamesShareOneId)
{
    color_names_reset();
    std::string a = "PANTONE 185", b = "PANTONE 185";
    MrwColorId id = HashColorName(a.c_str());
    ASSERT_NE(id, nullptr);
    EXPECT_NE(id, a.c_str());  // a copy, not the caller's text
    EXPECT_EQ(HashColorName(b.c_str()), id);
    EXPECT_STREQ(id, "PANTONE 185");
    EXPECT_EQ(HashColorName(nullptr), nullptr);
}

TEST(ColorNames, NamesInOneBucketKeepDistinctIds)
{
    color_names_reset();
    // Equal byte sums (and so one bucket); "e" and "~\x08" too, mod 101.
    const char* names[] = {"ab", "ba", "e", "\x08~", "\x6a"};
    MrwColorId ids[5];
    for (int i = 0; i < 5; i++)
        ids[i] = HashColorName(names[i]);
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(ids[i], names[i]);
        EXPECT_EQ(HashColorName(names[i]), ids[i]);
        for (int j = 0; j < i; j++)
            EXPECT_NE(ids[i], ids[j]);
    }
}

TEST(ColorNames, BlackAndTransparentAreInternedOnce)
{
    color_names_reset();
    MrwColorId black = color_black();
    EXPECT_STREQ(black, "black");
    EXPECT_EQ(HashColorName("black"), black);
    EXPECT_EQ(color_black(), black);
    EXPECT_STREQ(color_transparent(), "transparent");
    EXPECT_NE(color_transparent(), black);
}

#if SABLEX_CHECKS
TEST(ColorNames, TheCachedNamesAreTranslated)
{
    color_names_reset();
    const MsgPair pairs[] = {{"black", "schwarz"}};
    msgstr_test_set_table(pairs, 1);
    MrwColorId black = color_black();
    msgstr_test_set_table(nullptr, 0);
    EXPECT_STREQ(black, "schwarz");
    EXPECT_EQ(HashColorName("schwarz"), black);
    color_names_reset();
}

// The job runner's reset step, found by name as a job runs it.
void run_reset_step()
{
    for (int i = 0; i < mrw_model_step_count; i++)
        if (std::strcmp(mrw_model_steps[i].name, "color_names_reset") == 0) {
            ASSERT_NE(mrw_model_steps[i].fn, nullptr);
            mrw_model_steps[i].fn();
            return;
        }
    FAIL() << "no color_names_reset step";
}

TEST(ColorNames, EachJobStartsWithAnEmptyTable)
{
    run_reset_step();
    const long empty = mem_test_live_blocks();
    // First job: a few names, two in one bucket, and the cached black.
    HashColorName("ab");
    HashColorName("ba");
    HashColorName("cyan");
    color_black();
    EXPECT_EQ(mem_test_live_blocks(), empty + 5);  // four copies, one chained node
    run_reset_step();
    EXPECT_EQ(mem_test_live_blocks(), empty);  // nothing of the first job is left
    // Second job: the names are entered afresh and black is interned again.
    MrwColorId ba = HashColorName("ba");
    EXPECT_STREQ(ba, "ba");
    EXPECT_EQ(mem_test_live_blocks(), empty + 1);  // "ba" now heads its bucket
    EXPECT_EQ(color_black(), HashColorName("black"));
    run_reset_step();
    EXPECT_EQ(mem_test_live_blocks(), empty);
}

TEST(ColorNames, ExhaustionGivesNoIdAndLeavesTheTableUsable)
{
    color_names_reset();
    HashColorName("ab");  // heads the bucket, so "ba" needs a node and a copy
    for (long k : {0L, 1L}) {
        SCOPED_TRACE(k);
        const long before = mem_test_live_blocks();
        mem_test_fail_after(k);
        EXPECT_EQ(HashColorName("ba"), nullptr);
        mem_test_fail_after(-1);
        EXPECT_EQ(mem_test_live_blocks(), before);
    }
    mem_test_fail_after(0);
    EXPECT_EQ(HashColorName("magenta"), nullptr);
    mem_test_fail_after(-1);
    EXPECT_STREQ(HashColorName("ba"), "ba");
    EXPECT_STREQ(HashColorName("magenta"), "magenta");
    color_names_reset();
}
#endif

}  // namespace
