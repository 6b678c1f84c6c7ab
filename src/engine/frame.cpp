// The engine frame: allocator hooks, the error word, start-up and shut-down,
// end of page and the engine's messages.
#include "engine/frame.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "devices/dither.h"
#include "engine/boundpath.h"
#include "engine/cache.h"
#include "engine/edgemap.h"
#include "engine/font.h"
#include "engine/gstate.h"
#include "engine/path.h"
#include "engine/pathalg.h"
#include "engine/scan.h"
#include "engine/shape.h"
#include "engine/span.h"
#include "engine/strokeoutline.h"
#include "engine/strokepath.h"
#include "interp/diag.h"
#include "interp/interrupt.h"

// Engine memory passes through SPS_alloc, whose slots drop the source position and forward to
// replaceable hooks. SPSstartup and SPSshutdown keep a nesting count, so the modules are set up by
// the first start and torn down by the matching last stop. Failures are reported by a return value
// together with the single error word here, which each new failure overwrites.
int SPS_errorcode;

// ---------------------------------------------------------------- allocator

namespace {

void* default_realloc(void* block, size_t size)
{
    return block ? std::realloc(block, size) : std::malloc(size);
}

void default_free(void* block)
{
    if (block)
        std::free(block);
}

struct Hooks {
    SPSallocfn allocate = std::malloc;
    // Null means that the calloc slot returns null; there is no built-in fallback as for the other
    // three.
    SPScallocfn allocate_zeroed = nullptr;
    SPSreallocfn reallocate = default_realloc;
    SPSfreefn release = default_free;
};
Hooks hooks;

void* slot_malloc(size_t size, const char*, int) { return hooks.allocate(size); }

void* slot_calloc(size_t count, size_t size, const char*, int)
{
    return hooks.allocate_zeroed ? hooks.allocate_zeroed(count, size) : nullptr;
}

// A null block goes to the allocate hook, so an installed reallocate hook never has to handle
// null.
void* slot_realloc(void* block, size_t size, const char*, int)
{
    return block ? hooks.reallocate(block, size) : hooks.allocate(size);
}

void slot_free(void* block, const char*, int)
{
    if (block)
        hooks.release(block);
}

int start_count;

}  // namespace

SPSallocator SPS_alloc = {slot_malloc, slot_calloc, slot_realloc, slot_free};

// Blocks still held when the hooks change will later go to the new release hook, so the two sets
// must be compatible or the switch must come before any allocation.
int SPS_set_allocator(SPSallocfn allocate, SPScallocfn allocate_zeroed,
                      SPSreallocfn reallocate, SPSfreefn release) noexcept
{
    hooks.allocate = allocate ? allocate : std::malloc;
    hooks.allocate_zeroed = allocate_zeroed;
    hooks.reallocate = reallocate ? reallocate : default_realloc;
    hooks.release = release ? release : default_free;
    SPS_alloc = {slot_malloc, slot_calloc, slot_realloc, slot_free};
    return 0;
}

void SPS_seterror(int code) noexcept { SPS_errorcode = code; }

bool SPS_cancel_requested() noexcept { return sable_host_cancel_pending(); }

int SPS_cancelled() noexcept
{
    SPS_seterror(SPS_EUNDEFINEDRESULT);
    return -1;
}

// ------------------------------------------------------- start and shut-down

int SPSstartup()
{
    // Counted before any module is set up, so a start that fails still needs its own SPSshutdown.
    if (start_count++ != 0)
        return 0;
    SPS_init_boundpath();
    SPS_init_cache();
    SPS_init_shape();
    SPS_clear_dither_tables();
    SPS_init_edgemap();
    SPS_init_pathalg();
    SPS_init_span();
    SPS_init_strokepath();
    SPS_init_strokeoutline();
    // The order matters: the graphics state creates a path while it initialises, so the path
    // module comes first. The first failure skips the remaining steps.
    if (SPS_init_path() < 0 || SPS_init_gstate() < 0 || SPS_init_font() < 0 ||
        SPS_initclip() < 0) {
        SPS_warning("sps: SPSstartup: memory allocation error!\n");
        return -1;
    }
    return 0;
}

// After two starts, the first stop takes the count from 2 to 1 and frees nothing, and the second
// reaches 0 and frees all. A third would give -1, so the count is put back to 0 and the call
// fails.
int SPSshutdown()
{
    if (--start_count > 0)
        return 0;
    if (start_count < 0) {
        SPS_seterror(SPS_EUNDEFINEDRESULT);
        start_count = 0;
        return -1;
    }
    SPS_free_pathalg();
    SPS_free_font();
    // Drops the paths held by the current and saved states, so it has to precede the path check
    // and the freeing of the path module.
    SPS_free_gstate();
    SPS_free_scan();
    SPS_check_paths();
    SPS_free_path();
    return 0;
}

int SPS_startcount() noexcept { return start_count; }

int SPS_showpage(int copies)
{
    SPSdevice* dev = SPS_gstate.device;
    // A suspended device, or one without the slot, is passed over and the page still ends with a
    // reset state. Only a result of -1 counts as failure.
    if (dev && dev->suspendcount == 0 && dev->procs->showpage &&
        dev->procs->showpage(dev, copies) == -1) {
        SPS_seterror(SPS_EDEVICEERROR);
        return -1;
    }
    SPS_initgraphics();
    return 0;
}

// ----------------------------------------------------------------- messages

namespace {
// Formats into buf; an encoding failure leaves it empty.
void format_into(char* buf, size_t size, const char* format, va_list ap) noexcept
{
    if (std::vsnprintf(buf, size, format, ap) < 0)
        buf[0] = '\0';
}
}  // namespace

void SPS_warning(const char* format, ...) noexcept
{
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    format_into(buf, sizeof buf, format, ap);
    va_end(ap);
    sable_eprintf("%s", buf);
}

void panic(const char* format, ...)
{
    char buf[1000];
    va_list ap;
    va_start(ap, format);
    format_into(buf, sizeof buf, format, ap);
    va_end(ap);
    sable_fatal("panic: %s", buf);
}
