// The options-file reader: a command file whose commands are named like the
// options they set, with the options' values as arguments.
#include "api/optfile.h"

#include <cstddef>
#include <cstdio>
#include <strings.h>

#include "api/fontmap.h"
#include "api/options.h"
#include "model/text_family.h"
#include "parser/parser.h"

namespace {

// ---------------------------------------------------------------- records

enum OptArgType { OPT_INT, OPT_REAL, OPT_OWN };

// One command: its arguments, all of one type, go to `count` consecutive
// fields of the options block from `offset`, or to `setter`; OPT_OWN rows
// have a handler of their own.
struct OptCommand {
    const char* name;
    OptArgType type;
    int count;
    // Counted in bytes from the start of MrwOptions. Setter and OPT_OWN rows hold 0 here, and
    // their handlers do not read it.
    size_t offset;
    // Null except in OPT_SETTER rows, the ones whose handler is set_by_setter.
    void (*setter)(int);
    // Registered with the address of its own row as the user pointer, which lets one function
    // serve many commands.
    ParserHandler handler;
};

struct OptConstant {
    const char* name;
    int value;
};

// Nothing here ties a name to a command, and values repeat between groups: LETTER, PAGE, ABSTRACT
// and NORMAL are all 0.
constexpr OptConstant constants[] = {
    {"LETTER", MRW_PAGE_LETTER},     {"A4", MRW_PAGE_A4},
    {"A3", MRW_PAGE_A3},             {"CUSTOM", MRW_PAGE_CUSTOM},
    {"PAGE", MRW_INSERT_PAGE},       {"ANCHOR", MRW_INSERT_ANCHOR},
    {"NONE", MRW_TIFF_NONE},         {"LZW", MRW_TIFF_LZW},
    {"PACKBITS", MRW_TIFF_PACKBITS}, {"FAX3", MRW_TIFF_FAX3},
    {"FAX4", MRW_TIFF_FAX4},         {"ABSTRACT", MRW_SCALING_ABSTRACT},
    {"METRIC", MRW_SCALING_METRIC},  {"NORMAL", MRW_STYLE_NORMAL},
    {"BOLD", MRW_STYLE_BOLD},        {"ITALIC", MRW_STYLE_ITALIC},
    {"BOLDITALIC", MRW_STYLE_BOLDITALIC},
};

// ---------------------------------------------------------------- handlers

// Stores argument n into *field when it has the field's type; anything else
// leaves the field as it was.
void take_int(int n, int* field) { pars_get_int_arg(n, field); }
void take_real(int n, double* field) { pars_get_real_arg(n, field); }

// Handler of the OPT_INTS and OPT_REALS rows; `user` is the row. Arguments 1..count go to elements
// 0..count-1, so the four numbers of vdc_extent land in vdc_extent[0] to [3]. Each argument is
// taken on its own: a bad second one leaves element 1 as it was while the others are still stored.
int set_fields(int, void* user) noexcept
{
    const auto* c = static_cast<const OptCommand*>(user);
    // The offset is in bytes, so it is added to a char pointer; the casts below come first and `+
    // i` then steps by whole ints or doubles.
    char* base = reinterpret_cast<char*>(opt_get_options()) + c->offset;
    for (int i = 0; i < c->count; i++) {
        // OPT_OWN rows have other handlers and do not get here, so the else branch means OPT_REAL.
        if (c->type == OPT_INT)
            take_int(i + 1, reinterpret_cast<int*>(base) + i);
        else
            take_real(i + 1, reinterpret_cast<double*>(base) + i);
    }
    return 0;
}

// For options that live outside the block, where no offset can reach them. Without an integer
// argument the setter is not called and the old value stays.
int set_by_setter(int, void* user) noexcept
{
    int v;
    if (pars_get_int_arg(1, &v))
        static_cast<const OptCommand*>(user)->setter(v);
    return 0;
}

int set_tiff_bpp(int, void*) noexcept
{
    const char* s;
    if (!pars_get_string_arg(1, &s))
        return 0;
    // Any string other than the three names below, compared without regard to case, selects
    // monochrome: "Gray" gives 3, "mono" gives 4. An argument that is not a string has already
    // returned and changes nothing.
    int mode = 4;
    if (strcasecmp(s, "truecolor") == 0)
        mode = 1;
    else if (strcasecmp(s, "colormap") == 0)
        mode = 2;
    else if (strcasecmp(s, "gray") == 0)
        mode = 3;
    opt_get_options()->tiff_bpp = mode;
    return 0;
}

// Needs its own handler because the fields mix an int with doubles, which a row of one type cannot
// describe. A command with only a code keeps the earlier width and height.
int set_page_size(int, void*) noexcept
{
    MrwPageSize& p = opt_get_options()->page_size;
    take_int(1, &p.code);
    take_real(2, &p.width);
    take_real(3, &p.height);
    return 0;
}

int set_default_font(int, void*) noexcept
{
    const char* s;
    if (pars_get_string_arg(1, &s)) {
        // The block takes a heap copy, so it does not depend on how long the parser keeps `s`. The
        // text model is told as well, and both must change together.
        opt_set_default_font(s);
        tfSetDefaultFamily(s);
    }
    return 0;
}

// A substitution needs both names; the styles default to medium.
int add_font_mapping(int, void*) noexcept
{
    const char *name, *target;
    int style = MRW_STYLE_NORMAL, target_style = MRW_STYLE_NORMAL;
    if (!pars_get_string_arg(1, &name) || !pars_get_string_arg(3, &target))
        return 0;
    // Positions are fixed: the target is argument 3 even when the style before it is of no use, in
    // which case the default set above stands.
    pars_get_int_arg(2, &style);
    pars_get_int_arg(4, &target_style);
    fontmap_add(name, style, target, target_style);
    return 0;
}

// The field name is also the keyword, so renaming a field in MrwOptions changes what options files
// must say. `n` must not exceed the field's element count, or set_fields would write into the
// fields that follow.
#define OPT_INTS(name, n) {#name, OPT_INT, n, offsetof(MrwOptions, name), nullptr, set_fields}
// set_fields picks the pointer type from the row, not from the field; use this for double fields
// and OPT_INTS for int fields, as the compiler does not check the match.
#define OPT_REALS(name, n) {#name, OPT_REAL, n, offsetof(MrwOptions, name), nullptr, set_fields}
#define OPT_SETTER(name, fn) {#name, OPT_INT, 1, 0, fn, set_by_setter}
#define OPT_OWN_HANDLER(name, fn) {#name, OPT_OWN, 0, 0, nullptr, fn}

// In the order of registration.
const OptCommand commands[] = {
    OPT_OWN_HANDLER(tiff_bpp, set_tiff_bpp),
    OPT_INTS(tiff_dpi, 1),
    OPT_INTS(tiff_compress, 1),
    OPT_INTS(incl_images, 1),
    OPT_INTS(clipping, 1),
    OPT_INTS(vdc_extent, 4),
    OPT_INTS(scaling_mode, 1),
    OPT_REALS(scaling_factor, 1),
    OPT_OWN_HANDLER(page_size, set_page_size),
    OPT_INTS(insert_as, 1),
    OPT_OWN_HANDLER(default_font, set_default_font),
    OPT_INTS(minsize_image, 1),
    OPT_INTS(chars2string, 1),
    OPT_INTS(chars2paths, 1),
    OPT_REALS(minsize_ojects, 1),
    OPT_INTS(lines2path, 1),
    OPT_INTS(rect2line, 1),
    OPT_INTS(ignore_whiterects, 1),
    OPT_SETTER(ignore_textobjects, opt_set_ignore_textobjects),
    OPT_SETTER(ignore_pathobjects, opt_set_ignore_pathobjects),
    OPT_SETTER(ignore_imageobjects, opt_set_ignore_imageobjects),
    OPT_INTS(cgmlevel, 1),
    OPT_REALS(basedelta, 1),
    OPT_INTS(officeversion, 1),
    OPT_REALS(bboxmargin, 1),
    OPT_REALS(setclipping, 4),
    OPT_REALS(settiffclipping, 4),
    OPT_REALS(scaletext, 1),
    OPT_OWN_HANDLER(map_font, add_font_mapping),
    OPT_INTS(cropping, 1),
    OPT_INTS(background_color, 3),
    OPT_REALS(ctm_scale, 1),
    OPT_REALS(setflat, 1),
    OPT_INTS(decr_pointsize, 1),
    OPT_INTS(donotflip, 1),
    OPT_INTS(abs_pointsize, 1),
    OPT_INTS(leading, 1),
    OPT_INTS(language_level, 1),
    OPT_INTS(eof_isendoffile, 1),
    OPT_REALS(viewport_scale, 1),
    OPT_INTS(rotate, 1),
    OPT_REALS(kerning, 1),
    OPT_SETTER(memory_ceiling, opt_set_memory_ceiling),
    OPT_SETTER(memory_collect, opt_set_memory_collect),
};
// Adding or removing a row means changing this number too.
static_assert(sizeof commands / sizeof commands[0] == 44);

bool register_all() noexcept
{
    for (const OptConstant& k : constants)
        if (pars_define_constant(k.name, k.value) < 0)
            return false;
    // `c` has to be a reference: its address is handed to the parser and must still point into the
    // static table when a handler runs. The const_cast only fits the void pointer; the handlers do
    // not write to the row.
    for (const OptCommand& c : commands)
        if (pars_add_command(c.name, c.handler, const_cast<OptCommand*>(&c)) < 0)
            return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- entry point

int opt_load_file(const char* path) noexcept
{
    // A null path ends like a file that cannot be opened.
    FILE* f = path ? std::fopen(path, "rbe") : nullptr;
    if (!f)
        return PARS_FAIL_INPUT;
    // Stands for both a failed pars_new and a failed registration; only a parse that really ran
    // replaces it.
    int r = PARS_FAIL_MEMORY;
    if (ParserContext* cx = pars_new(0, 1, nullptr)) {
        // Registration comes after pars_new and before parsing, since a command the parser does
        // not know yet would be skipped as unknown.
        if (register_all())
            r = pars_parse_file(f, cx);
        pars_delete(cx);
    }
    std::fclose(f);
    return r;
}
