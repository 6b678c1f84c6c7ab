// The operators of the output-device modules. Until the devices are built,
// the device selectors check and pop their operands and select nothing, so
// a job runs its document and writes no output file.
#include "devices/device_modules.h"

#include "devices/vec_device.h"

#include <iterator>

#include "fonts/pipeline.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/glob.h"
#include "interp/memory.h"
#include "interp/vm.h"

namespace {

// output-name
void op_set_raster_device()
{
    sable_need(1);
    sable_pop_type(SABLE_T_STRING);
}

const SableOperator device_ops[] = {
    {.handler = op_set_raster_device, .unwind = nullptr, .name = "settruecolorbmpdevice"},
    {.handler = op_set_raster_device, .unwind = nullptr, .name = "setcolormapbmpdevice"},
    {.handler = op_set_raster_device, .unwind = nullptr, .name = "setgraybmpdevice"},
    {.handler = op_set_raster_device, .unwind = nullptr, .name = "setmonobmpdevice"},
    {.handler = op_set_raster_device, .unwind = nullptr, .name = "settruecolortiffdevice"},
    {.handler = op_set_raster_device, .unwind = nullptr, .name = "setcolormaptiffdevice"},
    {.handler = op_set_raster_device, .unwind = nullptr, .name = "setgraytiffdevice"},
    {.handler = op_set_raster_device, .unwind = nullptr, .name = "setmonotiffdevice"},
    {.handler = op_set_raster_device, .unwind = nullptr, .name = "setcolormapgifdevice"},
};

}  // namespace

void init_device_modules()
{
    pipeline_set_allocator(sable_xalloc, nullptr, sable_xrealloc, sable_xfree);
    set_font_file_locator(path_search);
    init_pipeline_font_ops();
    init_quern_font_ops();
    sable_add_ops(device_ops, static_cast<int>(std::size(device_ops)));
    VEC_initOps();
}
