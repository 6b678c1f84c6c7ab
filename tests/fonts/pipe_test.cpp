// The rasteriser's interface: font records and their references, the
// glyph transform and its routine, matrices, messages and the resets.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "fonts/t1_fixture.h"
#include "fonts/type1/t1_impl.h"

namespace {

class PipeTest : public ::testing::Test {
protected:
    // The library keeps its fonts and transform in global state, so each test starts from a reset,
    // and TearDown frees the fonts that a test left open.
    void SetUp() override
    {
        pipe_reset_library();
    }
    void TearDown() override { pipe_free_all_fonts(); }

    // Gives an empty path both when t1asm is missing and when it fails, and the callers skip in
    // either case. The font has charstrings for A and a only, which the tests of undefined codes
    // rely on.
    std::string make_font(const char* name)
    {
        std::string path = dir.file(name);
        if (!have_tool("t1asm"))
            return "";
        return t1asm(t1_font_text("/A {\n 0 500 hsbw\n endchar\n} ND\n/a {\n 0 400 hsbw\n endchar\n} ND\n"),
                     path, true)
                   ? path
                   : "";
    }
    ScratchDir dir;
};

TEST_F(PipeTest, OpeningAPathTwiceSharesTheRecord)
{
    std::string path = make_font("shared.pfb");
    if (path.empty())
        GTEST_SKIP() << "t1asm (Debian t1utils) is not installed";
    PipeFont* a = pipe_open_font(path.c_str(), nullptr);
    ASSERT_NE(a, nullptr);
    // Names a for every code: had the second open applied it, code 66 would have a charstring.
    const char* other[256] = {};
    for (auto& n : other)
        n = "a";
    PipeFont* b = pipe_open_font(path.c_str(), other);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->reference_count, 2);
    EXPECT_EQ(a->code_map[66], nullptr) << "the second encoding is not applied";
    EXPECT_EQ(pipe_close_font(a), 0);
    EXPECT_EQ(a->reference_count, 1);
    EXPECT_EQ(pipe_close_font(b), 0);
    // Built by hand and never opened through the library. Its count of 1 looks like a live record,
    // yet the close is refused, so the count alone does not make a font valid.
    PipeFont stray{};
    stray.reference_count = 1;
    EXPECT_EQ(pipe_close_font(&stray), -1);
}

TEST_F(PipeTest, ReencodingMapsNamesAndNullRestoresTheFontsOwn)
{
    std::string path = make_font("reencode.pfb");
    if (path.empty())
        GTEST_SKIP() << "t1asm (Debian t1utils) is not installed";
    PipeFont* f = pipe_open_font(path.c_str(), nullptr);
    ASSERT_NE(f, nullptr);
    pipe_use_font(f);
    ASSERT_NE(f->code_map[65], nullptr);
    EXPECT_STREQ(f->code_map[65]->name, "A");
    EXPECT_EQ(f->code_map[66], nullptr) << "B is encoded but has no charstring";
    const char* names[256];
    // A name the font lacks fills every slot but one, so that code 10 is the only one left with a
    // glyph.
    for (auto& n : names)
        n = "nosuchglyph";
    names[10] = "a";
    pipe_reencode_font(f, names);
    // A new encoding replaces the old one as a whole: code 65 loses its A instead of keeping it.
    EXPECT_EQ(f->code_map[65], nullptr);
    ASSERT_NE(f->code_map[10], nullptr);
    EXPECT_STREQ(f->code_map[10]->name, "a");
    pipe_reencode_font(f, nullptr);
    EXPECT_STREQ(f->code_map[65]->name, "A");
    EXPECT_EQ(pipe_font_has_standard_encoding(f), 0);
}

// Codes take the first charstring of their name; names the font lacks, null
// names and a null table map nothing. Enough glyphs that the table's
// probes wrap and collide.
TEST_F(PipeTest, CodesMapToTheFirstCharstringOfTheirName)
{
    std::vector<std::string> names;
    for (int i = 0; i < 600; i++)
        names.push_back("g" + std::to_string(i));
    names.push_back("g7");  // a second g7, never chosen
    // The glyphs point into the strings of names, so names must not grow from here on: moving a
    // short string would leave its pointer dangling.
    std::vector<PipeCharString> glyphs(names.size());
    for (size_t i = 0; i < names.size(); i++)
        glyphs[i].name = names[i].data();
    glyphs[3].name = nullptr;
    PipeFontProgram program{};
    program.pipe_charstrings = glyphs.data();
    program.charstring_count = static_cast<int32_t>(glyphs.size());
    const char* encoding[256] = {};
    encoding[1] = "g7";
    encoding[2] = "g599";
    encoding[3] = "g3";  // its charstring has no name
    encoding[4] = "nosuchglyph";
    encoding[5] = "g0";
    // Left uninitialised on purpose of the checks below: pipe_map_codes has to write null for the
    // codes without a glyph, as it does for 0, 3 and 4.
    PipeCharString* map[256];
    pipe_map_codes(map, encoding, program);
    EXPECT_EQ(map[0], nullptr);
    EXPECT_EQ(map[1], &glyphs[7]);
    EXPECT_EQ(map[2], &glyphs[599]);
    EXPECT_EQ(map[3], nullptr);
    EXPECT_EQ(map[4], nullptr);
    EXPECT_EQ(map[5], &glyphs[0]);
    // The map still holds the glyphs of the first call, so this shows that a null table clears old
    // entries.
    pipe_map_codes(map, nullptr, program);
    EXPECT_EQ(map[1], nullptr);
}

TEST_F(PipeTest, TransformLimitsAndRoutineSlots)
{
    // The members stand in the argument order of pipe_set_transform_fixed, with c before b. The
    // slot depends on which of the four are zero once small values are dropped: {7, 0, 8, 0} gets
    // slot 1 like the quarter turn, since its a and d count as zero too.
    struct Case {
        int32_t a, c, b, d;
        int result;
        int slot;
    } cases[] = {
        // a c b d: result, routine slot
        {393, 0, 0, 393, 1, 3},          // unrotated: both axes hinted
        {0, 393, 393, 0, 1, 1},          // a quarter turn
        {983039, 0, 0, 983039, 1, 3},    // just below the limit
        {7, 0, 8, 0, 1, 1},              // magnitude 7 is noise, 8 is kept
        {393, 100, 50, 393, 1, 8},       // general
        {393, 100, 0, 393, 1, 6},
        {0, 393, 393, 100, 1, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.a << " " << k.c << " " << k.b << " " << k.d);
        EXPECT_EQ(pipe_set_transform_fixed(k.a, k.c, k.b, k.d), k.result);
        EXPECT_EQ(t1_transform.slot, k.slot);
    }
    // Refused: the previous transform stays.
    ASSERT_EQ(pipe_set_transform_fixed(393, 0, 0, 393), 1);
    // One more than the 983039 accepted above. The limit is on the magnitude, so -983040 is
    // refused as well, and a refusal leaves both the values and the slot of the last good
    // transform.
    EXPECT_EQ(pipe_set_transform_fixed(983040, 0, 0, 393), 0);
    EXPECT_EQ(pipe_set_transform_fixed(393, 0, 0, -983040), 0);
    EXPECT_EQ(t1_transform.a, 393);
    EXPECT_EQ(t1_transform.slot, 3);
    // Far beyond a 32-bit integer, so the float entry has to refuse it rather than hand on a
    // converted value.
    const float huge[4] = {1e30f, 0, 0, 1};
    EXPECT_EQ(pipe_set_transform(huge), 0);
    // Four zeros: error 11 is printed and the general routine is used.
    testing::internal::CaptureStderr();
    // Unlike the oversized values this is accepted with 1, so the result alone does not tell a
    // caller that the transform is degenerate.
    EXPECT_EQ(pipe_set_transform_fixed(0, 0, 0, 0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "type1: Error number 11 occurred!\n");
    EXPECT_EQ(t1_transform.slot, 0);
}

TEST_F(PipeTest, LinearMappingRoundsEachProduct)
{
    ASSERT_EQ(pipe_set_transform_fixed(393, 0, 0, 393), 1);
    int32_t x, y;
    t1_map_point(100, 190, &x, &y);
    // Adding 1024, half of 2048, before the shift rounds to the nearest: 100 * 393 = 39300 gives
    // 40324 >> 11 = 19, and 190 * 393 = 74670 gives 75694 >> 11 = 36.
    EXPECT_EQ(x, (100 * 393 + 1024) >> 11);
    EXPECT_EQ(y, (190 * 393 + 1024) >> 11);
    // Font coordinates that would overflow 32 bits saturate.
    ASSERT_EQ(pipe_set_transform_fixed(900000, 0, 0, 900000), 1);
    t1_map_point(INT32_MAX, INT32_MIN, &x, &y);
    EXPECT_EQ(x, INT32_MAX);
    EXPECT_EQ(y, INT32_MIN);
}

TEST_F(PipeTest, MatrixConcatAndScale)
{
    float a[6] = {2, 0, 0, 3, 10, 20};
    float b[6] = {0, 1, -1, 0, 5, 6};
    float out[6];
    // The first matrix is applied first. The origin goes to (10, 20) through a, then b turns it to
    // (-20, 10) and moves it by (5, 6), which gives the -15 and 16 of the result.
    pipe_matrix_concat(a, b, out);
    const float want[6] = {0, 2, -3, 0, -15, 16};
    for (int i = 0; i < 6; i++)
        EXPECT_FLOAT_EQ(out[i], want[i]) << i;
    // The output is also an input here, so the products have to be complete before the first
    // element is overwritten.
    pipe_matrix_concat(a, b, a);
    for (int i = 0; i < 6; i++)
        EXPECT_FLOAT_EQ(a[i], want[i]) << "in place " << i;
    float m[6] = {0.001f, 0, 0, 0.001f, 7, 8};
    // Only the linear part is scaled; the translation of 7 and 8 stays as it was.
    pipe_scale_matrix(12, m);
    EXPECT_FLOAT_EQ(m[0], 0.012f);
    EXPECT_FLOAT_EQ(m[3], 0.012f);
    EXPECT_FLOAT_EQ(m[4], 7);
    EXPECT_FLOAT_EQ(m[5], 8);
    float f[4] = {0.5f, 0, 0, -1};
    // Scales by 32768 in place and keeps the type float: 0.5 becomes 16384 and -1 becomes -32768.
    pipe_to_fixed_matrix(f);
    EXPECT_FLOAT_EQ(f[0], 16384);
    EXPECT_FLOAT_EQ(f[3], -32768);
}

TEST_F(PipeTest, RenderingRefusesBadAndUndefinedCodes)
{
    std::string path = make_font("codes.pfb");
    if (path.empty())
        GTEST_SKIP() << "t1asm (Debian t1utils) is not installed";
    PipeFont* f = pipe_open_font(path.c_str(), nullptr);
    ASSERT_NE(f, nullptr);
    pipe_use_font(f);
    PipeGlyphMetrics m{};
    // 256 and -1 lie outside the code range, while 66 and 0 are valid codes without a charstring.
    // Each refusal gives 0 and its message on standard output, whereas type1_error writes to
    // standard error.
    struct Case {
        int code;
        const char* message;
    } cases[] = {
        {256, "pipeline: invalid character (256)\n"},
        {-1, "pipeline: invalid character (-1)\n"},
        {66, "pipeline: undefined character (66)\n"},
        {0, "pipeline: undefined character (0)\n"},
    };
    for (const Case& k : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(pipe_render_char(k.code, &m, 0), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), k.message);
    }
}

TEST_F(PipeTest, ErrorFourteenIsSilentOthersArePrinted)
{
    // One capture spans both calls, so any text from error 14 would show up in front of the line
    // for 22.
    testing::internal::CaptureStderr();
    EXPECT_EQ(type1_error(14), 0);
    EXPECT_EQ(type1_error(22), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "type1: Error number 22 occurred!\n");
    EXPECT_TRUE(t1_take_error_flag());
}

// Every allocation of a load fails in turn: each ends in a clean refusal
// and frees what it had (the leak checker of the sanitizer build watches).
long allocations_left = -1;
// A negative count never runs out. Otherwise that many calls succeed and all later ones fail,
// because the count stays at 0: with 2, the third call and those after it give null.
void* failing_alloc(size_t size)
{
    if (allocations_left == 0)
        return nullptr;
    if (allocations_left > 0)
        allocations_left--;
    return std::malloc(size);
}

TEST_F(PipeTest, AllocationFailuresAtEachStepLeaveNothingBehind)
{
    std::string path = make_font("sweep.pfb");
    if (path.empty())
        GTEST_SKIP() << "t1asm (Debian t1utils) is not installed";
    // The loop raises the number of allocations that succeed by one each time; once it covers a
    // whole load, the font opens and has to be closed again.
    for (long n = 0; n < 200; n++) {
        // Installs std::free as the partner of the std::malloc in failing_alloc.
        t1_set_allocator(failing_alloc, nullptr, nullptr, std::free);
        allocations_left = n;
        // Failing loads may print errors; they are captured and thrown away, as only the clean-up
        // matters here.
        testing::internal::CaptureStderr();
        PipeFont* f = pipe_open_font(path.c_str(), nullptr);
        testing::internal::GetCapturedStderr();
        // Lifts the limit before the close and the resets, so that the clean-up itself never runs
        // short of memory. The allocator stays installed and from now on acts as plain malloc.
        allocations_left = -1;
        if (f) {
            EXPECT_EQ(pipe_close_font(f), 0);
        }
        // Without these resets a later round could live on what an earlier one had allocated and
        // so miss some of the failure points.
        t1_file_cache_reset();
        t1_scan_reset();
    }
    t1_local_reset();
}

// The second number in statm is the resident size in pages. With pages of 4096 bytes each counts 4
// kB, so 1000 pages give 4000.
long resident_kb()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST_F(PipeTest, AThousandJobResetsWithOpenFontsDoNotGrowTheProcess)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's quarantine holds freed memory; leaks are its own report here";
#endif
    std::string path = std::string(urw_pfb_dir) + "/NimbusSans-Regular.pfb";
    // Each "job" opens a font, renders a bitmap it never frees and leaves
    // both to the next job's resets.
    auto jobs = [&](int n) {
        for (int i = 0; i < n; i++) {
            pipe_reset_library();
            PipeFont* f = pipe_open_font(path.c_str(), nullptr);
            // A failed assertion leaves only this lambda; the test body goes on to its
            // measurement.
            ASSERT_NE(f, nullptr);
            pipe_use_font(f);
            const float m[4] = {393, 0, 0, 393};
            pipe_set_transform(m);
            PipeGlyphMetrics metrics;
            // The metrics go out of scope here with the bitmap still allocated, so only the next
            // job's reset can release it.
            ASSERT_EQ(pipe_render_char('a', &metrics, 1), 1);
        }
    };
    // The first jobs let buffers and caches reach their working size, which would otherwise count
    // as growth.
    jobs(20);
    long before = resident_kb();
    jobs(1000);
    // Spread over 1000 jobs this allows about 4 kB a job, so a larger leak in each reset fails the
    // test.
    EXPECT_LT(resident_kb() - before, 4096) << "kB";
}

}  // namespace
