// The per-job module functions, by their real names, in the order a job
// calls them.
#include "api/job_modules.h"

#include <iterator>

namespace {
void init_graphics_model();
}  // namespace

const MrwJobStep mrw_init_steps[] = {
    {"stack_alloc_reset", nullptr},
    {"general_reset", nullptr},
    {"sable_cleanup_reset", nullptr},
    {"protocolor_reset", nullptr},
    {"name_table_clear", nullptr},
    {"install_signal_handlers", nullptr},
    {"sable_init_memory", nullptr},
    {"scanner_init", nullptr},
    {"std_streams_init", nullptr},
    {"vmops_init", nullptr},
    {"arrayops_init", nullptr},
    {"relops_init", nullptr},
    {"cacheops_init", nullptr},
    {"color_init", nullptr},
    {"control_init", nullptr},
    {"destruct_init", nullptr},
    {"dictops_init", nullptr},
    {"psfile_init", nullptr},
    {"psfont_init", nullptr},
    {"pattern_init", nullptr},
    {"resource_init", nullptr},
    {"psgstate_init", nullptr},
    {"psimage_init", nullptr},
    {"mathops_init", nullptr},
    {"matrixops_init", nullptr},
    {"miscops_init", nullptr},
    {"stackops_init", nullptr},
    {"compositeops_init", nullptr},
    {"pathops_init", nullptr},
    {"setstdio_init", nullptr},
    {"statusdict_init", nullptr},
    {"stringops_init", nullptr},
    {"typeops_init", nullptr},
    {"type1_init", nullptr},
    {"unixops_init", nullptr},
    {"init_device_modules", nullptr},
    {"sable_do_builtin", nullptr},
    {"SPSstartup", nullptr},
    {"mrw_init_graphics_model", init_graphics_model},
};
const int mrw_init_step_count = static_cast<int>(std::size(mrw_init_steps));

const MrwJobStep mrw_model_steps[] = {
    {"mrw_reset_model", nullptr},
    {"edit_reset", nullptr},
    {"geom_reset", nullptr},
    {"t1_local_reset", nullptr},
    {"t1_scan_reset", nullptr},
    {"t1_bitmap_reset", nullptr},
    {"pipe_forget_fonts", nullptr},
    {"t1_decode_reset", nullptr},
    {"t1_path_reset", nullptr},
    {"t1_file_cache_reset", nullptr},
    {"t1_unpack_reset", nullptr},
    {"color_names_reset", nullptr},
};
const int mrw_model_step_count = static_cast<int>(std::size(mrw_model_steps));

const MrwJobHooks mrw_job_hooks = {
    .run_command = nullptr,
    .text_free_metric_cache = nullptr,
    .text_reset = nullptr,
    .engine_shutdown = nullptr,
    .run_cleanups = nullptr,
    .page_count = nullptr,
};

const MrwAttachHooks mrw_job_hooks_attach = {
    .install_allocators = nullptr,
};

namespace {
void init_graphics_model()
{
    for (int i = 0; i < mrw_model_step_count; i++)
        if (mrw_model_steps[i].fn)
            mrw_model_steps[i].fn();
}
}  // namespace
