// Registers the output devices and the font devices at every job start,
// in the order their set-up depends on.
#include "devices/device_modules.h"

#include "devices/bmp_device.h"
#include "devices/gif_device.h"
#include "devices/tiff_device.h"
#include "devices/vec_device.h"
#include "fonts/pipeline.h"
#include "interp/glob.h"
#include "interp/memory.h"

void init_device_modules()
{
    pipeline_set_allocator(sable_xalloc, nullptr, sable_xrealloc, sable_xfree);
    set_font_file_locator(path_search);
    init_pipeline_font_ops();
    init_quern_font_ops();
    VEC_initOps();
    init_tiff_device_ops();
    init_gif_device_ops();
    init_bmp_device_ops();
}
