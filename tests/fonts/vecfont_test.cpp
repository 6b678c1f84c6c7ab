// The vector font list: the default font directory (SABLEX_DEFAULT_FONTS_DIR)
// and small font lists, looked up for current fonts of a started engine.
#include "fonts/vecfont.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>

#include "engine/engine_fixture.h"
#include "engine/font.h"
#include "interp/memory.h"
#include "interp/policy.h"

namespace {

const std::string kFonts = SABLEX_DEFAULT_FONTS_DIR "/fonts";

// What the process's standard error received while `f` ran.
std::string stderr_of(const std::function<void()>& f)
{
    // Text buffered before the call must go to the real standard error, or it would be counted as
    // output of `f`.
    std::fflush(stderr);
    char path[] = "/tmp/vecfont_errXXXXXX";
    int fd = mkstemp(path);
    int saved = dup(2);
    // Redirecting descriptor 2 itself catches every write to it, whether or not it passes through
    // stdio. The flush after `f` has to come before the descriptor is restored, or buffered text
    // would miss the file.
    dup2(fd, 2);
    f();
    std::fflush(stderr);
    dup2(saved, 2);
    ::close(saved);
    // Opening the file again by name starts reading at its beginning, while the offset of `fd`
    // stands after the text just written.
    std::string text;
    if (FILE* in = std::fopen(path, "rb")) {
        for (int c; (c = std::getc(in)) != EOF;)
            text += static_cast<char>(c);
        std::fclose(in);
    }
    ::close(fd);
    std::remove(path);
    return text;
}

int no_prepare(SPStypeface*, const SPSmatrix*) { return 0; }
int no_release(SPStypeface*) { return 0; }
const SPSfontprocs kProcs = {.prepare = no_prepare, .release = no_release};

enum class Enc { kStandard, kSymbol, kDingbats };

class VecFontTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp then replaces the six X's inside `dir_` itself,
        // so the string holds the real directory name from there on.
        dir_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vecfont_testXXXXXX";
        ASSERT_NE(mkdtemp(dir_.data()), nullptr);
        // Values inherited from the caller's environment would choose other font or scheme files
        // and change what the tests find.
        unsetenv("VECFONTNAMESCHEMEFILE");
        unsetenv("SABLEVECFILTERFONTFILE");
        use_path(kFonts);
    }
    void TearDown() override
    {
        // The list is freed while the engine is still up, because its memory is counted by the
        // engine's allocator. rmdir removes only an empty directory, so a test that writes a file
        // under a new name must add that name to the loop below.
        vec_free_font_list(list_);
        for (const char* n : {"Fonts.ini", "Other.ini", "FontNameScheme"})
            std::remove((dir_ + "/" + n).c_str());
        ::rmdir(dir_.c_str());
        unsetenv("SABLEPATH");
        unsetenv("SABLEVECFILTERFONTFILE");
        sable_policy_set_job_files(nullptr, nullptr);
        EngineTest::TearDown();
    }
    // Font directories are what documents, and so file searches, may read.
    void use_path(const std::string& path)
    {
        // The policy call comes after the change of SABLEPATH, here and in TearDown; keep that
        // order so that the two agree.
        setenv("SABLEPATH", path.c_str(), 1);
        sable_policy_set_job_files(nullptr, nullptr);
    }
    void write(const std::string& name, const std::string& text)
    {
        FILE* f = std::fopen((dir_ + "/" + name).c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    // Builds the list from a Fonts.ini of the test's own.
    void use_list(const std::string& fonts_ini)
    {
        write("Fonts.ini", fonts_ini);
        use_path(dir_);
        rebuild();
    }
    void rebuild()
    {
        // The first rebuild of a test passes a null list here, which the free must accept. A
        // failed build leaves `list_` null, and the lookups then run without a list.
        vec_free_font_list(list_);
        list_ = vec_create_font_list();
    }
    void set_font(const char* name, Enc enc = Enc::kStandard, const char* second = nullptr)
    {
        SPSfontdesc d{};
        d.fonttype = SPS_FONTTYPE_DEVICE;
        d.fontmatrix = SPS_identity_matrix;
        d.fontname = name;
        d.uniqueid = -1;
        d.fmaptype = 1;
        d.escchar = 255;
        d.procs = &kProcs;
        // The code map and the glyph names must come from the same encoding, since the codes in
        // one index the other. The lookup can derive its kind from them: Times-Roman gives 0, 1 or
        // 2 for the three values of `enc`.
        d.codemap = enc == Enc::kStandard ? SPS_code_standard
                    : enc == Enc::kSymbol ? SPS_code_symbol : SPS_code_dingbats;
        d.glyphnames = enc == Enc::kStandard ? SPS_glyphs_standard
                       : enc == Enc::kSymbol ? SPS_glyphs_symbol : SPS_glyphs_dingbats;
        SPSfontinstance* i = SPSdefinefont(name, &d);
        ASSERT_NE(i, nullptr);
        SPSmatrix m{10, 0, 0, 10, 0, 0};
        ASSERT_EQ(SPS_setfont(i->typeface, &m, 0, 0.0), 0);
        if (second) {
            ASSERT_EQ(SPS_setsecondname(i->typeface, second), 0);
        }
    }
    // In `style`, 1 stands for bold, 2 for italic or oblique and 3 for both. In the tests `kind`
    // is 0 for text fonts and unknown ones, 1 for symbol, 2 for dingbats and 3 for CMR10.
    struct Found {
        std::string family;
        int style, kind;
        std::string message;
    };
    Found find()
    {
        Found f{};
        // The family name is copied into a string of its own, so the result stays usable after the
        // list is freed or another font is looked up. The lookup takes no name: it works on the
        // current font, so set_font has to come first.
        f.message = stderr_of([&] {
            const VecFontMatch* m = vec_find_font(list_);
            f.family = m->family_name;
            f.style = m->style;
            f.kind = m->kind;
            EXPECT_EQ(m->instance, SPS_currentfontinstance());
        });
        return f;
    }
    // Looks the current font up and compares the answer with `want`.
    void expect_found(const Found& want)
    {
        // The message is compared as a whole, so an empty `want.message` demands that the lookup
        // print nothing.
        Found got = find();
        EXPECT_EQ(got.family, want.family);
        EXPECT_EQ(got.style, want.style);
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.message, want.message);
    }
    std::string dir_;
    VecFontList* list_ = nullptr;
};

// ---------------------------------------------------------------- the default directory

TEST_F(VecFontTest, DefaultListFindsFamiliesStylesAndKinds)
{
    rebuild();
    ASSERT_NE(list_, nullptr);
    // The rows share one list, and an unknown name is reported only at its first lookup, so such a
    // name may stand in only one row. For "_Unknown2" the family loses its underscore while the
    // message keeps the full name.
    struct Row {
        const char* font;
        Enc enc;
        const char* second;
        Found want;
    } rows[] = {
        {"Times-Bold", Enc::kStandard, nullptr, {"Times", 1, 0, ""}},
        {"|______Times-Roman", Enc::kStandard, nullptr, {"Times", 0, 0, ""}},  // re-encoded copy
        {"_Helvetica-Oblique", Enc::kStandard, nullptr, {"Helvetica", 2, 0, ""}},
        {"NimbusRoman-Bold", Enc::kStandard, nullptr, {"Times", 1, 0, ""}},  // by the scheme file
        {"NimbusSans-BoldItalic.pfb", Enc::kStandard, nullptr, {"Helvetica", 3, 0, ""}},
        {"CMR10", Enc::kStandard, nullptr, {"CMR10", 0, 3, ""}},
        {"Symbol", Enc::kStandard, nullptr, {"Symbol", 0, 1, ""}},
        {"StandardSymbolsPS", Enc::kStandard, nullptr, {"Symbol", 0, 1, ""}},
        {"ZapfDingbats", Enc::kStandard, nullptr, {"ZapfDingbats", 0, 2, ""}},
        {"D050000L", Enc::kStandard, nullptr, {"ZapfDingbats", 0, 2, ""}},
        {"Times-Roman", Enc::kSymbol, nullptr, {"Times", 0, 1, ""}},
        {"Times-Roman", Enc::kDingbats, nullptr, {"Times", 0, 2, ""}},
        {"T1_Renamed", Enc::kStandard, "Courier-Bold", {"Courier", 1, 0, ""}},
        {"NoSuchFont", Enc::kStandard, nullptr,
         {"NoSuchFont", 0, 0, "Unknown font 'NoSuchFont' used!\n"}},
        {"_Unknown2", Enc::kSymbol, nullptr, {"Unknown2", 0, 0, "Unknown font '_Unknown2' used!\n"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.font);
        set_font(r.font, r.enc, r.second);
        expect_found(r.want);
    }
}

TEST_F(VecFontTest, UnknownFontIsReportedOncePerJob)
{
    // The record of names already reported lives in the list: the second lookup is silent, and
    // building a new list makes the same font be reported again.
    rebuild();
    set_font("NoSuchFont");
    EXPECT_EQ(find().message, "Unknown font 'NoSuchFont' used!\n");
    EXPECT_EQ(find().message, "");
    // The vector device frees its list when the job ends.
    rebuild();
    EXPECT_EQ(find().message, "Unknown font 'NoSuchFont' used!\n");
    EXPECT_EQ(find().message, "");
}

TEST_F(VecFontTest, AfterAHundredUnknownNamesEveryFurtherOneIsReportedEachTime)
{
    rebuild();
    // These hundred names fill the list's record of reported names. "Unknown0" is in it and stays
    // silent, while "OneMore" finds no room and is therefore reported at both lookups.
    for (int i = 0; i < 100; i++) {
        set_font(("Unknown" + std::to_string(i)).c_str());
        EXPECT_NE(find().message, "");
    }
    set_font("Unknown0");
    EXPECT_EQ(find().message, "");
    set_font("OneMore");
    EXPECT_EQ(find().message, "Unknown font 'OneMore' used!\n");
    EXPECT_EQ(find().message, "Unknown font 'OneMore' used!\n");
}

TEST_F(VecFontTest, WithoutAListEveryFontIsUnknownUnderItsOwnName)
{
    // No rebuild has run, so `list_` is null. No naming rules apply then, so the underscore stays
    // in the family, and CMR10 gets kind 0 where the default list gives 3.
    set_font("_Times-Bold");
    expect_found({"_Times-Bold", 0, 0, "Unknown font '_Times-Bold' used!\n"});
    set_font("CMR10");
    EXPECT_EQ(find().kind, 0);
}

// ---------------------------------------------------------------- small lists

TEST_F(VecFontTest, SmallListsBuildOrFail)
{
    const std::string failed = "vec_create_font_list(): Failed to create font list!\n";
    // A null `font` marks a list that must not build, so nothing is looked up in it. An empty file
    // is different: it builds a list without families. In the carry-over row "M2" gets an empty
    // family, because the "A" of the first block does not reach the second.
    struct Row {
        const char* name;
        std::string ini;
        bool built;
        std::string message;
        const char* font;
        Found want;
    } rows[] = {
        {"one family",
         "FONTS(DefineFont(FamilyName(\"Times New\"), MediumFontName(\"Times-Roman\"),"
         " BoldFontName(\"Times-Bold\")))",
         true, "", "Times-Bold", {"Times New", 1, 0, ""}},
        {"no comma between commands",
         "FONTS(DefineFont(FamilyName(\"T\") MediumFontName(\"Times-Roman\")))", false, failed, nullptr, {}},
        {"two strings", "DefineFont(FamilyName(\"T\", \"U\"))", false, failed, nullptr, {}},
        {"a number", "DefineFont(MediumFontName(12))", false, failed, nullptr, {}},
        {"no argument", "DefineFont(MediumFontName())", false, failed, nullptr, {}},
        // Font names never span lines; an unclosed quote must not swallow
        // the commands after it.
        {"line end in a string", "DefineFont(FamilyName(\"Ti\nmes\"), MediumFontName(\"T\"))",
         false, failed, nullptr, {}},
        {"user_font and unknown commands skipped",
         "FONTS(DefineFont(FamilyName(\"Sym\"), user_font(1, 2), Colour(\"red\", Nested(3)),"
         " MediumFontName(\"Symbol\")))",
         true, "", "Symbol", {"Sym", 0, 1, ""}},
        {"later family wins a shared name",
         "FONTS(DefineFont(FamilyName(\"A\"), MediumFontName(\"A-Roman\"), BoldFontName(\"Shared\")),"
         " DefineFont(FamilyName(\"B\"), MediumFontName(\"Shared\")))",
         true, "", "Shared", {"B", 0, 0, ""}},
        {"later value in a block wins",
         "DefineFont(FamilyName(\"First\"), FamilyName(\"Second\"), ItalicFileName(\"x.pfb\"))",
         true, "", "x.pfb", {"Second", 2, 0, ""}},
        {"values carry to the next DefineFont only",
         "DefineFont(FamilyName(\"A\"), MediumFontName(\"M\")) DefineFont(BoldFontName(\"M2\"))",
         true, "", "M2", {"", 1, 0, ""}},
        {"empty list", "", true, "", "Times-Roman",
         {"Times-Roman", 0, 0, "Unknown font 'Times-Roman' used!\n"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Only the build runs inside this capture; the lookup's own message is captured separately
        // by expect_found.
        std::string message = stderr_of([&] { use_list(r.ini); });
        EXPECT_EQ(list_ != nullptr, r.built);
        EXPECT_EQ(message, r.message);
        if (r.font) {
            set_font(r.font);
            expect_found(r.want);
        }
    }
}

TEST_F(VecFontTest, WalkingTheFamiliesFindsTheFirstFamilyInFileOrder)
{
    use_list("DefineFont(FamilyName(\"A\"), BoldFontName(\"Shared\"))"
             " DefineFont(FamilyName(\"B\"), MediumFontName(\"Shared\"), MediumFileName(\"b.pfb\"))");
    ASSERT_NE(list_, nullptr);
    // The two orders can be compared only when the hashes exist. "Shared" is entered twice: the
    // later entry replaces the earlier one in the hash, giving B, medium, while the walk stops at
    // the first, giving A, bold.
    ASSERT_NE(list_->font_hashes[0], nullptr);
    VecLookup by_hash, by_walk;
    vec_lookup_font_hashed(list_, "Shared", by_hash);
    vec_lookup_font_list(list_, "Shared", by_walk);
    EXPECT_EQ(by_hash.family, "B");
    EXPECT_EQ(by_hash.style, 0);
    EXPECT_EQ(by_walk.family, "A");
    EXPECT_EQ(by_walk.style, 1);
    EXPECT_TRUE(by_walk.found);
    // Without hashes vec_find_font walks.
    vec_free_font_hashes(list_);
    set_font("_b.pfb");
    // With the hashes gone, "_b.pfb" still has to lose its underscore and match the file name in
    // family B. TearDown frees the list later, so that call must cope with hashes already
    // released.
    Found got = find();
    EXPECT_EQ(got.family, "B");
    // `by_walk` still holds the earlier hit, so this also checks that a miss clears `found` and
    // puts the requested name in `family`.
    vec_lookup_font_list(list_, "absent", by_walk);
    EXPECT_FALSE(by_walk.found);
    EXPECT_EQ(by_walk.family, "absent");
}

TEST_F(VecFontTest, MissingFilesFailOrFallBack)
{
    use_path(dir_);
    std::string message = stderr_of([&] { rebuild(); });
    EXPECT_EQ(list_, nullptr);
    EXPECT_EQ(message, "Can't find file Fonts.ini!\n");

    // Both files name the font "D" under different families, so the family found tells which file
    // was read.
    write("Fonts.ini", "DefineFont(FamilyName(\"Default\"), MediumFontName(\"D\"))");
    write("Other.ini", "DefineFont(FamilyName(\"Other\"), MediumFontName(\"D\"))");
    setenv("SABLEVECFILTERFONTFILE", "Nowhere.ini", 1);
    message = stderr_of([&] { rebuild(); });
    EXPECT_EQ(message, "Could not find file 'Nowhere.ini'!\nWill use default file 'Fonts.ini'.\n");
    set_font("D");
    EXPECT_EQ(find().family, "Default");

    setenv("SABLEVECFILTERFONTFILE", "Other.ini", 1);
    EXPECT_EQ(stderr_of([&] { rebuild(); }), "");
    // "D" is still the current font from before the rebuild, so the new family must come from the
    // new list and not from an answer kept with the font.
    EXPECT_EQ(find().family, "Other");
}

TEST_F(VecFontTest, SchemeFileIsFoundAlongTheFontPath)
{
    // The scheme is read when the list is built, so this file has to exist before use_list runs.
    write("FontNameScheme", "!\n* \"Alias\" \"D\"\n");
    use_list("DefineFont(FamilyName(\"Fam\"), MediumFontName(\"D\"), BoldFontName(\"_E\"))");
    set_font("Alias");
    EXPECT_EQ(find().family, "Fam");
    set_font("_E");  // no built-in rules: the underscore stays
    EXPECT_EQ(find().style, 1);
    // A scheme file that cannot be found does not stop the build; the list merely has no aliases,
    // so "Alias" becomes an unknown font. The variable is needed only during the rebuild and is
    // cleared here because TearDown does not clear it.
    setenv("VECFONTNAMESCHEMEFILE", "NoScheme", 1);
    rebuild();
    unsetenv("VECFONTNAMESCHEMEFILE");
    set_font("Alias");
    EXPECT_EQ(find().kind, 0);
    EXPECT_EQ(find().family, "Alias");
}

// A growing memory budget: every build either fails or gives a list that
// answers, and freeing it gives back every byte.
TEST_F(VecFontTest, MemoryShortageFailsOrDegradesWithoutLeaks)
{
    const uint32_t base = sable_memory_counters().in_use;
    const uint32_t ceiling = sable_memory_ceiling;
    int failures = 0;
    for (uint32_t budget = 0;; budget += 48) {
        // The build may take `budget` bytes beyond what was in use before the test. The ceiling is
        // restored right after it, so a shortage can strike only the build and not the lookups.
        sable_memory_ceiling = base + budget;
        std::string message = stderr_of([&] { rebuild(); });
        sable_memory_ceiling = ceiling;
        // A list can exist without its hashes when memory ran out part of the way. The loop ends
        // only at the first budget that gives every part and no message.
        bool complete = list_ && list_->standard_glyphs && list_->dingbats_glyphs &&
                        list_->font_hashes[0] && message.empty();
        if (!list_)
            failures++;
        if (list_) {
            // These codes must come out right even when the glyph hashes are missing.
            EXPECT_EQ(vec_standard_glyph_code(list_, "trademark"), 261) << budget;
            EXPECT_EQ(vec_dingbats_glyph_code(list_, "a191"), 254) << budget;
            set_font("Times-Bold");
            (void)find();
        }
        vec_free_font_list(list_);
        // The next rebuild and TearDown both free `list_` again, so it must not keep the old
        // pointer.
        list_ = nullptr;
        EXPECT_EQ(sable_memory_counters().in_use, base) << budget;
        if (complete)
            break;
        // This bounds the loop at 4 MiB should no budget ever give a complete list.
        ASSERT_LT(budget, 1u << 22);
    }
    EXPECT_GT(failures, 0);
}

// ---------------------------------------------------------------- glyph tables

TEST_F(VecFontTest, GlyphNamesGiveTheirCodesWithAndWithoutTheHashes)
{
    rebuild();
    ASSERT_NE(list_, nullptr);
    struct Row {
        bool dingbats;
        const char* name;
        int code;
    } rows[] = {
        {false, ".notdef", 32}, {false, "space", 32}, {false, "degree", 176}, {false, "ring", 176},
        {false, "quotesinglbase", 184}, {false, "cedilla", 140}, {false, "trademark", 261},
        {false, "quoteright", 39}, {false, "Lslash", 128}, {false, "ydieresis", 255},
        {false, "", -1}, {false, nullptr, -1}, {false, "a1", -1}, {false, "hyphen", 45},
        {true, "a1", 33}, {true, "a202", 35}, {true, "a191", 254}, {true, "space", 32},
        {true, "A", -1}, {true, "a89", -1}, {true, "", -1},
    };
    // The second pass has a null list, so the same answers have to come from the static tables.
    // The casts give both elements one type, which the initializer list needs to deduce.
    for (const VecFontList* l : {static_cast<const VecFontList*>(list_),
                                 static_cast<const VecFontList*>(nullptr)}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.name ? r.name : "(null)") + (l ? " hashed" : " static"));
            int got = r.dingbats ? vec_dingbats_glyph_code(l, r.name)
                                 : vec_standard_glyph_code(l, r.name);
            EXPECT_EQ(got, r.code);
        }
    }
}

int rows_of(const GlyphCode* t)
{
    int n = 0;
    while (t[n].name)
        n++;
    return n;
}

// The tables agree with the engine's glyph columns and code maps.
TEST_F(VecFontTest, GlyphTablesMatchTheEngineEncodings)
{
    const GlyphCode* standard = vec_standard_glyphs();
    const GlyphCode* dingbats = vec_dingbats_glyphs();
    EXPECT_EQ(rows_of(standard), 229);
    EXPECT_EQ(rows_of(dingbats), 188);
    for (const GlyphCode* r = dingbats; r->name; r++)
        EXPECT_STREQ(r->name, SPS_glyphs_dingbats[SPS_code_dingbats[r->code]].name) << r->code;
    // The first row is .notdef, which shares code 32 with space, so it is recognised by its
    // position before the ranges are tried. Codes 176 and 184 are left out because the table
    // departs from Latin-1 there: 176 serves both degree and ring, and 184 is quotesinglbase.
    // Codes outside both ranges, such as 128 for Lslash or 261 for trademark, leave `want` null
    // and are not compared.
    for (const GlyphCode* r = standard; r->name; r++) {
        int c = r->code;
        const char* want = nullptr;
        if (r == standard)
            want = ".notdef";
        else if (c >= 32 && c <= 126)
            want = SPS_glyphs_standard[SPS_code_standard[c]].name;
        else if (c >= 161 && c <= 255 && c != 176 && c != 184)
            want = SPS_glyphs_standard[SPS_code_isolatin1[c]].name;
        if (want) {
            EXPECT_STREQ(r->name, want) << c;
        }
    }
}

}  // namespace
