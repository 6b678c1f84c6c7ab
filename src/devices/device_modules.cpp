// The operators of the output-device modules. Until the devices are built,
// the device selectors check and pop their operands and select nothing, so
// a job runs its document and writes no output file.
#include "devices/device_modules.h"

#include <iterator>

#include "devices/bmp_device.h"
#include "devices/gif_device.h"
#include "devices/tiff_device.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/vm.h"

namespace {

// output-name format-code
void op_setvecdevice()
{
    sable_need(2);
    sable_pop_type(SABLE_T_INTEGER);
    sable_pop_type(SABLE_T_STRING);
}

void op_setquernfontdevice() {}

const SableOperator device_ops[] = {
    {.handler = op_setvecdevice, .unwind = nullptr, .name = "setvecdevice"},
    {.handler = op_setquernfontdevice, .unwind = nullptr, .name = "setquernfontdevice"},
};

}  // namespace

void init_device_modules()
{
    sable_add_ops(device_ops, static_cast<int>(std::size(device_ops)));
    init_tiff_device_ops();
    init_gif_device_ops();
    init_bmp_device_ops();
}
