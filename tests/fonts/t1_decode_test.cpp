// The charstring interpreter on bytes enciphered by the test: number
// encoding, the cipher and lenIV.
#include <gtest/gtest.h>

#include <vector>

#include "fonts/t1_fixture.h"
#include "fonts/type1/t1_cipher.h"
#include "fonts/type1/t1_impl.h"

namespace {

// Runs plain charstring bytes, enciphered here after lenIV leading bytes.
PipeGlyphMetrics run_bytes(std::vector<unsigned char> plain, int lenIV = 4)
{
    plain.insert(plain.begin(), static_cast<size_t>(lenIV > 0 ? lenIV : 0), 0);
    uint16_t key = t1_charstring_key;
    for (unsigned char& c : plain)
        c = t1_encipher(key, c);
    PipeCharString cs{const_cast<char*>("x"), plain.data(), static_cast<int32_t>(plain.size()), 0};
    t1_font.program.lenIV = lenIV;
    PipeGlyphMetrics m{};
    EXPECT_EQ(pipe_type1_char(&cs, 0, &m), 1);
    return m;
}

TEST(Charstrings, NumbersDecodeAsThePublishedFormatSays)
{
    pipe_reset_library();
    ASSERT_EQ(pipe_set_transform_fixed(393, 0, 0, 393), 1);
    // 139 is 0, 247 0 is 108, 251 0 is -108, 255 FF FF FF FE is -2; a 0
    // byte is passed over.
    PipeGlyphMetrics m = run_bytes({139, 139 + 100, 13,                                  // 0 100 hsbw
                                    139, 247, 0, 5,                                      // 0 108 rlineto
                                    255, 0xFF, 0xFF, 0xFF, 0xFE, 251, 0, 5,              // -2 -108 rlineto
                                    139, 251, 0, 5,                                      // 0 -108 rlineto
                                    0, 14});                                             // (0), endchar
    EXPECT_EQ(std::vector<int>({m.llx, m.lly, m.urx, m.ury, m.wx}), std::vector<int>({-2, -108, 0, 108, 100}));
}

TEST(Charstrings, LenIVSetsTheLeadingBytesAndMinusOneStillDeciphers)
{
    pipe_reset_library();
    ASSERT_EQ(pipe_set_transform_fixed(393, 0, 0, 393), 1);
    const std::vector<unsigned char> glyph = {139, 139 + 50, 13, 139 + 20, 139 + 30, 5, 14};
    for (int lenIV : {0, -1, 2, 4}) {
        SCOPED_TRACE(lenIV);
        PipeGlyphMetrics m = run_bytes(glyph, lenIV);
        EXPECT_EQ(std::vector<int>({m.urx, m.ury, m.wx}), std::vector<int>({20, 30, 50}));
    }
}

}  // namespace
