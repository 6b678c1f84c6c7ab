// The exported functions of libsablex: thin wrappers over the front end. A
// library whose attach failed answers every call with 8.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>

#include "api/fontenum.h"
#include "api/fontmap.h"
#include "api/job.h"
#include "api/messages.h"
#include "api/optfile.h"
#include "api/options.h"
#include "platform/olestr.h"
#include "sablex/mrw.h"

namespace {

// One row of the format list: the code to pass to mrwConvert, the file extension without its dot,
// and a readable name.
struct MrwOutputFormat {
    int code;
    const char* extension;
    const char* description;
};

// Both format enumerations walk this table, so callbacks see the formats in this order.
// MRW_FORMAT_BBOX has no row and is therefore not reported by either.
constexpr MrwOutputFormat output_formats[] = {
    {11, "wmf", "Windows Metafile (WMF)"},
    {16, "emf", "Enhanced Windows Metafile (EMF)"},
    {5, "mif", "FrameMaker (MIF)"},
    {2, "cgm", "Computer Graphics Metafile (CGM)"},
    {3, "wpg", "WordPerfect Graphics (WPG)"},
    {12, "txt", "ASCII text"},
    {22, "svg", "Scalable Vector Graphics (SVG)"},
    {80, "tif", "Tagged Interchange File Format (TIFF)"},
    {81, "gif", "Graphics Interchange Format (GIF)"},
    {82, "bmp", "Microsoft Windows Bitmap (BMP)"},
};
// Adding or dropping a row stops the build until this count is changed too.
static_assert(sizeof output_formats / sizeof output_formats[0] == 10);

// Shares the int result with each function's own values: from mrwEnumFonts, for example, 1 and 0
// tell whether the list was read, while 8 means the library never started.
constexpr int kStartupFailed = MRW_ERR_STARTUP;

// The path kept by mrwLoadOptionsFromFile.
std::mutex options_path_lock;
// Read and written only under options_path_lock.
std::string options_path;

}  // namespace

// Returns from the function that uses it, so it belongs first in a body whose result is an int,
// before any option or job is touched. The do/while wrapper makes it a single statement that takes
// a semicolon.
#define MRW_REQUIRE_ATTACHED()        \
    do {                              \
        if (!mrw_attached())          \
            return kStartupFailed;    \
    } while (0)

extern "C" {

MRW_API int MRW_CALL mrwConvert(const char* input, const char* output, int format,
                                MrwDoneCallback callback, void* user)
{
    MRW_REQUIRE_ATTACHED();
    return mrw_submit_job(input, output, format, callback, user);
}

MRW_API int MRW_CALL mrwCancel(void)
{
    MRW_REQUIRE_ATTACHED();
    return mrw_cancel_job();
}

MRW_API int MRW_CALL mrwLastError(void)
{
    // A result of 8 can thus come from this check as well as from the stored error.
    MRW_REQUIRE_ATTACHED();
    return mrw_get_last_error();
}

// These two stay readable after a failed attach: the buffer then explains
// what to set up.
MRW_API int MRW_CALL mrwLastErrorMessage(char* buffer, unsigned size)
{
    return mrw_copy_message(buffer, size);
}

MRW_API int MRW_CALL mrwLastErrorMessageLength(void)
{
    return static_cast<int>(mrw_message_length());
}

MRW_API int MRW_CALL mrwEnumOutputFormats(MrwFormatCallback callback, void* user)
{
    MRW_REQUIRE_ATTACHED();
    // Without a callback there is nothing to report, and the result is 0 just as after a full run.
    if (!callback)
        return 0;
    // The callback's int result is ignored, so it cannot end the enumeration early.
    for (const MrwOutputFormat& f : output_formats)
        callback(f.code, f.extension, f.description, user);
    return 0;
}

MRW_API int MRW_CALL mrwEnumOutputFormatsW(MrwFormatCallbackW callback, void* user)
{
    MRW_REQUIRE_ATTACHED();
    for (const MrwOutputFormat& f : output_formats) {
        // Each row gets fresh strings that live for one round of the loop. They are made and freed
        // even when callback is null, so a null callback only skips the call.
        BSTR ext = ole_string_from_ansi(f.extension, 100);
        BSTR desc = ole_string_from_ansi(f.description, 100);
        if (callback)
            callback(f.code, ext, desc, user);
        SysFreeString(ext);
        SysFreeString(desc);
    }
    return 0;
}

MRW_API int MRW_CALL mrwEnumFonts(MrwFontCallback callback, void* user)
{
    MRW_REQUIRE_ATTACHED();
    return mrw_enum_fonts(callback, user);
}

MRW_API int MRW_CALL mrwEnumFontsW(MrwFontCallbackW callback, void* user)
{
    MRW_REQUIRE_ATTACHED();
    return mrw_enum_fonts_w(callback, user);
}

MRW_API int MRW_CALL mrwLoadOptionsFromFile(const char* path)
{
    MRW_REQUIRE_ATTACHED();
    // Declared outside the locked block so that it outlives the lock. The file is then read from
    // this private copy, and another thread may replace options_path meanwhile without disturbing
    // the load.
    std::string copy;
    {
        std::lock_guard<std::mutex> hold(options_path_lock);
        // Assigning a string can run out of memory and throw. The exception is stopped here so
        // that it does not reach a C caller; the load is then skipped and the result is still 0.
        try {
            // A null path is kept as an empty string, since a std::string cannot be built from
            // null.
            options_path = path ? path : "";
            copy = options_path;
        } catch (...) {
            return 0;
        }
    }
    opt_load_file(copy.c_str());  // its result is not passed on
    return 0;
}

MRW_API int MRW_CALL mrwMapFont(const char* name, int style, const char* target,
                                int target_style)
{
    MRW_REQUIRE_ATTACHED();
    // The comparison ignores case, so "Default" and "DEFAULT" match too. In this branch style
    // plays no part and no substitution is added. A null name skips the comparison and goes on to
    // fontmap_add.
    if (name && strcasecmp(name, "default") == 0) {
        mrw_map_default_font(target, target_style);
        return 0;
    }
    // Turns fontmap_add's true for success into the API's 0, and false into 1.
    return fontmap_add(name, style, target, target_style) ? 0 : 1;
}

MRW_API int MRW_CALL mrwRemoveFontMappings(void)
{
    MRW_REQUIRE_ATTACHED();
    fontmap_clear();
    return 0;
}

MRW_API int MRW_CALL mrwIgnoreImages(int ignore)
{
    MRW_REQUIRE_ATTACHED();
    opt_set_ignore_imageobjects(ignore);
    return 0;
}

MRW_API int MRW_CALL mrwIgnoreText(int ignore)
{
    MRW_REQUIRE_ATTACHED();
    opt_set_ignore_textobjects(ignore);
    return 0;
}

MRW_API int MRW_CALL mrwIgnorePaths(int ignore)
{
    MRW_REQUIRE_ATTACHED();
    opt_set_ignore_pathobjects(ignore);
    return 0;
}

MRW_API int MRW_CALL mrwScaleText(float percent)
{
    MRW_REQUIRE_ATTACHED();
    // Callers give a percentage and the options hold a factor: 50 is stored as about 0.5 and 100
    // as about 1. The product is formed in float and then widened, so it carries float precision
    // only.
    opt_get_options()->scaletext = static_cast<double>(percent * 0.01f);
    return 0;
}

MRW_API int MRW_CALL mrwSetInsertMode(int mode)
{
    MRW_REQUIRE_ATTACHED();
    opt_get_options()->insert_as = mode;
    return 0;
}

MRW_API int MRW_CALL mrwSetVdcExtent(const int extent[4])
{
    MRW_REQUIRE_ATTACHED();
    // A null extent leaves the earlier one in place. The array parameter is really a pointer, so
    // the caller must supply four ints; nothing here can check the length.
    if (extent)
        std::memcpy(opt_get_options()->vdc_extent, extent, 4 * sizeof(int));
    return 0;
}

MRW_API int MRW_CALL mrwConvertCharactersToString(int on)
{
    MRW_REQUIRE_ATTACHED();
    opt_get_options()->chars2string = on;
    // Independent of mrwConvertCharactersToPaths: setting one flag does not clear the other.
    return 0;
}

MRW_API int MRW_CALL mrwConvertCharactersToPaths(int on)
{
    MRW_REQUIRE_ATTACHED();
    opt_get_options()->chars2paths = on;
    return 0;
}

MRW_API int MRW_CALL mrwSetClippingMode(int mode)
{
    MRW_REQUIRE_ATTACHED();
    opt_get_options()->clipping = mode;
    return 0;
}

MRW_API int MRW_CALL mrwSetCroppingMode(int mode)
{
    MRW_REQUIRE_ATTACHED();
    opt_get_options()->cropping = mode;
    return 0;
}

MRW_API int MRW_CALL mrwSetPageSize(float width_mm, float height_mm)
{
    MRW_REQUIRE_ATTACHED();
    MrwOptions* o = opt_get_options();
    // The code is set together with the two sizes, so a call here replaces whatever page choice
    // was stored before. The sizes are passed on in millimetres without conversion: 210 by 297 is
    // stored as 210 and 297.
    o->page_size.code = MRW_PAGE_CUSTOM;
    o->page_size.width = width_mm;
    o->page_size.height = height_mm;
    return 0;
}

MRW_API int MRW_CALL mrwSetCGMVersion(int version)
{
    MRW_REQUIRE_ATTACHED();
    opt_get_options()->cgmlevel = version;
    return 0;
}

MRW_API int MRW_CALL mrwSetOfficeVersion(int version)
{
    MRW_REQUIRE_ATTACHED();
    opt_get_options()->officeversion = version;
    return 0;
}

MRW_API int MRW_CALL mrwSetBBoxMargin(float margin)
{
    MRW_REQUIRE_ATTACHED();
    opt_get_options()->bboxmargin = margin;
    return 0;
}

MRW_API int MRW_CALL mrwSetClippingRectangle(float x0, float y0, float x1, float y1)
{
    MRW_REQUIRE_ATTACHED();
    // The corners are stored in argument order, x before y, and are not sorted, so x0 greater than
    // x1 stays that way.
    double* c = opt_get_options()->setclipping;
    c[0] = x0;
    c[1] = y0;
    c[2] = x1;
    c[3] = y1;
    return 0;
}

MRW_API int MRW_CALL mrwSetDPI(int dpi)
{
    MRW_REQUIRE_ATTACHED();
    // Despite the general name, the value goes to the TIFF resolution field.
    opt_get_options()->tiff_dpi = dpi;
    return 0;
}

MRW_API int MRW_CALL mrwSetTIFFCompression(int compression)
{
    MRW_REQUIRE_ATTACHED();
    opt_get_options()->tiff_compress = compression;
    return 0;
}

MRW_API int MRW_CALL mrwSetScalingMode(int mode)
{
    MRW_REQUIRE_ATTACHED();
    opt_get_options()->scaling_mode = mode;
    return 0;
}

MRW_API int MRW_CALL mrwSetColorDepth(int mode)
{
    MRW_REQUIRE_ATTACHED();
    // The mode is stored unchanged in the TIFF options, beside the resolution and compression set
    // above.
    opt_get_options()->tiff_bpp = mode;
    return 0;
}

MRW_API int MRW_CALL mrwSetBaseDelta(float delta)
{
    MRW_REQUIRE_ATTACHED();
    opt_get_options()->basedelta = delta;
    return 0;
}

}  // extern "C"
