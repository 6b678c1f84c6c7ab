// eexec over hex and binary sections enciphered here, and the bitstream
// switch.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "fontops_fixture.h"

namespace {

using Type1Test = FontopsTest;

// The eexec cipher (Adobe Type 1 Font Format 7.2) over four zero bytes and
// the text; hex digits with a line break after every `line` digits (none
// for 0), or the bytes themselves.
std::string encipher(const std::string& text, bool hex, int line = 0)
{
    uint16_t r = 55665;
    std::string plain = std::string(4, '\0') + text, out;
    int digits = 0;
    for (unsigned char p : plain) {
        auto c = static_cast<unsigned char>(p ^ (r >> 8));
        r = static_cast<uint16_t>((c + r) * 52845 + 22719);
        if (!hex) {
            out += static_cast<char>(c);
            continue;
        }
        static const char kDigits[] = "0123456789abcdef";
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
        digits += 2;
        if (line && digits % line == 0)
            out += '\n';
    }
    return out;
}

constexpr const char* kSecret = "/secret 42 def /secret load currentfile closefile";

TEST_F(Type1Test, EexecRunsAHexSectionUnderSystemdict)
{
    check({
        {("currentfile eexec\n" + encipher(kSecret, true)).c_str(), "42", 0},
        {("currentfile eexec\n\n\n" + encipher(kSecret, true, 64)).c_str(), "42", 0},
        {("(" + encipher(kSecret, true) + ") eexec").c_str(), "42", 0},
        {("(" + encipher("currentdict systemdict eq", true) + ") eexec countdictstack")
             .c_str(),
         "true 2", 0},
    });
}

TEST_F(Type1Test, EexecRunsABinarySection)
{
    Outcome r = ps("currentfile eexec\n" + encipher(kSecret, false));
    EXPECT_EQ(0, r.error) << sable_error_name(r.error);
    EXPECT_EQ("42", r.stack);
}

TEST_F(Type1Test, HexWithAndWithoutLineBreaksDeciphersAlike)
{
    std::string text = "/a (" + std::string(100, 'x') + ") def a length";
    Outcome plain = ps("(" + encipher(text, true) + ") eexec");
    Outcome broken = ps("(" + encipher(text, true, 64) + ") eexec");
    EXPECT_EQ(0, plain.error);
    EXPECT_EQ("100", plain.stack);
    EXPECT_EQ(plain.stack, broken.stack);
}

TEST_F(Type1Test, EexecChecksItsOperand)
{
    check({
        {"1 eexec", "1", SABLE_TYPECHECK},
        {"() eexec", "()", SABLE_IOERROR},
        {"eexec", "", SABLE_STACKUNDERFLOW},
        {"(%stdout) (w) file eexec", "-file-", SABLE_INVALIDACCESS},
        {"(abc) noaccess eexec", "(abc)", SABLE_INVALIDACCESS},
    });
}

int dict_depth = 0;

TEST_F(Type1Test, SystemdictComesOffTheDictionaryStackAfterAnError)
{
    after = [] {
        dict_depth = sable_dstack.count;
        stop();
    };
    Outcome ok = ps("1 pop");
    int depth = dict_depth;
    Outcome failed = ps("(" + encipher("1 0 idiv", true) + ") eexec");
    EXPECT_EQ(0, ok.error);
    EXPECT_EQ(SABLE_UNDEFINEDRESULT, failed.error) << sable_error_name(failed.error);
    EXPECT_EQ(depth, dict_depth);
}

// A real font program: its private part is a binary eexec section whose
// charstrings are read from the deciphering stream by the font's own RD.
// The interpreter's dictionaries do not grow, and the font counts on
// growth: the test gives every dictionary room.
TEST_F(Type1Test, ARealFontProgramRunsThroughItsEexecSection)
{
    std::ifstream in("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1", std::ios::binary);
    if (!in)
        GTEST_SKIP() << "fonts-urw-base35 is not installed";
    std::stringstream font;
    font << in.rdbuf();
    Outcome r = ps("systemdict /StandardEncoding 256 array put "
                   "systemdict /dict { pop 1000 //dict } bind put systemdict /internaldict undef\n" + font.str() +
                   "\nclear FontDirectory /NimbusSans-Regular get dup /FontType get "
                   "exch /CharStrings get dup /A known exch length 300 gt countdictstack");
    EXPECT_EQ(0, r.error) << sable_error_name(r.error) << r.output << " " << r.stack;
    EXPECT_EQ("1 true true 2", r.stack);
}

// What the switch can show today: its operand checks. Until the font
// library exists a Type 1 font gets no typeface either way, so the outcome
// of definefont is the same with the switch on or off.
TEST_F(Type1Test, BitstreamTakesOneBoolean)
{
    check({
        {"true bitstream", "", 0},
        {"false bitstream", "", 0},
        {"1 bitstream", "1", SABLE_TYPECHECK},
        {"bitstream", "", SABLE_STACKUNDERFLOW},
    });
}

}  // namespace
