// The graphics model's memory layer: the plain zero-filling allocator that
// the text module and the command-file parser share.
#ifndef SABLEX_MODEL_MEM_H
#define SABLEX_MODEL_MEM_H

// A zero-filled block of `size` bytes, or null when the heap is exhausted.
// A size of 0 still gives a distinct block that CorvidFree accepts. Owned by
// the caller; never raises.
void* CorvidMalloc(unsigned size) noexcept;
// Resizes a block from CorvidMalloc or CorvidRealloc, keeping the first
// min(old, new) bytes; bytes beyond the old size are not zeroed. A null block
// gives a new zero-filled one. Null on failure, and the old block stays valid.
void* CorvidRealloc(void* block, unsigned size) noexcept;
// Frees a block from CorvidMalloc or CorvidRealloc; null is ignored.
void CorvidFree(void* block) noexcept;

#if SABLEX_CHECKS
// Test builds only: lets `n` more allocations of this thread succeed, then
// fails every one until called again; a negative n turns failures off. Lets
// tests sweep each allocation of a task in turn.
void mem_test_fail_after(long n) noexcept;
#endif

#endif
