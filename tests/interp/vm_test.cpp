// The VM: stacks, storage blocks, free lists, strings and copy on write.
#include "interp_fixture.h"

#include "interp/vm_impl.h"

namespace {

using VmTest = InterpTest;

TEST_F(VmTest, ZeroLengthArrayHoldsOnlyTheHeaderObjects)
{
    SableObject a;
    ASSERT_NE(nullptr, sable_new_array(&a, 0));
    EXPECT_EQ(0, a.length);
    // Elements start after two header objects, so an empty array still takes a block of 2.
    EXPECT_EQ(2, a.offset);
    EXPECT_EQ(2u, sable_block_size(sable_array_block(a)));
}

TEST_F(VmTest, ArraysStopWhereTheOffsetFieldDoes)
{
    SableObject a;
    // The limit itself is accepted. One more makes these calls return null, so the caller has to
    // check the result.
    ASSERT_NE(nullptr, sable_new_array(&a, SABLE_MAX_ARRAY_LENGTH));
    EXPECT_EQ(nullptr, sable_new_array(&a, SABLE_MAX_ARRAY_LENGTH + 1));
    EXPECT_EQ(nullptr, sable_new_dict(&a, SABLE_MAX_LENGTH + 1));
    EXPECT_EQ(nullptr, new_string(&a, SABLE_MAX_LENGTH + 1));
}

TEST_F(VmTest, StringRecordsSplitBetweenBlocksAndLargeStrings)
{
    // A record is the 4-byte length word, the characters and an ending zero, rounded up to 4. So
    // 1017 + 5 = 1022 becomes 1024, and 1020 + 5 = 1025 becomes 1028.
    struct Case {
        int length;
        bool large;
    } cases[] = {
        {1017, false},  // record size 1024 fits a block
        {1020, true},   // record size 1028 lives alone
        {0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        SableLargeString* large_before = sable_vm.large;
        SableObject s;
        ASSERT_NE(nullptr, new_string(&s, c.length));
        EXPECT_EQ(c.length, s.length);
        EXPECT_EQ(0, s.value.s[c.length]);
        EXPECT_EQ(uint32_t(c.length), *sable_string_length_word(s));
        // A string stored alone becomes the new head of the large list; one placed in a block
        // leaves the head as it was.
        EXPECT_EQ(c.large, sable_vm.large != large_before);
    }
    EXPECT_EQ(1024u, sable_string_record_size(1017));
    EXPECT_EQ(1028u, sable_string_record_size(1020));
}

TEST_F(VmTest, StringsFillTheCurrentBlockThenStartANewOne)
{
    SableStringBlock* first = sable_vm.current;
    SableObject s;
    // The loop stops at the first string that does not fit, so the new block holds exactly that
    // one record: 1000 + 5, rounded up to 1008.
    while (sable_vm.current == first)
        new_string(&s, 1000);
    EXPECT_EQ(first->next, sable_vm.current);
    EXPECT_LE(first->used, SABLE_STRING_BLOCK_ROOM);
    EXPECT_EQ(1008u, sable_vm.current->used);
}

TEST_F(VmTest, OperandStackGrowsPast1024To2068)
{
    // Pushing starts at the present count, so that slot i receives the value i and slot 1023 can
    // be checked afterwards.
    int start = sable_ostack.count;
    for (int i = start; i < 1024; i++)
        sable_opush(sable_int(i));
    // Growth is to twice the capacity plus 20, here 2 * 1024 + 20. It has already happened with
    // 1024 objects on the stack, because one slot must stay free.
    EXPECT_EQ(2068, sable_ostack.capacity);
    EXPECT_EQ(1023, sable_ostack.base[1023].value.i);
    for (int i = 1024; i < 2068; i++)
        sable_opush(sable_int(i));
    EXPECT_EQ(2 * 2068 + 20, sable_ostack.capacity);
}

TEST_F(VmTest, StackGrowthPastTheCeilingRaisesVMerrorAndKeepsAFreeSlot)
{
    uint32_t saved = sable_memory_ceiling;
    // With 1000 bytes left under the ceiling, a later doubling of the stack cannot be allocated.
    sable_memory_ceiling = sable_memory_counters().in_use + 1000;
    int err = 0;
    try {
        for (int i = 0; i < 100000; i++)
            sable_opush(sable_int(i));
    } catch (const SableError& e) {
        err = e.number;
    }
    // Restored before the checks, so that the lowered ceiling affects nothing after the loop.
    sable_memory_ceiling = saved;
    EXPECT_EQ(SABLE_VMERROR, err);
    EXPECT_LT(sable_ostack.count, sable_ostack.capacity);
}

TEST_F(VmTest, SmallArraysAndDictionariesShareFreeListsBySize)
{
    // A 99-element array and a 49-entry dictionary are both 101 objects.
    SableObject a, d;
    // An array takes its length plus 2 objects, a dictionary 2 * entries + 3: 99 + 2 = 101 and 2 *
    // 49 + 3 = 101. The list index is the size less 2, so both use list 99.
    sable_new_array(&a, 99);
    SableObject* block = sable_array_block(a);
    // Hand the block back as the collector would.
    sable_vm.composite = block[0].value.a;
    // The first header object links the block into whichever list holds it. It must leave the
    // composite list before this link is overwritten, and that works here because the newest block
    // is the head.
    block[0].value.a = sable_vm.free_lists[99];
    sable_vm.free_lists[99] = block;
    sable_new_dict(&d, 49);
    EXPECT_EQ(block, sable_dict_block(d));
    EXPECT_EQ(0, sable_dict_length(d));
    EXPECT_EQ(49, sable_dict_maxlength(d));
    EXPECT_EQ(nullptr, sable_vm.free_lists[99]);
}

TEST_F(VmTest, LargeDictionariesNeverComeFromAFreeList)
{
    size_t before = sable_vm_counter;
    SableObject d;
    sable_new_dict(&d, 1000);
    // A recycled block would not raise the counter by the full size, 2 * 1000 + 3 objects.
    EXPECT_EQ(before + 2003 * sizeof(SableObject), sable_vm_counter);
}

TEST_F(VmTest, CopyOnWriteCopiesOncePerSaveLevel)
{
    SableObject d;
    sable_new_dict(&d, 4);
    SableObject k = name("k"), v = sable_int(1);
    // The block was made at level 0, so the first put at level 1 has to copy it before changing
    // it.
    sable_save_level = 1;  // as after a save
    ASSERT_EQ(0, sable_dict_put(&d, &k, &v));
    SableObject* block = sable_dict_block(d);
    // The second header object links the live block to its saved contents. The live block keeps
    // its address, so references to the dictionary stay valid.
    ASSERT_TRUE(sable_is(block[1], SABLE_T_DICT));
    SableObject* saved = sable_dict_block(block[1]);
    EXPECT_EQ(0, sable_dict_length(block[1]));  // contents before the change
    EXPECT_EQ(0, sable_block_level(saved));
    // The live block takes the current level while the copy keeps the old one. Equal levels tell
    // the next put that no copy is needed.
    EXPECT_EQ(1, sable_block_level(block));
    v = sable_int(2);
    ASSERT_EQ(0, sable_dict_put(&d, &k, &v));
    EXPECT_EQ(saved, sable_dict_block(block[1]));  // no second copy
    EXPECT_EQ(2, sable_dict_get(&d, &k)->value.i);
    sable_save_level = 0;
}

TEST_F(VmTest, ArrayCopyOnWriteChainsTheOldContents)
{
    SableObject a;
    sable_new_array(&a, 2);
    a.value.a[0] = sable_int(7);
    a.value.a[1] = sable_int(8);
    sable_save_level = 2;
    // The copy has to be made before a write. Nothing is written here, so the link must show the
    // same two elements, and the block goes straight from level 0 to 2.
    sable_array_cow(&a);
    SableObject link = sable_array_block(a)[1];
    ASSERT_TRUE(sable_is(link, SABLE_T_ARRAY));
    EXPECT_EQ(2, link.length);
    EXPECT_EQ(7, link.value.a[0].value.i);
    EXPECT_EQ(2, sable_block_level(sable_array_block(a)));
    sable_save_level = 0;
}

TEST_F(VmTest, FreeVmReleasesEverythingTheJobMade)
{
    SableObject s, a;
    // One allocation of several kinds: a string too long for a block, an array, a name and a
    // stream record. The cleanups must bring the job's byte count back to zero for all of them.
    new_string(&s, 5000);
    sable_new_array(&a, 500);
    name("fresh-name");
    sable_new_stream_record();
    sable_run_job_cleanups();
    EXPECT_EQ(0u, sable_memory_job_bytes());
    SetUp();  // TearDown runs the cleanups again
}

}  // namespace
