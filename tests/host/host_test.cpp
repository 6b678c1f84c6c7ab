// A host program that sees only the public header and libsablex.so: format
// enumeration, options, jobs, callbacks, messages and cancel.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "sablex/mrw.h"

namespace {

// Drives the library as a host would and checks return codes, callbacks, messages and memory use.
// Jobs report through one global record: on_done appends the page count and user pointer under its
// lock and signals, and the tests wait on it. A test calls reset_calls before mrwConvert, since
// clearing afterwards could erase a callback that has already come, and not clearing would let an
// older one satisfy the wait.
struct Done {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<std::pair<int, void*>> calls;

    // Tests a condition on the stored calls, so a callback that came before the wait still counts.
    // It returns true at n or more calls, so an exact count needs its own check, and false after
    // 60 seconds.
    bool wait(size_t n)
    {
        std::unique_lock<std::mutex> hold(lock);
        return cv.wait_for(hold, std::chrono::seconds(60), [&] { return calls.size() >= n; });
    }
};

Done done;

void on_done(int pages, void* user)
{
    std::lock_guard<std::mutex> hold(done.lock);
    done.calls.push_back({pages, user});
    done.cv.notify_all();
}

void reset_calls()
{
    std::lock_guard<std::mutex> hold(done.lock);
    done.calls.clear();
}

std::string message()
{
    int n = mrwLastErrorMessageLength();
    std::string text(static_cast<size_t>(n) + 1, '\0');
    EXPECT_EQ(mrwLastErrorMessage(text.data(), static_cast<unsigned>(text.size())), 0);
    text.resize(static_cast<size_t>(n));
    return text;
}

struct FormatRow {
    int code;
    std::string ext, desc;
};

// The user pointer carries the vector to fill. The text is copied into the row, so rows stay valid
// whatever becomes of the callback's pointers.
int collect(int code, const char* ext, const char* desc, void* user)
{
    static_cast<std::vector<FormatRow>*>(user)->push_back({code, ext, desc});
    return 0;
}

// Keeps the low byte of each wide character, which is enough for the ASCII text in kFormats. A
// null string gives an empty one.
std::string narrow(BSTR s)
{
    std::string out;
    for (; s && *s; s++)
        out += static_cast<char>(*s);
    return out;
}

int collect_w(int code, BSTR ext, BSTR desc, void* user)
{
    static_cast<std::vector<FormatRow>*>(user)->push_back({code, narrow(ext), narrow(desc)});
    return 0;
}

// The order is part of the check: vectors compare element by element, so the same ten rows in
// another order would fail.
const std::vector<FormatRow> kFormats = {
    {11, "wmf", "Windows Metafile (WMF)"},
    {16, "emf", "Enhanced Windows Metafile (EMF)"},
    {5, "mif", "FrameMaker (MIF)"},
    {2, "cgm", "Computer Graphics Metafile (CGM)"},
    {3, "wpg", "WordPerfect Graphics (WPG)"},
    {12, "txt", "ASCII text"},
    {22, "svg", "Scalable Vector Graphics (SVG)"},
    {80, "tif", "Tagged Interchange File Format (TIFF)"},
    {81, "gif", "Graphics Interchange Format (GIF)"},
    {82, "bmp", "Microsoft Windows Bitmap (BMP)"},
};

bool operator==(const FormatRow& a, const FormatRow& b)
{
    return a.code == b.code && a.ext == b.ext && a.desc == b.desc;
}

TEST(Host, EnumeratesTheTenFormatsInBothForms)
{
    std::vector<FormatRow> rows, wide;
    EXPECT_EQ(mrwEnumOutputFormats(collect, &rows), 0);
    EXPECT_EQ(mrwEnumOutputFormatsW(collect_w, &wide), 0);
    EXPECT_EQ(rows, kFormats);
    EXPECT_EQ(wide, kFormats);
    // A null callback is accepted and answers 0 as well.
    EXPECT_EQ(mrwEnumOutputFormats(nullptr, nullptr), 0);
    EXPECT_EQ(mrwEnumOutputFormatsW(nullptr, nullptr), 0);
}

TEST(Host, EverySetterAnswersZero)
{
    const int extent[4] = {0, 0, 16000, 16000};
    EXPECT_EQ(mrwIgnoreImages(1), 0);
    EXPECT_EQ(mrwIgnoreText(1), 0);
    EXPECT_EQ(mrwIgnorePaths(1), 0);
    EXPECT_EQ(mrwScaleText(150.0f), 0);
    EXPECT_EQ(mrwSetInsertMode(0), 0);
    EXPECT_EQ(mrwSetVdcExtent(extent), 0);
    EXPECT_EQ(mrwConvertCharactersToString(0), 0);
    EXPECT_EQ(mrwConvertCharactersToPaths(1), 0);
    EXPECT_EQ(mrwSetClippingMode(0), 0);
    EXPECT_EQ(mrwSetCroppingMode(1), 0);
    EXPECT_EQ(mrwSetPageSize(100.0f, 150.0f), 0);
    EXPECT_EQ(mrwSetCGMVersion(3), 0);
    EXPECT_EQ(mrwSetOfficeVersion(8), 0);
    EXPECT_EQ(mrwSetBBoxMargin(2.5f), 0);
    EXPECT_EQ(mrwSetClippingRectangle(1, 2, 3, 4), 0);
    EXPECT_EQ(mrwSetDPI(300), 0);
    EXPECT_EQ(mrwSetTIFFCompression(5), 0);
    EXPECT_EQ(mrwSetScalingMode(0), 0);
    EXPECT_EQ(mrwSetColorDepth(3), 0);
    EXPECT_EQ(mrwSetBaseDelta(0.5f), 0);
    // A missing options file is not reported as an error.
    EXPECT_EQ(mrwLoadOptionsFromFile("/no/such/options/file"), 0);
}

TEST(Host, FontMapHoldsAHundredEntries)
{
    // Empties the map first so that the count starts from nothing. Font0 to Font99 then fit, the
    // next name answers 1, and the same name is accepted once the map is cleared.
    EXPECT_EQ(mrwRemoveFontMappings(), 0);
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(mrwMapFont(("Font" + std::to_string(i)).c_str(), 0, "Times", 0), 0);
    EXPECT_EQ(mrwMapFont("Font100", 0, "Times", 0), 1);
    EXPECT_EQ(mrwRemoveFontMappings(), 0);
    EXPECT_EQ(mrwMapFont("Font100", 0, "Times", 0), 0);
}

TEST(Host, ConvertReturnsAtOnceAndCallsBackOnceWithTheUserWord)
{
    reset_calls();
    int word = 42;
    EXPECT_EQ(mrwConvert("in.ps", "out.svg", 22, on_done, &word), 0);
    ASSERT_TRUE(done.wait(1));
    // The wait ends at the first callback, so the pause gives an unwanted second one time to
    // arrive before the count is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Taken after the wait, which locks the same non-recursive mutex itself.
    std::lock_guard<std::mutex> hold(done.lock);
    ASSERT_EQ(done.calls.size(), 1u);
    EXPECT_EQ(done.calls[0].second, &word);
}

TEST(Host, RasterJobStillCallsBackOnce)
{
    reset_calls();
    EXPECT_EQ(mrwConvert("in.ps", "out.tif", 80, on_done, nullptr), 0);
    ASSERT_TRUE(done.wait(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> hold(done.lock);
    EXPECT_EQ(done.calls.size(), 1u);
}

TEST(Host, LastErrorMessageObeysTheBufferSize)
{
    reset_calls();
    ASSERT_EQ(mrwConvert("in.ps", "out.svg", 22, on_done, nullptr), 0);
    ASSERT_TRUE(done.wait(1));
    // The input does not exist: the job fails and says why.
    EXPECT_NE(mrwLastError(), 0);
    std::string text = message();
    ASSERT_FALSE(text.empty());
    int n = mrwLastErrorMessageLength();
    EXPECT_EQ(n, static_cast<int>(text.size()));
    // The filler shows whether a refused call wrote to the buffer. The length leaves out the
    // terminating zero, so a message of 10 characters needs 11 bytes and a size of 10 is refused.
    std::vector<char> buf(static_cast<size_t>(n) + 1, 'Z');
    EXPECT_EQ(mrwLastErrorMessage(buf.data(), static_cast<unsigned>(n)), 1);  // one short
    EXPECT_EQ(buf[0], 'Z');                                                   // untouched
    EXPECT_EQ(mrwLastErrorMessage(buf.data(), static_cast<unsigned>(n) + 1), 0);  // exact
    EXPECT_EQ(std::string(buf.data()), text);
}

void reenter(int pages, void* user)
{
    auto* depth = static_cast<std::atomic<int>*>(user);
    // fetch_add gives the old value: the first callback sees 0, cancels and starts a second job,
    // and that job's callback sees 1 and just records itself. The chain therefore stops at two
    // calls.
    if (depth->fetch_add(1) == 0) {
        mrwCancel();
        mrwConvert("in.ps", "out.svg", 22, reenter, user);
    }
    on_done(pages, user);
}

TEST(Host, CallbackThatConvertsAndCancelsDoesNotDeadlock)
{
    reset_calls();
    std::atomic<int> depth{0};
    ASSERT_EQ(mrwConvert("in.ps", "out.svg", 22, reenter, &depth), 0);
    // Waiting for both callbacks also keeps the local depth alive until each has finished using
    // it.
    ASSERT_TRUE(done.wait(2));
}

TEST(Host, CancelFromAnotherThreadReturns)
{
    reset_calls();
    ASSERT_EQ(mrwConvert("in.ps", "out.svg", 22, on_done, nullptr), 0);
    std::thread canceller([] { EXPECT_EQ(mrwCancel(), 0); });
    canceller.join();
    // The cancel may reach the job at any stage, yet a callback is still expected.
    ASSERT_TRUE(done.wait(1));
    EXPECT_EQ(mrwCancel(), 0);  // idle
}

long resident_kb()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    // The second field of statm counts resident pages, so it is scaled by the page size: 250 pages
    // of 4096 bytes give 1000 kB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST(Host, TwoHundredJobsLeaveNoGrowth)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's quarantine holds freed memory; "
                    "leaks are its own report here";
#endif
    // A failed ASSERT leaves just this lambda, not the test around it. Odd rounds use format 22
    // and even ones 82, so both a vector and a bitmap format are exercised.
    auto run = [](int n) {
        for (int i = 0; i < n; i++) {
            reset_calls();
            ASSERT_EQ(mrwConvert("in.ps", "out.svg", i % 2 ? 22 : 82, on_done, nullptr), 0);
            ASSERT_TRUE(done.wait(1));
        }
    };
    // Lets one-time allocations happen before the first measurement.
    run(20);  // warm up
    long before = resident_kb();
    run(200);
    long after = resident_kb();
    // The 2048 kB allowance spread over 200 jobs is about 10 kB each, so a steady loss of 11 kB of
    // resident memory per job, 2200 kB in all, would fail.
    EXPECT_LT(after - before, 2048) << before << " kB before, " << after << " kB after";
}

}  // namespace
