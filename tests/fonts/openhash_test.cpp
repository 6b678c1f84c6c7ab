// The chained hash table: replacement by key and tag, chains kept in
// insertion order, hash results out of range, free callbacks.
#include "fonts/openhash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The table files pointers to the items, which therefore have to outlive it; lookups give back the
// same address.
struct Item {
    const char* key;
    int value;
};

const void* key_of(const void* item, int) { return static_cast<const Item*>(item)->key; }

// Only 0 counts as a match. Different tags give 1 whatever the keys are, which is what lets one
// name be filed twice.
int compare(const void* a, int ta, const void* b, int tb)
{
    return ta == tb ? std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) : 1;
}

// Every key in one bucket, so that chains form.
int one_bucket(const void*, int, int) { return 0; }
// Results far outside the table, both ways.
int wild(const void* key, int tag, int) { return (static_cast<const char*>(key)[0] % 2) ? -7 - tag : 1000003; }

// Global because the free callback gets no pointer to the test; SetUp empties it, so that no test
// sees the items of an earlier one.
std::vector<void*> freed;
// Only notes the address, as the items are locals of the tests. The 5 is a value that can be
// recognised when open_hash_remove passes it on.
int record_free(void* item, int) { freed.push_back(item); return 5; }

class OpenHashTest : public ::testing::Test {
protected:
    void SetUp() override { freed.clear(); }
};

TEST_F(OpenHashTest, CreateRefusesBadArguments)
{
    // A size below one and each missing callback are refused on their own, but the free callback
    // may be null, as later tests create tables without one.
    EXPECT_EQ(open_hash_create(0, key_of, one_bucket, compare, nullptr), nullptr);
    EXPECT_EQ(open_hash_create(-3, key_of, one_bucket, compare, nullptr), nullptr);
    EXPECT_EQ(open_hash_create(4, key_of, one_bucket, nullptr, nullptr), nullptr);
    EXPECT_EQ(open_hash_create(4, nullptr, one_bucket, compare, nullptr), nullptr);
    EXPECT_EQ(open_hash_create(4, key_of, nullptr, compare, nullptr), nullptr);
    EXPECT_EQ(open_hash_destroy(nullptr), 0);
    EXPECT_EQ(open_hash_insert(nullptr, nullptr, 0), -1);
    EXPECT_EQ(open_hash_lookup(nullptr, "a", 0), nullptr);
    EXPECT_EQ(open_hash_remove(nullptr, "a", 0), 0);
}

TEST_F(OpenHashTest, EqualKeysReplaceUnderOneTagAndCoexistUnderTwo)
{
    OpenHash* h = open_hash_create(3, key_of, one_bucket, compare, record_free);
    Item a{"name", 1}, b{"name", 2}, c{"name", 3};
    ASSERT_EQ(open_hash_insert(h, &a, 0), 0);
    ASSERT_EQ(open_hash_insert(h, &b, 0), 0);
    // The displaced item goes to the callback during the insert, not at destruction, so the owner
    // must not use it after filing an equal key.
    EXPECT_EQ(freed, std::vector<void*>{&a});
    EXPECT_EQ(open_hash_lookup(h, "name", 0), &b);
    // Both entries share bucket 0, so here the tag comparison alone keeps them apart.
    ASSERT_EQ(open_hash_insert(h, &c, 16), 0);
    EXPECT_EQ(open_hash_lookup(h, "name", 0), &b);
    EXPECT_EQ(open_hash_lookup(h, "name", 16), &c);
    EXPECT_EQ(open_hash_lookup(h, "name", 1), nullptr);
    open_hash_destroy(h);
}

TEST_F(OpenHashTest, HashResultsOutOfRangeStillFileAndFind)
{
    // With tag 2, a and c hash to -7 - 2 = -9, b and d to 1000003. The table has to bring both
    // into its five buckets, and in the same way for insert, lookup and remove.
    OpenHash* h = open_hash_create(5, key_of, wild, compare, nullptr);
    Item items[] = {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}};
    for (Item& i : items)
        ASSERT_EQ(open_hash_insert(h, &i, 2), 0);
    for (Item& i : items)
        EXPECT_EQ(open_hash_lookup(h, i.key, 2), &i) << i.key;
    // Without a free callback a removal gives 0, the same as for an absent key, so the lookup that
    // follows is the proof.
    EXPECT_EQ(open_hash_remove(h, "c", 2), 0);
    EXPECT_EQ(open_hash_lookup(h, "c", 2), nullptr);
    EXPECT_EQ(open_hash_lookup(h, "d", 2), &items[3]);
    open_hash_destroy(h);
}

TEST_F(OpenHashTest, RemovingKeepsTheRestOfTheChainInOrder)
{
    // Removing the head, a middle node and the last node of one chain.
    for (const char* gone : {"k0", "k2", "k4"}) {
        SCOPED_TRACE(gone);
        // SetUp runs once per test and not once per round, hence the clearing here.
        freed.clear();
        OpenHash* h = open_hash_create(1, key_of, one_bucket, compare, record_free);
        Item items[] = {{"k0", 0}, {"k1", 1}, {"k2", 2}, {"k3", 3}, {"k4", 4}};
        for (Item& i : items)
            open_hash_insert(h, &i, 0);
        EXPECT_EQ(open_hash_remove(h, "absent", 0), 0);
        EXPECT_TRUE(freed.empty());
        EXPECT_EQ(open_hash_remove(h, gone, 0), 5);  // the free callback's result
        std::vector<std::string> chain;
        // The nodes are walked directly because a lookup would find the items in whatever order
        // they were linked.
        for (OpenHashNode* n = h->buckets[0]; n; n = n->next)
            chain.push_back(static_cast<Item*>(n->item)->key);
        std::vector<std::string> want;
        for (Item& i : items)
            if (std::strcmp(i.key, gone) != 0)
                want.push_back(i.key);
        EXPECT_EQ(chain, want);
        // Drops the removed item, so that the count after destruction covers just the four that
        // were left.
        freed.clear();
        open_hash_destroy(h);
        EXPECT_EQ(freed.size(), 4u);
    }
}

TEST_F(OpenHashTest, DestroyFreesEachItemOnceOrNone)
{
    Item items[] = {{"a", 1}, {"b", 2}, {"c", 3}};
    OpenHash* h = open_hash_create(2, key_of, one_bucket, compare, record_free);
    for (Item& i : items)
        open_hash_insert(h, &i, 0);
    open_hash_destroy(h);
    // All three items share one chain, so they are freed in the order of insertion.
    EXPECT_EQ(freed, (std::vector<void*>{&items[0], &items[1], &items[2]}));
    freed.clear();
    h = open_hash_create(2, key_of, one_bucket, compare, nullptr);
    for (Item& i : items)
        open_hash_insert(h, &i, 0);
    open_hash_destroy(h);
    EXPECT_TRUE(freed.empty());
    EXPECT_EQ(items[1].value, 2);
}

}  // namespace
