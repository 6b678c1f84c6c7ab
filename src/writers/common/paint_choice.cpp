// The shared choice of paint by pattern word.
#include "writers/common/paint_choice.h"

WriterPaint writer_pick_paint(const MrwPaint& p, std::int32_t* packed, bool pen,
                              double half_width) noexcept
{
    // A packed value of -1 means the colour is absent. A null result leaves *packed untouched, so
    // the caller must look at the result first.
    const bool has1 = p.color.packed != -1, has2 = p.color2.packed != -1;
    if (p.pattern.kind == MrwPatternKind::none || (!has1 && !has2))
        return WriterPaint::null;
    switch (p.pattern.kind) {
    case MrwPatternKind::second_color:
        if (!has2)
            return WriterPaint::null;
        *packed = p.color2.packed;
        return WriterPaint::colour;
    case MrwPatternKind::color:
        if (!has1)
            return WriterPaint::null;
        *packed = p.color.packed;
        return WriterPaint::colour;
    default:
        break;
    }
    if (!pen)
        return p.pattern.bitmap ? WriterPaint::bitmap : WriterPaint::null;
    // Reached only for a pen with some other pattern kind. At least one colour exists by now, so
    // when the first is missing the second is there, and only a hairline takes it.
    if (has1)
        *packed = p.color.packed;
    else if (half_width == 0.0)
        *packed = p.color2.packed;
    else
        return WriterPaint::null;
    return WriterPaint::colour;
}

const char* writer_dash_text(const MrwRenderAttrs* a) noexcept
{
    if (!(a->flags & MRW_RENDER_DASH) || !a->dash.text)
        return nullptr;
    return mem_lock_as<char>(a->dash.text);
}
