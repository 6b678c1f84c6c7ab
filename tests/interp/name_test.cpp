// The name table: interning, the hash and bucket order.
#include "interp_fixture.h"

#include <cstring>
#include <vector>

namespace {

using NameTest = InterpTest;

TEST_F(NameTest, InterningTheSameTextGivesTheSameRecord)
{
    // The pointers themselves are compared: equal text must lead to one record, not just to equal
    // contents.
    EXPECT_EQ(name_intern("abc"), name_intern("abc"));
    EXPECT_STREQ("abc", name_text(name_intern("abc")));
}

TEST_F(NameTest, NamesWithNulBytesAreDistinct)
{
    SableName* a = name_intern("a");
    // The length is passed because a C string would end at the zero byte and give plain "a".
    SableName* anb = name_intern_n("a\0b", 3);
    EXPECT_NE(a, anb);
    EXPECT_EQ(3, name_length(anb));
    EXPECT_EQ(anb, name_intern_n("a\0b", 3));
}

TEST_F(NameTest, HashIsTimes33OverSignedBytes)
{
    EXPECT_EQ(0u, name_hash("", 0));
    // Worked out, 97 * 33 + 98 is 3299, and 3299 % 1024 is bucket 227.
    EXPECT_EQ(unsigned('a' * 33 + 'b') % 1024, name_hash("ab", 2));
    // A byte above 127 counts as negative.
    uint32_t h = uint32_t(int32_t(-56));
    // The byte 0xc8 is 200 unsigned but -56 signed; the signed value wraps to 4294967240 and lands
    // in bucket 968, not 200.
    EXPECT_EQ(h % 1024, name_hash("\xc8", 1));
    EXPECT_EQ(name_hash("ab", 2), name_intern("ab")->bucket);
}

TEST_F(NameTest, UnlinkedNamesAreInternedAfresh)
{
    SableName* n = name_intern("gone");
    name_unlink(n);
    // n serves only as an address to compare with; the unlinked record must not be found again.
    EXPECT_NE(n, name_intern("gone"));
}

// The table grows past its first size and keeps every name findable,
// through unlinking (the collector's sweep) and interning again.
TEST_F(NameTest, ManyNamesStayDistinctAndFindable)
{
    constexpr int kNames = 200000;
    std::vector<SableName*> made;
    char buf[16];
    for (int i = 0; i < kNames; i++) {
        std::snprintf(buf, sizeof buf, "zz#%d", i);
        made.push_back(name_intern(buf));
        // The bucket stays the hash modulo 1024, however far the table has grown.
        ASSERT_EQ(name_hash(buf, int(std::strlen(buf))), made.back()->bucket);
    }
    // Unlinks the even numbers, so half of the names remain.
    for (int i = 0; i < kNames; i += 2)
        name_unlink(made[size_t(i)]);
    int seen = 0;
    // The callback captures nothing and gets its counter through the second argument. The prefix
    // test leaves out names that the interpreter itself has interned.
    name_for_each([](SableName* n, void* count) {
        if (std::strncmp(name_text(n), "zz#", 3) == 0)
            ++*static_cast<int*>(count);
    }, &seen);
    EXPECT_EQ(kNames / 2, seen);
    for (int i = 0; i < kNames; i++) {
        std::snprintf(buf, sizeof buf, "zz#%d", i);
        SableName* again = name_intern(buf);
        // Odd names were never unlinked and must give their old record; even ones must give a new
        // one.
        if (i % 2)
            ASSERT_EQ(made[size_t(i)], again) << buf;
        else
            ASSERT_NE(made[size_t(i)], again) << buf;
        EXPECT_STREQ(buf, name_text(again));
    }
}

TEST_F(NameTest, StatisticsCountTheNames)
{
    testing::internal::CaptureStderr();
    name_hash_stats();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Name hash: 1024 buckets\n"), std::string::npos) << err;
    EXPECT_NE(err.find("  number of names: "), std::string::npos);
}

}  // namespace
