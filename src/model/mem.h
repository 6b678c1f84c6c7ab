// The graphics model's memory layer: the plain zero-filling allocator,
// size-prefixed memory handles, growable arrays, circular queues and the
// internal-error reporters that every model function calls.
//
// Nothing here raises or aborts. Functions that return a handle or pointer
// give 0 (null) on failure; functions that return a status give 0 or -1.
// Heap exhaustion in the allocator and handle functions is not reported
// (their callers report); the array and queue functions report their own
// failures through the reporters at the end of this header.
#ifndef SABLEX_MODEL_MEM_H
#define SABLEX_MODEL_MEM_H

#include <cstddef>
#include <cstdint>
#include <source_location>

// ---------------------------------------------------------------------------
// Plain allocation (no size word): the text module, the colour-name table,
// the command-file parser and the TIFF glue use it.

// A zero-filled block of `size` bytes, or null when the heap is exhausted.
// A size of 0 still gives a distinct block that CorvidFree accepts. Owned by
// the caller.
void* CorvidMalloc(unsigned size) noexcept;
// A zero-filled block of count * size bytes, or null when the heap is
// exhausted or the product does not fit 32 bits.
void* CorvidCalloc(unsigned count, unsigned size) noexcept;
// Resizes a block from CorvidMalloc, CorvidCalloc or CorvidRealloc, keeping
// the first min(old, new) bytes; bytes beyond the old size are not zeroed. A
// null block gives a new zero-filled one. Null on failure, and the old block
// stays valid.
void* CorvidRealloc(void* block, unsigned size) noexcept;
// Frees a block from CorvidMalloc, CorvidCalloc or CorvidRealloc; null is
// ignored.
void CorvidFree(void* block) noexcept;

// ---------------------------------------------------------------------------
// Memory handles.
//
// A handle is the address of a block's data; the block starts with a size
// word (the number of data bytes) that sits before that address. The prefix
// is padded to the heap's alignment so that data holding doubles or pointers
// stays aligned. Model handles never reach a document, so a handle is a plain
// pointer, not an index into a table. Null is the null handle.

struct MemBlock;  // never defined: a handle is locked to reach its data
using MemHandle = MemBlock*;

// Asks for zero fill (mem_alloc, mem_realloc). mem_alloc zero-fills anyway.
constexpr unsigned MEM_ZERO = 0x200;

// A new handle of `size` zero bytes, or null when the heap is exhausted.
MemHandle mem_alloc(unsigned size, unsigned flags = MEM_ZERO) noexcept;
// Frees the block; the null handle is ignored. Always 1.
int mem_free(MemHandle handle) noexcept;
// Resizes the block to `size` data bytes, keeping the first min(old, new)
// bytes, and returns the handle, which may have moved. With MEM_ZERO the
// bytes beyond the old size are zeroed, without it they are undefined. Null
// on failure, and the old handle stays valid. A null handle gives a new
// zero-filled block.
MemHandle mem_realloc(MemHandle handle, unsigned size, unsigned flags = MEM_ZERO) noexcept;
// A new handle of the same size holding a copy of the data; null on failure
// or for the null handle.
MemHandle mem_dup(MemHandle handle) noexcept;
// The number of data bytes; 0 for the null handle.
unsigned mem_size(MemHandle handle) noexcept;
// The data address (null for the null handle). Locking never moves a block;
// callers still bracket each access with mem_lock and mem_unlock and treat a
// null result as an internal error.
void* mem_lock(MemHandle handle) noexcept;
// Does nothing; always 1, so that it can serve as a filter that accepts
// everything.
int mem_unlock(MemHandle handle) noexcept;
// mem_lock with the data's type.
template <class T>
T* mem_lock_as(MemHandle handle) noexcept
{
    return static_cast<T*>(mem_lock(handle));
}
// A handle of strlen + 1 bytes holding a copy of the NUL-terminated text;
// null after a report (kind 101 for exhaustion, 103 for a null text).
MemHandle mem_strdup(const char* text) noexcept;

// ---------------------------------------------------------------------------
// Arrays: a handle whose data is a run of elements of one size. The array
// keeps neither its element size nor its count: the owner keeps the count
// and passes the element size to every call. Its capacity in bytes is
// mem_size. Indexes and counts are in elements.

using MrwArray = MemHandle;

// A new array of count zeroed elements; null after a kind-101 report.
MrwArray array_new(unsigned count, unsigned element_size) noexcept;
// Appends the first n elements at `source` after the first dst_count
// elements of `dst` and returns the array, which may have moved (the old
// handle is then invalid). A null dst makes a new array of max(n, chunk)
// elements and takes dst_count as 0. Otherwise the capacity grows, when it
// must, to exactly ceil((dst_count + n) / chunk) * chunk elements; the bytes
// beyond the old capacity come back zeroed. `source` may point into dst
// itself. Null after a report: kind 101 when the array cannot grow (dst stays
// valid), 103 for a null source.
MrwArray array_append(MrwArray dst, const void* source, unsigned element_size, unsigned dst_count,
                      unsigned n, unsigned chunk) noexcept;
// A new array with a copy of the contents and the same capacity; null after a
// kind-101 report.
MrwArray array_dup(MrwArray array) noexcept;
// Frees the array; null is ignored. Always 0.
int array_free(MrwArray array) noexcept;
// Copies `count` elements from index `index` into `buffer`. 0, or -1 after a
// report: kind 100 for a null array, 102 for a range outside the capacity.
int array_get(MrwArray array, void* buffer, unsigned index, unsigned count,
              unsigned element_size) noexcept;
// Copies `count` elements from `buffer` into the array at `index`; 0 or -1 as
// for array_get.
int array_put(MrwArray array, const void* buffer, unsigned index, unsigned count,
              unsigned element_size) noexcept;

// ---------------------------------------------------------------------------
// Queues: circular doubly linked lists of handles (a Group's children). Every
// element's data begins with MrwQueueLinks; the head is a handle holding only
// the links, and an empty queue's head points to itself both ways. The queue
// owns nothing: elements belong to whoever inserted them.

using MrwQueue = MemHandle;

struct MrwQueueLinks {
    MemHandle prev;
    MemHandle next;
};

// A visitor of queue_apply: element, then the caller's two words. A negative
// result stops the walk. Typed visitors go through visit_adapt (visit.h).
using MrwQueueFn = int (*)(MemHandle element, void* user, void* extra);

// A new empty queue head; null after a report (kind 101 or 103).
MrwQueue queue_new() noexcept;
// Frees the head only; the elements are the caller's. Always 0.
int queue_free(MrwQueue head) noexcept;
// The element's next (or previous) handle; the head for the last (or first)
// element. Null after a kind-103 report for a null element.
MemHandle queue_next(MemHandle element) noexcept;
MemHandle queue_prev(MemHandle element) noexcept;
// Links `element` immediately before `position`; before the head means at
// the end. 0; -1 when element is position (code 69 reported, the queue
// unchanged) or after a kind-102 report for a null handle on the way.
int queue_insert_before(MemHandle element, MemHandle position) noexcept;
// Calls fn(element, user, extra) for every element from the first to the
// last. Each successor is read before fn is called, so fn may unlink or free
// the element it is given. 0 when every element was visited (also for an
// empty queue); -1 when fn returned a negative value or a link was null.
int queue_apply(MrwQueue head, MrwQueueFn fn, void* user, void* extra) noexcept;

// ---------------------------------------------------------------------------
// Internal errors. The reporters format "Internal Error CorvidShow  : <code>"
// and "Please Exit Program!" (both translated) into one shared 128-byte
// buffer and hand it to the error sink, which shows it nowhere: callers see
// only the status a reporter returns. The caller's place is taken for the
// record and not used.

// Registers the module's message table with the error sink and keeps the
// base code it returns. The model calls it whenever an output device is
// selected.
void MemErrInit() noexcept;

// After a failed allocation in a function returning a status: code 100, -1.
int mem_alloc_error(std::source_location where = std::source_location::current()) noexcept;
// After a failed allocation in a function returning a handle or pointer:
// code 101, null.
std::nullptr_t mem_alloc_error_null(
    std::source_location where = std::source_location::current()) noexcept;
// After a failed lock or a null argument in a function returning a status:
// code 102, -1.
int mem_lock_error(std::source_location where = std::source_location::current()) noexcept;
// The same in a function returning a handle or pointer: code 103, null.
std::nullptr_t mem_lock_error_null(
    std::source_location where = std::source_location::current()) noexcept;

// Formats the reporters' text with another code into the shared buffer and
// returns it (borrowed; the next report overwrites it).
const char* mem_error_message(int code) noexcept;
// Hands a text to the error sink under the module's base code; always -1.
// With mem_error_message, it reports codes of other model modules.
int mem_report_error(const char* text) noexcept;

#if SABLEX_CHECKS
// Test builds only: lets `n` more allocations of this thread succeed, then
// fails every one until called again; a negative n turns failures off. Lets
// tests sweep each allocation of a task in turn.
void mem_test_fail_after(long n) noexcept;
// Test builds only: the number of blocks the allocator has handed out and
// not yet taken back (handles included), for leak checks after each step.
long mem_test_live_blocks() noexcept;

// Test builds only: what the error sink was last given.
struct MemTestReports {
    int count;                // reports since the last clear
    int registrations;        // MemErrInit registrations since the last clear
    int severity;             // of the last report
    unsigned base;            // base code of the last report
    const char* table_name;   // name of the last registration
    const char* const* table; // its message table
    int table_count;
    char text[128];           // the last report's text
};
const MemTestReports& mem_test_reports() noexcept;
void mem_test_reports_clear() noexcept;
#endif

#endif
