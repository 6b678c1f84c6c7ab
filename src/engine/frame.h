// The engine frame: the allocator record every engine module allocates
// through, the engine error word, start-up and shut-down of the whole engine,
// the page-output entry point and the engine's two message routines.
#ifndef SABLEX_ENGINE_FRAME_H
#define SABLEX_ENGINE_FRAME_H

#include <cstddef>

// Engine error codes; each carries the name of the PostScript error that the
// operators usually map it to. No engine operation sets any other value.
enum SPSErrorCode : int {
    SPS_ENOCURRENTPOINT = 1,
    SPS_EUNDEFINEDRESULT = 2,
    SPS_EVMERROR = 3,
    SPS_ELIMITCHECK = 4,
    SPS_ERANGECHECK = 5,
    SPS_EINVALIDFONT = 7,
    SPS_EUNDEFINED = 8,
    SPS_EDEVICEERROR = 9,
};

// The four slots through which engine memory is obtained. Each takes the
// caller's source file and line after its own arguments (for debugging; the
// slots ignore them).
struct SPSallocator {
    void* (*malloc)(size_t size, const char* file, int line);
    void* (*calloc)(size_t count, size_t size, const char* file, int line);
    void* (*realloc)(void* block, size_t size, const char* file, int line);
    void (*free)(void* block, const char* file, int line);
};
extern SPSallocator SPS_alloc;

#define SPS_MALLOC(n) SPS_alloc.malloc((n), __FILE__, __LINE__)
#define SPS_REALLOC(p, n) SPS_alloc.realloc((p), (n), __FILE__, __LINE__)
#define SPS_FREE(p) SPS_alloc.free((p), __FILE__, __LINE__)

// The hook types the allocator record forwards to.
using SPSallocfn = void* (*)(size_t size);
using SPScallocfn = void* (*)(size_t count, size_t size);
using SPSreallocfn = void* (*)(void* block, size_t size);
using SPSfreefn = void (*)(void* block);

// Installs the four hooks; a null allocate, reallocate or free hook selects
// the engine's plain default (the runtime heap); a null allocate-zeroed hook
// leaves the calloc slot failing (no engine module calls it). Returns 0.
int SPS_set_allocator(SPSallocfn allocate, SPScallocfn allocate_zeroed,
                      SPSreallocfn reallocate, SPSfreefn release) noexcept;

// The code of the last engine failure; never cleared by the engine.
extern int SPS_errorcode;
// Records `code` as the last engine failure.
void SPS_seterror(int code) noexcept;

// True once the host has cancelled the running job. Long loops (scan
// conversion, image rendering, the outline stroker) poll it and fail with
// SPS_cancelled(), so a cancel is seen within a row, not at the end of a
// fill; the executor then ends the job.
bool SPS_cancel_requested() noexcept;
// -1, with code 2 (undefinedresult) recorded.
int SPS_cancelled() noexcept;

// Starts the engine (nested calls only count): 0, or -1 after the start-up
// message when a module could not be created. May raise only where a module
// reset runs a PostScript callback (none does).
int SPSstartup();
// Stops the engine when the start count returns to 0: 0, or -1 with code 2
// when called once more than SPSstartup.
int SPSshutdown();
// The start count (for tests and the job runner's checks).
int SPS_startcount() noexcept;

// End of page: offers the page to the current device's showpage slot, then
// performs initgraphics. -1 with code 9 (state unchanged) when the device
// fails.
int SPS_showpage(int copies);

// Writes a printf-style engine message to descriptor 2.
void SPS_warning(const char* format, ...) noexcept
    __attribute__((format(printf, 1, 2)));

// The stop for a broken internal invariant of the engine: writes "panic: "
// and the message, then ends the job (never the process). Raises.
[[noreturn]] void panic(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

#endif
