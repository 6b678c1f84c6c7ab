// The font substitution table.
#include <string>

#include <gtest/gtest.h>

#include "api/fontmap.h"

namespace {

TEST(FontMap, LookupIsExactAndFirstMatchWins)
{
    // The table is shared by the whole process, so each test empties it before and after use.
    fontmap_clear();
    ASSERT_EQ(fontmap_add("times", 1, "Nimbus Roman", 1), 1);
    ASSERT_EQ(fontmap_add("Times", 1, "Liberation Serif", 3), 1);
    // Has the same key as the entry before it. It is accepted, but the lookup below still finds
    // the earlier one.
    ASSERT_EQ(fontmap_add("Times", 1, "Second", 0), 1);
    const char* target = nullptr;
    int style = -1;
    ASSERT_EQ(fontmap_lookup("Times", 1, &target, &style), 1);
    EXPECT_STREQ(target, "Liberation Serif");
    EXPECT_EQ(style, 3);
    EXPECT_EQ(fontmap_lookup("Times", 0, &target, &style), 0);
    EXPECT_EQ(fontmap_lookup("TIMES", 1, &target, &style), 0);
    fontmap_clear();
    EXPECT_EQ(fontmap_lookup("Times", 1, &target, &style), 0);
}

TEST(FontMap, HoldsAHundredEntries)
{
    fontmap_clear();
    for (int i = 0; i < MRW_FONTMAP_MAX; i++)
        ASSERT_EQ(fontmap_add(("f" + std::to_string(i)).c_str(), 0, "t", 0), 1);
    // A full table refuses the entry and keeps its count.
    EXPECT_EQ(fontmap_add("one too many", 0, "t", 0), 0);
    EXPECT_EQ(fontmap_count(), MRW_FONTMAP_MAX);
    fontmap_clear();
}

}  // namespace
