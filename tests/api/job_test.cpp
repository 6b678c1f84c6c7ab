// The worker and the job runner, driven in-process: the raster sequence, one
// callback per job, cancel, and callbacks that call back into the API.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "api/job.h"
#include "api/messages.h"
#include "api/options.h"
#include "interp/interrupt.h"

namespace {

// Guards trace and calls, which the job's hook and callback may fill from another thread while a
// test waits.
std::mutex lock;
std::condition_variable cv;
std::vector<int> trace;  // formats run, in order
std::vector<std::pair<int, void*>> calls;  // callbacks

void record_trace(int format)
{
    std::lock_guard<std::mutex> hold(lock);
    trace.push_back(format);
}

void record_call(int pages, void* user)
{
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back({pages, user});
    // Wakes wait_calls, which then checks the count again.
    cv.notify_all();
}

// Waits for n callbacks; false after a generous limit (a deadlock).
bool wait_calls(size_t n)
{
    std::unique_lock<std::mutex> hold(lock);
    // The condition is tested before sleeping too, so a callback that came before the wait is not
    // missed. The count runs from the last clear of calls.
    return cv.wait_for(hold, std::chrono::seconds(30), [n] { return calls.size() >= n; });
}

class Worker : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/sablex-job-XXXXXX";
        // mkdtemp writes the final name into its argument, hence a local array and not a literal.
        dir_ = mkdtemp(tmpl);
        fonts_ = dir_ + "/fonts";
        mkdir(fonts_.c_str(), 0700);
        reg_ = dir_ + "/registry.reg";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // mrw_attach.
        std::ofstream(reg_) << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark B.V.\\PostScript]\n"
                               "\"FontPath\"=\"" << fonts_ << "\"\n";
        setenv("SABLEX_REGISTRY", reg_.c_str(), 1);
        trace.clear();
        calls.clear();
        // The hook and the empty logs are in place before attaching, so no job can run without
        // being recorded.
        mrw_job_trace = record_trace;
        ASSERT_TRUE(mrw_attach());
    }
    void TearDown() override
    {
        // Comes first so that the hook is not cleared while still attached. Two tests have already
        // detached, so for them this is a second call.
        mrw_detach();
        mrw_job_trace = nullptr;
        opt_reset_defaults();
        std::remove(reg_.c_str());
        rmdir(fonts_.c_str());
        rmdir(dir_.c_str());
    }
    std::string dir_, fonts_, reg_;
};

TEST_F(Worker, AttachPublishesTheDirectories)
{
    EXPECT_EQ(std::string(std::getenv("SABLEPATH")), fonts_);
    std::string tmp = std::getenv("ITEMPDIR");
    EXPECT_EQ(tmp.back(), '/');
    char buf[512] = "untouched";
    EXPECT_EQ(mrw_get_font_path(buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), fonts_);
    char tiny[4] = "abc";
    // The path has 28 characters and needs 29 bytes, yet the result is still 1. The return value
    // therefore does not tell a caller that the buffer was too small and left untouched.
    EXPECT_EQ(mrw_get_font_path(tiny, sizeof tiny), 1);  // read, but does not fit
    EXPECT_STREQ(tiny, "abc");
}

TEST_F(Worker, VectorJobRunsOnceAndCallsBackOnceWithTheUserWord)
{
    int word = 0;
    ASSERT_EQ(mrw_submit_job("in.ps", "out.svg", 22, record_call, &word), 0);
    ASSERT_TRUE(wait_calls(1));
    // wait_calls returns at the first callback, so the pause gives an unwanted second one time to
    // show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(trace, (std::vector<int>{22}));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].second, &word);
}

TEST_F(Worker, RasterJobRunsTheBoundingBoxPassFirst)
{
    for (int format : {80, 81, 82}) {
        SCOPED_TRACE(format);
        {
            // Held only in this block, because the hook, the callback and wait_calls take the same
            // non-recursive mutex.
            std::lock_guard<std::mutex> hold(lock);
            trace.clear();
            calls.clear();
        }
        opt_get_options()->setclipping[0] = 5.0;
        ASSERT_EQ(mrw_submit_job("in.ps", "out.bmp", format, record_call, nullptr), 0);
        ASSERT_TRUE(wait_calls(1));
        std::lock_guard<std::mutex> hold(lock);
        // For format 80 the trace is 17, 80: two passes, but a single callback after both.
        EXPECT_EQ(trace, (std::vector<int>{17, format}));
        EXPECT_EQ(calls.size(), 1u);
        EXPECT_EQ(opt_get_setclipping(), nullptr);  // cleared after the raster job
    }
}

TEST_F(Worker, WmfJobSetsTheInsertModeForLaterJobs)
{
    opt_get_options()->insert_as = 0;
    ASSERT_EQ(mrw_submit_job("in.ps", "out.wmf", 11, record_call, nullptr), 0);
    ASSERT_TRUE(wait_calls(1));
    // Read right after the callback, so the mode must be set before the job reports its end.
    EXPECT_EQ(opt_get_options()->insert_as, 1);
}

TEST_F(Worker, AJobThatFailsEndsWithANonZeroCodeAndSaysWhy)
{
    ASSERT_EQ(mrw_submit_job("no-such-input.ps", "out.svg", 22, record_call, nullptr), 0);
    // A failed job still calls back, so a waiting caller is not left hanging.
    ASSERT_TRUE(wait_calls(1));
    EXPECT_NE(mrw_get_last_error(), 0);
    EXPECT_FALSE(mrw_message_text().empty());
}

TEST_F(Worker, ACancelWhileIdleDoesNotStopTheNextJob)
{
    // A request left pending here would hit the next job, so the flag is read directly.
    mrw_cancel_job();
    EXPECT_EQ(sable_interrupt_pending.load(), 0);
}

TEST_F(Worker, CancelFromAnotherThreadReturns)
{
    ASSERT_EQ(mrw_submit_job("in.ps", "out.svg", 22, record_call, nullptr), 0);
    std::thread t([] { mrw_cancel_job(); });
    // The cancel may come before, during or after the run. The join returns only if it does not
    // block, and the callback is due in each case.
    t.join();
    ASSERT_TRUE(wait_calls(1));
}

void reenter(int pages, void* user)
{
    auto* depth = static_cast<std::atomic<int>*>(user);
    record_call(pages, user);
    // fetch_add returns the old value, so only the first callback (0) cancels and submits again.
    // The second gets 1 and just records itself, which ends the chain at two.
    if (depth->fetch_add(1) == 0) {
        mrw_cancel_job();  // the job lock is held by this very thread
        mrw_submit_job("in.ps", "out.svg", 22, reenter, user);
    }
}

TEST_F(Worker, DetachEndsARunningEndlessJob)
{
    std::string doc = dir_ + "/endless.ps";
    // The outer loop catches the stop of the inner one and starts it again, so an error raised
    // inside the inner loop does not end the program.
    std::ofstream(doc) << "%!PS\ndisableinterrupt { { {} loop } stopped pop } loop\n";
    ASSERT_EQ(mrw_submit_job(doc.c_str(), "out.svg", 22, record_call, nullptr), 0);
    // Gives the job time to enter the loop before the detach.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto start = std::chrono::steady_clock::now();
    mrw_detach();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));  // a hang, not a speed goal
    EXPECT_FALSE(mrw_attached());
    ASSERT_TRUE(wait_calls(1));
    // Left in place, the file would keep TearDown from removing the directory.
    std::remove(doc.c_str());
}

TEST_F(Worker, DetachRemovesThePrivateTemporaryDirectory)
{
    // Copied before the detach, since the path is needed afterwards.
    std::string tmp = std::getenv("ITEMPDIR");
    struct stat st;
    ASSERT_EQ(stat(tmp.c_str(), &st), 0);
    mrw_detach();
    EXPECT_NE(stat(tmp.c_str(), &st), 0);
}

TEST_F(Worker, CallbackMayCallConvertAndCancel)
{
    std::atomic<int> depth{0};
    ASSERT_EQ(mrw_submit_job("in.ps", "out.svg", 22, reenter, &depth), 0);
    // Both callbacks use depth, which lives on this stack frame, so the test waits for the second
    // as well.
    ASSERT_TRUE(wait_calls(2));
}

}  // namespace
