// Small services of the interpreter: the process signal handlers, the
// file search along a directory list, file-name patterns and scratch
// blocks that go away when the operator that made them returns.
#ifndef SABLEX_INTERP_GLOB_H
#define SABLEX_INTERP_GLOB_H

// Job start: handlers for SIGABRT, SIGFPE, SIGILL, SIGSEGV and SIGTERM
// (message, then the host's previous action) and for SIGINT (while the
// executor runs it sets the interrupt flag, and a second one while one is
// pending is dropped; between jobs it goes to the host's own handling).
void install_signal_handlers();

// The first existing file `name` in the ";"-separated directory list (an
// empty element means the name alone; an absolute name or no list tries
// the name alone). Files the document file policy refuses are passed
// over. Borrowed until the next call; null when none exists.
const char* path_search(const char* directories, const char* name);

// File names matching a pattern, as a null-terminated array of names, the
// array and each name from malloc; this system matches none: always null.
char** glob_files(const char* pattern);

// A scratch block of `size` bytes from the heap, or null for size 0 or no
// memory. It lives until the innermost SableStackScope alive when it was
// made ends (the executor opens one around every operator), or until the
// next stack_alloc_reset.
void* stack_alloc(unsigned size);
// Job start: frees every scratch block.
void stack_alloc_reset();

// The newest scratch block, or null.
extern void* sable_scratch_top;

// Frees, when it ends, the scratch blocks made while it was alive. Inline,
// since the executor opens one around every operator and most operators
// make none.
class SableStackScope {
public:
    SableStackScope() noexcept : mark_(sable_scratch_top) {}
    ~SableStackScope()
    {
        if (sable_scratch_top != mark_)
            release();
    }
    SableStackScope(const SableStackScope&) = delete;
    SableStackScope& operator=(const SableStackScope&) = delete;

private:
    void release();
    void* mark_;
};

#endif
