// The process-wide block of conversion options with its defaults, and the
// getters through which the devices, the model and the writers read it.
#ifndef SABLEX_API_OPTIONS_H
#define SABLEX_API_OPTIONS_H

// Page-size codes, insert modes, TIFF compressions, scaling modes and font
// styles: the named constants of the options file.
enum {
    MRW_PAGE_LETTER = 0,
    MRW_PAGE_A4 = 1,
    MRW_PAGE_A3 = 2,
    MRW_PAGE_CUSTOM = 10,
    MRW_INSERT_PAGE = 0,
    MRW_INSERT_ANCHOR = 1,
    MRW_TIFF_NONE = 1,
    MRW_TIFF_FAX3 = 3,
    MRW_TIFF_FAX4 = 4,
    MRW_TIFF_LZW = 5,
    MRW_TIFF_PACKBITS = 32773,
    MRW_SCALING_ABSTRACT = 0,
    MRW_SCALING_METRIC = 1,
    MRW_STYLE_NORMAL = 0,
    MRW_STYLE_BOLD = 1,
    MRW_STYLE_ITALIC = 2,
    MRW_STYLE_BOLDITALIC = 3,
};

struct MrwPageSize {
    int code;
    double width;   // custom width, millimetres
    double height;  // custom height, millimetres
};

// Field order and names are those of the options file's keywords.
struct MrwOptions {
    int incl_images;
    MrwPageSize page_size;
    int clipping;
    char* default_font;  // heap copy or null
    int insert_as;
    int tiff_bpp;        // 1 true colour, 2 colour map, 3 gray, 4 monochrome
    int tiff_dpi;
    int tiff_compress;
    int vdc_extent[4];
    double scaling_factor;
    int scaling_mode;
    int minsize_image;
    int chars2string;
    int chars2paths;
    double minsize_ojects;
    int lines2path;
    int rect2line;
    int ignore_whiterects;
    int cgmlevel;
    double basedelta;
    int officeversion;
    double bboxmargin;
    double setclipping[4];
    double settiffclipping[4];
    double scaletext;
    int cropping;
    int background_color[3];
    double ctm_scale;
    double setflat;
    int decr_pointsize;
    int donotflip;
    int abs_pointsize;
    int leading;
    int language_level;
    double viewport_scale;
    int eof_isendoffile;
    int rotate;
    double kerning;
};

// The options block itself; the writers read fields from it directly.
MrwOptions* opt_get_options() noexcept;
// Restores every option, the three outside the block included, to its
// default (the state at load time). For tests and the options reader.
void opt_reset_defaults() noexcept;

// Replaces default_font by a heap copy of name (null clears it).
void opt_set_default_font(const char* name) noexcept;

// The page-size code (MRW_PAGE_...).
int opt_get_page_size() noexcept;
// Page size in millimetres: Letter, A4, or the custom size for every other
// code (A3 included).
void opt_get_page_mm(double* width, double* height) noexcept;
// Vertical offset of the page in the graphics model, millimetres.
void opt_get_page_yoffset(double* offset) noexcept;
int opt_get_clipping() noexcept;
int opt_get_tiff_dpi() noexcept;
int opt_get_tiff_compress() noexcept;
double opt_get_scaling_factor() noexcept;
int opt_get_scaling_mode() noexcept;
int opt_get_minsize_image() noexcept;
int opt_get_chars2paths() noexcept;
void opt_get_minsize_ojects(double* value) noexcept;
int opt_get_lines2path() noexcept;
int opt_get_rect2line() noexcept;
int opt_get_ignore_whiterects() noexcept;
void opt_get_basedelta(double* value) noexcept;
int opt_get_officeversion() noexcept;
double opt_get_bboxmargin() noexcept;
// The four clipping-rectangle values, or null when all four are 0.
const double* opt_get_setclipping() noexcept;
double opt_get_scaletext() noexcept;
int opt_get_cropping() noexcept;
// The low 16 bits of the three background colour values.
void opt_get_background_color(unsigned short rgb[3]) noexcept;
void opt_get_ctm_scale(double* value) noexcept;
int opt_get_decr_pointsize() noexcept;
int opt_get_donotflip() noexcept;
int opt_get_abs_pointsize() noexcept;
int opt_get_leading() noexcept;
int opt_get_language_level() noexcept;
double opt_get_viewport_scale() noexcept;
int opt_get_eof_isendoffile() noexcept;
int opt_get_rotate() noexcept;
double opt_get_kerning() noexcept;

// The three options kept outside the block.
int opt_get_ignore_textobjects() noexcept;
int opt_get_ignore_pathobjects() noexcept;
int opt_get_ignore_imageobjects() noexcept;
void opt_set_ignore_textobjects(int v) noexcept;
void opt_set_ignore_pathobjects(int v) noexcept;
void opt_set_ignore_imageobjects(int v) noexcept;
// The job's memory settings, in megabytes (kept outside the block, like the
// three above): the ceiling of what one job may hold, and how much the VM
// may grow between two collections. Values below 1 restore the default.
constexpr int MRW_MEMORY_CEILING_DEFAULT = 1024;
constexpr int MRW_MEMORY_COLLECT_DEFAULT = 64;
int opt_get_memory_ceiling() noexcept;
int opt_get_memory_collect() noexcept;
void opt_set_memory_ceiling(int megabytes) noexcept;
void opt_set_memory_collect(int megabytes) noexcept;

// The raster colour mode (tiff_bpp).
int mrw_get_color_depth() noexcept;
// Sets settiffclipping; the vector device calls it in the bounding-box pass.
void mrw_set_tiff_clipping(float x0, float y0, float x1, float y1) noexcept;

#endif
