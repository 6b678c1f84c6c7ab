// The SVG writer's text: lines of text blocks as text elements, merged
// into runs with the chars2string option, escaped as XML and written as
// UTF-8.
#include <cmath>
#include <cstring>

#include "api/options.h"
#include "model/displaylist.h"
#include "platform/c_locale.h"
#include "writers/common/text_angle.h"
#include "writers/common/unicode_char.h"
#include "writers/svg/svg_impl.h"
#include "writers/svg/svg_text_lines.h"

namespace {

constexpr std::int32_t REPLACEMENT_CHARACTER = 0xFFFD;

// The length of the UTF-8 sequence starting at s[i] when it is complete
// and valid, else 0.
std::size_t utf8_length(const std::string& s, std::size_t i) noexcept
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // 0xC3 starts two bytes, 0xE2 three and 0xF0 four. 0x80 to 0xC1 give 0: they are continuation
    // bytes, or leads that could start nothing but an overlong form.
    std::size_t n = c < 0x80 ? 1 : c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (n == 0 || i + n > s.size())
        return 0;
    // Continuation bytes have 10 as their top two bits. The size test above has to come first, as
    // it keeps i + k inside the string.
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    return n;
}

// The text as element content: XML specials as character references, and
// bytes that are not whole UTF-8 characters (a run cut at its buffer's
// end) dropped.
std::string escape_xml(const std::string& raw)
{
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        const std::size_t n = utf8_length(raw, i);
        if (n == 0) {
            // Only the one bad byte is skipped, so reading picks up again at the next character
            // that is whole.
            ++i;
            continue;
        }
        // An ampersand becomes &#38; here. Longer sequences are copied unchanged, as no XML
        // special has a byte above 0x7F.
        const char c = raw[i];
        if (n == 1 && (c == '&' || c == '<' || c == '>' || c == '"' || c == '\''))
            out += "&#" + std::to_string(static_cast<int>(c)) + ";";
        else
            out.append(raw, i, n);
        i += n;
    }
    return out;
}

const MrwOptions* options_of(const MrwRenderer* r) noexcept
{
    return r->options ? r->options : opt_get_options();
}

// Adds the line to the pending run, or writes that run out and starts a new one with this line.
// run_matrix must belong to the run that is pending, so it changes only when a run begins.
void offer_to_run(MrwRenderer* renderer, const TextRunAttrs& run, const std::string& text,
                  const MrwMatrix& matrix)
{
    SvgRenderer* r = svg_of(renderer);
    // A line that does not fit the run buffer is written whole, not cut.
    TextRunAttrs pending;
    const char* pending_text = textrun_get(&pending, nullptr);
    if (text.size() > static_cast<std::size_t>(TEXTRUN_MAX) ||
        (pending_text && std::strlen(pending_text) + text.size() > TEXTRUN_MAX)) {
        // The older run goes out first so that text keeps its order in the document.
        svg_flush_text(renderer);
        if (text.size() > static_cast<std::size_t>(TEXTRUN_MAX)) {
            const std::int32_t packed = run.rgb[0] | run.rgb[1] << 8 | run.rgb[2] << 16;
            svg_put_text(renderer, run.x, run.y, text, run.family, run.style, run.size, packed,
                         &matrix);
            return;
        }
    }
    // Nothing is pending, so this line begins the run and its matrix is the one to keep.
    if (!textrun_get(nullptr, nullptr))
        r->run_matrix = matrix;
    // A nonzero result means the line does not continue the run. The flush still reads the old
    // run_matrix, so the new one is stored after it, and then the line is offered again.
    if (textrun_add_char(&run, text.c_str(), nullptr)) {
        svg_flush_text(renderer);
        r->run_matrix = matrix;
        textrun_add_char(&run, text.c_str(), nullptr);
    }
}

}  // namespace

void svg_write_text_line(MrwRenderer* renderer, const MrwRenderAttrs* attrs,
                         const MrwTextPlacement* text, const SvgTextBlockInfo& info,
                         const SvgTextLine& line)
{
    const MrwOptions* options = options_of(renderer);
    std::string s;
    for (int code : line.codes)
        svg_append_char(s, code);
    // Codes below 32 append nothing, so a line made up of them ends here.
    if (s.empty())
        return;
    const double size = options->scaletext * line.size;
    const MrwPoint start = {text->origin.x, text->origin.y + line.y};
    if (!options->chars2string) {
        svg_put_text(renderer, start.x, start.y, s, line.family, line.style, size, line.color,
                     &info.matrix);
        return;
    }
    MrwPoint advance;
    // The advance is measured from (0, 0), so it is turned and scaled as a vector and the block's
    // origin is added afterwards.
    mat_transform_vector(&line.advance, &info.matrix, &advance);
    TextRunAttrs run = {};
    run.x = start.x;
    run.y = start.y;
    run.end_x = text->origin.x + advance.x;
    run.end_y = text->origin.y + advance.y;
    run.alignment = info.alignment;
    run.style = line.style;
    svg_color_bytes(line.color, run.rgb);
    run.size = size;
    // Whole degrees: 450 tenths become 45.
    run.angle = text_angle_tenths(info.matrix) / 10;
    run.family = line.family;
    run.caller_word = reinterpret_cast<std::uintptr_t>(text->block);
    run.box = attrs->stroke_bounds;
    offer_to_run(renderer, run, s, info.matrix);
}

void svg_append_char(std::string& text, int code)
{
    if (code < 32)
        return;
    // A code without a Unicode value still leaves a visible mark in the text instead of vanishing.
    std::int32_t cp = mrw_char_unicode(code);
    if (cp < 0)
        cp = REPLACEMENT_CHARACTER;
    // Four bytes hold the longest UTF-8 sequence; the encoder returns how many it used.
    char bytes[4];
    text.append(bytes, static_cast<std::size_t>(mrw_utf8_encode(cp, bytes)));
}

void svg_put_text(MrwRenderer* renderer, double x, double y, const std::string& text,
                  std::uint32_t family, std::uint32_t style, double size, std::int32_t color,
                  const MrwMatrix* matrix)
{
    SvgRenderer* r = svg_of(renderer);
    FILE* f = renderer->file;
    c_fprintf(f, "<text ");
    // The test is exact, so the slightest turn or scaling takes the transform branch. There the
    // text sits at 0,0 and the matrix's last two numbers alone place it.
    if (!matrix || (matrix->a == 1 && matrix->b == 0 && matrix->c == 0 && matrix->d == 1)) {
        c_fprintf(f, "x=\"%.2f\" y=\"%.2f\"\n\t", svg_x(r, x), svg_y(r, y));
    } else {
        c_fprintf(f, "x=\"0.0\" y=\"0.0\" ");
        // SVG lists a matrix by columns, so c is written before b: a = 0, b = -1, c = 1, d = 0
        // comes out as 0 1 -1 0.
        c_fprintf(f, "transform=\"matrix(%f %f %f %f %f %f)\"\n\t", c_finite(matrix->a),
                  c_finite(matrix->c), c_finite(matrix->b), c_finite(matrix->d), svg_x(r, x),
                  svg_y(r, y));
    }
    SvgTextStyle st = {family, size, style, {}};
    // An absent colour, -1, is drawn black.
    svg_color_bytes(color == -1 ? 0 : color, st.rgb);
    c_fprintf(f, "style=\"&stt%zu;\"\n", svg_text_style_index(st));
    c_fprintf(f, ">%s\n", escape_xml(text).c_str());
    c_fprintf(f, "</text>\n");
}

// With the chars2string option the last line stays pending until this is called, so it has to run
// before anything that must follow that text. With no run pending it does nothing.
void svg_flush_text(MrwRenderer* renderer)
{
    TextRunAttrs run;
    const char* text = textrun_get(&run, nullptr);
    if (!text)
        return;
    // Copied first, because the pointer came from the run that textrun_clear discards.
    const std::string copy = text;
    textrun_clear();
    const std::int32_t packed = run.rgb[0] | run.rgb[1] << 8 | run.rgb[2] << 16;
    svg_put_text(renderer, run.x, run.y, copy, run.family, run.style, run.size, packed,
                 &svg_of(renderer)->run_matrix);
}

int svg_render_text(MrwRenderer* renderer, MrwRenderAttrs* attrs, const MrwTextPlacement* text,
                    int, int) noexcept
{
    if (!text)
        return 0;
    // The callback is noexcept, so an exception that got past the handler would end the program.
    try {
        SvgTextBlockInfo info;
        if (svg_text_block_info(text->block, &info) < 0)
            return 0;
        for (const SvgTextLine& line : svg_text_block_lines(text->block))
            svg_write_text_line(renderer, attrs, text, info, line);
    } catch (...) {
        // No memory for a line: the rest of the block is left out.
    }
    return 0;
}
