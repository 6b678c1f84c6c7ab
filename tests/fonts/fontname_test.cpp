// The font-name scheme: the rule file's lines and the first rule that
// matches a name.
#include "fonts/fontname.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Checks how rule lines become a linked list and how that list rewrites font names. The tests
// mostly write rules to a temporary file with read, then inspect the list with listed or rewrite a
// name with apply. rules_ owns the current list, so it is freed before a reload and again at
// teardown.
class FontNameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkstemp replaces the six X's in place, which is why it
        // gets the string's own buffer.
        path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/fontname_testXXXXXX";
        int fd = mkstemp(path_.data());
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    void TearDown() override
    {
        fontname_free_rules(rules_);
        std::remove(path_.c_str());
    }
    void read(const std::string& text)
    {
        FILE* f = std::fopen(path_.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        fontname_free_rules(rules_);
        // The list is built through this pointer, so it must not still hold the freed one.
        rules_ = nullptr;
        ASSERT_EQ(fontname_read_scheme(&rules_, path_.c_str()), 0);
    }
    std::string apply(const char* name)
    {
        // The starting text shows that the output is overwritten even when no rule matches or the
        // result is empty.
        std::string out = "junk";
        EXPECT_EQ(fontname_apply(rules_, name, out), 0);
        return out;
    }
    // The rules as "kind:pattern:replacement".
    std::vector<std::string> listed() const
    {
        std::vector<std::string> v;
        for (const FontNameRule* r = rules_; r; r = r->next)
            v.push_back(std::to_string(r->kind) + ":" + (r->pattern ? r->pattern : "") + ":" +
                        (r->replacement ? r->replacement : ""));
        return v;
    }
    std::string path_;
    FontNameRule* rules_ = nullptr;
};

TEST_F(FontNameTest, FileRulesComeBeforeTheBuiltInOnes)
{
    read("^\"MSTT31\"\n");
    // A ^ line becomes kind 1, which strips a leading pattern; the two built-in rules are of the
    // same kind and follow the file's.
    EXPECT_EQ(listed(), (std::vector<std::string>{"1:MSTT31:", "1:|______:", "1:_:"}));
    EXPECT_EQ(apply("MSTT31Arial"), "Arial");
    EXPECT_EQ(apply("_Courier"), "Courier");
    EXPECT_EQ(apply("Courier"), "Courier");
}

TEST_F(FontNameTest, BangLineDropsTheBuiltInRules)
{
    // The ! works after leading blanks and with text behind it, and the word between the two
    // quoted strings is skipped.
    read("* \"NimbusSans-Regular\" then \"Helvetica\"\n   !anywhere\n");
    EXPECT_EQ(listed(), (std::vector<std::string>{"3:NimbusSans-Regular:Helvetica"}));
    EXPECT_EQ(apply("NimbusSans-Regular"), "Helvetica");
    // The underscore stays because the built-in rule is gone, and the * rule needs the whole name
    // to match, so a prefix or a trailing 2 defeats it.
    EXPECT_EQ(apply("_NimbusSans-Regular"), "_NimbusSans-Regular");
    EXPECT_EQ(apply("NimbusSans-Regular2"), "NimbusSans-Regular2");
}

TEST_F(FontNameTest, OnlyTheFirstMatchingRuleApplies)
{
    // The last pattern is longer than several of the names, so a suffix comparison must not begin
    // before the name's start.
    read("$\"-Reencoded\"\n^\"Whole\"\n$\"TooLongForTheName\"\n");
    struct Row {
        const char* name;
        const char* want;
    } rows[] = {
        {"|_______Times", "_Times"},  // a bar and seven underscores lose the bar and six
        {"Times-Reencoded", "Times"},
        {"_Times-Reencoded", "_Times"},  // the suffix rule comes first
        {"Whole", ""},
        {"Name", "Name"},
        {"", ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(apply(r.name), r.want) << r.name;
}

TEST_F(FontNameTest, MalformedLinesAreIgnored)
{
    // Only the last line yields a rule: blanks before the ^ and text around the quoted string are
    // skipped. A * line needs two non-empty strings, and an empty pattern is dropped.
    read("^\"unterminated\n"
         "$\"\"\n"
         "* \"only-one\"\n"
         "* \"a\" \"\n"
         "* \"a\" \"\"\n"
         "^ no quote\n"
         "# \"comment\"\n"
         "Times \"x\"\n"
         "\n"
         "  \t^ skipped text \"Good\" and more\n");
    EXPECT_EQ(listed(), (std::vector<std::string>{"1:Good:", "1:|______:", "1:_:"}));
}

TEST_F(FontNameTest, NoFileGivesTheTwoBuiltInRules)
{
    // A null path, an empty one and a file that cannot be opened all count as success.
    for (const char* p : {static_cast<const char*>(nullptr), "", "/nonexistent/FontNameScheme"}) {
        fontname_free_rules(rules_);
        rules_ = nullptr;
        ASSERT_EQ(fontname_read_scheme(&rules_, p), 0);
        EXPECT_EQ(listed(), (std::vector<std::string>{"1:|______:", "1:_:"}));
    }
    std::string out;
    // The built-in rules enter the list when it is read, not when it is applied, so a null list
    // leaves the underscore in place.
    EXPECT_EQ(fontname_apply(nullptr, "_X", out), 0);
    EXPECT_EQ(out, "_X");
    EXPECT_EQ(fontname_free_rules(nullptr), 0);
}

TEST_F(FontNameTest, LongLinesAreReadInPiecesAndReplacementsMayOutgrowTheName)
{
    // The first rule's quote lies beyond the first 255 characters, so the
    // piece holding it starts with no rule character; the second rule's
    // replacement is far longer than the name it replaces.
    std::string longname(200, 'N');
    // The first piece is the ^ and 254 spaces; the next begins with the remaining 6 spaces and the
    // quoted string. The second rule's line, about 208 characters, fits in one piece.
    read("^" + std::string(260, ' ') + "\"Late\"\n* \"S\" \"" + longname + "\"\n");
    EXPECT_EQ(apply("LateName"), "LateName");
    EXPECT_EQ(apply("S"), longname);
}

}  // namespace
