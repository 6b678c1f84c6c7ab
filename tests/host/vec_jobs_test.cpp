// Vector conversions through the public API and the sablex program: the
// page count the host hears of, a document without showpage, and files a
// document names for itself.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sablex/mrw.h"

namespace {

std::mutex lock;
std::condition_variable cv;
int callbacks = 0;
int pages_heard = -99;

void on_done(int pages, void*)
{
    std::lock_guard<std::mutex> hold(lock);
    pages_heard = pages;
    callbacks++;
    cv.notify_all();
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class VecJobs : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/sablex-vecjobs-XXXXXX";
        dir_ = mkdtemp(tmpl.data());
        input_ = dir_ + "/in.ps";
        output_ = dir_ + "/out.svg";
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // Runs the document through mrwConvert: the API code.
    int convert(const std::string& program, int format = MRW_FORMAT_SVG)
    {
        std::ofstream(input_) << program;
        int before;
        {
            std::lock_guard<std::mutex> hold(lock);
            before = callbacks;
        }
        EXPECT_EQ(mrwConvert(input_.c_str(), output_.c_str(), format, on_done, nullptr), 0);
        std::unique_lock<std::mutex> hold(lock);
        EXPECT_TRUE(cv.wait_for(hold, std::chrono::seconds(60), [&] { return callbacks > before; }));
        return mrwLastError();
    }
    std::string dir_, input_, output_;
};

constexpr const char* kLineArt =
    "0 0 moveto 200 300 lineto stroke 100 100 moveto 150 100 lineto 150 150 lineto closepath fill\n";

TEST_F(VecJobs, TheHostHearsOfEveryPageShown)
{
    std::string doc = "%!PS\n";
    for (int i = 0; i < 3; i++)
        doc += std::string(kLineArt) + "showpage\n";
    ASSERT_EQ(convert(doc), 0);
    EXPECT_EQ(pages_heard, 3);
}

TEST_F(VecJobs, TheHostHearsOfEveryRasterPageToo)
{
    std::string doc = "%!PS\n";
    for (int i = 0; i < 3; i++)
        doc += std::string(kLineArt) + "showpage\n";
    for (int format : {80, 81, 82}) {
        SCOPED_TRACE(format);
        pages_heard = -99;
        ASSERT_EQ(convert(doc, format), 0);
        EXPECT_EQ(pages_heard, 3);
    }
}

TEST_F(VecJobs, ADocumentWithoutShowpageEndsWell)
{
    ASSERT_EQ(convert(std::string("%!PS\n") + kLineArt), 0);
    EXPECT_EQ(pages_heard, 0);
}

TEST_F(VecJobs, TheBoundingBoxPassWritesNoFile)
{
    ASSERT_EQ(convert(std::string("%!PS\n") + kLineArt + "showpage\n", 17), 0);
    EXPECT_FALSE(exists(output_));
}

TEST_F(VecJobs, ADocumentAskingForAnotherFileGetsNothingWritten)
{
    std::string other = dir_ + "/elsewhere.svg";
    EXPECT_EQ(convert("%!PS\n(" + other + ") 22 setvecdevice\n" + kLineArt + "showpage\n" +
                      kLineArt + "showpage\n"),
              MRW_ERR_FILE_ACCESS);
    EXPECT_FALSE(exists(other));
    EXPECT_FALSE(exists(dir_ + "/elsewhere-2.svg"));
    EXPECT_FALSE(exists(dir_ + "/elsewhere-3.svg"));
}

TEST_F(VecJobs, TheSablexProgramRefusesTheOtherFileToo)
{
    std::string other = dir_ + "/elsewhere.svg";
    std::ofstream(input_) << "%!PS\n(" << other << ") 22 setvecdevice\n" << kLineArt << "showpage\n"
                          << kLineArt << "showpage\n";
    std::string cmd = std::string("'") + SABLEX_CLI + "' '" + input_ + "' '" + output_ + "' 2>/dev/null";
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), MRW_ERR_FILE_ACCESS);
    EXPECT_FALSE(exists(dir_ + "/elsewhere-2.svg"));
    EXPECT_FALSE(exists(dir_ + "/elsewhere-3.svg"));
}

// Poppler's pdftops and cairo set the paper so: the page device's
// PageSize is read, and a size 5 points away from it is asked for.
TEST_F(VecJobs, ThePaperSetupOfPdftopsAndCairoRuns)
{
    const std::string setup =
        "%!PS-Adobe-3.0\n"
        "/pdfSetupPaper {\n"
        "  /setpagedevice where {\n"
        "    pop currentpagedevice /PageSize known {\n"
        "      2 copy currentpagedevice /PageSize get aload pop\n"
        "      exch 4 1 roll sub abs 5 gt 3 1 roll sub abs 5 gt or\n"
        "    } { true } ifelse\n"
        "    { 2 array astore 2 dict begin /PageSize exch def /ImagingBBox null def\n"
        "      currentdict end setpagedevice } { pop pop } ifelse\n"
        "  } { pop } ifelse\n"
        "} def\n";
    for (const char* size : {"595 842", "612 792"})
        for (int format : {MRW_FORMAT_SVG, MRW_FORMAT_BMP}) {
            SCOPED_TRACE(std::string(size) + " " + std::to_string(format));
            std::remove(output_.c_str());
            ASSERT_EQ(convert(setup + size + " pdfSetupPaper\n" + kLineArt + "showpage\n", format), 0);
            EXPECT_TRUE(exists(output_));
        }
}

// Cairo's PostScript tests the language level and, below 2, shows only a
// notice; an options file that says language_level(2) lets it draw.
TEST_F(VecJobs, AnOptionsFileGivesCairosDocumentsLanguageLevel2)
{
    const std::string doc = std::string("%!PS-Adobe-3.0\n") +
                            "/languagelevel where { pop languagelevel } { 1 } ifelse 2 lt {\n"
                            "  /languagelevel errordict /undefined get exec } if\n" +
                            kLineArt + "showpage\n";
    const std::string options = dir_ + "/level.opt";
    EXPECT_EQ(convert(doc), MRW_ERR_POSTSCRIPT);
    std::ofstream(options) << "language_level(2)\n";
    ASSERT_EQ(mrwLoadOptionsFromFile(options.c_str()), 0);
    EXPECT_EQ(convert(doc), 0);
    EXPECT_TRUE(exists(output_));
    // Options are process-wide: the other tests get the default back.
    std::ofstream(options) << "language_level(1)\n";
    ASSERT_EQ(mrwLoadOptionsFromFile(options.c_str()), 0);
    EXPECT_EQ(convert(doc), MRW_ERR_POSTSCRIPT);
}

// A document that stops in the bounding-box pass gives the raster pass no
// page boxes, so no page is written: the job ends with the pass's error.
// The pass's device has 72 dots per inch, the raster device 75.
TEST_F(VecJobs, ARasterJobWhoseBoundingBoxPassStopsEndsWithItsError)
{
    const std::string doc = std::string("%!PS\n") +
                            "currentpagedevice /HWResolution get 0 get 72 eq { 1 0 div } if\n" +
                            kLineArt + "showpage\n";
    for (int format : {MRW_FORMAT_TIFF, MRW_FORMAT_GIF, MRW_FORMAT_BMP}) {
        SCOPED_TRACE(format);
        EXPECT_EQ(convert(doc, format), MRW_ERR_POSTSCRIPT);
        std::string text(static_cast<size_t>(mrwLastErrorMessageLength()) + 1, '\0');
        mrwLastErrorMessage(text.data(), static_cast<unsigned>(text.size()));
        EXPECT_NE(text.find("undefinedresult"), std::string::npos) << text;
    }
}

// ImageMagick writes a picture of few colours as an Indexed image whose
// run-length data follow in the file.
TEST_F(VecJobs, AnIndexedImageReadFromTheFileIsDrawnInEveryFormat)
{
    const std::string samples = {'\x05', '\0', '\1', '\0', '\1', '\0', '\1', '\x80'};
    const std::string doc = std::string("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 30 20\n") +
                            "/pixel_stream currentfile def 30 20 scale\n"
                            "[/Indexed /DeviceRGB 1 <FF00000000FF>] setcolorspace\n"
                            "<< /ImageType 1 /Width 3 /Height 2 /BitsPerComponent 8 /Decode [0 255]\n"
                            "   /ImageMatrix [3 0 0 -2 0 2]\n"
                            "   /DataSource pixel_stream /RunLengthDecode filter >> image\n" +
                            samples + "\nshowpage\n";
    for (int format : {MRW_FORMAT_SVG, MRW_FORMAT_WMF, MRW_FORMAT_BMP, MRW_FORMAT_TIFF}) {
        SCOPED_TRACE(format);
        std::remove(output_.c_str());
        EXPECT_EQ(convert(doc, format), 0);
        EXPECT_TRUE(exists(output_));
    }
}

}  // namespace
