// The font program scanner: tokens, the clear-text keys, the Private
// values, Subrs and CharStrings, and hostile programs.
#include <gtest/gtest.h>

#include "fonts/t1_fixture.h"
#include "fonts/type1/t1_cipher.h"
#include "fonts/type1/t1_impl.h"

namespace {

// Drives the scanner through real files in a scratch directory, either as clear text or assembled
// by t1asm. Both loaders catch stderr in err, because refusals are reported there and the tests
// check the wording.
class Scanner : public ::testing::Test {
protected:
    void SetUp() override
    {
        pipe_reset_library();
    }
    void TearDown() override
    {
        // The token test opens the scanner itself, and a failed ASSERT there leaves the loop
        // before its own close; closing here keeps that file from staying open into the next test.
        t1_scan_close();
        t1_scan_reset();
        pipe_free_all_fonts();
    }
    // Loads a text font given as clear text only.
    int load_text(const std::string& text)
    {
        std::string path = dir.file("clear.pfa");
        write_file(path, text);
        testing::internal::CaptureStderr();
        // Calls the loader directly, not pipe_open_font, so a test sees the plain return value and
        // can still query what was read before a refusal.
        int r = pipe_load_font(path.c_str(), &is_standard, 0, nullptr);
        err = testing::internal::GetCapturedStderr();
        return r;
    }
    PipeFont* open_assembled(const std::string& text)
    {
        // Null can mean no t1asm, a failed assembly or a refused font. Only the last one fills
        // err, so tests rule out the missing tool first and then print err.
        if (!have_tool("t1asm"))
            return nullptr;
        std::string path = dir.file("font.pfb");
        if (!t1asm(text, path, true))
            return nullptr;
        testing::internal::CaptureStderr();
        PipeFont* f = pipe_open_font(path.c_str(), nullptr);
        err = testing::internal::GetCapturedStderr();
        return f;
    }
    ScratchDir dir;
    std::string err;
    int is_standard = -1;
};

TEST_F(Scanner, TokensAreClassifiedAsTheLanguageSays)
{
    // In 16#FF the value is 15 * 16 + 15 = 255. Radix 1 and 37 lie outside 2 to 36, so those
    // tokens are names. 2147483648 wraps to INT32_MIN. The odd hex digit in <41 42 4> is completed
    // with 0 to 40, an @. Inner balanced parentheses stay in a string, and \101 is octal for A.
    struct Case {
        const char* source;
        int kind;  // 1 integer, 2 real, 4 string, 5 name, 6 brace
        const char* text;
        int32_t ival;
        float rval;
    } cases[] = {
        {"1.5", 2, "1.5", 0, 1.5f},
        {"-3e2", 2, "-3e2", 0, -300.0f},
        {"1e-5", 2, "1e-5", 0, 1e-5f},
        {".5", 2, ".5", 0, 0.5f},
        {"16#FF", 1, "16#FF", 255, 0},
        {"36#Z", 1, "36#Z", 35, 0},
        {"-42", 1, "-42", -42, 0},
        {"2147483648", 1, "2147483648", INT32_MIN, 0},
        {"1#0", 5, "1#0", 0, 0},
        {"37#1", 5, "37#1", 0, 0},
        {"a--1", 5, "a--1", 0, 0},
        {"e5", 5, "e5", 0, 0},
        {"1-2", 5, "1-2", 0, 0},
        {"/FontMatrix", 5, "FontMatrix", 0, 0},
        {"(a(b)c\\)\\101\\n)", 4, "a(b)c)A\n", 0, 0},
        {"<41 42 4>", 4, "AB@", 0, 0},
        {"[", 4, "[", 0, 0},
        {"{", 6, "{", 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.source);
        std::string path = dir.file("tok.txt");
        // The space ends the token, so the scanner meets a delimiter before the end of the file.
        write_file(path, std::string(k.source) + " ");
        t1_scan_begin_load();
        ASSERT_EQ(t1_scan_open(path.c_str()), 1);
        ASSERT_EQ(t1_next_token(), 1);
        T1TokenView t = t1_current_token();
        EXPECT_EQ(t.kind, k.kind);
        // Built from the pointer and the length, so the comparison does not depend on a
        // terminating zero.
        EXPECT_EQ(std::string(t.text, static_cast<size_t>(t.length)), k.text);
        // ival and rval are compared only for the kind that uses them; the zeros in the other rows
        // are fillers.
        if (k.kind == 1) {
            EXPECT_EQ(t.ival, k.ival);
        }
        if (k.kind == 2) {
            EXPECT_FLOAT_EQ(t.rval, k.rval);
        }
        // Shows that the whole source went into one token: were 1-2 split in two, a second token
        // would turn up here.
        EXPECT_EQ(t1_next_token(), 0) << "one token only";
        t1_scan_close();
    }
}

TEST_F(Scanner, ClearTextKeysAreRead)
{
    // The program stops before any glyph, so the load returns 0, yet the keys read up to then can
    // still be queried below. The matrix is written in brackets and the box in braces, which
    // covers both array forms.
    ASSERT_EQ(load_text("%!\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
                        "/FontBBox {-168 -218 1000 898} readonly def\n"
                        "/Encoding StandardEncoding def\n"
                        "currentfile eexec\n"),
              0)
        << "no CharStrings: refused";
    EXPECT_NE(err.find("no CharStrings"), std::string::npos) << err;
    float m[6];
    pipe_get_font_matrix(m);
    EXPECT_FLOAT_EQ(m[0], 0.001f);
    EXPECT_FLOAT_EQ(m[1], 0);
    EXPECT_FLOAT_EQ(m[3], 0.001f);
    int b[4];
    pipe_get_font_bbox(b);
    EXPECT_EQ(b[0], -168);
    EXPECT_EQ(b[1], -218);
    EXPECT_EQ(b[2], 1000);
    EXPECT_EQ(b[3], 898);
}

TEST_F(Scanner, PrivateValuesSubrsAndCharStringsOfAnAssembledFont)
{
    PipeFont* f = open_assembled(t1_font_text("/A {\n 0 500 hsbw\n endchar\n} ND\n/a {\n 0 400 hsbw\n endchar\n} ND\n",
                                              "dup 0 {\n 3 0 callothersubr\n return\n} NP\n"
                                              "dup 1 {\n return\n} NP\n",
                                              "/OtherBlues [-250 -240] def\n/BlueScale 0.04 def\n"
                                              "/BlueShift 9 def\n/lenIV 4 def\n"));
    if (!have_tool("t1asm"))
        GTEST_SKIP() << "t1asm (Debian t1utils) is not installed";
    ASSERT_NE(f, nullptr) << err;
    const PipeFontValues& v = f->values;
    // Each zone is widened by one unit on both sides: -15 and 0 become -16 and 1, and the
    // OtherBlues pair -250 and -240 becomes -251 and -239. The first BlueValues pair is the bottom
    // zone; the pair 721 and 736 goes to the top zones as 720 and 737.
    EXPECT_EQ(std::vector<int>(v.bottom_zones, v.bottom_zones + v.bottom_count),
              (std::vector<int>{-16, 1, -251, -239}));
    EXPECT_EQ(std::vector<int>(v.top_zones, v.top_zones + v.top_count), (std::vector<int>{720, 737}));
    EXPECT_EQ(v.StdHW, 50);
    // The fixture's StdVW is 85.5, rounded to 86.
    EXPECT_EQ(v.StdVW, 86);
    // 0.04 in units of 1/32768 is 1310.72, cut to 1310.
    EXPECT_EQ(v.BlueScale, 1310);
    EXPECT_EQ(v.BlueShift, 9);
    EXPECT_EQ(f->program.pipe_nsubs, 2);
    EXPECT_EQ(f->program.charstring_count, 2);
    // Charstrings keep the order of the program, so /a, defined second, is at index 1.
    EXPECT_STREQ(f->program.pipe_charstrings[1].name, "a");
    // Charstrings are kept enciphered: lenIV bytes plus the commands.
    EXPECT_GT(f->program.pipe_charstrings[1].length, 4);
    EXPECT_EQ(pipe_font_has_standard_encoding(f), 0);
    EXPECT_STREQ(f->program.encoding[65], "A");
    EXPECT_STREQ(f->program.encoding[0], ".notdef");
}

TEST_F(Scanner, ALoadStartsFromTheDefaults)
{
    PipeFont* f = open_assembled(t1_font_text("/A {\n 0 500 hsbw\n endchar\n} ND\n", "", "/BlueShift 20 def\n"));
    if (!have_tool("t1asm"))
        GTEST_SKIP() << "t1asm (Debian t1utils) is not installed";
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->values.BlueShift, 20);
    // The keys are cut out of the fixture text by exact match. If that text changes, find returns
    // npos and erase throws, so the strings below must be kept in step with it.
    std::string plain = t1_font_text("/A {\n 0 500 hsbw\n endchar\n} ND\n");
    // Without StdHW, BlueValues and BlueShift the defaults come back.
    for (const char* key : {"/BlueValues [-15 0 721 736] def\n", "/StdHW [50] def\n", "/StdVW [85.5] def\n"})
        plain.erase(plain.find(key), std::string(key).size());
    std::string path = dir.file("plain.pfb");
    ASSERT_TRUE(t1asm(plain, path, true));
    PipeFont* g = pipe_open_font(path.c_str(), nullptr);
    ASSERT_NE(g, nullptr);
    // The first font is still open with BlueShift 20. These values show that nothing carries over
    // from one load to the next.
    EXPECT_EQ(g->values.BlueShift, 7);
    EXPECT_EQ(g->values.BlueScale, 1294);
    EXPECT_EQ(g->values.StdHW, 0);
    EXPECT_EQ(g->values.bottom_count, 0);
    EXPECT_EQ(g->values.top_count, 0);
}

TEST_F(Scanner, HostileProgramsAreRefusedOrTrimmed)
{
    if (!have_tool("t1asm"))
        GTEST_SKIP() << "t1asm (Debian t1utils) is not installed";
    const std::string glyphs = "/A {\n 0 500 hsbw\n endchar\n} ND\n";
    // Overwrites the declared count alone and leaves the one Subr in place. The 9 is the length of
    // "/Subrs 1 ", so this works only for a fixture with exactly one Subr.
    auto with_subrs_count = [&](const char* count) {
        std::string t = t1_font_text(glyphs, "dup 0 {\n return\n} NP\n");
        return t.replace(t.find("/Subrs 1 "), 9, std::string("/Subrs ") + count + " ");
    };
    // Bad Subrs cost only the Subrs and the font still loads, but a font without usable
    // CharStrings is refused. A count of 5 permits the indexes 0 to 4, so index 5 is rejected
    // while the count stays 5. The count 2^31 shows up negative because it has wrapped to 32 bits.
    struct Case {
        const char* what;
        std::string text;
        bool loads;
        const char* message;
        int nsubs;
    } cases[] = {
        // what, program, loads, message on standard error, Subrs kept
        {"Subrs count 2^31", with_subrs_count("2147483648"), true, "Subrs count -2147483648 refused", 0},
        {"negative Subrs count", with_subrs_count("-5"), true, "Subrs count -5 refused", 0},
        {"Subr index at the count", t1_font_text(glyphs, "dup 5 {\n return\n} NP\n", "", -1, 5), true,
         "assertion failed: subnum < pipe_nsubs", 5},
        {"huge CharStrings count", t1_font_text(glyphs, "", "", 99999999), false, "CharStrings count 99999999 refused",
         0},
        {"no eexec section", "%!PS-AdobeFont-1.0: X\n/FontMatrix [0.001 0 0 0.001 0 0] def\n", false,
         "no CharStrings", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::string path = dir.file("hostile.pfb");
        ASSERT_TRUE(t1asm(k.text, path, true));
        testing::internal::CaptureStderr();
        PipeFont* f = pipe_open_font(path.c_str(), nullptr);
        std::string e = testing::internal::GetCapturedStderr();
        EXPECT_EQ(f != nullptr, k.loads);
        // Searched for as a part of the output, since a load may print more than this one message.
        EXPECT_NE(e.find(k.message), std::string::npos) << e;
        if (f) {
            EXPECT_EQ(f->program.pipe_nsubs, k.nsubs);
            pipe_close_font(f);
        }
    }
}

// A text font whose eexec section is the given plain text, enciphered
// here with four leading bytes and written as hexadecimal.
std::string pfa_with_private(const std::string& plain)
{
    std::string out = "%!PS-AdobeFont-1.0: Cut\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
                      "/Encoding StandardEncoding def\ncurrentfile eexec\n";
    static const char digits[] = "0123456789abcdef";
    // In the eexec cipher the key for a byte depends on the enciphered bytes before it, so one key
    // runs through the loop and the bytes must be taken in order, each once.
    uint16_t key = t1_eexec_key;
    // A reader of an eexec section throws away the first four deciphered bytes, so filler goes in
    // front; otherwise the start of the program would be lost.
    std::string bytes = "abcd" + plain;
    for (size_t i = 0; i < bytes.size(); i++) {
        unsigned char c = t1_encipher(key, static_cast<unsigned char>(bytes[i]));
        // The high half comes first, so the byte 3f is written as "3f". A line ends after 32
        // bytes, which is 64 digits.
        out += digits[c >> 4];
        out += digits[c & 15];
        if (i % 32 == 31)
            out += '\n';
    }
    return out + "\n";
}

TEST_F(Scanner, ACharstringLongerThanTheFileIsDroppedWithAMessage)
{
    // Defines RD and announces two CharStrings, then stops where the glyphs begin, so that each
    // case adds its own broken ones. Written by hand because the lengths have to disagree with the
    // data.
    const std::string head = "dup /Private 4 dict dup begin\n/RD{string currentfile exch readstring pop}def\n"
                             "2 index /CharStrings 2 dict dup begin\n";
    // The first program promises 5000 bytes and has 8; that leaves no glyph, so the font is
    // refused. In the second, A is complete before B asks for 70000 bytes, so the font loads with
    // A alone.
    struct Case {
        const char* what;
        std::string plain;
        bool loads;
        const char* message;
    } cases[] = {
        // what, plain eexec text, loads, message on standard error
        {"the only glyph runs past the end", head + "/A 5000 RD abcdefgh", false, "ends inside a charstring"},
        {"the second glyph is longer than any charstring", head + "/A 3 RD abc ND\n/B 70000 RD xyz", true,
         "charstring length 70000 refused"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::string path = dir.file("cut.pfa");
        write_file(path, pfa_with_private(k.plain));
        testing::internal::CaptureStderr();
        PipeFont* f = pipe_open_font(path.c_str(), nullptr);
        std::string e = testing::internal::GetCapturedStderr();
        EXPECT_EQ(f != nullptr, k.loads) << e;
        EXPECT_NE(e.find(k.message), std::string::npos) << e;
        if (f) {
            // The count covers the charstrings that were kept, not the two that the dictionary
            // announced, and A has the 3 bytes given to RD.
            EXPECT_EQ(f->program.charstring_count, 1);
            EXPECT_EQ(f->program.pipe_charstrings[0].length, 3);
            pipe_close_font(f);
        }
    }
}

}  // namespace
