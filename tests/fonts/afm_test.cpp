// The AFM compiler: small AFM fixtures, the URW fonts of the default font
// directory (SABLEX_DEFAULT_FONTS_DIR), read back byte by byte.
#include "fonts/afm/afm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fonts/afm/afm_glyphsets.h"
#include "model/mem.h"

namespace {

// Compiles AFM text into the binary metrics file and checks the bytes: the header, the width and
// box tables and the kern list. For the small fixtures, compile() writes the text to a temporary
// directory and runs the compiler, and read_back() loads the result into a Compiled, whose
// accessors decode it. The font test compares that result with a second, independent reading by
// read_facts(), joined by glyph name. Compiles in a test share one output path, so a result must
// be read back before the next compile. The last tests cover failures, the glyph sets and the line
// reader.
const std::string kFonts = SABLEX_DEFAULT_FONTS_DIR "/fonts/";

// ---------------------------------------------------------------- reading back

struct Compiled {
    std::vector<unsigned char> bytes;

    // Low byte first, whatever the host's byte order. The index is not checked, so at + 1 must lie
    // inside `bytes`.
    uint32_t u16(size_t at) const { return bytes[at] | bytes[at + 1] << 8; }
    // The cast brings the sign back: -151 is stored as 65385 and comes out as -151 again.
    int32_t s16(size_t at) const { return static_cast<int16_t>(u16(at)); }
    int32_t s32(size_t at) const
    {
        // The upper half is shifted as an unsigned value, so a set top bit is well defined, and
        // four bytes of 255 read as -1, the mark of an absent table.
        return static_cast<int32_t>(u16(at) | u16(at + 2) << 16);
    }
    uint32_t width(int code) const { return u16(AFM_WIDTH_OFFSET + 2 * code); }
    uint32_t box(int code) const { return u16(AFM_BOX_OFFSET + 2 * code); }
    // The kern list as values, up to and with its closing 0.
    std::vector<uint32_t> kerns() const
    {
        std::vector<uint32_t> v;
        // A file that ends before the kern list gives an empty vector, which differs from an empty
        // list, whose closing 0 is still there.
        for (size_t at = AFM_KERN_OFFSET; at + 1 < bytes.size(); at += 2)
            v.push_back(u16(at));
        return v;
    }
    // (first, second) -> amount, decoded from the groups.
    std::map<std::pair<int, int>, int> pairs() const
    {
        std::map<std::pair<int, int>, int> out;
        std::vector<uint32_t> v = kerns();
        // Amounts are stored as their distance above the smallest one. With a smallest of -80, the
        // list 65 86 0 87 20 0 0 decodes to (65, 86) = -80 and (65, 87) = -60.
        int smallest = s16(AFM_H_KERN_MIN);
        size_t i = 0;
        while (i < v.size() && v[i] != 0) {
            int first = static_cast<int>(v[i++]);
            // The end of a group is looked for only where a second code would stand. An amount may
            // itself be 0, as for the smallest pair, so stepping by two keeps it from ending the
            // group early.
            while (i + 1 < v.size() && v[i] != 0) {
                out[{first, static_cast<int>(v[i])}] = static_cast<int>(v[i + 1]) + smallest;
                i += 2;
            }
            // After this step a further 0 stands where the next first code would be, and that ends
            // the list.
            i++;  // the group's 0
        }
        return out;
    }
};

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

Compiled read_back(const std::string& path)
{
    Compiled c;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        // `ch` is an int so that a byte of 255 is not mistaken for EOF. A file that can't be
        // opened just gives empty bytes.
        for (int ch; (ch = std::getc(f)) != EOF;)
            c.bytes.push_back(static_cast<unsigned char>(ch));
        std::fclose(f);
    }
    return c;
}

class AfmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        dir_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/afm_testXXXXXX";
        // mkdtemp replaces the six X's inside dir_ itself, so out_ can be built from dir_ only
        // after this call.
        ASSERT_NE(mkdtemp(dir_.data()), nullptr);
        out_ = dir_ + "/out.tfm";
    }
    void TearDown() override
    {
        if (DIR* d = opendir(dir_.c_str())) {
            // rmdir removes only an empty directory, so the files go first. Skipping names with a
            // leading dot leaves out the entries for the directory and its parent.
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    std::remove((dir_ + "/" + e->d_name).c_str());
            closedir(d);
        }
        ::rmdir(dir_.c_str());
    }
    std::string write_afm(const std::string& text)
    {
        std::string path = dir_ + "/in.afm";
        // Binary mode keeps line ends such as \r\n as the test wrote them. The name is fixed, so
        // each call overwrites the text of the one before.
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return path;
    }
    // Returns the compiler's own result, 1 for success and 0 for failure. The result file is at
    // out_.
    int compile(const std::string& text, int set = 0)
    {
        return afm_compile_file(write_afm(text).c_str(), out_.c_str(), set);
    }
    std::string dir_, out_;
};

// The values all differ, so a value stored in the wrong header field shows up. There is no section
// and no end line here, so a test can append its own.
const char* const kHeaderLines =
    "StartFontMetrics 2.0\n"
    "FontName Test-Font\n"
    "FamilyName Test Family\n"
    "Weight Medium\n"
    "ItalicAngle -12.5\n"
    "UnderlinePosition -100\n"
    "UnderlineThickness 50\n"
    "XHeight 450\n"
    "CapHeight 700\n"
    "Ascender 720\n"
    "Descender -210\n";

// ---------------------------------------------------------------- the URW fonts

TEST_F(AfmTest, NimbusSansGivesTheSpaceWidthBoxAndHeader)
{
    ASSERT_EQ(afm_compile_file((kFonts + "NimbusSans-Regular.afm").c_str(), out_.c_str(), 0), 1);
    Compiled c = read_back(out_);
    // Asserted first because the reads below index the bytes unchecked. Being larger than the
    // offset also means that a kern list was written.
    ASSERT_GT(c.bytes.size(), static_cast<size_t>(AFM_KERN_OFFSET));
    // The three offsets are 524 bytes apart, so each table has 262 two-byte entries, for codes 0
    // to 261. The highest is the code of trademark in set 0.
    EXPECT_EQ(c.s32(AFM_H_WIDTHS), 44);
    EXPECT_EQ(c.s32(AFM_H_BOXES), 568);
    EXPECT_EQ(c.s32(AFM_H_KERNS), 1092);
    // C 32 ; WX 278 ; N space ; B 191 0 191 0 ;
    EXPECT_EQ(c.width(32), 278u);
    // A box entry is the sum of the left and right edges: 191 + 191.
    EXPECT_EQ(c.box(32), 382u);
    EXPECT_EQ(c.s16(AFM_H_UNDERLINE_POSITION), -151);
    EXPECT_EQ(c.s16(AFM_H_UNDERLINE_THICKNESS), 50);
    EXPECT_EQ(c.s16(AFM_H_XHEIGHT), 524);
    EXPECT_EQ(c.s16(AFM_H_CAPHEIGHT), 729);
    // The rest of the header, up to the width table at 44, must be written as zeros.
    for (int i = 30; i < 44; i++)
        EXPECT_EQ(c.bytes[i], 0) << i;
    EXPECT_EQ(c.width(0), AFM_NO_GLYPH);
    // KPX A V -71
    EXPECT_EQ((c.pairs()[{65, 86}]), -71);
}

// The AFM's own C and KPX lines, read independently of the compiler.
struct AfmFacts {
    std::map<std::string, std::pair<int, int>> glyphs;  // name -> width, llx + urx
    std::vector<std::pair<std::pair<std::string, std::string>, int>> kerns;
};

AfmFacts read_facts(const std::string& path)
{
    AfmFacts facts;
    FILE* f = std::fopen(path.c_str(), "r");
    char line[512];
    while (f && std::fgets(line, sizeof line, f)) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "C") {
            std::string name, word;
            double wx = 0;
            int llx = 0, lly, urx = 0;
            // Each key letter is followed by its values. The semicolons and unknown parts match no
            // key and are passed over, so the order of the parts doesn't matter.
            for (std::string w; in >> w;) {
                if (w == "WX")
                    in >> wx;
                else if (w == "N")
                    in >> name;
                else if (w == "B")
                    in >> llx >> lly >> urx;
            }
            // Keyed by name, because the code on the line is not the one the compiler uses. The
            // width loses its fraction, as it does in the compiled table.
            facts.glyphs[name] = {static_cast<int>(wx), llx + urx};
        } else if (key == "KPX" || key == "KP") {
            std::string a, b;
            double amount;
            in >> a >> b >> amount;
            facts.kerns.push_back({{a, b}, static_cast<int>(amount)});
        }
    }
    if (f)
        std::fclose(f);
    return facts;
}

// Callback for afm_for_each_glyph; `user` must point to a map from name to code. The name arrives
// as a view, so it is copied into a string that the map owns.
void add_name(std::string_view name, unsigned code, void* user)
{
    (*static_cast<std::map<std::string, int>*>(user))[std::string(name)] = static_cast<int>(code);
}

TEST_F(AfmTest, EveryUrwFontCompilesAndReadsBackWithItsWidthsAndKerns)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(kFonts.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".afm") == 0)
                names.push_back(n);
        }
        closedir(d);
    }
    // With a wrong font directory the loop below would run over nothing and pass, so the number of
    // fonts is fixed here.
    ASSERT_EQ(names.size(), 35u);
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        // The two symbol fonts need their own glyph sets; with set 0 few of their names would be
        // found.
        int set = n == "StandardSymbolsPS.afm" ? 1 : n == "D050000L.afm" ? 2 : 0;
        ASSERT_EQ(afm_compile_file((kFonts + n).c_str(), out_.c_str(), set), 1);
        Compiled c = read_back(out_);
        AfmFacts facts = read_facts(kFonts + n);
        std::map<std::string, int> codes;
        // The codes come from the library's own tables, so this test proves that values land at
        // the right code. GlyphSetsGiveTheirCodes checks a sample of the codes themselves.
        afm_for_each_glyph(set, add_name, &codes);
        int matched = 0;
        for (const auto& [name, code] : codes) {
            auto g = facts.glyphs.find(name);
            if (g == facts.glyphs.end()) {
                // The set has a name that this font lacks, and its entry must say so rather than
                // hold a width of 0.
                EXPECT_EQ(c.width(code), AFM_NO_GLYPH) << name;
                continue;
            }
            matched++;
            // Table entries are 16 bits wide and read back unsigned. A box sum can be negative, so
            // -3 has to be compared as 65533.
            EXPECT_EQ(c.width(code), static_cast<uint32_t>(g->second.first) & 0xFFFF) << name;
            EXPECT_EQ(c.box(code), static_cast<uint32_t>(g->second.second) & 0xFFFF) << name;
        }
        // Guards against a font whose names hardly meet the set, where most of the loop would
        // check nothing but absent glyphs.
        EXPECT_GT(matched, set == 0 ? 200 : 180);
        std::map<std::pair<int, int>, int> want;
        for (const auto& [names2, amount] : facts.kerns) {
            auto a = codes.find(names2.first), b = codes.find(names2.second);
            // Pairs with a name outside the set have no code and are dropped by the compiler as
            // well. If a pair is repeated, the last amount wins here just as in pairs().
            if (a != codes.end() && b != codes.end())
                want[{a->second, b->second}] = amount;
        }
        if (!facts.kerns.empty()) {
            EXPECT_EQ(c.pairs(), want);
        }
    }
}

// ---------------------------------------------------------------- fixtures

TEST_F(AfmTest, CharMetricsLinesFillTheTables)
{
    ASSERT_EQ(compile(std::string(kHeaderLines) +
                      "StartCharMetrics 4\n"
                      "C 32 ; WX 278 ; N space ; B 0 0 0 0 ;\n"
                      "C -1 ; WX 667 ; N Aacute ; B 14 0 654 929 ;\n"
                      "C 65 ; WX 556.7 ; N A ; B -3 0 560 700 ; L f ff ;\n"
                      "C 66 ; WX 300 ; N notaglyph ; B 1 2 3 4 ;\n"
                      "EndCharMetrics\n"
                      "EndFontMetrics\n"),
              1);
    Compiled c = read_back(out_);
    // Both tables are there but no kern list, so the file stops exactly where the list would
    // begin.
    ASSERT_EQ(c.bytes.size(), static_cast<size_t>(AFM_KERN_OFFSET));
    EXPECT_EQ(c.width(32), 278u);
    EXPECT_EQ(c.box(32), 0u);
    EXPECT_EQ(c.width(193), 667u);  // Aacute, whatever code its line gives
    EXPECT_EQ(c.box(193), 668u);
    // The fraction of 556.7 is cut off, not rounded.
    EXPECT_EQ(c.width(65), 556u);
    // -3 + 560: a negative left edge lowers the sum.
    EXPECT_EQ(c.box(65), 557u);
    // The line says C 66, but its name is in no set, so code 66 stays without a glyph and the file
    // still compiles.
    EXPECT_EQ(c.width(66), AFM_NO_GLYPH);
    // Without a kern section the offset is -1 and the range fields are 0. A section with no usable
    // pairs leaves other values, as EmptyKernSectionsKeepTheirMarkers shows.
    EXPECT_EQ(c.s32(AFM_H_KERNS), -1);
    EXPECT_EQ(c.u16(AFM_H_KERN_LOW), 0u);
    EXPECT_EQ(c.s16(AFM_H_KERN_MIN), 0);
    const int want[][2] = {{AFM_H_UNDERLINE_POSITION, -100}, {AFM_H_UNDERLINE_THICKNESS, 50},
                           {AFM_H_XHEIGHT, 450}, {AFM_H_CAPHEIGHT, 700},
                           {AFM_H_DESCENDER, -210}, {AFM_H_ASCENDER, 720}};
    for (const auto& w : want)
        EXPECT_EQ(c.s16(w[0]), w[1]) << w[0];
}

TEST_F(AfmTest, KernPairsBecomeGroupsAboveTheSmallestAmount)
{
    ASSERT_EQ(compile("StartKernPairs 2\nKPX A V -80\nKPX A W -60\nEndKernPairs\n"), 1);
    Compiled c = read_back(out_);
    EXPECT_EQ(c.s32(AFM_H_WIDTHS), -1);
    EXPECT_EQ(c.s32(AFM_H_BOXES), 0);
    // The list keeps its fixed place even when there are no metrics tables in front of it.
    EXPECT_EQ(c.s32(AFM_H_KERNS), 1092);
    // First code 65, then 86 with -80 + 80 = 0 and 87 with -60 + 80 = 20. One 0 ends the group and
    // another ends the list.
    EXPECT_EQ(c.kerns(), (std::vector<uint32_t>{65, 86, 0, 87, 20, 0, 0}));
    EXPECT_EQ(c.s16(AFM_H_KERN_MIN), -80);
    EXPECT_EQ(c.u16(AFM_H_KERN_LOW), 65u);
    EXPECT_EQ(c.u16(AFM_H_KERN_HIGH), 65u);
    // The metrics gap before the list is left unwritten (zero).
    EXPECT_EQ(c.width(32), 0u);
}

TEST_F(AfmTest, KernGroupsFollowTheLineOrder)
{
    ASSERT_EQ(compile("StartKernPairs 5\nKPX B A 10\nKPX A V -5\nKP A W -7.9\n"
                      "KPX unknown V 3\nKPX B O 0\nEndKernPairs\n"),
              1);
    Compiled c = read_back(out_);
    // The smallest amount is -7, cut from -7.9, so 10 becomes 17, -5 becomes 2, -7 becomes 0 and 0
    // becomes 7. Groups follow runs of lines with the same first glyph, so B gets two groups that
    // are not merged, and the unknown pair leaves no trace.
    EXPECT_EQ(c.kerns(), (std::vector<uint32_t>{66, 65, 17, 0, 65, 86, 2, 87, 0, 0, 66, 79, 7,
                                                0, 0}));
    EXPECT_EQ(c.s16(AFM_H_KERN_MIN), -7);
    // The low and high fields bound the first codes of the pairs, here A and B. The second codes
    // play no part, or O (79) would raise the upper end.
    EXPECT_EQ(c.u16(AFM_H_KERN_LOW), 65u);
    EXPECT_EQ(c.u16(AFM_H_KERN_HIGH), 66u);
}

TEST_F(AfmTest, EmptyKernSectionsKeepTheirMarkers)
{
    struct Row {
        const char* afm;
        std::vector<uint32_t> list;
    } rows[] = {
        {"StartKernPairs 0\nEndKernPairs\n", {0}},
        {"StartKernPairs 1\nKPX nothere A -5\nEndKernPairs\n", {0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.afm);
        ASSERT_EQ(compile(r.afm), 1);
        Compiled c = read_back(out_);
        EXPECT_EQ(c.kerns(), r.list);
        // No pair has narrowed these fields: the low end lies above the highest code, 261, and the
        // smallest amount is the largest 16-bit value.
        EXPECT_EQ(c.u16(AFM_H_KERN_LOW), 263u);
        EXPECT_EQ(c.u16(AFM_H_KERN_HIGH), 65535u);
        EXPECT_EQ(c.s16(AFM_H_KERN_MIN), 32767);
    }
}

TEST_F(AfmTest, UnfinishedSectionsWriteNothing)
{
    ASSERT_EQ(compile("StartCharMetrics 2\nC 32 ; WX 278 ; N space ; B 0 0 0 0 ;\n"), 1);
    Compiled c = read_back(out_);
    // A section that is never closed does not fail the compile, but its contents are dropped, so
    // the file is the bare header and the offsets say that there are no tables.
    EXPECT_EQ(c.bytes.size(), static_cast<size_t>(AFM_HEADER_SIZE));
    EXPECT_EQ(c.s32(AFM_H_WIDTHS), -1);
    EXPECT_EQ(c.s32(AFM_H_BOXES), 0);

    ASSERT_EQ(compile("StartKernPairs 2\nKPX A V -80\n"), 1);
    c = read_back(out_);
    EXPECT_EQ(c.bytes.size(), static_cast<size_t>(AFM_HEADER_SIZE));
    EXPECT_EQ(c.s32(AFM_H_KERNS), -1);
}

TEST_F(AfmTest, MalformedFilesFailAndLeaveNoFile)
{
    const char* const rows[] = {
        "StartKernPairs 3\nKPX A V -80\nKPX A W -60\nEndKernPairs\n",  // fewer than declared
        "StartKernPairs 1\nKPX A V -80\nKPX A W -60\nEndKernPairs\n",  // more than declared
        "StartKernPairs -1\nEndKernPairs\n",
        "StartKernPairs many\nEndKernPairs\n",
        "StartKernPairs 1\nKPX A V\nEndKernPairs\n",
        "StartCharMetrics 1\nC 32 ; WX 278 ; N space ;\nEndCharMetrics\n",  // no B part
        "StartCharMetrics 1\nC 32 ; WX wide ; N space ; B 0 0 0 0 ;\nEndCharMetrics\n",
        "FontName\n",
        "UnderlinePosition low\n",
        "XHeight\n",
        "FamilyName\n",
        "Weight \n",
        "ItalicAngle upright\n",
    };
    for (const char* afm : rows) {
        SCOPED_TRACE(afm);
        EXPECT_EQ(compile(afm), 0);
        // No compile succeeds earlier in this test, so a file found here could come only from a
        // failed one.
        EXPECT_FALSE(exists(out_));
    }
    EXPECT_EQ(afm_compile_file((dir_ + "/missing.afm").c_str(), out_.c_str(), 0), 0);
    EXPECT_FALSE(exists(out_));
    // The input is good this time; the output can't be created because its directory doesn't
    // exist.
    EXPECT_EQ(afm_compile_file(write_afm("FontName X\n").c_str(),
                               (dir_ + "/no/such/dir").c_str(), 0), 0);
}

TEST_F(AfmTest, HeaderValuesKeepTheirLow16Bits)
{
    ASSERT_EQ(compile("UnderlinePosition 70000\nAscender -70000\n"), 1);
    Compiled c = read_back(out_);
    // 70000 - 65536 = 4464, and the negative value wraps to -4464 in the same way.
    EXPECT_EQ(c.s16(AFM_H_UNDERLINE_POSITION), static_cast<int16_t>(70000));
    EXPECT_EQ(c.s16(AFM_H_ASCENDER), static_cast<int16_t>(-70000));
    EXPECT_EQ(c.s16(AFM_H_XHEIGHT), 0);
}

TEST_F(AfmTest, TempCompileMakesAFileInTheLibraryTempDirectory)
{
    const char* old = std::getenv("ITEMPDIR");
    // Copied at once, because setenv may invalidate the string that getenv returned. After that,
    // `old` serves only to tell whether the variable was set.
    std::string saved = old ? old : "";
    setenv("ITEMPDIR", dir_.c_str(), 1);
    std::string path;
    ASSERT_EQ(afm_compile_temp(write_afm("StartKernPairs 0\nEndKernPairs\n").c_str(), 0, path), 1);
    EXPECT_EQ(path.compare(0, dir_.size() + 3, dir_ + "/tf"), 0) << path;
    // The directory plus nine characters: "/tf" and six more that make the name unique.
    EXPECT_EQ(path.size(), dir_.size() + 9);
    EXPECT_EQ(read_back(path).s32(AFM_H_KERNS), 1092);
    std::remove(path.c_str());
    std::string failed;
    EXPECT_EQ(afm_compile_temp(write_afm("FontName\n").c_str(), 0, failed), 0);
    // A failed compile must not hand out a path, since the caller would take it for a file to use
    // and remove.
    EXPECT_TRUE(failed.empty());
    std::remove((dir_ + "/in.afm").c_str());
    DIR* d = opendir(dir_.c_str());
    int left = 0;
    while (dirent* e = readdir(d))
        left += e->d_name[0] != '.';
    closedir(d);
    // The good result and the input have been removed, so anything left would be a temporary file
    // that the failed compile forgot.
    EXPECT_EQ(left, 0);
    if (old)
        setenv("ITEMPDIR", saved.c_str(), 1);
    else
        unsetenv("ITEMPDIR");
}

#if SABLEX_CHECKS
// Each allocation of a compile fails in turn: the compile then fails and
// leaves no file, or gives exactly the file it gives with all the memory.
TEST_F(AfmTest, AllocationFailuresFailTheCompileOrChangeNothing)
{
    // Header, metrics and kern pairs are all present, so that failures can strike in each part of
    // the compile.
    const std::string afm = std::string(kHeaderLines) +
        "StartCharMetrics 3\nC 32 ; WX 278 ; N space ; B 0 0 0 0 ;\n"
        "C 65 ; WX 600 ; N A ; B 1 0 599 700 ;\nC 86 ; WX 610 ; N V ; B 2 0 600 700 ;\n"
        "EndCharMetrics\nStartKernPairs 2\nKPX A V -80\nKPX V A -70\nEndKernPairs\n";
    ASSERT_EQ(compile(afm), 1);
    const std::vector<unsigned char> full = read_back(out_).bytes;
    int failed = 0;
    // Moves the failing allocation one further on each round. The first round that succeeds ends
    // the loop, and its file must match the one made with all the memory.
    for (long n = 0;; n++) {
        mem_test_fail_after(n);
        int ok = compile(afm);
        // Switched off before the checks, so that reading the file and reporting a result don't
        // run into the planned failure.
        mem_test_fail_after(-1);
        if (ok) {
            EXPECT_EQ(read_back(out_).bytes, full) << n;
            break;
        }
        // The first compile left a good file at this path, so a failed compile must also clear
        // away an older result.
        EXPECT_FALSE(exists(out_)) << n;
        failed++;
        // Ends the test if the compile never succeeds, which would otherwise loop forever.
        ASSERT_LT(n, 100000);
    }
    // Without one failed round the failure switch would have had no effect and the test would
    // prove nothing.
    EXPECT_GT(failed, 0);
}
#endif

// ---------------------------------------------------------------- glyph sets and lines

TEST_F(AfmTest, GlyphSetsGiveTheirCodes)
{
    // A name's code depends on the set: elj is 251 in set 3 and 128 in set 4. Sets 5 and -1 don't
    // exist; compiling with them still succeeds, but no name has a code then.
    struct Row {
        int set;
        const char* name;
        unsigned code;
    } rows[] = {
        {0, "space", 32}, {0, "quoteright", 39}, {0, "quoteleft", 96}, {0, "Lslash", 128},
        {0, "perthousand", 159}, {0, "logicalnot", 172}, {0, "ring", 176},
        {0, "ydieresis", 255}, {0, "trademark", 261}, {0, "degree", AFM_NO_GLYPH},
        {0, "FontName", AFM_NO_GLYPH}, {0, "", AFM_NO_GLYPH},
        {1, "universal", 34}, {1, "Alpha", 65}, {1, "alpha", 97}, {1, "Upsilon1", 161},
        {1, "apple", 240}, {1, "bracerightbt", 254},
        {2, "a1", 33}, {2, "a2", 34}, {2, "a202", 35}, {2, "a89", 147}, {2, "a191", 254},
        {2, "a80", AFM_NO_GLYPH},
        {3, "E", 34}, {3, "buki", 44}, {3, "Fert", 65}, {3, "Ische", 66}, {3, "ja", 122},
        {3, "Idieresis", 161}, {3, "elj", 251},
        {4, "elj", 128}, {4, "as", 192}, {4, "ja", 222}, {4, "As", 224}, {4, "Jerr", 255},
        {5, "space", AFM_NO_GLYPH}, {-1, "space", AFM_NO_GLYPH},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.set) + " " + r.name);
        // Each compile selects the set whose codes the lookups give.
        ASSERT_EQ(afm_compile_file(write_afm("Comment\n").c_str(), out_.c_str(), r.set), 1);
        EXPECT_EQ(afm_glyph_code(r.name), r.code);
    }
}

// Collects the codes into the vector behind `user`, where their number can be compared with the
// size the set declares.
void count_glyph(std::string_view, unsigned code, void* user)
{
    auto* v = static_cast<std::vector<unsigned>*>(user);
    v->push_back(code);
}

TEST_F(AfmTest, EachGlyphSetHasOneNameForEveryCodeOfItsRuns)
{
    for (int s = 0; s < AFM_GLYPH_SET_COUNT; s++) {
        SCOPED_TRACE(s);
        std::vector<unsigned> codes;
        afm_for_each_glyph(s, count_glyph, &codes);
        int in_runs = 0;
        const AfmGlyphSet& set = afm_glyph_sets[s];
        for (int r = 0; r < set.run_count; r++) {
            // Runs include both ends, so a run from 32 to 34 needs three names.
            in_runs += set.runs[r].last - set.runs[r].first + 1;
            // No names left over after the run's last code.
            const char* p = set.runs[r].names;
            int words = 0;
            // Skipping white space before testing for the end keeps trailing blanks in the name
            // list from counting as one more word.
            for (std::istringstream in(p); in >> std::ws && !in.eof();) {
                std::string w;
                in >> w;
                words++;
            }
            EXPECT_EQ(words, set.runs[r].last - set.runs[r].first + 1) << r;
        }
        // Three counts must agree: the glyphs handed to the callback, the codes covered by the
        // runs, and the number the set declares.
        EXPECT_EQ(static_cast<int>(codes.size()), set.glyphs);
        EXPECT_EQ(in_runs, set.glyphs);
    }
}

TEST_F(AfmTest, LongLinesAreReadInPiecesOf119)
{
    std::string path = write_afm(std::string(200, 'x') + "\nKPX A B 1\r\n");
    FILE* f = std::fopen(path.c_str(), "r");
    int id = -1;
    const char* l = afm_next_line(f, &id);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(std::strlen(l), 119u);
    EXPECT_EQ(id, AFM_K_UNKNOWN);
    l = afm_next_line(f, &id);
    // The rest of the 200 characters, 200 - 119. The piece stops at the line's end and doesn't run
    // into the KPX line.
    EXPECT_EQ(std::strlen(l), 81u);
    l = afm_next_line(f, &id);
    // Both characters of the \r\n ending are removed, or the amount would carry a stray carriage
    // return.
    EXPECT_STREQ(l, "KPX A B 1");
    EXPECT_EQ(id, AFM_K_KPX);
    EXPECT_EQ(afm_next_line(f, &id), nullptr);
    // At the end of the file the id is reset too, so it does not keep the KPX of the last line.
    EXPECT_EQ(id, 0);
    std::fclose(f);
}

}  // namespace
