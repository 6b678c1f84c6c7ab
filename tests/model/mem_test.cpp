// The model's memory layer: the plain allocator, memory handles, arrays,
// queues and the internal-error reporters.
#include "model/mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "model/msgstr.h"
#include "model/visit.h"

namespace {

// Checks the allocator, memory handles, chunked arrays, circular queues and error reporters
// through the functions that model code calls. Helpers make queue items and visit them, with
// visit_adapt turning the typed visitors into queue callbacks. Checks built under SABLEX_CHECKS
// share two pieces of global state: a countdown that makes allocations fail and a log of reports.
// A test therefore clears the log before it counts reports and sets the countdown back to -1 when
// done. The last test runs one task over handles, arrays and queues, failing it at a later
// allocation each time.
bool all_zero(const void* p, unsigned n)
{
    const auto* b = static_cast<const unsigned char*>(p);
    for (unsigned i = 0; i < n; i++)
        if (b[i])
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Plain allocation

TEST(CorvidMemory, BlocksComeZeroFilled)
{
    for (unsigned size : {1u, 7u, 4096u, 1u << 20}) {
        void* p = CorvidMalloc(size);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(all_zero(p, size)) << size;
        CorvidFree(p);
    }
    void* q = CorvidCalloc(100, 12);
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(all_zero(q, 1200));
    CorvidFree(q);
}

TEST(CorvidMemory, CallocRefusesAProductBeyond32Bits)
{
    // The product is exactly 2^32, which wraps to 0 in 32 bits. Since size 0 is an ordinary block
    // here, an unchecked multiplication would hand back a valid pointer to far too little memory.
    EXPECT_EQ(CorvidCalloc(0x10000, 0x10000), nullptr);
    // 3 * 0x60000000 is 0x120000000 and wraps to 0x20000000, so a test for a zero product alone
    // would miss this case.
    EXPECT_EQ(CorvidCalloc(3, 0x60000000), nullptr);
}

TEST(CorvidMemory, ReallocOfNullGivesAZeroFilledBlock)
{
    void* p = CorvidRealloc(nullptr, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(all_zero(p, 64));
    CorvidFree(p);
}

TEST(CorvidMemory, ReallocKeepsTheContents)
{
    auto* p = static_cast<char*>(CorvidMalloc(16));
    // Fifteen characters plus the terminator fill the block exactly, so the string comparison
    // after the growth can rely on the terminator.
    std::memcpy(p, "fifteen chars..", 16);
    p = static_cast<char*>(CorvidRealloc(p, 100000));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "fifteen chars..");
    p = static_cast<char*>(CorvidRealloc(p, 8));
    ASSERT_NE(p, nullptr);
    // Eight bytes leave no room for a terminator, so the contents are compared by length and not
    // as a string.
    EXPECT_EQ(std::memcmp(p, "fifteen ", 8), 0);
    CorvidFree(p);
}

TEST(CorvidMemory, SizeZeroIsAnOrdinaryBlock)
{
    void* p = CorvidMalloc(0);
    ASSERT_NE(p, nullptr);
    // The C library's realloc may free the block for size 0. Here the caller gets a block back and
    // still owns it.
    void* q = CorvidRealloc(p, 0);
    ASSERT_NE(q, nullptr);  // not freed behind the caller's back
    CorvidFree(q);
    CorvidFree(nullptr);
}

#if SABLEX_CHECKS
TEST(CorvidMemory, FailedReallocLeavesTheOldBlock)
{
    auto* p = static_cast<char*>(CorvidMalloc(4));
    p[0] = 'k';
    // With 0 no further allocation succeeds, and the state lasts: both calls below fail. Passing
    // -1 switches the failures off again.
    mem_test_fail_after(0);
    EXPECT_EQ(CorvidMalloc(4), nullptr);
    // The result is not assigned to p, because p remains the owner of the old block when the call
    // fails.
    EXPECT_EQ(CorvidRealloc(p, 1000), nullptr);
    mem_test_fail_after(-1);
    EXPECT_EQ(p[0], 'k');
    CorvidFree(p);
}
#endif

// ---------------------------------------------------------------------------
// Memory handles

TEST(MemHandles, NullHandleIsHarmlessEverywhere)
{
    // Freeing or unlocking null answers 1, which keeps it apart from the -1 used for errors.
    EXPECT_EQ(mem_free(nullptr), 1);
    EXPECT_EQ(mem_lock(nullptr), nullptr);
    EXPECT_EQ(mem_unlock(nullptr), 1);
    EXPECT_EQ(mem_size(nullptr), 0u);
    EXPECT_EQ(mem_dup(nullptr), nullptr);
    MemHandle h = mem_realloc(nullptr, 40);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(mem_size(h), 40u);
    EXPECT_TRUE(all_zero(mem_lock(h), 40));
    mem_free(h);
}

// The address checked is that of the locked data, not of the handle. It is locked again after the
// resize because the data may have moved.
TEST(MemHandles, DataIsAlignedForDoublesAndPointers)
{
    for (unsigned size : {1u, 8u, 24u, 1000u}) {
        MemHandle h = mem_alloc(size);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(mem_lock(h)) % alignof(std::max_align_t), 0u);
        h = mem_realloc(h, size * 3);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(mem_lock(h)) % alignof(std::max_align_t), 0u);
        mem_free(h);
    }
}

TEST(MemHandles, ReallocWithZeroFlagClearsTheNewBytes)
{
    MemHandle h = mem_alloc(64);
    std::memset(mem_lock(h), 0xAB, 64);
    // Bytes 16 to 63 held 0xAB before the shrink. The growth must therefore clear from the current
    // size, 16, and not from the largest size the block ever had.
    h = mem_realloc(h, 16, 0);  // the old tail is gone...
    ASSERT_NE(h, nullptr);
    h = mem_realloc(h, 4096, MEM_ZERO);  // ...and does not come back
    ASSERT_NE(h, nullptr);
    auto* b = mem_lock_as<unsigned char>(h);
    EXPECT_EQ(b[0], 0xAB);
    EXPECT_EQ(b[15], 0xAB);
    EXPECT_TRUE(all_zero(b + 16, 4096 - 16));
    EXPECT_EQ(mem_size(h), 4096u);
    mem_free(h);
}

TEST(MemHandles, DupAndStrdupCopyTheData)
{
    MemHandle s = mem_strdup("dash 3 1");
    ASSERT_NE(s, nullptr);
    // Eight characters and the terminator, so the size of a string handle is one more than its
    // length.
    EXPECT_EQ(mem_size(s), 9u);
    EXPECT_STREQ(mem_lock_as<char>(s), "dash 3 1");
    MemHandle d = mem_dup(s);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d, s);
    EXPECT_EQ(mem_size(d), 9u);
    EXPECT_STREQ(mem_lock_as<char>(d), "dash 3 1");
    mem_free(s);
    mem_free(d);
}

// ---------------------------------------------------------------------------
// Arrays

TEST(MrwArrays, AppendGrowsInWholeChunks)
{
    int values[40];
    for (int i = 0; i < 40; i++)
        values[i] = i + 1;
    // Columns: destination count, elements appended, capacity afterwards.
    struct Step {
        unsigned count, n, capacity;
    };
    // Each row starts at the previous row's count plus n, so 73 elements are in use at the end.
    // The caller must carry that count itself, since mem_size tells only the capacity.
    const Step steps[] = {
        {0, 3, 32},    // created by the append: max(3, 32)
        {3, 29, 32},   // exactly full: no resize
        {32, 1, 64},   // one more: the next whole chunk
        {33, 0, 64},   // nothing to add
        {33, 40, 96},  // ceil(73 / 32) chunks
    };
    MrwArray a = nullptr;
    unsigned have = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.count);
        MemHandle before = a;
        unsigned before_size = mem_size(a);
        a = array_append(a, values, sizeof(int), s.count, s.n, 32);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(mem_size(a), s.capacity * sizeof(int));
        // When the capacity does not change, the append must work in place and return the same
        // handle.
        if (before && before_size == mem_size(a)) {
            EXPECT_EQ(a, before);
        }
        have = s.count + s.n;
    }
    const int* got = mem_lock_as<int>(a);
    // Every append copies from the start of values, so the sequence restarts at 1 after the first
    // three elements.
    const int expected_prefix[] = {1, 2, 3, 1, 2};
    EXPECT_EQ(std::memcmp(got, expected_prefix, sizeof expected_prefix), 0);
    // The 29 elements went to slots 3 to 31, so slot 31 holds values[28], which is 29.
    EXPECT_EQ(got[31], 29);  // last of the 29
    EXPECT_EQ(got[32], 1);   // the single one
    EXPECT_EQ(got[have - 1], 40);
    // The 23 slots between the 73 used ones and the capacity of 96 must read as zero.
    EXPECT_TRUE(all_zero(got + have, (96 - have) * sizeof(int)));
    array_free(a);
}

TEST(MrwArrays, AppendOfTheArrayToItselfSurvivesTheMove)
{
    const char first[] = "abcd";
    MrwArray a = array_append(nullptr, first, 1, 0, 4, 4);
    ASSERT_NE(a, nullptr);
    // All 4 slots are taken, so the array has to grow to 8 while the source pointer still refers
    // to its old data. The append must not read through that pointer after the old block is gone.
    a = array_append(a, mem_lock(a), 1, 4, 4, 4);  // needs to grow
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::memcmp(mem_lock(a), "abcdabcd", 8), 0);
    array_free(a);
}

TEST(MrwArrays, GetAndPutStayInsideTheCapacity)
{
    MrwArray a = array_new(4, sizeof(double));
    ASSERT_NE(a, nullptr);
    const double in[2] = {1.5, -2.25};
    double out[2] = {};
    // Two elements from index 2 fill slots 2 and 3, the last that fit in a capacity of 4.
    EXPECT_EQ(array_put(a, in, 2, 2, sizeof(double)), 0);
    EXPECT_EQ(array_get(a, out, 2, 2, sizeof(double)), 0);
    EXPECT_EQ(out[1], -2.25);
    MrwArray b = array_dup(a);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(mem_size(b), mem_size(a));
    EXPECT_EQ(array_get(b, out, 3, 1, sizeof(double)), 0);
    EXPECT_EQ(out[0], -2.25);

    EXPECT_EQ(array_put(a, in, 3, 2, sizeof(double)), -1);  // one past the end
    // 0xFFFFFFFF + 1 wraps to 0 in 32 bits, so a range check on the plain sum would accept this
    // index.
    EXPECT_EQ(array_get(a, out, 0xFFFFFFFF, 1, sizeof(double)), -1);
    EXPECT_EQ(array_get(nullptr, out, 0, 1, sizeof(double)), -1);
    array_free(a);
    array_free(b);
}

#if SABLEX_CHECKS
TEST(MrwArrays, FailuresAreReportedWithTheirKind)
{
    double out[2] = {};
    MrwArray a = array_new(4, sizeof(double));
    mem_test_reports_clear();
    EXPECT_EQ(array_get(a, out, 3, 2, sizeof(double)), -1);
    // Both failures return -1, and only the reported code tells them apart: 102 for a range beyond
    // the capacity, 100 for a null array. The colon and newline in the pattern keep it from
    // matching part of a longer number.
    EXPECT_NE(std::strstr(mem_test_reports().text, ": 102\n"), nullptr);
    EXPECT_EQ(array_get(nullptr, out, 0, 1, sizeof(double)), -1);
    EXPECT_NE(std::strstr(mem_test_reports().text, ": 100\n"), nullptr);
    array_free(a);
}

TEST(MrwArrays, NullSourceAndHugeSizesAreReported)
{
    mem_test_reports_clear();
    EXPECT_EQ(array_append(nullptr, nullptr, 4, 0, 1, 32), nullptr);
    EXPECT_NE(std::strstr(mem_test_reports().text, ": 103\n"), nullptr);
    EXPECT_EQ(array_new(0x10000, 0x10000), nullptr);
    EXPECT_NE(std::strstr(mem_test_reports().text, ": 101\n"), nullptr);
    // Two failures make two reports, so no failure is reported a second time on its way out.
    EXPECT_EQ(mem_test_reports().count, 2);
}
#endif

// ---------------------------------------------------------------------------
// Queues

// A queue element as a Group child would be: links first, then a payload.
struct Item {
    // Must stay the first member: the queue functions get only the element's handle and find the
    // links at the start of its data.
    MrwQueueLinks links;
    int value;
};

// Returns null when the allocation fails, and the caller has to check. The element belongs to no
// queue until it is inserted.
MemHandle new_item(int value)
{
    MemHandle h = mem_alloc(sizeof(Item));
    if (h)
        mem_lock_as<Item>(h)->value = value;
    return h;
}

// Returns 0 so that the walk goes on to the next element.
int append_value(MemHandle element, std::string* out, void*)
{
    *out += std::to_string(mem_lock_as<Item>(element)->value);
    return 0;
}

// Frees the element while the queue is being walked, which works only if the walk reads the next
// link before it calls the visitor. Afterwards the queue still refers to freed elements, so the
// callers do nothing more with it than free it.
int free_item(MemHandle element, int* freed, void*) noexcept
{
    mem_free(element);
    ++*freed;
    return 0;
}

// Counts its visits and ends the walk with a negative result at the element of value 2.
int stop_at_two(MemHandle element, int* seen, void*)
{
    ++*seen;
    return mem_lock_as<Item>(element)->value == 2 ? -5 : 0;
}

// Spells out the values in queue order, so a queue of 1, 2 and 3 gives "123".
std::string order(MrwQueue q)
{
    std::string s;
    EXPECT_EQ(queue_apply(q, visit_adapt<MrwQueueFn, append_value>, &s, nullptr), 0);
    return s;
}

TEST(MrwQueues, InsertBeforeTheHeadAppends)
{
    MrwQueue q = queue_new();
    ASSERT_NE(q, nullptr);
    // The queue is a ring through its own head, so an empty one is its own neighbour on both
    // sides.
    EXPECT_EQ(queue_next(q), q);
    EXPECT_EQ(queue_prev(q), q);
    MemHandle one = new_item(1), two = new_item(2), three = new_item(3);
    // Inserting before the head puts an element last. After 1 and 3, element 2 goes before 3,
    // which gives 1, 2, 3.
    EXPECT_EQ(queue_insert_before(one, q), 0);
    EXPECT_EQ(queue_insert_before(three, q), 0);
    EXPECT_EQ(queue_insert_before(two, three), 0);
    EXPECT_EQ(order(q), "123");
    EXPECT_EQ(queue_next(q), one);
    EXPECT_EQ(queue_prev(q), three);
    EXPECT_EQ(queue_prev(one), q);
    EXPECT_EQ(queue_next(three), q);
    EXPECT_EQ(queue_prev(three), two);

    int seen = 0;
    // The visitor's -5 reaches the caller as -1: the queue walk does not pass on the visitor's own
    // code.
    EXPECT_EQ(queue_apply(q, visit_adapt<MrwQueueFn, stop_at_two>, &seen, nullptr), -1);
    EXPECT_EQ(seen, 2);

    int freed = 0;
    EXPECT_EQ(queue_apply(q, visit_adapt<MrwQueueFn, free_item>, &freed, nullptr), 0);
    EXPECT_EQ(freed, 3);
    EXPECT_EQ(queue_free(q), 0);
}

TEST(MrwQueues, InsertingAnElementBeforeItselfIsRefused)
{
    MrwQueue q = queue_new();
    MemHandle one = new_item(1), two = new_item(2);
    queue_insert_before(one, q);
    queue_insert_before(two, q);
#if SABLEX_CHECKS
    mem_test_reports_clear();
#endif
    // Linking an element to itself would cut it out of the ring, so the call must fail before it
    // changes any link. The order checked below is still "12".
    EXPECT_EQ(queue_insert_before(two, two), -1);
#if SABLEX_CHECKS
    EXPECT_EQ(mem_test_reports().count, 1);
    EXPECT_STREQ(mem_test_reports().text, "Internal Error CorvidShow  : 69\nPlease Exit Program!");
#endif
    EXPECT_EQ(order(q), "12");
    EXPECT_EQ(queue_insert_before(nullptr, q), -1);
    EXPECT_EQ(queue_insert_before(one, nullptr), -1);
    EXPECT_EQ(order(q), "12");
    int freed = 0;
    queue_apply(q, visit_adapt<MrwQueueFn, free_item>, &freed, nullptr);
    queue_free(q);
}

TEST(MrwQueues, EmptyQueueVisitsNothing)
{
    MrwQueue q = queue_new();
    int seen = 0;
    EXPECT_EQ(queue_apply(q, visit_adapt<MrwQueueFn, stop_at_two>, &seen, nullptr), 0);
    EXPECT_EQ(seen, 0);
    queue_free(q);
    // A null queue is an error, whereas an empty one is a successful walk without visits.
    EXPECT_EQ(queue_apply(nullptr, visit_adapt<MrwQueueFn, stop_at_two>, &seen, nullptr), -1);
    EXPECT_EQ(queue_next(nullptr), nullptr);
}

// ---------------------------------------------------------------------------
// Internal errors

#if SABLEX_CHECKS
TEST(MemErrors, ReportersFormatTheirCodeAndReturnTheirStatus)
{
    mem_test_reports_clear();
    EXPECT_EQ(mem_alloc_error(), -1);
    EXPECT_STREQ(mem_test_reports().text, "Internal Error CorvidShow  : 100\nPlease Exit Program!");
    EXPECT_EQ(mem_alloc_error_null(), nullptr);
    EXPECT_NE(std::strstr(mem_test_reports().text, ": 101\n"), nullptr);
    EXPECT_EQ(mem_lock_error(), -1);
    EXPECT_NE(std::strstr(mem_test_reports().text, ": 102\n"), nullptr);
    EXPECT_EQ(mem_lock_error_null(), nullptr);
    EXPECT_NE(std::strstr(mem_test_reports().text, ": 103\n"), nullptr);
    EXPECT_EQ(mem_test_reports().count, 4);
    EXPECT_EQ(mem_test_reports().severity, 3);
    EXPECT_STREQ(mem_error_message(105), "Internal Error CorvidShow  : 105\nPlease Exit Program!");
}

TEST(MemErrors, TextsAreTranslatedWhenATableIsInstalled)
{
    // The rows live in this test's stack frame, so the table is taken out again before the test
    // ends.
    const MsgPair pairs[] = {{"Please Exit Program!", "Bitte beenden!"},
                             {"Error while reading.", "Lesefehler."}};
    msgstr_test_set_table(pairs, 2);
    // Only the second line of the message has a row in the table, so the first stays in English.
    EXPECT_STREQ(mem_error_message(7), "Internal Error CorvidShow  : 7\nBitte beenden!");
    mem_test_reports_clear();
    MemErrInit();
    // Removing the table does not undo the registration: the texts were looked up during
    // MemErrInit, so "Lesefehler." is still found below.
    msgstr_test_set_table(nullptr, 0);
    const MemTestReports& r = mem_test_reports();
    EXPECT_EQ(r.registrations, 1);
    EXPECT_STREQ(r.table_name, "MemErrInit");
    ASSERT_EQ(r.table_count, 4);
    EXPECT_STREQ(r.table[0], "Error while writing.");
    EXPECT_STREQ(r.table[1], "Error in file format.");
    EXPECT_STREQ(r.table[2], "Lesefehler.");
    EXPECT_STREQ(r.table[3], "%s");
}

// ---------------------------------------------------------------------------
// Allocation failures

// A task over the whole handle layer: a queue of named items, an array
// grown by appends and a copy of it. It releases whatever it built when a
// step fails, as model code must.
int handle_layer_task()
{
    MrwQueue q = queue_new();
    if (!q)
        return -1;
    int status = 0;
    MrwArray a = nullptr, copy = nullptr;
    for (int i = 0; i < 4 && status == 0; i++) {
        MemHandle item = new_item(i);
        MemHandle name = mem_strdup("element");
        // An item that never joined the queue has to be freed here, because the cleanup walk
        // reaches only linked elements. Either handle may be null at this point, which mem_free
        // accepts.
        if (!item || !name || queue_insert_before(item, q) < 0) {
            mem_free(item);
            status = -1;
        }
        mem_free(name);
    }
    for (int i = 0; i < 6 && status == 0; i++) {
        // The result goes into a separate variable so that a failed append does not lose the only
        // handle to the old array. With chunks of 2, the six appends need room for 2, 4 and then 6
        // elements.
        MrwArray grown = array_append(a, &i, sizeof i, static_cast<unsigned>(i), 1, 2);
        if (!grown)
            status = -1;
        else
            a = grown;
    }
    if (status == 0) {
        copy = array_dup(a);
        if (!copy)
            status = -1;
    }
    if (status == 0) {
        // A failed resize leaves the copy valid, so it is replaced only on success and freed below
        // in either case.
        MemHandle big = mem_realloc(copy, 1000);
        if (big)
            copy = big;
        else
            status = -1;
    }
    int freed = 0;
    // Elements go before the queue itself, since the walk needs the head to reach them. The arrays
    // freed afterwards may still be null if an early step failed.
    queue_apply(q, visit_adapt<MrwQueueFn, free_item>, &freed, nullptr);
    queue_free(q);
    array_free(a);
    array_free(copy);
    return status;
}

TEST(MemFailures, EveryFailedAllocationEndsInAFailureWithoutLeaks)
{
    // Leaks are measured against this count and not against zero, as other blocks may already be
    // live.
    long baseline = mem_test_live_blocks();
    int failures = 0;
    // k is the number of allocations allowed to succeed, so each round fails one allocation later
    // than the last. The first round that succeeds has outlasted all of the task's allocations and
    // ends the loop.
    for (long k = 0;; k++) {
        SCOPED_TRACE(k);
        mem_test_reports_clear();
        mem_test_fail_after(k);
        int status = handle_layer_task();
        mem_test_fail_after(-1);
        EXPECT_EQ(mem_test_live_blocks(), baseline);
        if (status == 0)
            break;
        failures++;
        // mem_alloc and mem_realloc leave reporting to their callers; the
        // array, queue and string functions report for themselves.
        ASSERT_LT(k, 100);
    }
    // The queue, four items and four names make nine allocations before the array, its copy and
    // the final resize add more. A lower count would mean that some failures went unnoticed.
    EXPECT_GT(failures, 10);
}
#endif

}  // namespace
