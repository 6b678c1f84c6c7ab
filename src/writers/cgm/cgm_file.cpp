// The CGM file's frame: metafile descriptor, picture box and VDC mapping,
// picture descriptor and the end of picture and metafile.
#include <cmath>
#include <cstring>

#include "api/options.h"
#include "model/displaylist.h"
#include "model/dl_clipstack.h"
#include "platform/saturate.h"
#include "writers/cgm/cgm.h"
#include "writers/common/text_angle.h"
#include "writers/common/binout.h"

// Frames one page as a binary CGM file and holds the mapping from millimetres to VDC.
// cgm_render_file drives the sequence: metafile descriptor, mapping, picture descriptor, the
// display list walked through the renderer, the last pending text, then the end elements. The
// mapping, page origin and picture-open flag are file-wide variables, so the mapping must be set
// before an extent or point is converted. An element's header carries its parameter length and
// goes out first, so lengths are worked out before the data is written.
const char* const cgm_font_names[CGM_FONT_COUNT] = {
    "AvantGarde-Book", "AvantGarde-BookOblique", "AvantGarde-Demi", "AvantGarde-DemiOblique",
    "Bookman-Light", "Bookman-LightItalic", "Bookman-Demi", "Bookman-DemiItalic",
    "Courier", "Courier-Oblique", "Courier-Bold", "Courier-BoldOblique",
    "Helvetica", "Helvetica-Oblique", "Helvetica-Bold", "Helvetica-BoldOblique",
    "Helvetica-Narrow", "Helvetica-Narrow-Oblique", "Helvetica-Narrow-Bold",
    "Helvetica-Narrow-BoldOblique",
    "NewCenturySchlbk-Roman", "NewCenturySchlbk-Italic", "NewCenturySchlbk-Bold",
    "NewCenturySchlbk-BoldItalic",
    "Palatino-Roman", "Palatino-Italic", "Palatino-Bold", "Palatino-BoldItalic",
    "Symbol", "Times-Roman", "Times-Italic", "Times-Bold", "Times-BoldItalic",
    "ZapfChancery-MediumItalic", "ZapfDingbats",
};

namespace {

// VDC transform and page origin of the page being written.
double g_x0, g_y0, g_x1, g_y1, g_sx = 20.0, g_sy = 20.0;
// Model position, in millimetres, that cgm_vdc_x and cgm_vdc_y subtract before scaling; it lands
// on the left and top edges of the VDC extent.
double g_px, g_py;
// Set by cgm_begin_picture and cleared by cgm_end_picture_state; while it is set, a further begin
// writes nothing and still reports success.
bool g_picture_open = false;

int words1(FILE* f, int cls, int id, int v) noexcept
{
    return cgm_put_words(f, cls, id, &v, 1);
}

}  // namespace

// The complete version 1 element set.
const std::uint8_t cgm_element_list[CGM_ELEMENT_COUNT][2] = {
#define P(c, i) {c, i}
    P(0, 0), P(0, 1), P(0, 2), P(0, 3), P(0, 4), P(0, 5),
    P(1, 1), P(1, 2), P(1, 3), P(1, 4), P(1, 5), P(1, 6), P(1, 7), P(1, 8), P(1, 9), P(1, 10),
    P(1, 11), P(1, 12), P(1, 13), P(1, 14), P(1, 15),
    P(2, 1), P(2, 2), P(2, 3), P(2, 4), P(2, 5), P(2, 6), P(2, 7),
    P(3, 1), P(3, 2), P(3, 3), P(3, 4), P(3, 5), P(3, 6),
    P(4, 1), P(4, 2), P(4, 3), P(4, 4), P(4, 5), P(4, 6), P(4, 7), P(4, 8), P(4, 9), P(4, 10),
    P(4, 11), P(4, 12), P(4, 13), P(4, 14), P(4, 15), P(4, 16), P(4, 17), P(4, 18), P(4, 19),
    P(5, 1), P(5, 2), P(5, 3), P(5, 4), P(5, 5), P(5, 6), P(5, 7), P(5, 8), P(5, 9), P(5, 10),
    P(5, 11), P(5, 12), P(5, 13), P(5, 14), P(5, 15), P(5, 16), P(5, 17), P(5, 18), P(5, 19),
    P(5, 20), P(5, 21), P(5, 22), P(5, 23), P(5, 24), P(5, 25), P(5, 26), P(5, 27), P(5, 28),
    P(5, 29), P(5, 30), P(5, 31), P(5, 32), P(5, 33), P(5, 34), P(5, 35),
    P(6, 1),
    P(7, 1), P(7, 2),
#undef P
};

// The length promised in the header is two bytes per word, so six words announce 12 bytes. A
// failure part way leaves the element incomplete in the file, with nothing rolled back.
int cgm_put_words(FILE* f, int cls, int id, const int* words, int count) noexcept
{
    if (cgm_put_header(f, cls, id, 2 * count, 1) != 0)
        return -1;
    for (int i = 0; i < count; ++i)
        if (cgm_put_int16(f, words[i]) != 0)
            return -1;
    return 0;
}

// ---------------------------------------------------------------------------
// The VDC mapping

void cgm_set_vdc_transform(double x0, double y0, double x1, double y1, double scale) noexcept
{
    g_x0 = x0;
    g_y0 = y0;
    g_x1 = x1;
    g_y1 = y1;
    g_sx = scale;
    g_sy = scale;
}

// Independent of the transform: changing the page box means calling both setters, as
// cgm_render_file does, or points are scaled for one box and shifted for another.
void cgm_set_page_origin(double x, double y) noexcept
{
    g_px = x;
    g_py = y;
}

int cgm_vdc_clamp(double v) noexcept
{
    // Saturating to 32 bits comes first because converting an out-of-range double straight to int
    // is undefined; the second step narrows to 16 bits, so 40000 becomes 32767.
    const std::int32_t i = platform_saturate_i32(v);
    return i > 32767 ? 32767 : i < -32768 ? -32768 : i;
}

int cgm_vdc_x0() noexcept { return cgm_vdc_clamp(g_x0); }
int cgm_vdc_y0() noexcept { return cgm_vdc_clamp(g_y0); }
int cgm_vdc_x1() noexcept { return cgm_vdc_clamp(g_x1); }
int cgm_vdc_y1() noexcept { return cgm_vdc_clamp(g_y1); }

int cgm_vdc_x(double x) noexcept
{
    return cgm_vdc_clamp((x - g_px) * g_sx);
}

int cgm_vdc_y(double y) noexcept
{
    // Model y grows downwards and VDC y upwards, hence the subtraction from the top edge. With
    // g_y1 = 5588, scale 20 and origin 0, y = 0 gives 5588 and y = 100 gives 3588.
    return cgm_vdc_clamp(g_y1 - (y - g_py) * g_sy);
}

int cgm_vdc_length(double d) noexcept
{
    return cgm_vdc_clamp(g_sx * d);
}

int cgm_vdc_line_width(double half_width) noexcept
{
    // The argument is half the stroke width, so it is doubled: 0.25 mm at scale 20 gives 10. A
    // result of zero is raised to 1 so that a hairline keeps a width.
    const int w = cgm_vdc_clamp(2.0 * g_sx * half_width);
    return w == 0 ? 1 : w;
}

// Both arrays hold x, y pairs, so `out` needs room for 2·n ints. Points are clamped one by one,
// which can bend a shape reaching outside the 16-bit range.
void cgm_points_to_vdc(const double* xy, int* out, unsigned n) noexcept
{
    for (unsigned i = 0; i < n; ++i) {
        out[2 * i] = cgm_vdc_x(xy[2 * i]);
        out[2 * i + 1] = cgm_vdc_y(xy[2 * i + 1]);
    }
}

int cgm_fixed_angle_tenths(std::int32_t angle) noexcept
{
    // The product is formed in double because angle * 360 would overflow 32 bits. A quarter turn,
    // 67108864, gives 900.
    return platform_saturate_i32(static_cast<double>(angle) * 360.0 / 268435456.0 * 10.0);
}

int text_angle_tenths(double a, double c, double b, double d) noexcept
{
    // The parameters arrive as a, c, b, d but the matrix is filled as a, b, c, d; swapping the
    // middle two changes the angle. The call below picks the overload taking a matrix.
    const MrwMatrix m = {a, b, c, d, 0, 0};
    return text_angle_tenths(m);
}

// ---------------------------------------------------------------------------
// Descriptor elements

int cgm_put_begin_metafile(FILE* f) noexcept
{
    // Nine bytes: one for the string's length and eight for the name. Changing the name means
    // changing this number too.
    if (cgm_put_header(f, 0, 1, 9, 1) != 0)
        return -1;
    return cgm_put_string(f, "METAFILE");
}

int cgm_put_end_metafile(FILE* f) noexcept { return cgm_put_header(f, 0, 2, 0, 1); }
int cgm_put_metafile_version(FILE* f) noexcept { return words1(f, 1, 1, 1); }

int cgm_put_metafile_description(FILE* f) noexcept
{
    static const char kText[] = "ProfileId:ATA GRAPHICS.GREXCHANGE V2";
    // The extra byte is the string's length prefix, making 37 for this 36-character text.
    if (cgm_put_header(f, 1, 2, 1 + static_cast<int>(std::strlen(kText)), 1) != 0)
        return -1;
    return cgm_put_string(f, kText);
}

int cgm_put_vdc_type(FILE* f) noexcept { return words1(f, 1, 3, 0); }
int cgm_put_integer_precision(FILE* f) noexcept { return words1(f, 1, 4, 16); }
int cgm_put_index_precision(FILE* f) noexcept { return words1(f, 1, 6, 16); }
int cgm_put_colour_precision(FILE* f) noexcept { return words1(f, 1, 7, 16); }
int cgm_put_colour_index_precision(FILE* f) noexcept { return words1(f, 1, 8, 16); }
int cgm_put_max_colour_index(FILE* f) noexcept { return words1(f, 1, 9, 255); }

int cgm_put_colour_value_extent(FILE* f) noexcept
{
    // The darkest colour, then the brightest, as red, green, blue triples: components run from 0
    // to 255 although each is stored in 16 bits.
    static const int kExtent[6] = {0, 0, 0, 255, 255, 255};
    return cgm_put_words(f, 1, 10, kExtent, 6);
}

int cgm_put_element_list(FILE* f) noexcept
{
    // One word for the pair count, then two words per pair: 2 + 4 * 91 = 366 bytes.
    if (cgm_put_header(f, 1, 11, 2 + 4 * CGM_ELEMENT_COUNT, 1) != 0 ||
        cgm_put_int16(f, CGM_ELEMENT_COUNT) != 0)
        return -1;
    for (const auto& pair : cgm_element_list)
        if (cgm_put_int16(f, pair[0]) != 0 || cgm_put_int16(f, pair[1]) != 0)
            return -1;
    return 0;
}

int cgm_put_font_list(FILE* f, const char* const* fonts, int count) noexcept
{
    // The total has to be known before the header goes out, so the names are walked twice. Each
    // costs its characters plus a length byte: "Courier" adds 8.
    int length = 0;
    for (int i = 0; i < count; ++i)
        length += 1 + static_cast<int>(std::strlen(fonts[i]));
    if (cgm_put_header(f, 1, 13, length, 1) != 0)
        return -1;
    for (int i = 0; i < count; ++i)
        if (cgm_put_short_string(f, fonts[i]) != 0)
            return -1;
    // The names are written back to back; an odd total takes the pad byte.
    return (length & 1) ? put_byte(f, 0) : 0;
}

int cgm_put_begin_picture(FILE* f) noexcept
{
    // Eight bytes: the length byte and the seven letters of the name.
    if (cgm_put_header(f, 0, 3, 8, 1) != 0)
        return -1;
    return cgm_put_string(f, "PICTURE");
}

int cgm_put_begin_picture_body(FILE* f) noexcept { return cgm_put_header(f, 0, 4, 0, 1); }
int cgm_put_end_picture(FILE* f) noexcept { return cgm_put_header(f, 0, 5, 0, 1); }

int cgm_put_scaling_mode(FILE* f, int mode, double scale) noexcept
{
    if (cgm_put_header(f, 2, 1, 6, 1) != 0)
        return -1;
    // Modes other than 1 write three zero words, filling the same six bytes as the mode word and
    // the real of the metric case.
    if (mode != 1)
        return (cgm_put_int16(f, 0) != 0 || cgm_put_int16(f, 0) != 0 || cgm_put_int16(f, 0) != 0)
                   ? -1 : 0;
    // The option is VDC units per millimetre, while the element wants millimetres per unit: 20
    // becomes 0.05.
    double factor = 1.0 / scale;
    if (!std::isfinite(factor))  // a zero or broken scaling factor
        factor = 0.0;
    return (cgm_put_int16(f, 1) != 0 || cgm_put_real(f, factor) != 0) ? -1 : 0;
}

int cgm_put_colour_selection_mode(FILE* f) noexcept { return words1(f, 2, 2, 1); }
int cgm_put_line_width_mode(FILE* f) noexcept { return words1(f, 2, 3, 0); }
int cgm_put_marker_size_mode(FILE* f) noexcept { return words1(f, 2, 4, 0); }
int cgm_put_edge_width_mode(FILE* f) noexcept { return words1(f, 2, 5, 0); }

int cgm_put_vdc_extent(FILE* f, int x0, int y0, int x1, int y1) noexcept
{
    const int w[4] = {x0, y0, x1, y1};
    return cgm_put_words(f, 2, 6, w, 4);
}

int cgm_put_background_colour(FILE* f, int r, int g, int b) noexcept
{
    const int w[3] = {r, g, b};
    return cgm_put_words(f, 2, 7, w, 3);
}

int cgm_put_vdc_integer_precision(FILE* f) noexcept { return words1(f, 3, 1, 16); }

// ---------------------------------------------------------------------------
// Metafile and picture

int cgm_write_metafile_header(FILE* file) noexcept
{
    // The cache is module-wide and outlives a page, so it is reset before a new file receives its
    // first element.
    cgm_cache_reset();
    using Put = int (*)(FILE*) noexcept;
    // Array order is file order: BEGIN METAFILE has to come first. The font list, also part of the
    // metafile descriptor, is left to cgm_begin_picture, which writes it ahead of BEGIN PICTURE.
    static constexpr Put kDescriptor[] = {
        cgm_put_begin_metafile, cgm_put_metafile_version, cgm_put_metafile_description,
        cgm_put_vdc_type, cgm_put_integer_precision, cgm_put_index_precision,
        cgm_put_colour_precision, cgm_put_colour_index_precision, cgm_put_max_colour_index,
        cgm_put_colour_value_extent, cgm_put_element_list,
    };
    for (Put put : kDescriptor)
        if (const int status = put(file); status != 0)
            return status;
    return 0;
}

int cgm_begin_picture(FILE* file, int x0, int y0, int x1, int y1, const char* const* fonts,
                      int font_count, const MrwOptions* options) noexcept
{
    if (g_picture_open)
        return 0;
    // Set before the first write, so it stays set even when an element below fails; the caller has
    // to call cgm_end_picture_state in either case.
    g_picture_open = true;
    const MrwOptions* o = options ? options : opt_get_options();
    // The chain stops at the first failure, and its order is the file's order. Picture descriptor
    // elements must stand between BEGIN PICTURE and BEGIN PICTURE BODY; edge visibility and VDC
    // integer precision follow in the body. The colour masks keep the low 16 bits, so -1 would be
    // written as 65535.
    if (cgm_put_font_list(file, fonts, font_count) != 0 || cgm_put_begin_picture(file) != 0 ||
        cgm_put_colour_selection_mode(file) != 0 ||
        cgm_put_scaling_mode(file, o->scaling_mode, o->scaling_factor) != 0 ||
        cgm_put_line_width_mode(file) != 0 || cgm_put_edge_width_mode(file) != 0 ||
        cgm_put_marker_size_mode(file) != 0 || cgm_put_vdc_extent(file, x0, y0, x1, y1) != 0 ||
        cgm_put_background_colour(file, o->background_color[0] & 0xffff,
                                  o->background_color[1] & 0xffff,
                                  o->background_color[2] & 0xffff) != 0 ||
        cgm_put_begin_picture_body(file) != 0 || cgm_put_edge_visibility(file, 1) != 0 ||
        cgm_put_vdc_integer_precision(file) != 0)
        return -1;
    return 0;
}

void cgm_end_picture_state() noexcept
{
    // Without this the next page's cgm_begin_picture would return 0 at once and its file would
    // lack the font list and picture descriptor.
    g_picture_open = false;
}

namespace {

// The picture box in model millimetres (y down) for the options.
void picture_box(MemHandle root, const MrwOptions* o, MrwRect* box) noexcept
{
    // Anchored output is cropped to the drawing's own bounds plus the margin option; other modes
    // use a page-sized box regardless of content.
    if (o->insert_as == MRW_INSERT_ANCHOR) {
        *box = {};
        dl_bbox(root, box, nullptr);
        rect_inflate(box, o->bboxmargin);
        return;
    }
    // The page boxes keep their bottom edge at the bottom of the model's
    // page; A3 is written as LETTER.
    double top = 0.0;
    // The offset moves only the top edge, so the box height is 279.4 minus the offset: an offset
    // of -17.6 would give 297.
    opt_get_page_yoffset(&top);
    const double width = o->page_size.code == MRW_PAGE_A4       ? 210.0
                         : o->page_size.code == MRW_PAGE_CUSTOM ? o->page_size.width
                                                                : 215.9;
    *box = {0.0, top, width, 279.4};
}

}  // namespace

int cgm_render_file(const char* name, MemHandle list, const MrwOptions* options) noexcept
{
    const MrwOptions* o = options ? options : opt_get_options();
    MrwDisplayList* dl = dl_record(list);
    if (!dl || !name)
        return -1;
    FILE* file = std::fopen(name, "wb");
    if (!file)
        return -1;
    const MrwRect page = {0.0, 0.0, dl->width, dl->height};
    // Made after the file is opened because the renderer takes the stream; on failure the stream
    // has to be closed here.
    MrwRenderer* renderer = cgm_renderer_new(file, &page, nullptr, o);
    if (!renderer) {
        std::fclose(file);
        return -1;
    }
    // The pending text run and clip stack are shared between pages, so leftovers are dropped
    // before this page draws.
    cgm_text_reset();
    clipstack_reset();
    // A failure here does not stop the page: the status is kept and the remaining steps still run,
    // so the cleanup at the end is reached.
    int status = cgm_write_metafile_header(file);

    MrwRect box;
    picture_box(dl->root, o, &box);
    const double s = o->scaling_factor;
    // The extent starts at zero and takes its size from the box: 215.9 by 279.4 mm at scale 20
    // gives 4318 by 5588. This must precede cgm_begin_picture, whose extent arguments read these
    // values.
    cgm_set_vdc_transform(0.0, 0.0, s * (box.xmax - box.xmin), s * (box.ymax - box.ymin), s);
    cgm_set_page_origin(box.xmin, box.ymin);
    if (cgm_begin_picture(file, cgm_vdc_x0(), cgm_vdc_y0(), cgm_vdc_x1(), cgm_vdc_y1(),
                          cgm_font_names, CGM_FONT_COUNT, o) != 0)
        status = -1;

    prim_apply(dl->root, 0, prim_filter_accept, prim_filter_accept, prim_filter_reject,
               prim_render_default, renderer, nullptr);
    // The run merger holds back the latest text in case more joins it, so the last run must be
    // written before END PICTURE closes the body.
    cgm_flush_text(file);
    const int end = cgm_put_end_picture(file);
    cgm_end_picture_state();
    if (end == 0)
        cgm_put_end_metafile(file);
    else
        status = -1;
    clipstack_reset();
    cgm_renderer_free(renderer);
    // The body's writes are not checked one by one: the stream's error flag
    // and the close say whether the whole file reached the disk.
    if (std::ferror(file))
        status = -1;
    // The close flushes buffered data, so it can fail although the error flag was clear; that flag
    // has to be read earlier, while the stream still exists.
    if (std::fclose(file) != 0)
        status = -1;
    return status == 0 ? 1 : -1;
}
