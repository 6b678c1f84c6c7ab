// A PostScript job converted to WPG (format 3) end to end: the vector
// device hands its page to the WPG writer and libwpg reads the result.
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "api/job.h"
#include "api/messages.h"
#include "api/options.h"
#include "sablex/mrw.h"
#include "host/host_jobs.h"
#include "writers/wpg_reader.h"

namespace {

using namespace wpg_reader;

class WpgJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/sablex-wpg-XXXXXX";
        dir_ = mkdtemp(tmpl);
        const std::string fonts = dir_ + "/fonts";
        mkdir(fonts.c_str(), 0700);
        std::ofstream(fonts + "/Fonts.ini") << "";
        const std::string reg = dir_ + "/registry.reg";
        std::ofstream(reg) << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark B.V.\\PostScript]\n"
                              "\"FontPath\"=\"" << fonts << "\"\n";
        setenv("SABLEX_REGISTRY", reg.c_str(), 1);
        unsetenv("SABLEX_TRUSTED_DOCUMENTS");
        ASSERT_TRUE(mrw_attach());
    }
    void TearDown() override
    {
        mrw_detach();
        opt_reset_defaults();
        const std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    int convert(const std::string& program, const std::string& output)
    {
        const std::string input = dir_ + "/in.ps";
        std::ofstream(input) << program;
        host_jobs::submit_and_wait([&](MrwDoneCallback done) {
            return mrw_submit_job(input.c_str(), output.c_str(), 3, done, nullptr);
        });
        return mrw_get_last_error();
    }
    std::string dir_;
};

TEST_F(WpgJob, APostScriptPageBecomesAWpgThatLibwpgDraws)
{
    if (!have_readers())
        GTEST_SKIP() << "wpg2svg, rsvg-convert or pngtopnm is missing";
    const std::string out = dir_ + "/page.wpg";
    // A red square in the lower left quarter and a blue bar across the top.
    ASSERT_EQ(convert("1 0 0 setrgbcolor 72 72 144 144 rectfill\n"
                      "0 0 1 setrgbcolor 0 700 612 50 rectfill\nshowpage\n",
                      out),
              0);
    std::ifstream in(out, std::ios::binary);
    std::string head(4, '\0');
    in.read(head.data(), 4);
    EXPECT_EQ(head, std::string("\xFFWPC", 4));
    Picture p;
    ASSERT_TRUE(draw_with_readers(out, &p));
    ASSERT_GT(p.width, 0);
    // Fractions of the page as it stands, y down from its top edge.
    const double w = 612, h = double(p.height) / p.width * 612;
    auto at = [&](double x_pt, double y_pt) { return p.at(x_pt / w, 1 - y_pt / h); };
    EXPECT_TRUE(near(at(144, 144), 0xff0000)) << std::hex << at(144, 144);
    EXPECT_TRUE(near(at(300, 725), 0x0000ff)) << std::hex << at(300, 725);
    EXPECT_TRUE(near(at(400, 300), 0xffffff)) << std::hex << at(400, 300);
}

} // namespace
