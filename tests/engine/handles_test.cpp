// Handle tables: live handles find their record; deleted, reused-slot,
// forged and zero handles find nothing.
#include <gtest/gtest.h>

#include <vector>

#include "engine/handles.h"

namespace {

int dropped = 0;
void drop(void*) { dropped++; }

TEST(HandleTable, RefusesDeletedReusedAndForgedHandles)
{
    SPShandletable t = SPS_HANDLETABLE_EMPTY;
    int a = 1, b = 2;
    uint64_t ha = SPS_handle_add(&t, &a);
    ASSERT_NE(ha, 0u);
    EXPECT_EQ(SPS_handle_get(&t, ha), &a);

    EXPECT_EQ(SPS_handle_remove(&t, ha), &a);
    EXPECT_EQ(SPS_handle_get(&t, ha), nullptr);
    EXPECT_EQ(SPS_handle_remove(&t, ha), nullptr);  // a second delete is harmless

    // The freed slot is reused under a new generation: the old handle
    // still finds nothing.
    uint64_t hb = SPS_handle_add(&t, &b);
    ASSERT_NE(hb, 0u);
    EXPECT_NE(hb, ha);
    EXPECT_EQ(SPS_handle_get(&t, hb), &b);
    EXPECT_EQ(SPS_handle_get(&t, ha), nullptr);

    for (uint64_t forged : {uint64_t{0}, hb + 1, hb ^ (uint64_t{1} << 40), ~uint64_t{0}})
        EXPECT_EQ(SPS_handle_get(&t, forged), nullptr) << forged;

    dropped = 0;
    SPS_handle_clear(&t, drop);
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(SPS_handle_get(&t, hb), nullptr);
}

TEST(HandleTable, GrowsPastItsFirstBlock)
{
    SPShandletable t = SPS_HANDLETABLE_EMPTY;
    std::vector<int> records(1000);
    std::vector<uint64_t> handles;
    for (int& r : records)
        handles.push_back(SPS_handle_add(&t, &r));
    for (size_t i = 0; i < records.size(); i++)
        ASSERT_EQ(SPS_handle_get(&t, handles[i]), &records[i]);
    dropped = 0;
    SPS_handle_clear(&t, drop);
    EXPECT_EQ(dropped, 1000);
}

}  // namespace
