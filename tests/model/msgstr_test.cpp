// Message-string translation: texts pass unchanged through the empty table
// and are looked up exactly in an installed one.
#include "model/msgstr.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageStrings, EmptyTablePassesTheSameText)
{
    const char* text = "Please Exit Program!";
    EXPECT_EQ(msgstr(text, 0), text);
    EXPECT_EQ(msg_translate(text), text);
    EXPECT_EQ(msgstr(nullptr, 0), nullptr);
    const char* texts[] = {"black", "transparent"};
    EXPECT_EQ(msgstr_array(texts, 0, 0), texts);
    EXPECT_EQ(msg_translate_array(texts, 2), texts);
    EXPECT_STREQ(texts[0], "black");
}

#if SABLEX_CHECKS
TEST(MessageStrings, TranslationIsTheFirstExactMatch)
{
    const MsgPair pairs[] = {
        {"black", "schwarz"},
        {"Black", "SCHWARZ"},
        {"black", "noir"},  // shadowed by the first row
    };
    msgstr_test_set_table(pairs, 3);
    // Columns: text, expected translation.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"black", "schwarz"},
        {"Black", "SCHWARZ"},
        {"blac", "blac"},
        {"black ", "black "},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(msgstr(c.text, 0), c.expected);
    }
    const char* texts[] = {"Black", "white", "black"};
    msg_translate_array(texts, -1);  // a count below 1 touches nothing
    EXPECT_STREQ(texts[0], "Black");
    msg_translate_array(texts, 3);
    msgstr_test_set_table(nullptr, 0);
    EXPECT_STREQ(texts[0], "SCHWARZ");
    EXPECT_STREQ(texts[1], "white");
    EXPECT_STREQ(texts[2], "schwarz");
}
#endif

TEST(MessageStrings, ListsAreFreedAsArrays)
{
    MemHandle dash = mem_strdup("3 1");
    ASSERT_NE(dash, nullptr);
    EXPECT_EQ(llist_free(dash), 0);
    EXPECT_EQ(llist_free(nullptr), 0);
}

}  // namespace
