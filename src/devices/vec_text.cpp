// The vector device's text: show strings become Text primitives with the
// codes of the output fonts, a position in model millimetres, a normalised
// text matrix, a family, a style, a size and a colour.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "devices/vec_device.h"
#include "engine/color.h"
#include "engine/font.h"
#include "engine/matrix.h"
#include "engine/paint.h"
#include "engine/show.h"
#include "fonts/vecfont.h"
#include "model/builder.h"

namespace {

// The state of the run being recorded: its text matrix and position.
struct TextState {
    double m0, m1, m2, m3;
    double x, y;
};
TextState text;

VecDevicePrivate* priv_of(SPSdevice* device) noexcept
{
    return &reinterpret_cast<VecDevice*>(device)->priv;
}

// Sets the run's state for text starting at the user-space point (ux, uy).
// False (nothing to record) when the font has no size or the placement is
// not a finite one; the CTM is then already restored.
bool VEC_setTextState(SPSdevice* device, const VecFontMatch* match, double ux, double uy)
{
    VecDevicePrivate* p = priv_of(device);
    const double s = vec_unit_scale();
    SPScurrentmatrix(&p->text_field);
    const SPSmatrix& ctm = p->text_field;
    SPSmatrix font = SPS_identity_matrix;
    if (match->instance)
        font = match->instance->matrix;
    double x_offset = 0, y_offset = 0;
    double tx = font.tx / 72.0, ty = font.ty / 72.0;
    if (tx != 0 || ty != 0) {
        double dx = 0, dy = 0;
        SPS_matrix_dtransform(&ctm, tx, ty, &dx, &dy);
        x_offset = dx * 25.4 / s;
        y_offset = dy * -25.4 / s;
    }
    SPSmatrix run;
    SPSconcatmatrix(&font, &ctm, &run);
    double hx = 0, hy = 0;
    SPS_matrix_dtransform(&run, 0, 1000, &hx, &hy);
    const double size = std::hypot(hx, hy);
    // Where the text starts in device space, before the CTM changes.
    double devx = 0, devy = 0;
    SPS_matrix_transform(&ctm, ux, uy, &devx, &devy);
    SPSmatrix model;
    vec_set_model_matrix(&model);
    SPSsetmatrix(&p->text_field);
    double x = 0, y = 0;
    if (!(size > 0) || !std::isfinite(size) ||
        SPS_matrix_itransform(&model, devx, devy, &x, &y) != 0)
        return false;
    double r = 0, g = 0, b = 0;
    SPScurrentrgbcolor(&r, &g, &b);
    VEC_applyTransfer(&r, &g, &b);
    text = {run.a * 1000 / size, -run.b * 1000 / size, -run.c * 1000 / size, run.d * 1000 / size,
            x / s + x_offset, y / s + y_offset};
    for (double v : {text.m0, text.m1, text.m2, text.m3, text.x, text.y})
        if (!std::isfinite(v))
            return false;
    mrw_set_text_rgb(r, g, b);
    mrw_set_font(match->family_name, static_cast<std::uint32_t>(match->style), size / s);
    return true;
}

// The code of a glyph name in the kind's table; "space" when it has none.
int lookup(const VecFontList* list, int kind, const char* name)
{
    auto code_of = [&](const char* n) {
        return kind == VEC_DINGBATS_FONT ? vec_dingbats_glyph_code(list, n)
                                         : vec_standard_glyph_code(list, n);
    };
    int code = code_of(name);
    if (code == -1) {
        vec_say("character name `%s' not found\n", name);
        code = code_of("space");
    }
    return code;
}

// The output codes of `len` bytes, ended by 0, to the builder.
void VEC_emitText(SPSdevice* device, const std::uint8_t* str, int len, const VecFontMatch* match)
{
    const VecFontList* list = priv_of(device)->fonts;
    std::vector<std::uint32_t> codes;
    codes.reserve(static_cast<std::size_t>(len) + 1);
    int kind = match->kind;
    const SPStypeface* face = match->instance ? match->instance->typeface : nullptr;
    if (kind == VEC_FORMULA_FONT || !face || !face->codemap) {
        for (int i = 0; i < len; i++)
            codes.push_back(static_cast<std::uint32_t>(static_cast<std::int8_t>(str[i])));
    } else {
        const SPSglyphname* names = face->glyphnames;
        if (!names) {
            names = kind == VEC_SYMBOL_FONT     ? SPS_glyphs_symbol
                    : kind == VEC_DINGBATS_FONT ? SPS_glyphs_dingbats
                                                : SPS_glyphs_standard;
            if (kind != VEC_SYMBOL_FONT && kind != VEC_DINGBATS_FONT)
                kind = VEC_TEXT_FONT;
        }
        // The tables end with a null name; no index past it is read.
        int count = 0;
        while (names[count].name)
            count++;
        for (int i = 0; i < len; i++) {
            const int b = str[i];
            int c = face->codemap[b];
            if (kind == VEC_SYMBOL_FONT && c >= 256)
                c -= 256;
            if (kind == VEC_DINGBATS_FONT && c >= 512) {
                c -= 512;
            } else {
                if (c >= 256)
                    c -= 256;
                if (c >= 256)
                    c -= 256;
            }
            int code = b;
            if (c <= 0)
                code = lookup(list, kind, ".notdef");
            else if (kind != VEC_SYMBOL_FONT && c < count && names[c].name)
                code = lookup(list, kind, names[c].name);
            codes.push_back(static_cast<std::uint32_t>(code));
        }
    }
    codes.push_back(0);
    mrw_add_text(text.x, text.y, text.m0, text.m1, text.m2, text.m3, codes.data());
}

// One run of the whole string at the current point.
int plain_run(SPSdevice* device, const std::uint8_t* str, int len)
{
    double x = 0, y = 0;
    if (SPSispathempty() || SPScurrentpoint(&x, &y) != 0)
        return 0;
    const VecFontMatch* match = vec_find_font(priv_of(device)->fonts);
    if (len > 0 && VEC_setTextState(device, match, x, y))
        VEC_emitText(device, str, len, match);
    SPSsetmatrix(&priv_of(device)->text_field);
    return 1;
}

}  // namespace

int VEC_show(SPSdevice* device, double cx, double cy, int ch, double ax, double ay,
             const std::uint8_t* str, int len, double*, double*)
{
    if (!str || len < 0)
        return 0;
    if (cx == 0 && cy == 0 && ax == 0 && ay == 0 && ch == 0)
        return plain_run(device, str, len);
    double x = 0, y = 0;
    if (SPSispathempty() || SPScurrentpoint(&x, &y) != 0)
        return 0;
    const VecFontMatch* found = vec_find_font(priv_of(device)->fonts);
    // The measuring below may look fonts up again; the answer is kept.
    VecFontMatch match = *found;
    std::string family = match.family_name ? match.family_name : "";
    match.family_name = family.c_str();
    for (int i = 0; i < len; i++) {
        bool recorded = VEC_setTextState(device, &match, x, y);
        double wx = 0, wy = 0;
        SPS_stringwidth(str + i, 1, &wx, &wy);
        double dx = wx + ax, dy = wy + ay;
        if (str[i] == ch)
            dx += cx, dy += cy;
        if (recorded)
            VEC_emitText(device, str + i, 1, &match);
        SPSsetmatrix(&priv_of(device)->text_field);
        x += dx;
        y += dy;
    }
    return 1;
}

int VEC_xyshow(SPSdevice* device, int, const double*, const std::uint8_t* str, int len)
{
    if (!str || len < 0)
        return 0;
    return plain_run(device, str, len);
}
