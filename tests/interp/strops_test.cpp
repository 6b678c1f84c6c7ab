// string, anchorsearch, search and the decimal conversions.
#include "interp_fixture.h"

namespace {

using StringOpsTest = InterpTest;

// The stack is cleared between the cases because a failed operator leaves its operand behind.
// 65536 is the first length that no longer fits in 16 bits.
TEST_F(StringOpsTest, StringIsZeroFilledAndChecksItsSize)
{
    push(sable_int(3));
    ASSERT_EQ(0, op("string"));
    SableObject s = pop();
    EXPECT_EQ(std::string(3, '\0'), text(s));
    push(sable_int(-1));
    EXPECT_EQ(SABLE_RANGECHECK, op("string"));
    sable_ostack.count = 0;
    push(sable_int(65536));
    EXPECT_EQ(SABLE_LIMITCHECK, op("string"));
}

TEST_F(StringOpsTest, AnchorsearchAndSearchResults)
{
    // A successful search leaves the rest after the match, the match, the part before it and the
    // boolean; anchorsearch has no part before. For "o" in "hello world" the first match is at
    // index 4, giving " world", "o" and "hell". An empty seek string matches at the start. In
    // "aab" the attempt at index 0 fails halfway and the next one must begin at index 1.
    struct Case {
        const char* op;
        const char* string;
        const char* seek;
        std::vector<std::string> results;  // bottom to top, before the boolean
        bool found;
    } cases[] = {
        {"anchorsearch", "abc", "abcd", {"abc"}, false},
        {"anchorsearch", "abcd", "ab", {"cd", "ab"}, true},
        {"search", "abc", "", {"abc", "", ""}, true},
        {"search", "hello world", "o", {" world", "o", "hell"}, true},
        {"search", "abc", "x", {"abc"}, false},
        {"search", "aab", "ab", {"", "ab", "a"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + c.string + " " + c.seek);
        sable_ostack.count = 0;
        push(str(c.string));
        push(str(c.seek));
        ASSERT_EQ(0, op(c.op));
        // The extra entry is the boolean, which lies on top, just above the listed results.
        ASSERT_EQ(int(c.results.size()) + 1, sable_ostack.count);
        EXPECT_EQ(c.found, bool(sable_ostack.base[c.results.size()].value.i));
        for (size_t i = 0; i < c.results.size(); i++)
            EXPECT_EQ(c.results[i], text(sable_ostack.base[i]));
    }
}

TEST_F(StringOpsTest, SearchRefusesUnreadableStrings)
{
    // Searching needs read access, which an execute-only string does not grant.
    SableObject s = str("abc");
    sable_set_access(s, SABLE_ACC_EXECUTEONLY);
    push(s);
    push(str("a"));
    EXPECT_EQ(SABLE_INVALIDACCESS, op("search"));
    sable_ostack.count = 0;
    push(str("a"));
    push(sable_int(1));
    EXPECT_EQ(SABLE_TYPECHECK, op("anchorsearch"));
}

// Out-of-range numbers stop at the nearest limit and set the flag. The smallest value is written
// as -2147483647 - 1 because 2147483648 is not an int literal.
TEST(Atoi, SaturatesWithTheOverflowFlag)
{
    struct Case {
        const char* text;
        int value;
        int overflow;
    } cases[] = {
        {"2147483647", 2147483647, 0},
        {"2147483648", 2147483647, 1},
        {"-2147483648", -2147483647 - 1, 0},
        {"-2147483649", -2147483647 - 1, 1},
        {"-21474836480", -2147483647 - 1, 1},
        {"+12", 12, 0},
        {"", 0, 0},
        {"-", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting at -1 shows that the flag is also written when there is no overflow.
        int overflow = -1;
        EXPECT_EQ(c.value, sable_atoi(c.text, &overflow));
        EXPECT_EQ(c.overflow, overflow);
    }
}

// The expected values are exactly representable in binary, so no rounding of the literals blurs
// the comparison.
TEST(Atof, FastPathAndStandardConversionAgree)
{
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"1.5", 1.5}, {"-2.25", -2.25}, {"15", 15}, {"1.5e3", 1500},
        {".5", 0.5},  {"-.5", -0.5},    {"1E2", 100}, {"2.", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(c.value, sable_atof(c.text));
    }
}

TEST_F(StringOpsTest, SubstringSharesStorage)
{
    // The substring points into the same bytes: writing its first byte changes index 2 of the
    // whole string. The length word reached through it is still that of the whole string, 6, not
    // 3.
    SableObject s = str("abcdef"), sub;
    sable_substring(&sub, &s, 2, 3);
    EXPECT_EQ("cde", text(sub));
    EXPECT_EQ(2, sub.offset);
    sub.value.s[0] = 'X';
    EXPECT_EQ("abXdef", text(s));
    EXPECT_EQ(6u, *sable_string_length_word(sub));
}

}  // namespace
