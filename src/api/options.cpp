// The conversion options block, its defaults and getters.
#include "api/options.h"

#include <cstdlib>
#include <cstring>

namespace {

// The initialisers must stay in the field order of MrwOptions, as C++ demands. default_font has to
// be null here: the block is copied from this constant and later frees whatever that pointer
// holds.
constexpr MrwOptions defaults = {
    .incl_images = 1,
    .page_size = {0, 0.0, 0.0},
    .clipping = 1,
    .default_font = nullptr,
    .insert_as = 1,
    .tiff_bpp = 1,
    .tiff_dpi = 75,
    .tiff_compress = 1,
    .vdc_extent = {0, 0, 32000, 32000},
    .scaling_factor = 20.0,
    .scaling_mode = 1,
    .minsize_image = 1000,
    .chars2string = 1,
    .chars2paths = 0,
    .minsize_ojects = 0.0,
    .lines2path = 0,
    .rect2line = 0,
    .ignore_whiterects = 1000,
    .cgmlevel = 1,
    .basedelta = 0.0,
    .officeversion = 7,
    .bboxmargin = 0.0,
    .setclipping = {0.0, 0.0, 0.0, 0.0},
    .settiffclipping = {0.0, 0.0, 0.0, 0.0},
    .scaletext = 1.0,
    .cropping = 0,
    .background_color = {255, 255, 255},
    .ctm_scale = 1.0,
    .setflat = 0.05,
    .decr_pointsize = 0,
    .donotflip = 0,
    .abs_pointsize = 0,
    .leading = 0,
    .language_level = 1,
    .viewport_scale = 1.0,
    .eof_isendoffile = 1,
    .rotate = 0,
    .kerning = 0.0,
};

// Initialised from a constant, so the defaults are in place before any static constructor runs.
MrwOptions options = defaults;
// These five are not fields of MrwOptions, so the options reader sets them through setters and
// opt_reset_defaults has to restore each by name.
int ignore_textobjects = 0;
int ignore_pathobjects = 0;
int ignore_imageobjects = 0;
int memory_ceiling = MRW_MEMORY_CEILING_DEFAULT;
int memory_collect = MRW_MEMORY_COLLECT_DEFAULT;

}  // namespace

// The address stays the same for the life of the process, even across a reset, which assigns into
// the same object. A default_font pointer read from it earlier does not survive a reset or a new
// default font.
MrwOptions* opt_get_options() noexcept { return &options; }

void opt_reset_defaults() noexcept
{
    // Must precede the assignment, which overwrites the pointer with null and would leak the copy.
    std::free(options.default_font);
    options = defaults;
    ignore_textobjects = ignore_pathobjects = ignore_imageobjects = 0;
    memory_ceiling = MRW_MEMORY_CEILING_DEFAULT;
    memory_collect = MRW_MEMORY_COLLECT_DEFAULT;
}

// The old copy is freed before `name` is read, so `name` must not be the block's own default_font.
// The field also ends up null when strdup runs out of memory.
void opt_set_default_font(const char* name) noexcept
{
    std::free(options.default_font);
    options.default_font = name ? strdup(name) : nullptr;
}

int opt_get_page_size() noexcept { return options.page_size.code; }

// Letter is 8.5 by 11 inches at 25.4 mm each: 215.9 by 279.4. For codes without a case the stored
// width and height are returned as they are, 0.0 until something sets them.
void opt_get_page_mm(double* width, double* height) noexcept
{
    switch (options.page_size.code) {
    case MRW_PAGE_LETTER:
        *width = 215.9;
        *height = 279.4;
        break;
    case MRW_PAGE_A4:
        *width = 210.0;
        *height = 297.0;
        break;
    default:
        *width = options.page_size.width;
        *height = options.page_size.height;
        break;
    }
}

// The offset is the Letter height minus the page height: A4 gives 279.4 - 297.0 = -17.6, a custom
// page 200 mm high gives 79.4, and Letter itself gives 0. A change to the heights in
// opt_get_page_mm has to be matched here.
void opt_get_page_yoffset(double* offset) noexcept
{
    switch (options.page_size.code) {
    case MRW_PAGE_A4:
        *offset = -17.6;
        break;
    case MRW_PAGE_CUSTOM:
        *offset = 279.4 - options.page_size.height;
        break;
    default:
        *offset = 0.0;
        break;
    }
}

int opt_get_clipping() noexcept { return options.clipping; }
int opt_get_tiff_dpi() noexcept { return options.tiff_dpi; }
int opt_get_tiff_compress() noexcept { return options.tiff_compress; }
double opt_get_scaling_factor() noexcept { return options.scaling_factor; }
int opt_get_scaling_mode() noexcept { return options.scaling_mode; }
int opt_get_minsize_image() noexcept { return options.minsize_image; }
int opt_get_chars2paths() noexcept { return options.chars2paths; }
// Like the other getters with a pointer parameter, this writes without a null check; the caller
// passes a real variable.
void opt_get_minsize_ojects(double* value) noexcept { *value = options.minsize_ojects; }
int opt_get_lines2path() noexcept { return options.lines2path; }
int opt_get_rect2line() noexcept { return options.rect2line; }
int opt_get_ignore_whiterects() noexcept { return options.ignore_whiterects; }
void opt_get_basedelta(double* value) noexcept { *value = options.basedelta; }
int opt_get_officeversion() noexcept { return options.officeversion; }
double opt_get_bboxmargin() noexcept { return options.bboxmargin; }

// Returns a pointer into the block, not a copy, so later changes show through it. One value other
// than 0 is enough: 0 0 100 0 counts as set. Callers must handle the null.
const double* opt_get_setclipping() noexcept
{
    const double* c = options.setclipping;
    if (c[0] == 0.0 && c[1] == 0.0 && c[2] == 0.0 && c[3] == 0.0)
        return nullptr;
    return c;
}

double opt_get_scaletext() noexcept { return options.scaletext; }
int opt_get_cropping() noexcept { return options.cropping; }

void opt_get_background_color(unsigned short rgb[3]) noexcept
{
    // The mask wraps instead of clamping: 255 stays 255, 65536 becomes 0 and -1 becomes 65535.
    for (int i = 0; i < 3; i++)
        rgb[i] = static_cast<unsigned short>(options.background_color[i] & 0xFFFF);
}

void opt_get_ctm_scale(double* value) noexcept { *value = options.ctm_scale; }
int opt_get_decr_pointsize() noexcept { return options.decr_pointsize; }
int opt_get_donotflip() noexcept { return options.donotflip; }
int opt_get_abs_pointsize() noexcept { return options.abs_pointsize; }
int opt_get_leading() noexcept { return options.leading; }
int opt_get_language_level() noexcept { return options.language_level; }
double opt_get_viewport_scale() noexcept { return options.viewport_scale; }
int opt_get_eof_isendoffile() noexcept { return options.eof_isendoffile; }
int opt_get_rotate() noexcept { return options.rotate; }
double opt_get_kerning() noexcept { return options.kerning; }

int opt_get_ignore_textobjects() noexcept { return ignore_textobjects; }
int opt_get_ignore_pathobjects() noexcept { return ignore_pathobjects; }
int opt_get_ignore_imageobjects() noexcept { return ignore_imageobjects; }
void opt_set_ignore_textobjects(int v) noexcept { ignore_textobjects = v; }
void opt_set_ignore_pathobjects(int v) noexcept { ignore_pathobjects = v; }
void opt_set_ignore_imageobjects(int v) noexcept { ignore_imageobjects = v; }
int opt_get_memory_ceiling() noexcept { return memory_ceiling; }
int opt_get_memory_collect() noexcept { return memory_collect; }
// Checking on the way in keeps the stored value at 1 or more, so readers need no check of their
// own: 0 or -5 stores 1024, 1 stores 1.
void opt_set_memory_ceiling(int megabytes) noexcept
{
    memory_ceiling = megabytes > 0 ? megabytes : MRW_MEMORY_CEILING_DEFAULT;
}
void opt_set_memory_collect(int megabytes) noexcept
{
    memory_collect = megabytes > 0 ? megabytes : MRW_MEMORY_COLLECT_DEFAULT;
}

// Reads the same field as the tiff_bpp keyword, whose handler stores only 1 to 4.
int mrw_get_color_depth() noexcept { return options.tiff_bpp; }

// Shares its storage with the settiffclipping keyword, so whichever wrote last wins and values
// from the options file are lost after this call. The floats widen to double without change.
void mrw_set_tiff_clipping(float x0, float y0, float x1, float y1) noexcept
{
    options.settiffclipping[0] = x0;
    options.settiffclipping[1] = y0;
    options.settiffclipping[2] = x1;
    options.settiffclipping[3] = y1;
}
