// The executor, its error frames and the job's cleanup list.
#include "interp/exec.h"

#include "interp/memory.h"

namespace {
SableCleanup* cleanups = nullptr;
}  // namespace

// ---------------------------------------------------------------- cleanup list

SableCleanup* sable_push_cleanup(void (*fn)(void*), void* arg)
{
    auto* node = static_cast<SableCleanup*>(sable_malloc(sizeof(SableCleanup)));
    if (!node)
        return nullptr;
    SableCleanup* previous = cleanups;
    node->next = previous;
    node->fn = fn;
    node->arg = arg;
    cleanups = node;
    return previous;
}

void sable_run_cleanups(SableCleanup* mark)
{
    while (cleanups && cleanups != mark) {
        SableCleanup* node = cleanups;
        cleanups = node->next;
        node->fn(node->arg);
        sable_free(node);
    }
}

void sable_run_job_cleanups()
{
    sable_run_cleanups(nullptr);
    sable_memory_leak_report();
}

void sable_cleanup_reset() { cleanups = nullptr; }
