// The model's memory layer: the plain allocator over the runtime heap, the
// size-prefixed handles built on it, arrays, queues and the internal-error
// reporters.
#include "model/mem.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/msgstr.h"

namespace {

// ===========================================================================
// Records

// The size word before a handle's data, padded so that the data keeps the
// heap's own alignment.
struct alignas(std::max_align_t) Prefix {
    // Counts the data bytes only, without the prefix.
    std::uint32_t size;
};
// The alignment of Prefix rounds its size up to a multiple of the heap's alignment, so handles sit
// a whole number of alignment units into the block.
constexpr unsigned PREFIX = sizeof(Prefix);

// The largest data size whose block (data and prefix) still has a 32-bit size.
constexpr unsigned MAX_DATA = UINT_MAX - PREFIX;

// Reporters' codes.
enum : int {
    // Each kind of failure has two codes: the even one is reported by functions that return -1,
    // the odd one by those that return null.
    CODE_ALLOC = 100,
    CODE_ALLOC_NULL = 101,
    CODE_LOCK = 102,
    CODE_LOCK_NULL = 103,
    CODE_QUEUE_SELF = 69,
};

constexpr int SEVERITY = 3;
constexpr int REPORT_SIZE = 128;

// mem_error_message returns this buffer, so the next message overwrites the text of the last one.
char report_text[REPORT_SIZE];
// 0 until MemErrInit stores the value given by the sink.
std::uint16_t base_code;

// ===========================================================================
// Helpers

#if SABLEX_CHECKS
thread_local long allocations_left = -1;
// Counted per thread: a block freed on another thread lowers that thread's count, not the count of
// the one that allocated it.
thread_local long live_blocks = 0;
MemTestReports reports;

bool refuse_allocation() noexcept
{
    // A negative value means no limit. With 2 left, two requests pass and every later one is
    // refused until the value is set again.
    if (allocations_left < 0)
        return false;
    if (allocations_left == 0)
        return true;
    allocations_left--;
    return false;
}
void count_block(long delta) noexcept { live_blocks += delta; }
#else
constexpr bool refuse_allocation() noexcept { return false; }
constexpr void count_block(long) noexcept {}
#endif

// The runtime may answer a request for 0 bytes with null, which callers
// would take for exhaustion, and realloc(p, 0) may free p; ask for 1 byte
// instead so that 0 behaves like every other size.
size_t heap_size(unsigned size) noexcept { return size ? size : 1; }

Prefix* prefix_of(MemHandle handle) noexcept
{
    // The handle must be non-null and come from handle_of; the callers test for null first.
    return reinterpret_cast<Prefix*>(reinterpret_cast<char*>(handle) - PREFIX);
}
MemHandle handle_of(void* block) noexcept
{
    return reinterpret_cast<MemHandle>(static_cast<char*>(block) + PREFIX);
}

// The error sink of this system discards what it is given; only test builds
// keep a record of it.
unsigned sink_register([[maybe_unused]] const char* name,
                       [[maybe_unused]] const char* const* table,
                       [[maybe_unused]] int count) noexcept
{
#if SABLEX_CHECKS
    reports.registrations++;
    reports.table_name = name;
    reports.table = table;
    reports.table_count = count;
#endif
    return 0;
}
void sink_report([[maybe_unused]] unsigned base, int, [[maybe_unused]] int severity,
                 [[maybe_unused]] const char* text) noexcept
{
#if SABLEX_CHECKS
    reports.count++;
    reports.base = base;
    reports.severity = severity;
    // The text is copied because report_text changes with the next message; the name and table
    // above are kept as pointers only.
    std::snprintf(reports.text, sizeof reports.text, "%s", text);
#endif
}

int report_code(int code) noexcept
{
    // The result is -1, so a caller can report and return its failure status in one statement.
    return mem_report_error(mem_error_message(code));
}

// Elements to bytes, or false when the product leaves the handle range.
bool element_bytes(std::uint64_t count, unsigned element_size, unsigned* bytes) noexcept
{
    // The product is made in 64 bits: 0x10000 elements of 0x10000 bytes give 2^32 and are refused,
    // where a 32-bit product would be 0 and pass.
    std::uint64_t total = count * element_size;
    if (total > MAX_DATA)
        return false;
    *bytes = static_cast<unsigned>(total);
    return true;
}

bool inside(const void* p, const void* block, unsigned size) noexcept
{
    // The addresses are compared as integers because ordering pointers into unrelated blocks is
    // not defined by the language. The end is excluded, and a size of 0 contains nothing.
    auto a = reinterpret_cast<std::uintptr_t>(p);
    auto b = reinterpret_cast<std::uintptr_t>(block);
    return a >= b && a < b + size;
}

// Checks a range of elements against the array's capacity and gives its
// address and length in bytes.
bool element_range(MrwArray array, unsigned index, unsigned count, unsigned element_size,
                   char** at, unsigned* bytes) noexcept
{
    // end is the byte just past the range. The sum of index and count is made in 64 bits, so
    // 0xFFFFFFFF plus 1 does not wrap to 0. The limit is the capacity; the handle does not know
    // how many elements are in use.
    unsigned end = 0;
    if (!element_bytes(std::uint64_t(index) + count, element_size, &end) ||
        end > mem_size(array))
        return false;
    *at = static_cast<char*>(mem_lock(array)) + std::uint64_t(index) * element_size;
    *bytes = count * element_size;
    // A null array has size 0, so an empty range at index 0 passes the check above and is refused
    // here.
    return *at != nullptr;
}

// array_get and array_put: one checked copy between the array and a buffer.
int copy_elements(MrwArray array, void* buffer, unsigned index, unsigned count,
                  unsigned element_size, bool into_array) noexcept
{
    // A missing array is reported as an allocation error, while a bad range or buffer is a lock
    // error.
    if (!array)
        return mem_alloc_error();
    char* at = nullptr;
    unsigned length = 0;
    // A null buffer is accepted only when there is nothing to copy; the length test below then
    // keeps it away from memcpy.
    if (!element_range(array, index, count, element_size, &at, &length) || (!buffer && length))
        return mem_lock_error();
    if (length)
        std::memcpy(into_array ? at : buffer, into_array ? buffer : at, length);
    mem_unlock(array);
    return 0;
}

MrwQueueLinks* links_of(MemHandle element) noexcept
{
    return mem_lock_as<MrwQueueLinks>(element);
}

}  // namespace

// ===========================================================================
// Plain allocation

void* CorvidMalloc(unsigned size) noexcept
{
    if (refuse_allocation())
        return nullptr;
    // calloc fills the block with zeros, and the handles, arrays and queue links built on it rely
    // on that.
    void* block = std::calloc(1, heap_size(size));
    if (block)
        count_block(1);
    return block;
}

void* CorvidCalloc(unsigned count, unsigned size) noexcept
{
    unsigned bytes = 0;
    // Uses the handle limit too, so a product above MAX_DATA is refused before the heap is asked.
    if (!element_bytes(count, size, &bytes))
        return nullptr;
    return CorvidMalloc(bytes);
}

void* CorvidRealloc(void* block, unsigned size) noexcept
{
    if (!block)
        return CorvidMalloc(size);
    // A refusal looks like a failed realloc: null is returned and the old block stays valid and
    // owned by the caller.
    if (refuse_allocation())
        return nullptr;
    // The live count stays as it is, since a moved block is still one block. Bytes added by growth
    // are not cleared here; mem_realloc does that on request.
    return std::realloc(block, heap_size(size));
}

void CorvidFree(void* block) noexcept
{
    // Null is not counted, so freeing it leaves the live count right.
    if (block)
        count_block(-1);
    std::free(block);
}

// ===========================================================================
// Memory handles

MemHandle mem_alloc(unsigned size, unsigned) noexcept
{
    // Keeps size + PREFIX from wrapping to a small request. The flags are ignored, because
    // CorvidMalloc clears every new block anyway.
    if (size > MAX_DATA)
        return nullptr;
    void* block = CorvidMalloc(size + PREFIX);
    if (!block)
        return nullptr;
    static_cast<Prefix*>(block)->size = size;
    return handle_of(block);
}

int mem_free(MemHandle handle) noexcept
{
    // Null is skipped because the prefix address would be computed from it. The result is 1 in
    // either case.
    if (handle)
        CorvidFree(prefix_of(handle));
    return 1;
}

MemHandle mem_realloc(MemHandle handle, unsigned size, unsigned flags) noexcept
{
    if (!handle)
        return mem_alloc(size, flags);
    if (size > MAX_DATA)
        return nullptr;
    // Read the old size now: after the realloc the old block may be gone, and the prefix is about
    // to be overwritten.
    unsigned old = prefix_of(handle)->size;
    void* block = CorvidRealloc(prefix_of(handle), size + PREFIX);
    // On failure the handle and its recorded size are unchanged, so the caller still owns usable
    // data.
    if (!block)
        return nullptr;
    static_cast<Prefix*>(block)->size = size;
    MemHandle moved = handle_of(block);
    // Only growth is cleared: going from 64 to 96 bytes with MEM_ZERO clears bytes 64 to 95.
    // Without the flag they are undefined.
    if ((flags & MEM_ZERO) && size > old)
        std::memset(reinterpret_cast<char*>(moved) + old, 0, size - old);
    return moved;
}

MemHandle mem_dup(MemHandle handle) noexcept
{
    if (!handle)
        return nullptr;
    // The whole capacity is copied, including elements not yet in use. Failure is returned without
    // a report; array_dup adds one.
    unsigned size = mem_size(handle);
    MemHandle copy = mem_alloc(size);
    if (copy)
        std::memcpy(mem_lock(copy), mem_lock(handle), size);
    return copy;
}

unsigned mem_size(MemHandle handle) noexcept
{
    return handle ? prefix_of(handle)->size : 0;
}

void* mem_lock(MemHandle handle) noexcept
{
    // A handle is the address of its data, so locking pins nothing and null stays null. The
    // address holds until the handle is reallocated or freed.
    return handle;
}

int mem_unlock(MemHandle) noexcept
{
    // Nothing was pinned, so a path that returns without unlocking leaves nothing behind.
    return 1;
}

MemHandle mem_strdup(const char* text) noexcept
{
    if (!text)
        return mem_lock_error_null();
    size_t length = std::strlen(text);
    // Leaves room for the terminating zero, so length + 1 is at most MAX_DATA and fits the 32-bit
    // size.
    if (length >= MAX_DATA)
        return mem_alloc_error_null();
    MemHandle copy = mem_alloc(static_cast<unsigned>(length + 1));
    if (!copy)
        return mem_alloc_error_null();
    void* data = mem_lock(copy);
    if (!data)
        return mem_lock_error_null();
    std::memcpy(data, text, length + 1);
    mem_unlock(copy);
    return copy;
}

// ===========================================================================
// Arrays

MrwArray array_new(unsigned count, unsigned element_size) noexcept
{
    // A count of 0 is not a failure: it gives a valid handle of size 0. The elements start as
    // zeros.
    unsigned bytes = 0;
    if (!element_bytes(count, element_size, &bytes))
        return mem_alloc_error_null();
    MrwArray array = mem_alloc(bytes);
    if (!array)
        return mem_alloc_error_null();
    return array;
}

MrwArray array_append(MrwArray dst, const void* source, unsigned element_size, unsigned dst_count,
                      unsigned n, unsigned chunk) noexcept
{
    // A null source is an error even when n is 0.
    if (!source)
        return mem_lock_error_null();
    if (chunk == 0)
        chunk = 1;  // a chunk of nothing would divide by zero; grow exactly
    if (!dst) {
        // A new array has no elements in use, so whatever count the caller passed is dropped.
        dst_count = 0;
        dst = array_new(n > chunk ? n : chunk, element_size);
        if (!dst)
            return nullptr;
    } else {
        // Rounds up to whole chunks: 5 elements plus 4 with a chunk of 8 gives (9 + 7) / 8 * 8 =
        // 16. The sum is made in 64 bits so that it cannot wrap.
        std::uint64_t needed = (std::uint64_t(dst_count) + n + chunk - 1) / chunk * chunk;
        unsigned bytes = 0;
        if (!element_bytes(needed, element_size, &bytes))
            return mem_alloc_error_null();
        unsigned size = mem_size(dst);
        // The array only grows; spare capacity is used up before the block is reallocated.
        if (bytes > size) {
            // Appending part of the array to itself: the source moves with it.
            bool own = inside(source, mem_lock(dst), size);
            // The offset is taken before the block can move, when the old address still means
            // something. It is used only if own is true.
            std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(source) -
                                    reinterpret_cast<std::uintptr_t>(mem_lock(dst));
            // MEM_ZERO keeps elements beyond the appended ones at zero, as in a new array. If this
            // fails, dst is still valid and still the caller's.
            MrwArray grown = mem_realloc(dst, bytes, MEM_ZERO);
            if (!grown)
                return mem_alloc_error_null();
            dst = grown;
            if (own)
                source = static_cast<const char*>(mem_lock(dst)) + offset;
        }
    }
    char* at = nullptr;
    unsigned length = 0;
    if (!element_range(dst, dst_count, n, element_size, &at, &length))
        return mem_lock_error_null();
    // memmove, because the source may lie in the same array and overlap the destination.
    std::memmove(at, source, length);
    mem_unlock(dst);
    return dst;
}

MrwArray array_dup(MrwArray array) noexcept
{
    MrwArray copy = mem_dup(array);
    // mem_dup gives null both for a null array and for a failed allocation, so either is reported
    // as an allocation error.
    if (!copy)
        return mem_alloc_error_null();
    return copy;
}

int array_free(MrwArray array) noexcept
{
    // The 1 from mem_free is dropped; the array functions use 0 for success.
    mem_free(array);
    return 0;
}

int array_get(MrwArray array, void* buffer, unsigned index, unsigned count,
              unsigned element_size) noexcept
{
    return copy_elements(array, buffer, index, count, element_size, false);
}

int array_put(MrwArray array, const void* buffer, unsigned index, unsigned count,
              unsigned element_size) noexcept
{
    // Dropping const is harmless: with into_array true the buffer is only read.
    return copy_elements(array, const_cast<void*>(buffer), index, count, element_size, true);
}

// ===========================================================================
// Queues

MrwQueue queue_new() noexcept
{
    MrwQueue head = mem_alloc(sizeof(MrwQueueLinks));
    if (!head)
        return mem_alloc_error_null();
    MrwQueueLinks* links = links_of(head);
    if (!links)
        return mem_lock_error_null();
    // A queue is a ring and an empty head points at itself, so inserting and walking need no
    // special case for an empty queue.
    links->prev = head;
    links->next = head;
    mem_unlock(head);
    return head;
}

int queue_free(MrwQueue head) noexcept
{
    // Only the head is freed. The elements remain the caller's and still hold links to it.
    mem_free(head);
    return 0;
}

MemHandle queue_next(MemHandle element) noexcept
{
    if (!element)
        return mem_lock_error_null();
    // After the last element comes the head, not null, so a walk has to stop when it meets the
    // head again.
    return links_of(element)->next;
}

MemHandle queue_prev(MemHandle element) noexcept
{
    if (!element)
        return mem_lock_error_null();
    return links_of(element)->prev;
}

int queue_insert_before(MemHandle element, MemHandle position) noexcept
{
    if (!element || !position)
        return mem_lock_error();
    // Checked before any link changes, as linking an element to itself would cut it off from the
    // ring.
    if (element == position)
        return report_code(CODE_QUEUE_SELF);
    MrwQueueLinks* links = links_of(element);
    MrwQueueLinks* at = links_of(position);
    // Read before the links change. A null here means that position is not in a ring, as with a
    // fresh zeroed element.
    MemHandle before = at->prev;
    if (!before)
        return mem_lock_error();
    // Inserting B before head H when A is last gives A, B, H: inserting before the head appends.
    // The old links of element are overwritten, so it must not still be in a queue. With an empty
    // queue before and position are both the head, and the same four writes hold.
    links->next = position;
    links->prev = before;
    at->prev = element;
    links_of(before)->next = element;
    return 0;
}

int queue_apply(MrwQueue head, MrwQueueFn fn, void* user, void* extra) noexcept
{
    if (!head || !fn)
        return mem_lock_error();
    MemHandle element = links_of(head)->next;
    while (element != head) {
        if (!element)
            return mem_lock_error();
        // The next element is fetched before the call, so fn may unlink or free the element it is
        // given, but not the one after it.
        MemHandle next = links_of(element)->next;
        // A negative result ends the walk and becomes -1; zero and positive results go on.
        if (fn(element, user, extra) < 0)
            return -1;
        element = next;
    }
    return 0;
}

// ===========================================================================
// Internal errors

void MemErrInit() noexcept
{
    static const char* const texts[] = {"Error while writing.", "Error in file format.",
                                        "Error while reading.", "%s"};
    constexpr int count = sizeof texts / sizeof texts[0];
    // Static because the sink may keep its address, as check builds do. Copying texts into it on
    // each call gives msgstr_array the original texts again.
    static const char* table[count];
    std::memcpy(table, texts, sizeof texts);
    msgstr_array(table, count, 0);
    base_code = static_cast<std::uint16_t>(sink_register("MemErrInit", table, count));
}

const char* mem_error_message(int code) noexcept
{
    // snprintf cuts the message at 127 characters and still ends it with a zero.
    std::snprintf(report_text, sizeof report_text, "%s  : %d\n%s",
                  msg_translate("Internal Error CorvidShow"), code,
                  msg_translate("Please Exit Program!"));
    return report_text;
}

int mem_report_error(const char* text) noexcept
{
    sink_report(base_code, 0, SEVERITY, text);
    return -1;
}

int mem_alloc_error(std::source_location) noexcept
{
    // The source location is accepted but not used, here and in the other three reporters; the
    // report carries only the code.
    return report_code(CODE_ALLOC);
}

std::nullptr_t mem_alloc_error_null(std::source_location) noexcept
{
    report_code(CODE_ALLOC_NULL);
    return nullptr;
}

int mem_lock_error(std::source_location) noexcept
{
    return report_code(CODE_LOCK);
}

std::nullptr_t mem_lock_error_null(std::source_location) noexcept
{
    report_code(CODE_LOCK_NULL);
    return nullptr;
}

#if SABLEX_CHECKS
void mem_test_fail_after(long n) noexcept
{
    allocations_left = n < 0 ? -1 : n;
}

long mem_test_live_blocks() noexcept
{
    return live_blocks;
}

const MemTestReports& mem_test_reports() noexcept
{
    // This is a reference to the live record, so later reports show through it; copy it to compare
    // before and after.
    return reports;
}

void mem_test_reports_clear() noexcept
{
    reports = {};
}
#endif
