// The font dictionary operators. Until fonts are built, definefont checks
// its operands and enters the font in FontDirectory without making a
// typeface (so findfont finds it, the null font among them), and setfont
// keeps nothing.
#include "graphics_ops/psfont.h"

#include <iterator>

#include "interp/dict.h"
#include "interp/error.h"
#include "interp/vm.h"

namespace {

// key font -> font
void op_definefont()
{
    sable_need(2);
    SableObject font = sable_pop_type(SABLE_T_DICT);
    SableObject key = sable_pop();
    const SableObject* type = sable_dict_get_cstr(&font, "FontType");
    if (!type || !sable_is(*type, SABLE_T_INTEGER))
        sable_error(SABLE_INVALIDFONT);
    const SableObject* directory = sable_dict_get_cstr(&sable_systemdict, "FontDirectory");
    if (directory && sable_is(*directory, SABLE_T_DICT) &&
        sable_dict_put(directory, &key, &font) < 0)
        sable_error(SABLE_DICTFULL);
    sable_opush(font);
}

void op_setfont()
{
    sable_need(1);
    sable_pop_type(SABLE_T_DICT);
}

const SableOperator psfont_ops[] = {
    {.handler = op_definefont, .unwind = nullptr, .name = "definefont"},
    {.handler = op_setfont, .unwind = nullptr, .name = "setfont"},
};

}  // namespace

void psfont_init()
{
    sable_add_ops(psfont_ops, static_cast<int>(std::size(psfont_ops)));
}
