// Registration of the font list's families: the default Fonts.ini with a
// few entries of our own, the font directory's name services and the AFM
// metrics the families load.
#include "model/text_fontdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "api/options.h"
#include "model/text_family.h"
#include "model/text_glyph.h"
#include "model/text_fixture.h"

namespace {

using text_fixture::write_file;

// Starts with a comma and ends with a closing parenthesis because it takes the place of the last
// parenthesis of the default Fonts.ini. The entries cover blanks around values, a bold face
// without a file, a repeated family, the spellings of user_font, a blank name, a family without
// files and one with only an italic file.
const char kExtras[] = R"(,
  DefineFont(
    FamilyName("  Padded Family "),
    user_font("ZAPDINGFONT"),
    MediumFontName(" Padded-Face "),
    MediumFileName("  padded.pfb	"),
    BoldFontName("Padded-Bold")
  ),
  DefineFont(FamilyName("Helvetica"), MediumFileName("other.pfb")),
  DefineFont(FamilyName("KindDefault"), user_font("DEFAULT"), MediumFileName("a.pfb")),
  DefineFont(FamilyName("KindTrue"), user_font("True"), MediumFileName("a.pfb")),
  DefineFont(FamilyName("KindLower"), user_font("Default"), MediumFileName("a.pfb")),
  DefineFont(FamilyName("Cyr"), user_font("CYRILLICFONT"), MediumFileName("a.pfb")),
  DefineFont(FamilyName("   "), MediumFileName("blank.pfb")),
  DefineFont(FamilyName("NoFiles"), MediumFontName("NoFiles")),
  DefineFont(FamilyName("NoMetrics"), ItalicFileName("nometrics.pfb"), ItalicFontName("NoMetrics"))
)
)";

// The AFM of NoMetrics: header values but no CharMetrics section.
const char kNoMetricsAfm[] =
    "StartFontMetrics 2.0\nFontName NoMetrics\nUnderlinePosition -123\nUnderlineThickness 45\n"
    "CapHeight 700\nEndFontMetrics\n";

// The font list is registered once for the whole suite, and the tests share the resulting tables,
// so a test that changes the default or current family has to put it back.
class TextFontDir : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = text_fixture::make_temp_dir("text_fontdir");
        std::string ini = text_fixture::read_file(text_fixture::default_fonts() + "/Fonts.ini");
        // Cutting at the last parenthesis drops the one that closes the list, so that the extra
        // entries land inside it, after the default families.
        size_t close = ini.rfind(')');
        ASSERT_NE(close, std::string::npos);
        write_file(dir_ + "/Fonts.ini", ini.substr(0, close) + kExtras);
        // The name matches NoMetrics' nometrics.pfb with the extension changed, which is how its
        // metrics are found. Padded Family gets no such file on purpose.
        write_file(dir_ + "/nometrics.afm", kNoMetricsAfm);
        text_fixture::use_font_dir(dir_);
        // Only stored here; the first test checks it.
        result_ = mrw_text_init();
    }
    static int id_of(const char* name)
    {
        // A function that returns a value cannot use ASSERT, so an unknown name records a failure
        // and the caller goes on with whatever id the lookup wrote.
        int id = -1;
        EXPECT_EQ(tfFindFamily(name, &id), 1) << name;
        return id;
    }
    static std::string dir_;
    static int result_;
};
std::string TextFontDir::dir_;
int TextFontDir::result_;

TEST_F(TextFontDir, DefaultFontListRegistersTheUrwFamiliesInOrder)
{
    EXPECT_EQ(result_, 1);
    EXPECT_EQ(id_of("Times"), 0);
    int helvetica = id_of("Helvetica");
    EXPECT_EQ(helvetica, 1);
    EXPECT_EQ(tfDefaultFamily(), helvetica);
    // Starting the text model also makes the default family the current one.
    EXPECT_EQ(tfCurrentAttrs()->family, static_cast<uint32_t>(helvetica));
    EXPECT_STREQ(tfGetFamilyFile(helvetica, 0), "NimbusSans-Regular.pfb");
    EXPECT_STREQ(tfGetFamilyFile(helvetica, 1), "NimbusSans-Bold.pfb");
    EXPECT_STREQ(tfGetFamilyFile(helvetica, 2), "NimbusSans-Italic.pfb");
    EXPECT_STREQ(tfGetFamilyFile(helvetica, 3), "NimbusSans-BoldItalic.pfb");
    // The face name is independent of the file name: the italic slot pairs NimbusSans-Italic.pfb
    // with Helvetica-Oblique.
    EXPECT_STREQ(tfGetFamilyFace(helvetica, 2), "Helvetica-Oblique");
    for (int slot = 0; slot < 4; slot++)
        EXPECT_EQ(tfFamilyFileBorrowed(helvetica, slot), 0);
    EXPECT_EQ(tfGetFamilyKind(helvetica), TF_KIND_TEXT);
    EXPECT_EQ(tfGetFamilyKind(id_of("Symbol")), TF_KIND_SYMBOL);
    EXPECT_EQ(tfGetFamilyKind(id_of("ZapfDingbats")), TF_KIND_DINGBATS);
    // Padded Family is of the same kind but comes later in the list, and it must not take this
    // place.
    EXPECT_EQ(tfDingbatFamily(), id_of("ZapfDingbats"));
    EXPECT_EQ(tfGetFamilyKind(id_of("Cyr")), TF_KIND_CYRILLIC);
}

TEST_F(TextFontDir, UserFontValuesGiveTheirKinds)
{
    // Blanks in a family name are part of the name, so lookups have to spell them out.
    EXPECT_EQ(tfGetFamilyKind(id_of("  Padded Family ")), TF_KIND_DINGBATS);
    EXPECT_EQ(tfGetFamilyKind(id_of("KindDefault")), TF_KIND_TEXT);
    EXPECT_EQ(tfGetFamilyKind(id_of("KindTrue")), TF_KIND_TEXT);
    EXPECT_EQ(tfGetFamilyKind(id_of("KindLower")), TF_KIND_TEXT);
    // These are the numbers read from the list, not the TF_KIND values: "True" gives 1 and
    // "DEFAULT" gives 2, yet both families above end up as text. Matching is case-sensitive, so
    // "symbolfont" gives 0 like an empty value.
    struct { const char* value; int kind; } kinds[] = {
        {"True", 1}, {"DEFAULT", 2}, {"SYMBOLFONT", 3}, {"ZAPDINGFONT", 4}, {"CYRILLICFONT", 5},
        {"Default", 0}, {"", 0}, {"symbolfont", 0},
    };
    for (const auto& k : kinds)
        EXPECT_EQ(mrw_user_font_kind(k.value), k.kind) << k.value;
}

TEST_F(TextFontDir, FileNamesAreTrimmedAndFaceNamesKeptAsWritten)
{
    int id = id_of("  Padded Family ");
    // The file name was written with two leading blanks and a trailing tab, and both are removed;
    // the face name on the next line keeps its blanks.
    EXPECT_STREQ(tfGetFamilyFile(id, 0), "padded.pfb");
    EXPECT_STREQ(tfGetFamilyFace(id, 0), " Padded-Face ");
    // The bold face without a bold file is not stored: the slot borrows the
    // medium file and face.
    EXPECT_STREQ(tfGetFamilyFile(id, 1), "padded.pfb");
    EXPECT_EQ(tfFamilyFileBorrowed(id, 1), 1);
    EXPECT_STREQ(tfGetFamilyFace(id, 1), " Padded-Face ");
}

TEST_F(TextFontDir, ADuplicateFamilyKeepsTheFirst)
{
    // The second Helvetica entry names other.pfb, which must not replace the file of the first.
    EXPECT_STREQ(tfGetFamilyFile(id_of("Helvetica"), 0), "NimbusSans-Regular.pfb");
}

TEST_F(TextFontDir, BlankAndFilelessFamiliesAreNotRegistered)
{
    int id = -1;
    EXPECT_EQ(tfFindFamily("   ", &id), 0);
    EXPECT_EQ(tfFindFamily("NoFiles", &id), 0);
    // The failed lookup for NoFiles leaves the default family's id behind, not -1.
    EXPECT_EQ(id, tfDefaultFamily());
}

TEST_F(TextFontDir, TheOptionsFileDefaultFamilySurvivesTheDeviceSelection)
{
    // The option and the text module's default name are set separately, and the next start of the
    // text model must keep Times and not fall back to Helvetica.
    opt_set_default_font("Times");
    tfSetDefaultFamily("Times");  // what the options file does
    EXPECT_EQ(mrw_text_init(), 1);
    EXPECT_EQ(tfDefaultFamily(), id_of("Times"));
    EXPECT_EQ(tfCurrentAttrs()->family, static_cast<uint32_t>(id_of("Times")));
    // Without the option, starting again returns the default to Helvetica, which the other tests
    // of the suite expect.
    opt_set_default_font(nullptr);
    EXPECT_EQ(mrw_text_init(), 1);
    EXPECT_EQ(tfDefaultFamily(), id_of("Helvetica"));
}

TEST_F(TextFontDir, ReadingAgainChangesNothing)
{
    int count = tfFamilyCount();
    // A second read succeeds, but the names it meets again must not add families.
    EXPECT_EQ(mrw_fonts_ini_read(), 1);
    EXPECT_EQ(tfFamilyCount(), count);
}

TEST_F(TextFontDir, AnAfmWithoutCharMetricsLeavesZeroWidths)
{
    int id = id_of("NoMetrics");
    // Slot 2 is the italic one, the only slot for which NoMetrics names a file.
    const MrwAfmMetrics* m = tfLoadAfm(id, 2);
    ASSERT_NE(m, nullptr);
    for (int c = 0; c < TF_CODES; c++)
        ASSERT_EQ(m->widths[c], 0) << c;
    // The header values are taken even though the file has no character metrics.
    EXPECT_EQ(tfUnderlinePosition(id, 2), -123);
    EXPECT_EQ(tfUnderlineThickness(id, 2), 45);
    // A style whose AFM file does not exist has all-zero metrics.
    int padded = id_of("  Padded Family ");
    EXPECT_EQ(tfUnderlineThickness(padded, 0), 0);
}

TEST_F(TextFontDir, MeasuresOfAFontThatCannotBeOpenedAreZero)
{
    int padded = id_of("  Padded Family ");  // padded.pfb does not exist
    // Starts at -1 so that the expected 0 must have been written by the call.
    double h = -1;
    tiCapHeight(padded, 0, 10.0, &h);
    EXPECT_EQ(h, 0);
    MrwPoint box[2] = {{0, 0}, {0, 0}};
    tfSetCurrentFamily(padded);
    MrwTextBlock* b = tiNewBlock(box, nullptr, 0);
    // The -1 after the line number inserts the character at the start of the line.
    tiAddChar(b, 0, -1, 'a', -1);
    MrwTextItem* a = tiFirstChar(tiGetLine(b, 0));
    double fb[4] = {1, 1, 1, 1};
    tiFontBox(b, a, fb);
    EXPECT_EQ(fb[0], 0);
    EXPECT_EQ(fb[3], 0);
    // An advance of zero leaves the pen at 5, where it started.
    MrwPoint pen = {5, 5};
    tiCharAdvance(a, b, &pen, 0);
    EXPECT_EQ(pen.x, 5);
    tiFreeBlock(b);
    tfSetCurrentFamily(tfDefaultFamily());
}

TEST_F(TextFontDir, FontFilePathJoinsTheRegistryDirectory)
{
    char out[MRW_FONT_PATH_SIZE];
    ASSERT_EQ(mrw_font_file_path("x.afm", out), 1);
    EXPECT_EQ(std::string(out), dir_ + "/x.afm");
    // A 2000-character name does not fit the buffer together with the directory; the call then
    // returns 0, so its result has to be checked before the path is used.
    std::string huge(2000, 'n');
    EXPECT_EQ(mrw_font_file_path(huge.c_str(), out), 0);
}

TEST(TextFontDirServices, StripExtension)
{
    // Only the last extension goes, so "a.b.pfb" gives "a.b", and a dot at the very start does not
    // count as one, so ".afm" stays whole.
    struct { const char* in; const char* out; } cases[] = {
        {"NimbusSans-Regular.pfb", "NimbusSans-Regular"}, {"a.b.pfb", "a.b"}, {".afm", ".afm"},
        {"x", "x"}, {"noext", "noext"}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(mrw_strip_extension(c.in), c.out) << c.in;
    std::string longer(400, 'f');
    // The joined name is a temporary that lives until the end of this statement, so the result is
    // copied into a std::string within it.
    EXPECT_EQ(std::string(mrw_strip_extension((longer + ".pfb").c_str())), longer);
}

TEST(TextFontDirServices, TrimBlanks)
{
    char out[32];
    mrw_trim_blanks(" \t a b \n", out, sizeof out);
    EXPECT_STREQ(out, "a b");
    mrw_trim_blanks(nullptr, out, sizeof out);
    EXPECT_STREQ(out, "");
    mrw_trim_blanks("   ", out, sizeof out);
    EXPECT_STREQ(out, "");
    // The size includes the terminator: with 4 bytes, "abcdef" is cut to "abc" after the leading
    // blanks are skipped.
    mrw_trim_blanks("  abcdef  ", out, 4);
    EXPECT_STREQ(out, "abc");
}

TEST(TextFontDirServices, FontUnitsToMillimetres)
{
    // 1000 units are one em. Size 10 divided by 0.3527 is about 28.353 points, and times 25.4/72
    // that is 10.0022 mm; the small excess comes from 0.3527 being slightly less than 25.4/72.
    EXPECT_DOUBLE_EQ(font_units_to_mm(1000, 10.0), 10.0 / 0.3527 * 25.4 / 72.0);
    EXPECT_NEAR(font_units_to_mm(1000, 10.0), 10.0022, 1e-4);
    // Half an em at twice the scale comes to the same 10.0022 mm.
    EXPECT_DOUBLE_EQ(font_units_to_mm_scaled(500, 2.0, 10.0), 10.0 / 0.3527 * 2.0 * 25.4 / 72.0 * 0.5);
}

// Last: it takes the registry's FontPath away.
TEST(TextFontDirZ, WithoutFontPathTheReadFails)
{
    text_fixture::use_no_font_path();
    testing::internal::CaptureStderr();
    EXPECT_EQ(mrw_fonts_ini_read(), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Fonts initialization error.\n"), std::string::npos);
    char out[MRW_FONT_PATH_SIZE];
    // Font paths depend on the same registry value, so they fail along with the read.
    EXPECT_EQ(mrw_font_file_path("x", out), 0);
}

}  // namespace
