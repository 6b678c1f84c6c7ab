// Font enumeration over "Fonts.ini" in the registry's font directory: the
// default directory that scripts/setup-fonts.sh builds in the build tree
// (SABLEX_DEFAULT_FONTS_DIR), and small lists.
#include "api/fontenum.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "api/options.h"
#include "platform/olestr.h"

namespace {

using Family = std::vector<std::string>;  // family, medium, bold, italic, bold italic

// Appends one row per call, so the vector keeps the order of the calls as well as the names. The
// names are copied into std::string here, which would not work with a null pointer, so a face that
// the list lacks has to arrive as an empty string. Tests with several families show that returning
// 0 lets the enumeration go on.
int MRW_CALL collect(const char* family, const char* medium, const char* bold, const char* italic,
                     const char* bolditalic, void* user)
{
    static_cast<std::vector<Family>*>(user)->push_back({family, medium, bold, italic, bolditalic});
    return 0;
}

// Keeps the low byte of each character, which is enough for Latin-1 names: the wide character 0xE9
// becomes the byte \xe9. The length comes from SysStringLen, not from a search for a terminator.
std::string narrow(BSTR s)
{
    std::string out;
    for (unsigned i = 0; i < SysStringLen(s); i++)
        out += static_cast<char>(s[i]);
    return out;
}

// Builds the same row as collect, so results of both enumerations compare against the same kind of
// table. The strings are only read here and not freed.
int MRW_CALL collect_wide(BSTR family, BSTR medium, BSTR bold, BSTR italic, BSTR bolditalic,
                          void* user)
{
    static_cast<std::vector<Family>*>(user)->push_back(
        {narrow(family), narrow(medium), narrow(bold), narrow(italic), narrow(bolditalic)});
    return 0;
}

// Points SABLEX_REGISTRY at a registry file for the test's duration.
class FontEnum : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("SABLEX_REGISTRY");
        // An unset variable and an empty one are kept apart, so that TearDown can unset the first
        // and restore the second.
        had_registry_ = old != nullptr;
        // Copied because a later setenv may invalidate the pointer that getenv returned.
        old_registry_ = old ? old : "";
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, so dir_
        // itself holds the finished path afterwards.
        dir_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/fontenum_testXXXXXX";
        ASSERT_NE(mkdtemp(dir_.data()), nullptr);
        opt_reset_defaults();
    }
    void TearDown() override
    {
        // The files go first because rmdir removes only an empty directory. std::remove also
        // deletes an empty directory, which matters for the test that creates Fonts.ini as one.
        std::remove((dir_ + "/Fonts.ini").c_str());
        std::remove((dir_ + "/registry.reg").c_str());
        ::rmdir(dir_.c_str());
        if (had_registry_)
            setenv("SABLEX_REGISTRY", old_registry_.c_str(), 1);
        else
            unsetenv("SABLEX_REGISTRY");
        // The options are global to the process, and the mapping test changes the default font.
        opt_reset_defaults();
    }
    void use_registry(const std::string& path) { setenv("SABLEX_REGISTRY", path.c_str(), 1); }
    void write(const std::string& name, const std::string& text)
    {
        // Binary mode and an explicit size put the bytes on disk exactly as given, including the
        // \xe9 of the wide test.
        FILE* f = std::fopen((dir_ + "/" + name).c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    // A registry naming the test folder as the font directory, and its list.
    void use_font_list(const std::string& fonts_ini)
    {
        write("registry.reg", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark B.V.\\PostScript]\n"
                              "\"FontPath\"=\"" + dir_ + "\"\n");
        write("Fonts.ini", fonts_ini);
        use_registry(dir_ + "/registry.reg");
    }
    std::string dir_;
    bool had_registry_ = false;
    std::string old_registry_;
};

TEST_F(FontEnum, DefaultDirectoryGivesTheStandardFamiliesInFileOrder)
{
    use_registry(SABLEX_DEFAULT_FONTS_DIR "/registry.reg");
    std::vector<Family> got;
    ASSERT_EQ(mrw_enum_fonts(collect, &got), 1);
    // The comparison covers order as well as content. Symbol follows Courier, so its three empty
    // strings also show that the faces of one family do not leak into the next.
    const std::vector<Family> want = {
        {"Times", "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"},
        {"Helvetica", "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"},
        {"Helvetica-Narrow", "Helvetica-Narrow", "Helvetica-Narrow-Bold", "Helvetica-Narrow-Oblique",
         "Helvetica-Narrow-BoldOblique"},
        {"Courier", "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"},
        {"Symbol", "Symbol", "", "", ""},
        {"ZapfDingbats", "ZapfDingbats", "", "", ""},
        {"ZapfChancery", "ZapfChancery-MediumItalic", "", "", ""},
        {"AvantGarde", "AvantGarde-Book", "AvantGarde-Demi", "AvantGarde-BookOblique",
         "AvantGarde-DemiOblique"},
        {"Bookman", "Bookman-Light", "Bookman-Demi", "Bookman-LightItalic", "Bookman-DemiItalic"},
        {"NewCenturySchlbk", "NewCenturySchlbk-Roman", "NewCenturySchlbk-Bold",
         "NewCenturySchlbk-Italic", "NewCenturySchlbk-BoldItalic"},
        {"Palatino", "Palatino-Roman", "Palatino-Bold", "Palatino-Italic", "Palatino-BoldItalic"},
    };
    EXPECT_EQ(got, want);
}

// Every file the default list names is in the directory, with its metrics.
TEST_F(FontEnum, DefaultDirectoryHoldsEveryListedFileWithItsMetrics)
{
    const std::string fonts = SABLEX_DEFAULT_FONTS_DIR "/fonts/";
    FILE* f = std::fopen((fonts + "Fonts.ini").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string text;
    // getc returns an int, so a byte 0xFF in the list is not taken for the end of the file.
    for (int c; (c = std::getc(f)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(f);
    int files = 0;
    // Each hit is the dot of a quoted file name, and the search backwards from it finds the
    // opening quote. With the quote at 10 and the dot at 14, start is 11 and base is the three
    // characters 11 to 13. Stepping at by one moves past the hit, so the loop ends.
    for (size_t at = 0; (at = text.find(".pfb\"", at)) != std::string::npos; at++, files++) {
        size_t start = text.rfind('"', at) + 1;
        std::string base = text.substr(start, at - start);
        struct stat st;
        // EXPECT rather than ASSERT, so one run names every missing file.
        EXPECT_EQ(::stat((fonts + base + ".pfb").c_str(), &st), 0) << base;
        EXPECT_EQ(::stat((fonts + base + ".afm").c_str(), &st), 0) << base;
    }
    // Agrees with the table of the test before: eight families with four faces and three with one,
    // 8 * 4 + 3 = 35. It also stops a list without any match from passing unchecked.
    EXPECT_EQ(files, 35);
}

TEST_F(FontEnum, ReportsEachBlockAsItCloses)
{
    struct Row {
        const char* name;
        std::string list;
        int result;
        // Compared even when result is 0, because blocks closed before a syntax error have already
        // been reported. In that row the comma after FamilyName("B") is missing, so A is reported
        // and B is not. The rows also show that a new FamilyName empties the other names, while a
        // block without one keeps them: X, X-R is followed by X, X-R, Y-B.
        std::vector<Family> calls;
    } rows[] = {
        {"two families in file order",
         "FONTS(DefineFont(FamilyName(\"B\"), MediumFontName(\"B-R\")),\n"
         "      DefineFont(FamilyName(\"A\"), BoldFontName(\"A-B\")))",
         1, {{"B", "B-R", "", "", ""}, {"A", "", "A-B", "", ""}}},
        {"missing italic is empty",
         "DefineFont(FamilyName(\"T\"), MediumFontName(\"T-R\"), BoldFontName(\"T-B\"), "
         "BoldItalicFontName(\"T-BI\"))",
         1, {{"T", "T-R", "T-B", "", "T-BI"}}},
        {"file names, user_font and unknown commands are passed over",
         "FONTS(DefineFont(FamilyName(\"S\"), user_font(\"SYMBOLFONT\"), MediumFontName(\"S\"), "
         "MediumFileName(\"s.pfb\"), Kerning(1, (2)), ItalicFileName(\"si.pfb\")))",
         1, {{"S", "S", "", "", ""}}},
        {"a block without FamilyName repeats what the last left",
         "DefineFont(FamilyName(\"X\"), MediumFontName(\"X-R\")) DefineFont(BoldFontName(\"Y-B\"))",
         1, {{"X", "X-R", "", "", ""}, {"X", "X-R", "Y-B", "", ""}}},
        {"a name that is not a string copies nothing",
         "DefineFont(FamilyName(\"Z\"), MediumFontName(3))", 1, {{"Z", "", "", "", ""}}},
        {"names are cut to the buffer",
         "DefineFont(FamilyName(\"" + std::string(300, 'L') + "\"))", 1,
         {{std::string(MRW_FONT_NAME_SIZE - 1, 'L'), "", "", "", ""}}},
        {"a syntax error fails after the blocks before it",
         "DefineFont(FamilyName(\"A\")) DefineFont(FamilyName(\"B\") MediumFontName(\"B\"))",
         0, {{"A", "", "", "", ""}}},
        {"an empty list", "", 1, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Rewrites Fonts.ini under the same path for each row, so the expectations hold only if
        // every call reads the list again.
        use_font_list(r.list);
        std::vector<Family> got;
        EXPECT_EQ(mrw_enum_fonts(collect, &got), r.result);
        EXPECT_EQ(got, r.calls);
    }
}

TEST_F(FontEnum, FailsWithoutAFontList)
{
    // Shared by the four calls below, each of which gets one step further before it fails. The
    // check at the end shows that none of them reported a family.
    std::vector<Family> got;
    use_registry(dir_ + "/registry.reg");  // no registry file
    EXPECT_EQ(mrw_enum_fonts(collect, &got), 0);
    write("registry.reg", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark B.V.\\PostScript]\n"
                          "\"Other\"=\"x\"\n");
    EXPECT_EQ(mrw_enum_fonts(collect, &got), 0);  // no FontPath
    write("registry.reg", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark B.V.\\PostScript]\n"
                          "\"FontPath\"=\"" + dir_ + "\"\n");
    EXPECT_EQ(mrw_enum_fonts(collect, &got), 0);  // no Fonts.ini
    // A directory of that name exists but cannot be read as a file, and unlike a permission bit
    // this also holds for a privileged user.
    ASSERT_EQ(::mkdir((dir_ + "/Fonts.ini").c_str(), 0700), 0);
    EXPECT_EQ(mrw_enum_fonts(collect, &got), 0);  // a Fonts.ini that cannot be read
    EXPECT_TRUE(got.empty());
}

TEST_F(FontEnum, NullCallbackReadsTheList)
{
    // Without a callback the list is still read, and the result is the same 1 as for a normal
    // enumeration.
    use_font_list("DefineFont(FamilyName(\"A\"))");
    EXPECT_EQ(mrw_enum_fonts(nullptr, nullptr), 1);
}

TEST_F(FontEnum, WideEnumerationGivesTheSameNames)
{
    // The family tests a character outside ASCII, and the 150 letters are longer than the wide
    // enumeration passes on.
    use_font_list("DefineFont(FamilyName(\"Caf\xe9\"), MediumFontName(\"" + std::string(150, 'm') +
                  "\"))");
    std::vector<Family> got;
    // Success is 0 here, whereas mrw_enum_fonts returns 1.
    EXPECT_EQ(mrw_enum_fonts_w(collect_wide, &got), 0);
    ASSERT_EQ(got.size(), 1u);
    // The medium name is cut from 150 to 100 characters.
    EXPECT_EQ(got[0], (Family{"Caf\xe9", std::string(100, 'm'), "", "", ""}));
    EXPECT_EQ(mrw_enum_fonts_w(nullptr, nullptr), 0);
}

TEST_F(FontEnum, DefaultMappingTakesTheFaceOfTheLastMatchingFamily)
{
    // Times and TIMES differ only in case, so a lookup of either matches both blocks and the later
    // one has to win.
    use_font_list("DefineFont(FamilyName(\"Times\"), MediumFontName(\"T1-R\"), BoldFontName(\"T1-B\"))"
                  "DefineFont(FamilyName(\"TIMES\"), MediumFontName(\"T2-R\"), BoldFontName(\"T2-B\"))"
                  "DefineFont(FamilyName(\"Courier\"), BoldFontName(\"C-B\"))");
    struct Row {
        const char* target;
        int style;
        // Style 0 takes the medium name, 1 the bold and 2 the italic. Courier has no italic, so
        // style 2 sets an empty font, which is not the same as leaving the option alone. Style 7
        // selects none of the listed faces and gives Helvetica, though Courier is in the list.
        // Palatino is not listed, so nothing changes.
        const char* font;  // null: unchanged
    } rows[] = {
        {"times", 1, "T2-B"}, {"Times", 0, "T2-R"}, {"Courier", 7, "Helvetica"},
        {"Courier", 2, ""},    {"Palatino", 0, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.target);
        // Set afresh for each row, so an unchanged option cannot be confused with the result of
        // the row before.
        opt_set_default_font("before");
        mrw_map_default_font(r.target, r.style);
        EXPECT_STREQ(opt_get_options()->default_font, r.font ? r.font : "before");
    }
}

}  // namespace
