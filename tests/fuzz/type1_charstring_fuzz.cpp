// Runs arbitrary bytes as Type 1 charstrings: the input is split into a
// glyph and four Subrs of a made-up current font and rendered as outline
// and bitmap at a few transforms. No input may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "fonts/type1/t1_impl.h"
#include "fuzz/quiet_output.h"

namespace {

void nop_move(double, double) {}
void nop_curve(double, double, double, double, double, double) {}
void nop_close() {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 1 << 16)
        return 0;
    // Hint-related font values and lenIV come from the first bytes.
    int lenIV = static_cast<int>(data[0] % 6) - 1;
    int transform = data[1] % 4;
    data += 2;
    size -= 2;
    QuietOutput quiet;
    pipe_reset_library();
    // Pieces separated by 0xFF 0x00: the glyph first, then the Subrs.
    PipeSubr subrs[4] = {};
    PipeCharString glyph{const_cast<char*>("g"), const_cast<unsigned char*>(data), static_cast<int32_t>(size), 0};
    int piece = 0;
    size_t begin = 0;
    for (size_t i = 0; i + 1 < size && piece < 4; i++) {
        if (data[i] == 0xFF && data[i + 1] == 0x00) {
            if (piece == 0)
                glyph.length = static_cast<int32_t>(i);
            else
                subrs[piece - 1] = PipeSubr{const_cast<unsigned char*>(data + begin), static_cast<int32_t>(i - begin), 0};
            piece++;
            begin = i + 2;
        }
    }
    if (piece > 0 && piece <= 4)
        subrs[piece - 1] = PipeSubr{const_cast<unsigned char*>(data + begin), static_cast<int32_t>(size - begin), 0};
    PipeCharString table[1] = {glyph};
    t1_font.program = PipeFontProgram{table, 1, subrs, 4, lenIV, t1_standard_encoding};
    t1_font.values.BlueScale = 1294;
    t1_font.values.BlueShift = 7;
    t1_font.values.BlueFuzz = 1;
    const int32_t blues[] = {-15, 0, 500, 520, 700, 720};
    t1_set_bluevalues(blues, 6);
    t1_set_stdhw(80 * 16);
    t1_set_stdvw(90 * 16);
    static const int32_t transforms[4][4] = {
        {393, 0, 0, 393}, {1573, 0, 0, 1573}, {0, 393, -393, 0}, {393, 60, 30, 380}};
    const int32_t* m = transforms[transform];
    pipe_set_transform_fixed(m[0], m[1], m[2], m[3]);
    pipe_set_outline_procs(nop_move, nop_move, nop_curve, nop_close);
    pipe_set_outline_mode(1);
    PipeGlyphMetrics metrics;
    if (pipe_type1_char(&table[0], 1, &metrics))
        pipe_free_glyph_bitmap();
    t1_font.program = PipeFontProgram{};
    t1_font.owns_program = false;
    pipe_reset_library();
    return 0;
}
