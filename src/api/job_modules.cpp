// The per-job module functions, by their real names, in the order a job
// calls them.
#include "api/job_modules.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#include "api/job_command.h"
#include "devices/device_modules.h"
#include "dsc/dsc.h"
#include "engine/frame.h"
#include "fonts/type1/pipe.h"
#include "graphics_ops/cacheops.h"
#include "graphics_ops/colorops.h"
#include "graphics_ops/matrixops.h"
#include "graphics_ops/pathops.h"
#include "graphics_ops/psfont.h"
#include "graphics_ops/psgstate.h"
#include "graphics_ops/psimage.h"
#include "graphics_ops/resource.h"
#include "graphics_ops/type1.h"
#include "graphics_ops/upathops.h"
#include "interp/arrayops.h"
#include "interp/builtin.h"
#include "interp/compositeops.h"
#include "interp/control.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/exec.h"
#include "interp/fileops.h"
#include "interp/glob.h"
#include "interp/mathops.h"
#include "interp/memory.h"
#include "interp/miscops.h"
#include "interp/name.h"
#include "interp/relops.h"
#include "interp/save.h"
#include "interp/scanner.h"
#include "interp/stackops.h"
#include "interp/stream.h"
#include "interp/typeops.h"
#include "model/text_family.h"
#include "interp/unixops.h"
#include "interp/strops.h"
#include "model/builder.h"
#include "model/color_name.h"
#include "model/displaylist.h"
#include "model/path.h"

namespace {
void init_graphics_model();

// The engine's start-up message says what failed; the job goes on and its
// graphics operators report the missing engine.
void engine_startup() { SPSstartup(); }
// The program's result is the executor's stop flag; its errors are
// reported as it runs.
void do_builtin() { sable_do_builtin(); }
// User paths a document never deleted go before the engine stops, so the
// engine's records balance and no handle outlives the job.
void engine_shutdown()
{
    upathops_release();
    SPSshutdown();
}

// The engine's hooks take sizes as size_t; the interpreter's counting layer
// takes 32-bit sizes, as the engine's records never exceed them. The
// engine allocates from functions that may not raise and reports a null
// block as VMerror, so the counting layer's end-of-job on failure stops
// here: the message is written, the engine sees null.
void* engine_alloc(size_t size) noexcept
{
    if (size > 0xFFFFFFFFu)
        return nullptr;
    try {
        return sable_sps_xalloc(static_cast<unsigned>(size));
    } catch (const SableJobEnd&) {
        return nullptr;
    }
}
void* engine_realloc(void* block, size_t size) noexcept
{
    if (size > 0xFFFFFFFFu)
        return nullptr;
    try {
        return sps_xrealloc(block, static_cast<unsigned>(size));
    } catch (const SableJobEnd&) {
        return nullptr;
    }
}
void engine_free(void* block) noexcept
{
    try {
        sps_xfree(block);
    } catch (const SableJobEnd&) {
        // A damaged block: the message is written; the engine goes on.
    }
}

void install_allocators()
{
    sable_install_guarded_allocator();
    SPS_set_allocator(engine_alloc, nullptr, engine_realloc, engine_free);
}
}  // namespace

const MrwJobStep mrw_init_steps[] = {
    {"stack_alloc_reset", stack_alloc_reset},
    {"general_reset", general_reset},
    {"sable_cleanup_reset", sable_cleanup_reset},
    {"protocolor_reset", protocolor_reset},
    {"name_table_clear", name_table_clear},
    {"install_signal_handlers", install_signal_handlers},
    {"sable_init_memory", sable_init_memory},
    {"scanner_init", scanner_init},
    {"std_streams_init", std_streams_init},
    {"vmops_init", vmops_init},
    {"arrayops_init", arrayops_init},
    {"relops_init", relops_init},
    {"cacheops_init", cacheops_init},
    {"color_init", color_init},
    {"control_init", control_init},
    {"destruct_init", destruct_init},
    {"dictops_init", dictops_init},
    {"psfile_init", psfile_init},
    {"psfont_init", psfont_init},
    {"pattern_init", pattern_init},
    {"resource_init", resource_init},
    {"psgstate_init", psgstate_init},
    {"psimage_init", psimage_init},
    {"mathops_init", mathops_init},
    {"matrixops_init", matrixops_init},
    {"miscops_init", miscops_init},
    {"stackops_init", stackops_init},
    {"compositeops_init", compositeops_init},
    {"pathops_init", pathops_init},
    {"setstdio_init", setstdio_init},
    {"statusdict_init", statusdict_init},
    {"stringops_init", stringops_init},
    {"typeops_init", typeops_init},
    {"type1_init", type1_init},
    {"unixops_init", unixops_init},
    {"init_device_modules", init_device_modules},
    {"sable_do_builtin", do_builtin},
    {"SPSstartup", engine_startup},
    {"mrw_init_graphics_model", init_graphics_model},
};
const int mrw_init_step_count = static_cast<int>(std::size(mrw_init_steps));

const MrwJobStep mrw_model_steps[] = {
    {"mrw_reset_model", mrw_reset_model},
    {"edit_reset", edit_reset},
    {"geom_reset", geom_reset},
    {"t1_local_reset", t1_local_reset},
    {"t1_scan_reset", t1_scan_reset},
    {"t1_bitmap_reset", t1_bitmap_reset},
    {"pipe_forget_fonts", pipe_forget_fonts},
    {"t1_decode_reset", t1_decode_reset},
    {"t1_path_reset", t1_path_reset},
    {"t1_file_cache_reset", t1_file_cache_reset},
    {"t1_unpack_reset", t1_unpack_reset},
    {"color_names_reset", color_names_reset},
};
const int mrw_model_step_count = static_cast<int>(std::size(mrw_model_steps));

const MrwJobHooks mrw_job_hooks = {
    .run_command = mrw_run_job_command,
    .text_free_metric_cache = tfFreeMetricCache,
    .text_reset = mrw_text_reset,
    .engine_shutdown = engine_shutdown,
    .run_cleanups = sable_run_job_cleanups,
    .page_count = mrw_page_count,
};

const MrwAttachHooks mrw_job_hooks_attach = {
    .install_allocators = install_allocators,
};

void mrw_run_steps(const MrwJobStep* steps, int count, const char* stop_before)
{
    for (int i = 0; i < count; i++) {
        if (stop_before && std::strcmp(steps[i].name, stop_before) == 0)
            return;
        if (steps[i].fn)
            steps[i].fn();
    }
}

namespace {
void init_graphics_model() { mrw_run_steps(mrw_model_steps, mrw_model_step_count); }
}  // namespace
