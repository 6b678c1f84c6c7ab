// The disk font device, the glyph builder both font devices share and the
// outline callbacks that hand rasteriser outlines to the engine's path.
#include "fonts/fontdev.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/cache.h"
#include "engine/device.h"
#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/matrix.h"
#include "engine/paint.h"
#include "engine/path.h"
#include "engine/shape.h"
#include "fonts/pipeline.h"
#include "fonts/type1/pipe.h"
#include "fonts/type1/t1_impl.h"
#include "interp/memory.h"

namespace {

// ---------------------------------------------------------------- records

// The private record of a typeface of the disk font device.
struct DiskFontPrivate {
    int reference_count;
    char* file_name;
    char* font_name;
    PipeInstance instance;
    PipeFont* font;
    const SPSglyphname* last_names;
    const int16_t* last_codemap;
};

constexpr int kCodes = 256;
constexpr int kStandardRows = 230;
constexpr int kSymbolRows = 189;
constexpr int kDingbatsRows = 203;
// A name and ".ps" must fit the name buffer.
constexpr size_t kNameBuffer = 1024;
// Transform entries at or above 30 pixels per font unit are refused by the
// rasteriser; outlines are made below this and scaled back.
constexpr double kTransformSafe = 16.0;
constexpr double kTransformLimit = 29.0;

// Until the device registration installs its own, the interpreter's guarded
// allocator (which it installs as well), so that definefont works in a
// job that started no device modules.
struct Allocator {
    PipeAllocFn allocate = sable_xalloc;
    PipeAllocFn allocate_zeroed = nullptr;
    PipeReallocFn reallocate = sable_xrealloc;
    PipeFreeFn release = sable_xfree;
} allocator;

FontFileLocator locator = nullptr;
char name_buffer[kNameBuffer];
bool device_ready = false;  // outline callbacks and name tables, per process

// The instance whose glyph is being built: shared by both devices.
double device_scale = 1.0;
bool drawn = false;
const PipeInstance* current_instance = nullptr;

int standard_number(int row) { return row < 2 ? 0 : row - 1; }

int dingbats_number(int row)
{
    // The font dictionaries of dingbats fonts show these values.
    switch (row) {
    case 2: return 2;
    case 3: return 1;
    case 4: return 186;
    default: return row;
    }
}

void fill_table(SPSglyphname* table, const SPSglyphname* column, int rows, int (*number)(int))
{
    for (int i = 0; i < rows; i++)
        table[i] = {column[i].name, number(i)};
    table[rows] = {nullptr, 0};
}

int row_number(int row) { return row; }

void fill_name_tables()
{
    fill_table(pipe_names_standard, SPS_glyphs_standard, kStandardRows, standard_number);
    fill_table(pipe_names_symbol, SPS_glyphs_symbol, kSymbolRows, row_number);
    fill_table(pipe_names_dingbats, SPS_glyphs_dingbats, kDingbatsRows, dingbats_number);
}

// A font name a font device may look for: a file's leaf name, short enough
// for the ".ps" retry.
bool acceptable_name(const char* name)
{
    size_t n = std::strlen(name);
    return n > 0 && n + 4 <= kNameBuffer && !std::strchr(name, '/') && !std::strchr(name, '\\') &&
           !std::strstr(name, "..");
}

// The full name of the font's file (borrowed), or null.
const char* locate(const char* name)
{
    if (!locator || !acceptable_name(name))
        return nullptr;
    const char* path = SPS_currentfontpath();
    if (!path)
        path = "";
    if (const char* found = locator(path, name))
        return found;
    std::snprintf(name_buffer, sizeof name_buffer, "%s.ps", name);
    return locator(path, name_buffer);
}

void choose_encoding(const char* name, const int16_t** codemap, const SPSglyphname** names)
{
    if (std::strncmp(name, "Symbo", 5) == 0) {
        *codemap = SPS_code_symbol, *names = pipe_names_symbol;
    } else if (std::strncmp(name, "ZapfDin", 7) == 0) {
        *codemap = SPS_code_dingbats, *names = pipe_names_dingbats;
    } else {
        *codemap = SPS_code_standard, *names = pipe_names_standard;
    }
}

void free_disk_record(DiskFontPrivate* r)
{
    pipe_free(r->font_name);
    pipe_free(r->file_name);
    pipe_free(r);
}

// Makes the record's font current with the typeface's encoding applied.
bool use_disk_font(SPStypeface* t, DiskFontPrivate* r)
{
    const char* names[kCodes];
    if (!r->font) {
        pipeline_encoding_names(t, names);
        r->font = pipe_open_font(r->file_name, names);
        if (!r->font)
            return false;
        r->last_names = t->glyphnames, r->last_codemap = t->codemap;
    }
    pipe_use_font(r->font);
    if (t->codemap != r->last_codemap || t->glyphnames != r->last_names) {
        pipeline_encoding_names(t, names);
        pipe_reencode_font(r->font, names);
        r->last_names = t->glyphnames, r->last_codemap = t->codemap;
    }
    return true;
}

DiskFontPrivate* disk_record(SPStypeface* t) { return static_cast<DiskFontPrivate*>(t->makerprivate); }

// Slot 2 and 3 may run without slot 1 (the engine's memo), so each sets
// its own font and transform.
bool prepare_disk_glyph(SPStypeface* t, DiskFontPrivate* r)
{
    if (!use_disk_font(t, r))
        return false;
    pipe_apply_instance(&r->instance);
    return true;
}

const char* disk_glyph_name(const SPStypeface* t, int code)
{
    int index = t->codemap ? t->codemap[code & 0xff] : -1;
    return index >= 0 && t->glyphnames ? t->glyphnames[index].name : ".notdef";
}

// ---------------------------------------------------------------- disk slots

int diskfont_font_addref(SPStypeface* t)
{
    disk_record(t)->reference_count++;
    return 0;
}

int diskfont_font_setup(SPStypeface* t, const SPSmatrix* matrix)
{
    DiskFontPrivate* r = disk_record(t);
    pipe_make_instance(&r->instance, matrix, &t->fontmatrix);
    if (!use_disk_font(t, r))
        return -1;
    pipe_apply_instance(&r->instance);
    return 0;
}

int diskfont_glyph_path(SPStypeface* t, int code)
{
    DiskFontPrivate* r = disk_record(t);
    if (!prepare_disk_glyph(t, r))
        return -1;
    pipe_path_clear_flag();
    if (pipe_common_build_glyph(t, code, disk_glyph_name(t, code), 0) < 0)
        return -1;
    return pipe_append_outline(&r->instance, code);
}

int diskfont_build_glyph(SPStypeface* t, int code)
{
    DiskFontPrivate* r = disk_record(t);
    if (!prepare_disk_glyph(t, r))
        return -1;
    if (t->painttype != 0)
        return pipe_stroke_glyph(t, &r->instance, code, disk_glyph_name(t, code));
    return pipe_common_build_glyph(t, code, disk_glyph_name(t, code), 1);
}

int diskfont_font_release(SPStypeface* t)
{
    DiskFontPrivate* r = disk_record(t);
    if (--r->reference_count > 0)
        return 0;
    t1_file_cache_forget(r->file_name);
    if (r->font)
        pipe_close_font(r->font);
    free_disk_record(r);
    t->makerprivate = nullptr;
    return 0;
}

const SPSfontprocs diskfont_typeface_procs = {
    .defined = diskfont_font_addref,
    .prepare = diskfont_font_setup,
    .build = diskfont_build_glyph,
    .outline = diskfont_glyph_path,
    .release = diskfont_font_release,
};

const SPSfontdeviceprocs disk_device_procs = {
    .locate = diskfont_locate,
    .findfont = pipeline_load_font_file,
};

// ---------------------------------------------------------------- glyph shapes

// The glyph bitmap as a shape at the glyph origin: row r (0 the top row)
// has y = -r, then the shape is moved to the bitmap's place. Null when the
// bitmap has no ink or memory runs out (the glyph then stays empty).
SPSshape* bitmap_shape()
{
    PipeGlyphBitmap b;
    pipe_get_glyph_bitmap(&b);
    if (!b.data || b.width <= 0 || b.height <= 0)
        return nullptr;
    SPSshape* shape = nullptr;
    for (int r = 0; r < b.height; r++) {
        const unsigned char* row = b.data + static_cast<size_t>(r) * static_cast<size_t>(b.bytes_per_row);
        for (int x = 0; x < b.width;) {
            if (!(row[x >> 3] & (0x80 >> (x & 7)))) {
                x++;
                continue;
            }
            int start = x;
            while (x < b.width && (row[x >> 3] & (0x80 >> (x & 7))))
                x++;
            if (!shape && !(shape = SPSnewshape()))
                return nullptr;
            if (SPS_addspan(shape, -r, start, x - 1) < 0) {
                SPSdeleteshape(shape);
                return nullptr;
            }
        }
    }
    if (!shape)
        return nullptr;
    double ox = 0.0, oy = 0.0;
    SPStransform(&ox, &oy);
    auto dx = static_cast<int32_t>(ox), dy = static_cast<int32_t>(oy);
    // y0 is the bottom row's pixel, so the top row (y = 0 so far) goes to
    // y0 + height - 1.
    SPS_translateshape(dx + b.x0, dy + b.y0 + b.height - 1, shape);
    return shape;
}

struct ShapeGuard {
    SPSshape* shape = nullptr;
    ~ShapeGuard()
    {
        if (shape)
            SPSdeleteshape(shape);
    }
};

bool finite_metrics(const double* m)
{
    for (int i = 0; i < 10; i++)
        if (!std::isfinite(m[i]))
            return false;
    return true;
}

void device_point(double* x, double* y)
{
    *x /= device_scale;
    *y /= device_scale;
    SPSidtransform(x, y);
}

double max_entry(const float m[4])
{
    double v = 0.0;
    for (int i = 0; i < 4; i++)
        v = std::fmax(v, std::fabs(static_cast<double>(m[i])) / 32768.0);
    return v;
}

}  // namespace

// ---------------------------------------------------------------- allocator

SPSglyphname pipe_names_standard[kStandardRows + 1];
SPSglyphname pipe_names_symbol[kSymbolRows + 1];
SPSglyphname pipe_names_dingbats[kDingbatsRows + 1];

SPSfontdevice pipeline_disk_font_device = {.word = 0, .procs = &disk_device_procs};

int pipeline_set_allocator(PipeAllocFn allocate, PipeAllocFn allocate_zeroed,
                           PipeReallocFn reallocate, PipeFreeFn release)
{
    allocator = {allocate, allocate_zeroed, reallocate, release};
    return 0;
}

void* pipe_alloc(size_t size, const char*, int)
{
    if (!allocator.allocate || size == 0 || size > 0xFFFFFFF0u)
        return nullptr;
    return allocator.allocate(static_cast<unsigned>(size));
}

void pipe_free(void* block, const char*, int)
{
    if (block && allocator.release)
        allocator.release(block);
}

char* pipe_copy_text(const char* text, size_t length)
{
    auto* copy = static_cast<char*>(pipe_alloc(length + 1));
    if (copy) {
        std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

// ---------------------------------------------------------------- disk font device

void pipe_install_outline_procs()
{
    pipe_set_outline_procs(pipe_path_moveto, pipe_path_lineto, pipe_path_curveto,
                           pipe_path_closepath);
}

int pipeline_select_font_device()
{
    if (!device_ready) {
        pipe_install_outline_procs();
        fill_name_tables();
        device_ready = true;
    }
    // Before the engine starts there is no graphics state to hold it.
    if (SPS_startcount() > 0)
        SPS_setfontdevice(&pipeline_disk_font_device);
    return 0;
}

int set_font_file_locator(FontFileLocator l)
{
    locator = l;
    return 0;
}

int diskfont_locate(const char* name) { return locate(name) ? 1 : 0; }

SPSfontinstance* pipeline_load_font_file(const char* name)
{
    const char* found = locate(name);
    if (!found)
        return nullptr;
    auto* r = static_cast<DiskFontPrivate*>(pipe_alloc(sizeof(DiskFontPrivate)));
    if (!r)
        return nullptr;
    std::memset(r, 0, sizeof *r);
    r->file_name = pipe_copy_text(found, std::strlen(found));
    r->font_name = pipe_copy_text(name, std::strlen(name));
    if (!r->file_name || !r->font_name) {
        free_disk_record(r);
        return nullptr;
    }
    SPSfontdesc d{};
    d.fonttype = SPS_FONTTYPE_DEVICE;
    choose_encoding(name, &d.codemap, &d.glyphnames);
    SPStypeface probe{};
    probe.codemap = d.codemap, probe.glyphnames = d.glyphnames;
    const char* names[kCodes];
    pipeline_encoding_names(&probe, names);
    r->font = pipe_open_font(r->file_name, names);
    if (!r->font) {
        free_disk_record(r);
        return nullptr;
    }
    pipe_use_font(r->font);
    r->last_names = d.glyphnames, r->last_codemap = d.codemap;
    float fm[6];
    pipe_get_font_matrix(fm);
    d.fontmatrix = {fm[0], fm[1], fm[2], fm[3], fm[4], fm[5]};
    d.fontname = r->font_name;
    pipe_get_font_bbox(d.fontbbox);
    d.uniqueid = -1;
    d.procs = &diskfont_typeface_procs;
    d.makerprivate = r;
    SPSfontinstance* inst = SPSdefinefont(name, &d);
    if (!inst && r->reference_count == 0) {
        pipe_close_font(r->font);
        free_disk_record(r);
    }
    return inst;
}

// ---------------------------------------------------------------- shared glyph code

void pipe_make_instance(PipeInstance* in, const SPSmatrix* matrix, const SPSmatrix* fontmatrix)
{
    SPSmatrix m = *matrix;
    pipeline_normalize_matrix(&m);
    float g[4] = {static_cast<float>(m.a), static_cast<float>(m.b), static_cast<float>(m.c),
                  static_cast<float>(m.d)};
    pipe_to_fixed_matrix(g);
    for (int i = 0; i < 4; i++)
        in->glyph[i] = g[i];
    in->glyph[4] = in->glyph[5] = 0.0f;
    in->device_scale = pipeline_inverse_transform(in->glyph, in->path);
    // Huge glyphs: outlines are made at a size the rasteriser accepts and
    // scaled back by the callbacks.
    double largest = max_entry(in->path);
    if (largest >= kTransformLimit) {
        double s = kTransformSafe / largest;
        for (float& v : in->path)
            v = static_cast<float>(v * s);
        in->device_scale *= s;
    }
    // Pixels to the em: the instance scale over the font's own FontMatrix
    // scale. Large glyphs, and every glyph whose transform the rasteriser
    // would refuse, are drawn as outlines.
    double scales[2], font_scales[2];
    pipe_matrix_scales(matrix, scales);
    pipe_matrix_scales(fontmatrix, font_scales);
    double em_x = font_scales[0] > 0.0 ? scales[0] / font_scales[0] : scales[0];
    double em_y = font_scales[1] > 0.0 ? scales[1] / font_scales[1] : scales[1];
    // The quotient of an em of exactly the limit may round above it.
    const double limit = pipe_large_em * (1.0 + 1e-9);
    in->large = em_x > limit || em_y > limit || max_entry(in->glyph) >= kTransformLimit;
}

void pipe_apply_instance(const PipeInstance* in)
{
    pipe_set_transform(in->glyph);
    pipe_set_outline_mode(0);
    pipe_set_force_bold(0);
    device_scale = in->device_scale;
    current_instance = in;
    // Another font module may have installed its own callbacks.
    pipe_install_outline_procs();
}

int pipe_append_outline(const PipeInstance* in, int code)
{
    pipe_set_transform(in->path);
    device_scale = in->device_scale;
    pipe_set_outline_mode(1);
    PipeGlyphMetrics m;
    int ok = pipe_render_char(code, &m, 0);
    pipe_free_glyph_bitmap();
    pipe_set_transform(in->glyph);
    pipe_set_outline_mode(0);
    return ok ? 0 : -1;
}

int pipe_common_build_glyph(SPStypeface* t, int code, const char* glyphname, int want_glyph)
{
    const PipeInstance* in = current_instance;
    bool large = in && in->large;
    // The bitmap is made even while the page device is suspended
    // (stringwidth): the cache device set up below is not, and the glyph
    // it stores is the one a later show places.
    bool bitmap = want_glyph && !large;
    PipeGlyphMetrics gm{};
    if (!pipe_render_char(code, &gm, bitmap ? 1 : 0)) {
        pipe_free_glyph_bitmap();
        return -1;
    }
    // The bitmap becomes a shape before CDevProc runs: PostScript may show
    // other glyphs and so replace the rasteriser's last bitmap.
    ShapeGuard shape;
    if (bitmap)
        shape.shape = bitmap_shape();
    pipe_free_glyph_bitmap();
    double m[10] = {double(gm.wx), 0.0, double(gm.llx), double(gm.lly), double(gm.urx),
                    double(gm.ury), double(gm.wx), 0.0, 0.0, 0.0};
    if (t->metrics) {
        if (pipeline_apply_cdevproc(t, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &m[6], &m[7],
                                    &m[8], &m[9], glyphname) < 0 ||
            !finite_metrics(m))
            return -1;
        // The procedure may have run other glyphs of other fonts.
        if (pipeline_reselect(t, in) < 0)
            return -1;
    }
    if (SPSsetcachedevice2(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9]) < 0)
        return -1;
    if (!want_glyph || !SPS_device_active())
        return 0;
    if (large) {
        if (pipe_append_outline(in, code) == 0)
            SPSeofill();
        return 0;
    }
    if (shape.shape)
        SPS_fillshape(shape.shape);
    return 0;
}

int pipe_stroke_glyph(SPStypeface* t, const PipeInstance* in, int code, const char* glyphname)
{
    pipe_path_clear_flag();
    if (pipe_common_build_glyph(t, code, glyphname, 0) == 0)
        pipe_append_outline(in, code);
    SPS_setmiterlimit(1.0);
    SPS_setlinejoin(1);
    SPS_setlinecap(1);
    SPS_setlinewidth(t->strokewidth);
    SPSstroke();
    return 0;
}

// ---------------------------------------------------------------- outline callbacks

void pipe_path_moveto(double x, double y)
{
    device_point(&x, &y);
    SPSmoveto(x, y);
    drawn = false;
}

void pipe_path_lineto(double x, double y)
{
    device_point(&x, &y);
    SPSlineto(x, y);
    drawn = true;
}

void pipe_path_curveto(double x1, double y1, double x2, double y2, double x3, double y3)
{
    device_point(&x1, &y1);
    device_point(&x2, &y2);
    device_point(&x3, &y3);
    SPScurveto(x1, y1, x2, y2, x3, y3);
    drawn = true;
}

void pipe_path_closepath()
{
    if (drawn)
        SPSclosepath();
    drawn = false;
}

void pipe_path_clear_flag() { drawn = false; }

// ---------------------------------------------------------------- matrices

void pipe_matrix_scales(const SPSmatrix* m, double out[2])
{
    out[0] = std::sqrt(m->a * m->a + m->b * m->b);
    out[1] = out[0] != 0.0 ? std::fabs(m->a * m->d - m->c * m->b) / out[0] : 0.0;
}

void pipeline_normalize_matrix(SPSmatrix* m)
{
    double len = std::sqrt(m->a * m->a + m->b * m->b);
    double sx = std::fabs(len);
    double sy = len != 0.0 ? std::fabs((m->d * m->a - m->c * m->b) / len) : 0.0;
    double smaller = std::fmin(sx, sy);
    if (smaller < 0.0005 && smaller > 0.0) {
        double s = 0.0005 / smaller;
        m->a *= s, m->b *= s, m->c *= s, m->d *= s;
    }
}

double pipeline_inverse_transform(const float glyph[6], float out[6])
{
    double a = glyph[0] / 32768.0, b = glyph[1] / 32768.0;
    double c = glyph[2] / 32768.0, d = glyph[3] / 32768.0;
    double sx = std::sqrt(a * a + b * b);
    double det = a * d - c * b;
    double scale = 1.0;
    if (sx != 0.0 && det != 0.0) {
        double sy = std::fabs(det) / sx;
        double smaller = sy < sx ? sy : sx;
        if (smaller < 0.5)
            scale = 0.5 / smaller;
    }
    for (int i = 0; i < 6; i++)
        out[i] = static_cast<float>(glyph[i] * scale);
    return scale;
}

void pipeline_encoding_names(const SPStypeface* t, const char* names[256])
{
    for (int code = 0; code < kCodes; code++) {
        int index = t->codemap ? t->codemap[code] : -1;
        names[code] = index >= 0 && t->glyphnames ? t->glyphnames[index].name : ".notdef";
    }
}
