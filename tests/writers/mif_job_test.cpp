// PostScript jobs converted to MIF (format 5) end to end with the default
// fonts: the vector device hands each page to the MIF writer, the strict
// reader checks the file, its strings hold the words shown, and its image
// inset, decoded, is read by rasttopnm with the image's pixels.
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "api/job.h"
#include "api/messages.h"
#include "api/options.h"
#include "sablex/mrw.h"
#include "host/host_jobs.h"
#include "writers/mif_page.h"

namespace {

using mif_page::count;

// Runs whole PostScript programs through the job interface and checks the MIF files that come out.
// SetUp gives each test an attached library with default options; convert writes the program to
// in.ps, submits it, waits and returns the last error code, 0 for success. The tests then read the
// output back as tokens, raw text or decoded pixels. TearDown detaches and restores the options,
// which outlive a single test.
class MifJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If mkdtemp failed, dir is empty and every path built from it would point into the root
        // folder.
        ASSERT_FALSE(tmp_.dir.empty());
        const std::string reg =
            std::string(SABLEX_DEFAULT_FONTS_DIR) + "/registry.reg";
        // Set before mrw_attach; setenv copies the value, so reg may go out of scope.
        setenv("SABLEX_REGISTRY", reg.c_str(), 1);
        unsetenv("SABLEX_TRUSTED_DOCUMENTS");
        ASSERT_TRUE(mrw_attach());
        opt_reset_defaults();
    }
    void TearDown() override
    {
        mrw_detach();
        opt_reset_defaults();
    }
    int convert(const std::string& program, const std::string& output)
    {
        const std::string input = tmp_.path("in.ps");
        // The unnamed stream is closed at the end of this statement, so the whole program is on
        // disk before the job starts.
        std::ofstream(input) << program;
        host_jobs::submit_and_wait([&](MrwDoneCallback done) {
            return mrw_submit_job(input.c_str(), output.c_str(), MRW_FORMAT_MIF, done, nullptr);
        });
        return mrw_get_last_error();
    }
    mif_page::TempDir tmp_;
};

// A red square, a line of text and a 40 x 40 grey image whose left half
// is black and right half white.
const char kPage[] =
    "%!PS\n"
    "1 0 0 setrgbcolor 72 72 144 144 rectfill\n"
    "/Helvetica findfont 20 scalefont setfont 0 setgray\n"
    "72 700 moveto (Sablex writes MIF, it's true) show\n"
    "gsave 300 300 translate 200 200 scale\n"
    "40 40 8 [40 0 0 -40 0 40] {<";

std::string page_program()
{
    std::string row;
    for (int x = 0; x < 40; ++x)
        row += x < 20 ? "00" : "ff";
    std::string data;
    // 40 rows of 80 hex digits are 3200 digits, the 1600 bytes that a 40 x 40 image of 8 bits
    // needs.
    for (int y = 0; y < 40; ++y)
        data += row;
    return std::string(kPage) + data + ">} image grestore\nshowpage\n";
}

TEST_F(MifJob, APostScriptPageBecomesAMifWithItsWordsAndImage)
{
    const std::string out = tmp_.path("page.mif");
    ASSERT_EQ(convert(page_program(), out), 0);
    const std::string text = mif_page::read_file(out);
    const mif_tokens::Result r = mif_page::well_formed(text);
    ASSERT_FALSE(r.statements.empty());
    EXPECT_EQ(r.statements.front(), "MIFFile");
    std::string all;
    for (const std::string& s : r.strings)
        all += s + " ";
    for (const char* word : {"Sablex", "writes", "MIF,", "it's", "true"})
        EXPECT_NE(all.find(word), std::string::npos) << word << " in " << all;
    EXPECT_NE(text.find("<ObColor `Red'>"), std::string::npos);

    ASSERT_EQ(r.insets.size(), 1u) << text;
    if (!mif_page::have_rasttopnm())
        GTEST_FAIL() << "rasttopnm is missing (netpbm, scripts/deps.sh)";
    mif_page::Pnm pic;
    ASSERT_TRUE(mif_page::decode_inset(r.insets[0], tmp_, &pic));
    ASSERT_EQ(pic.width, 40);
    ASSERT_EQ(pic.height, 40);
    // Column 5 lies in the black half and column 35 in the white; a margin of 40 levels allows for
    // small changes in grey.
    EXPECT_LT(pic.at(5, 20)[0], 40);
    EXPECT_GT(pic.at(35, 20)[0], 215);
}

TEST_F(MifJob, EachPageIsAFileOfItsOwnWithItsOwnCatalog)
{
    const std::string out = tmp_.path("pages.mif");
    ASSERT_EQ(convert("%!PS\n0.2 0.4 0.6 setrgbcolor 72 72 100 100 rectfill showpage\n"
                      "0 0 1 setrgbcolor 72 72 100 100 rectfill showpage\n",
                      out),
              0);
    const std::string first = mif_page::read_file(out);
    const std::string second = mif_page::read_file(tmp_.path("pages-2.mif"));
    mif_page::well_formed(first);
    mif_page::well_formed(second);
    // The eight catalog colours and 0.2 0.4 0.6 make nine. Blue is already one of the eight, so
    // the second page has eight unless the first page's colour carries over.
    EXPECT_EQ(count(first, "<Color\n"), 9u);
    EXPECT_EQ(count(second, "<Color\n"), 8u);
    EXPECT_NE(second.find("<ObColor `Blue'>"), std::string::npos);
}

TEST_F(MifJob, APageThatCannotBeWrittenEndsTheJobWithAnIoError)
{
    // On Linux /dev/full opens but refuses data for lack of space, so the fault comes while
    // writing, not on opening.
    EXPECT_EQ(convert("%!PS\n72 72 100 100 rectfill showpage\n", "/dev/full"), MRW_ERR_IO);
}

}  // namespace
