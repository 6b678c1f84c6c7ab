// Font files: PFB and POST-resource unpacking into text fonts, text fonts
// read in place, temporary files and their bookkeeping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "fonts/t1_fixture.h"
#include "fonts/type1/t1_impl.h"

namespace {

// Feeds hand-built PFB files, resource records and cache entries to the font file functions and
// checks return values, output bytes and leftover files. A segment here is 0x80, the type, a
// four-byte length with the low byte first, then the data. The fixture keeps inputs in one scratch
// directory and points ITEMPDIR at a second, so counting the second's entries reveals temporary
// files that were not removed.
std::string pfb_segment(int type, const std::string& data)
{
    std::string s;
    s += '\x80';
    s += static_cast<char>(type);
    uint32_t n = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; i++)
        s += static_cast<char>(n >> (8 * i));
    return s + data;
}

// The end marker is two bytes only; pfb_segment(3, "") would differ, as it adds four length bytes.
std::string pfb_end() { return std::string("\x80\x03", 2); }

class FontFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        pipe_reset_library();
        setenv("ITEMPDIR", temp.path.c_str(), 1);
    }
    void TearDown() override
    {
        // Fonts and cache entries go first, while both scratch directories still exist; the
        // members' destructors remove those only after TearDown.
        pipe_free_all_fonts();
        t1_file_cache_reset();
        unsetenv("ITEMPDIR");
    }
    ScratchDir dir;
    ScratchDir temp;
};

// A hundred bytes give 200 digits: three lines of 64 and a last one of 8. The values wrap past 255
// (i = 37 gives 259, stored as 3), so high and low bytes both occur. The carriage return of the
// text segment must come out as a newline.
TEST_F(FontFiles, BinarySegmentsBecomeLinesOfSixtyFourDigits)
{
    std::string binary;
    for (int i = 0; i < 100; i++)
        binary += static_cast<char>(i * 7);
    std::string in = dir.file("hundred.pfb");
    write_file(in, pfb_segment(1, "%!FontType1\r") + pfb_segment(2, binary) + pfb_end());
    std::string out = dir.file("hundred.out");
    ASSERT_EQ(t1_unpack_file(in.c_str(), out.c_str()), 1);
    std::string text = read_file(out);
    std::string want = "%!FontType1\n";
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 100; i++) {
        unsigned char b = static_cast<unsigned char>(i * 7);
        want += digits[b >> 4];
        want += digits[b & 15];
        // Breaks fall after bytes 31, 63 and 95; the second condition ends the short last line.
        if (i % 32 == 31 || i == 99)
            want += '\n';
    }
    EXPECT_EQ(text, want);
}

TEST_F(FontFiles, BadPfbFilesFailWithTheirMessages)
{
    // The cut case keeps 9 of 11 bytes: the six-byte header and three of the five data bytes it
    // promises. The length case claims 0x7fffffff bytes and supplies three.
    struct Case {
        const char* what;
        std::string bytes;
        const char* out;
        const char* err;
    } cases[] = {
        // what, file bytes, standard output, standard error
        {"segment type 0", pfb_segment(0, "x"), "", "Error: Invalid segment type 0.\n"},
        {"segment type 4", pfb_segment(4, "x"), "", "Error: Invalid segment type 4.\n"},
        {"cut inside a segment", pfb_segment(1, "%!abc").substr(0, 9), "Error:  Premature end of input.\n", ""},
        {"length beyond the file", std::string("\x80\x02\xff\xff\xff\x7f", 6) + "abc",
         "Error:  Premature end of input.\n", ""},
        {"no end segment", pfb_segment(1, "%!abc"), "Error:  Premature end of input.\n", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::string in = dir.file("bad.pfb");
        write_file(in, k.bytes);
        FILE* f = std::fopen(in.c_str(), "rb");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(t1_unpack_segments(f), -1);
        // Both captures end before the texts are compared, so messages from those comparisons are
        // not swallowed.
        std::string err = testing::internal::GetCapturedStderr();
        std::string out = testing::internal::GetCapturedStdout();
        std::fclose(f);
        EXPECT_EQ(out, k.out);
        EXPECT_EQ(err, k.err);
        // The whole load fails and leaves no temporary file.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(pipe_open_font(in.c_str(), nullptr), nullptr);
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        // An empty suffix matches every name, including the two directory entries that readdir
        // itself reports.
        EXPECT_EQ(files_with_suffix(temp.path, "").size(), 2u) << ". and .. only";
    }
}

TEST_F(FontFiles, TextFontsAreReadInPlaceAndPfbThroughARemovedTemporary)
{
    if (!have_tool("t1asm"))
        GTEST_SKIP() << "t1asm (Debian t1utils) is not installed";
    std::string text = t1_font_text("/A {\n 0 500 hsbw\n endchar\n} ND\n");
    std::string pfa = dir.file("font.pfa");
    std::string pfb = dir.file("font.pfb");
    ASSERT_TRUE(t1asm(text, pfa, false));
    ASSERT_TRUE(t1asm(text, pfb, true));
    // Blank lines before "%!" still make a text font.
    write_file(pfa, "\n\n  \n" + read_file(pfa));
    std::string out = dir.file("pfa.out");
    EXPECT_EQ(t1_unpack_file(pfa.c_str(), out.c_str()), 0);
    struct stat st;
    EXPECT_NE(stat(out.c_str(), &st), 0) << "the output of a text font is deleted";
    for (const std::string& path : {pfa, pfb}) {
        SCOPED_TRACE(path);
        PipeFont* f = pipe_open_font(path.c_str(), nullptr);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->program.charstring_count, 1);
        // Counted while the font is still open: the temporary must be gone once loading ends, not
        // just after pipe_close_font.
        EXPECT_EQ(files_with_suffix(temp.path, "").size(), 2u) << "no temporary file is left";
        pipe_close_font(f);
    }
}

TEST_F(FontFiles, WithoutItempdirThePlatformTemporaryDirectoryServes)
{
    unsetenv("ITEMPDIR");
    setenv("TMPDIR", temp.path.c_str(), 1);
    t1_file_cache_reset();
    t1_file_cache_limit(5);
    std::string in = dir.file("t.pfb");
    write_file(in, pfb_segment(1, "%!\n/FontMatrix [0.002 0 0 0.002 0 0] def\n") + pfb_end());
    // The temporary text font stays in the cache while the limit is 5.
    testing::internal::CaptureStderr();
    EXPECT_EQ(t1_open_font_file(in.c_str(), nullptr, 0, nullptr), 0);
    testing::internal::GetCapturedStderr();
    t1_file_cache_limit(5);
    // A result of 1 shows that an entry was cached under the input's path even though the open
    // returned 0.
    ASSERT_EQ(t1_file_cache_forget(in.c_str()), 1);
    // ScratchDir also reads TMPDIR, so leaving it set would send later tests into a directory this
    // test removes.
    unsetenv("TMPDIR");
    EXPECT_EQ(files_with_suffix(temp.path, "").size(), 2u);
}

TEST_F(FontFiles, PostResourceRecordsAreUnpacked)
{
    // Unlike PFB lengths, these run high byte first and also count the type byte and the zero
    // after it: "%!PS\r" gives 5 + 2 = 7.
    auto record = [](int type, const std::string& data) {
        std::string s;
        uint32_t n = static_cast<uint32_t>(data.size() + 2);
        for (int i = 3; i >= 0; i--)
            s += static_cast<char>(n >> (8 * i));
        s += static_cast<char>(type);
        s += '\0';
        return s + data;
    };
    std::string in = dir.file("post.res");
    write_file(in, std::string(40, '\0') + record(1, "%!PS\r") + record(0, "skip") +
                       record(2, std::string("\x01\xab", 2)) + record(2, std::string("\xff", 1)) +
                       record(5, ""));
    std::string out = dir.file("post.out");
    // The type 0 record is skipped, and the two binary records run on as 01abff with no break
    // between them. Below, a type 3 record and a file of neither format both give -1.
    ASSERT_EQ(t1_unpack_file(in.c_str(), out.c_str()), 1);
    EXPECT_EQ(read_file(out), "%!PS\n01abff");
    write_file(in, std::string(40, '\0') + record(1, "%!PS\r") + record(3, "x") + record(5, ""));
    EXPECT_EQ(t1_unpack_file(in.c_str(), out.c_str()), -1);
    write_file(in, "neither a font nor a resource");
    EXPECT_EQ(t1_unpack_file(in.c_str(), out.c_str()), -1);
}

TEST_F(FontFiles, TheCacheEvictsTheOldestAndDeletesItsFile)
{
    ASSERT_EQ(t1_file_cache_limit(2), 1);
    EXPECT_EQ(t1_file_cache_limit(-1), 0);
    std::string names[3];
    for (int i = 0; i < 3; i++) {
        names[i] = temp.file("entry" + std::to_string(i));
        write_file(names[i], "x");
    }
    // Entries are built through the same allocator the cache frees with.
    auto make = [](const std::string& font, const std::string& tmp) {
        // The cache takes over the entry and both strings, so each needs its own t1_alloc block.
        auto* e = static_cast<T1FileCacheEntry*>(t1_alloc(sizeof(T1FileCacheEntry)));
        e->font_file = static_cast<char*>(t1_alloc(font.size() + 1));
        std::memcpy(e->font_file, font.c_str(), font.size() + 1);
        e->temp_file = static_cast<char*>(t1_alloc(tmp.size() + 1));
        std::memcpy(e->temp_file, tmp.c_str(), tmp.size() + 1);
        e->next = nullptr;
        return e;
    };
    // With a limit of 2, adding font2 pushes out font0 together with its file.
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(t1_file_cache_add(make("font" + std::to_string(i), names[i])), 1);
    struct stat st;
    EXPECT_NE(stat(names[0].c_str(), &st), 0) << "the oldest was evicted";
    EXPECT_EQ(stat(names[1].c_str(), &st), 0);
    EXPECT_EQ(t1_file_cache_forget("font1"), 1);
    EXPECT_NE(stat(names[1].c_str(), &st), 0);
    EXPECT_EQ(t1_file_cache_add(nullptr), 0);
    t1_file_cache_reset();
    EXPECT_NE(stat(names[2].c_str(), &st), 0) << "the job reset removes what is left";
}

}  // namespace
