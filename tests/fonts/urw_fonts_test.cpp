// The 35 URW base fonts load with the FontMatrix, FontBBox, table counts,
// zones and stem widths that t1disasm's reading of each program gives.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

#include "fonts/t1_fixture.h"
#include "fonts/type1/t1_impl.h"

namespace {

// What the test's own reading of t1disasm's text finds in a program.
struct Expected {
    std::vector<double> matrix, bbox, blues, other;
    int subrs = 0;
    int charstrings = 0;
    double stdhw = 0, stdvw = 0;
    bool have_bluescale = false;
    double bluescale = 0;
    bool standard = false;
};

// Reading stops at the first token that is not a number, and empty text gives an empty vector. The
// size assertions in the load test rely on that to notice a missing or cut-short array.
std::vector<double> numbers(const std::string& s)
{
    std::vector<double> v;
    std::istringstream in(s);
    double d;
    while (in >> d)
        v.push_back(d);
    return v;
}

Expected read_disassembly(const std::string& text)
{
    Expected e;
    std::smatch m;
    // Each successful search overwrites `m`, so its capture has to be taken before the next call.
    // The captures point into `text`, which outlives them.
    auto find = [&](const char* re) { return std::regex_search(text, m, std::regex(re)); };
    if (find(R"(/FontMatrix\s*\[([^\]]*)\])"))
        e.matrix = numbers(m[1]);
    if (find(R"(/FontBBox\s*[\{\[]([^\}\]]*)[\}\]])"))
        e.bbox = numbers(m[1]);
    if (find(R"(/BlueValues\s*\[([^\]]*)\])"))
        e.blues = numbers(m[1]);
    if (find(R"(/OtherBlues\s*\[([^\]]*)\])"))
        e.other = numbers(m[1]);
    if (find(R"(/StdHW\s*\[\s*([-0-9.]+))"))
        e.stdhw = std::stod(m[1]);
    if (find(R"(/StdVW\s*\[\s*([-0-9.]+))"))
        e.stdvw = std::stod(m[1]);
    if (find(R"(/BlueScale\s+([-0-9.eE]+))")) {
        e.have_bluescale = true;
        e.bluescale = std::stod(m[1]);
    }
    if (find(R"(/Subrs\s+(\d+)\s+array)"))
        e.subrs = std::stoi(m[1]);
    e.standard = find(R"(/Encoding\s+StandardEncoding)");
    // Without a /CharStrings entry the stream starts at the end of the text and the count stays 0.
    // Otherwise the first getline drops the /CharStrings line itself, which also begins with a
    // slash and must not be counted as a glyph.
    size_t at = text.find("/CharStrings");
    std::istringstream in(text.substr(at == std::string::npos ? text.size() : at));
    std::string line;
    std::getline(in, line);
    // A glyph is a line that starts with a slash and opens a procedure with " {". The walk stops
    // at the first line beginning with "end", so later dictionaries add nothing.
    while (std::getline(in, line) && line.rfind("end", 0) != 0)
        if (line.size() > 1 && line[0] == '/' && line.find(" {") != std::string::npos)
            e.charstrings++;
    return e;
}

class UrwFonts : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_tool("t1disasm"))
            GTEST_SKIP() << "t1disasm (Debian t1utils) is not installed";
        pipe_reset_library();
    }
    void TearDown() override { pipe_free_all_fonts(); }
};

TEST_F(UrwFonts, AllThirtyFivePfbFontsLoadAsTheirProgramsSay)
{
    auto files = files_with_suffix(urw_pfb_dir, ".pfb");
    ASSERT_EQ(files.size(), 35u) << "the fonts-urw-base35 package is incomplete";
    for (const auto& name : files) {
        SCOPED_TRACE(name);
        std::string path = std::string(urw_pfb_dir) + "/" + name;
        Expected e = read_disassembly(run_output("t1disasm '" + path + "'"));
        ASSERT_EQ(e.matrix.size(), 6u);
        PipeFont* font = pipe_open_font(path.c_str(), nullptr);
        ASSERT_NE(font, nullptr);
        const PipeFontValues& v = font->values;
        for (int i = 0; i < 6; i++)
            EXPECT_FLOAT_EQ(v.FontMatrix[i], static_cast<float>(e.matrix[i]));
        ASSERT_EQ(e.bbox.size(), 4u);
        // Fractions are cut towards zero, not floored: -168.5 would have to load as -168.
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(v.FontBBox[i], static_cast<int>(std::trunc(e.bbox[i])));
        EXPECT_EQ(font->program.pipe_nsubs, e.subrs);
        EXPECT_EQ(font->program.charstring_count, e.charstrings);
        EXPECT_EQ(pipe_font_has_standard_encoding(font), e.standard ? 1 : 0);
        for (int i = 0; i < font->program.pipe_nsubs; i++)
            EXPECT_NE(font->program.pipe_subrs[i].data, nullptr) << "Subr " << i;
        // Zones: BlueFuzz 1 outside each edge.
        std::vector<int> bottom, top;
        // Even entries are lower edges and move down by 1, odd ones are upper edges and move up.
        // The first pair is the baseline zone and goes to the bottom list: [-14 0 450 460] gives
        // bottom -15, 1 and top 449, 461.
        for (size_t i = 0; i < e.blues.size(); i++)
            (i < 2 ? bottom : top).push_back(static_cast<int>(e.blues[i]) + (i % 2 ? 1 : -1));
        // OtherBlues pairs are all bottom zones and follow the baseline pair; the vector
        // comparison checks that order too.
        for (size_t i = 0; i < e.other.size(); i++)
            bottom.push_back(static_cast<int>(e.other[i]) + (i % 2 ? 1 : -1));
        EXPECT_EQ(std::vector<int>(v.bottom_zones, v.bottom_zones + v.bottom_count), bottom);
        EXPECT_EQ(std::vector<int>(v.top_zones, v.top_zones + v.top_count), top);
        // Stem widths are cut to sixteenths and then rounded to whole units: 28.5 becomes 456,
        // plus 8 is 464, and the shift gives 29. A program without the entry expects 0.
        EXPECT_EQ(v.StdHW, static_cast<int>(std::trunc(e.stdhw * 16) + 8) >> 4);
        EXPECT_EQ(v.StdVW, static_cast<int>(std::trunc(e.stdvw * 16) + 8) >> 4);
        if (e.have_bluescale) {
            // The value is kept with 15 fraction bits, cut and not rounded: 0.039625 * 32768 is
            // 1298.432, so 1298 is expected.
            EXPECT_EQ(v.BlueScale, static_cast<int>(std::trunc(e.bluescale * 32768)));
        }
        EXPECT_EQ(font->program.lenIV, 4);
        // The code map finds the letters of StandardEncoding.
        if (e.standard) {
            EXPECT_NE(font->code_map['A'], nullptr);
        }
        EXPECT_EQ(pipe_close_font(font), 0);
    }
}

TEST_F(UrwFonts, BinaryEexecFormsAreRefusedWithAClearMessage)
{
    auto files = files_with_suffix(urw_t1_dir, ".t1");
    if (files.empty())
        GTEST_SKIP() << "no .t1 files in " << urw_t1_dir;
    std::string path = std::string(urw_t1_dir) + "/" + files[0];
    // The capture must end before the first expectation, so that `err` holds the message to search
    // and later output reaches the terminal again.
    testing::internal::CaptureStderr();
    PipeFont* font = pipe_open_font(path.c_str(), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(font, nullptr);
    EXPECT_NE(err.find("eexec section is binary"), std::string::npos) << err;
}

}  // namespace
