// Helpers for host tests that run whole jobs through the public API: the
// collected messages, documents in the temporary directory, and starting a
// job and waiting for its callback.
#ifndef SABLEX_TESTS_HOST_HOST_JOBS_H
#define SABLEX_TESTS_HOST_HOST_JOBS_H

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

namespace host_jobs {

inline std::mutex lock;
inline std::condition_variable cv;
inline int callbacks = 0;

inline void on_done(int, void*)
{
    std::lock_guard<std::mutex> hold(lock);
    callbacks++;
    cv.notify_all();
}

inline std::string message()
{
    int n = mrwLastErrorMessageLength();
    std::string text(static_cast<size_t>(n) + 1, '\0');
    mrwLastErrorMessage(text.data(), static_cast<unsigned>(text.size()));
    text.resize(static_cast<size_t>(n));
    return text;
}

inline std::string temp_dir()
{
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

// A document in the temporary directory, removed with the object.
struct Document {
    std::string path;
    explicit Document(const std::string& text, const char* name = "doc")
        : path(temp_dir() + "/sablex-jobs-" + std::to_string(getpid()) + "-" + name + ".ps")
    {
        std::ofstream(path) << text;
    }
    ~Document() { std::remove(path.c_str()); }
};

inline std::string output_path()
{
    return temp_dir() + "/sablex-jobs-" + std::to_string(getpid()) + ".svg";
}

// Starts a job; the caller waits for it with wait_job.
inline void start_job(const std::string& input, int format = MRW_FORMAT_SVG)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        callbacks = 0;
    }
    ASSERT_EQ(mrwConvert(input.c_str(), output_path().c_str(), format, on_done, nullptr), 0);
}

inline bool wait_job()
{
    std::unique_lock<std::mutex> hold(lock);
    return cv.wait_for(hold, std::chrono::seconds(60), [] { return callbacks > 0; });
}

// Starts a job through submit(callback), the public call or the library's
// own, and waits for its callback.
template <typename Submit> void submit_and_wait(Submit submit)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        callbacks = 0;
    }
    ASSERT_EQ(submit(on_done), 0);
    EXPECT_TRUE(wait_job());
}

// Runs one job to its end: the API code.
inline int run_job(const std::string& input, int format = MRW_FORMAT_SVG)
{
    start_job(input, format);
    EXPECT_TRUE(wait_job());
    return mrwLastError();
}

}  // namespace host_jobs

#endif
