// The preprocessor in whole jobs through the public API: its messages reach
// the host through mrwLastErrorMessage, and an EPS file run through it is
// wrapped and shown once.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sablex/mrw.h"

namespace {

std::mutex lock;
std::condition_variable cv;
int callbacks = 0;

void on_done(int, void*)
{
    std::lock_guard<std::mutex> hold(lock);
    callbacks++;
    cv.notify_all();
}

std::string message()
{
    int n = mrwLastErrorMessageLength();
    std::string text(static_cast<size_t>(n) + 1, '\0');
    mrwLastErrorMessage(text.data(), static_cast<unsigned>(text.size()));
    text.resize(static_cast<size_t>(n));
    return text;
}

std::string temp_name(const std::string& name)
{
    const char* t = std::getenv("TMPDIR");
    return std::string(t && *t ? t : "/tmp") + "/sablex-dsc-host-" + std::to_string(getpid()) + "-" + name;
}

// The fixtures a job preprocesses lie in the shared temporary directory,
// which a document may not read; these jobs are the test's own.
const bool trusted = setenv("SABLEX_TRUSTED_DOCUMENTS", "1", 1) == 0;

struct File {
    std::string path;
    File(const std::string& name, const std::string& text) : path(temp_name(name))
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    ~File() { std::remove(path.c_str()); }
};

int run_job(const std::string& input)
{
    EXPECT_TRUE(trusted);
    {
        std::lock_guard<std::mutex> hold(lock);
        callbacks = 0;
    }
    std::string out = temp_name("out.svg");
    EXPECT_EQ(mrwConvert(input.c_str(), out.c_str(), MRW_FORMAT_SVG, on_done, nullptr), 0);
    std::unique_lock<std::mutex> hold(lock);
    EXPECT_TRUE(cv.wait_for(hold, std::chrono::seconds(60), [] { return callbacks > 0; }));
    std::remove(out.c_str());
    return mrwLastError();
}

TEST(DscHost, MessagesReachTheHost)
{
    File doc("doc.ps", "%!PS-Adobe-3.0\n%%Pages: 1\n%%BeginFont: F\n%%EndComments\n(body\\n) print\n");
    File job("job.ps", "%!PS\n( -q ) destruct\n( -v " + doc.path + " ) destruct\n");
    EXPECT_EQ(run_job(job.path), 0);
    EXPECT_EQ(message(), "destruct: invalid option `-q'.\n"
                         "For more information, type `( -h ) destruct'.\n"
                         "Adobe Version 3.0\n"
                         "body\n"
                         "Font delimiting mismatch.\n"
                         "Search Path:  .\n"
                         "Number of errors detected:  1\n");
}

TEST(DscHost, AnEpsFileIsWrappedAndShownOnce)
{
    File eps("pic.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%EndComments\n"
                        "(drawn\\n) print showpage\n%%EOF\n");
    File job("job.ps", "%!PS\n/showpage { (shown\\n) print } def\n( -s " + eps.path + " ) destruct\n");
    EXPECT_EQ(run_job(job.path), 0);
    // The body's own showpage is disabled inside the wrapper.
    EXPECT_EQ(message(), "drawn\nshown\n");
}

TEST(DscHost, AnOpiObjectIsPlacedThroughOpiimage)
{
    // The placeholder would be an undefined name if it ran.
    File doc("opi.ps", "%!PS\n%ALDImageFileName: hi.tif\n%ALDImageDimensions: 100 80\n"
                       "%ALDImageCropRect: 10 10 90 70\n%ALDImagePosition: 100 200 100 260 180 260 180 200\n"
                       "%ALDImageResolution: 300 300\n%ALDImageType: 1 8\n%%BeginObject: image 1\n"
                       "placeholder data\n%%EndObject\n(after\\n) print\n");
    File job("job.ps", "%!PS\n( -oo " + doc.path + " ) destruct\n");
    EXPECT_EQ(run_job(job.path), 0);
    EXPECT_EQ(message(), "after\n");
}

}  // namespace
