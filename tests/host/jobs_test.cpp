// Whole conversion jobs through the public API, as a host runs them: what a
// document prints, the codes of its errors, cancel, and many jobs in a row.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "host_jobs.h"
#include "sablex/mrw.h"

namespace {

using namespace host_jobs;

class Jobs : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Document hello("%!PS\n(Hello\\n) print\n", "probe");
        complete = run_job(hello.path) == 0 && message() == "Hello\n";
    }
    void SetUp() override
    {
        ASSERT_TRUE(complete) << "a one-line document does not run: " << message();
    }
    static bool complete;
};
bool Jobs::complete = false;

TEST_F(Jobs, WhatTheDocumentPrintsReachesTheMessageBuffer)
{
    Document doc("%!PS\n(Hello\\n) print\n");
    EXPECT_EQ(run_job(doc.path), 0);
    EXPECT_EQ(message(), "Hello\n");
}

TEST_F(Jobs, AMissingInputEndsWithCodeThreeAndTheErrorLine)
{
    EXPECT_EQ(run_job(temp_dir() + "/sablex-no-such-input.ps"), 3);
    EXPECT_EQ(message().rfind("%%< Error: undefinedfilename; OffendingCommand: ", 0), 0u)
        << message();
}

TEST_F(Jobs, AnErrorInTheDocumentEndsWithCodeOneAndTheErrorLine)
{
    Document doc("%!PS\n(before\\n) print 1 0 idiv (after\\n) print\n");
    EXPECT_EQ(run_job(doc.path), 1);
    EXPECT_EQ(message(), "before\n%%< Error: undefinedresult; OffendingCommand: idiv >%%\n");
}

TEST_F(Jobs, CancelEndsAnEndlessLoopWithCodeTwoAndTheNextJobRuns)
{
    Document loop("%!PS\n(looping\\n) print { } loop\n", "loop");
    start_job(loop.path);
    // Cancel only once the loop runs: a cancel that finds no job is dropped.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (message() != "looping\n" && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(mrwCancel(), 0);  // returns once the job has ended
    ASSERT_TRUE(wait_job());
    EXPECT_EQ(mrwLastError(), 2);
    EXPECT_NE(message().find("-- interrupted --"), std::string::npos) << message();

    Document doc("%!PS\n(next\\n) print\n");
    EXPECT_EQ(run_job(doc.path), 0);
    EXPECT_EQ(message(), "next\n");
}

TEST_F(Jobs, ACancelWithNoJobRunningDoesNotStopTheNextJob)
{
    EXPECT_EQ(mrwCancel(), 0);
    Document doc("%!PS\n(still here\\n) print\n");
    EXPECT_EQ(run_job(doc.path), 0);
    EXPECT_EQ(message(), "still here\n");
}

TEST_F(Jobs, AColourModeWithoutARasterDeviceEndsTheJobAndSaysWhy)
{
    Document doc("%!PS\n(drawn\\n) print\n");
    EXPECT_EQ(mrwSetColorDepth(7), 0);
    {
        std::lock_guard<std::mutex> hold(lock);
        callbacks = 0;
    }
    std::string bmp = temp_dir() + "/sablex-jobs-" + std::to_string(getpid()) + ".bmp";
    ASSERT_EQ(mrwConvert(doc.path.c_str(), bmp.c_str(), MRW_FORMAT_BMP, on_done, nullptr), 0);
    ASSERT_TRUE(wait_job());
    EXPECT_EQ(mrwLastError(), 5);
    EXPECT_NE(message().find("colour mode 7"), std::string::npos) << message();
    EXPECT_EQ(message().find("drawn"), std::string::npos);
    EXPECT_EQ(mrwSetColorDepth(1), 0);
    std::remove(bmp.c_str());
}

// Loads an options file holding `text`; true when it was read.
bool load_options(const std::string& text)
{
    std::string path = temp_dir() + "/sablex-jobs-" + std::to_string(getpid()) + ".opt";
    std::ofstream(path) << text;
    int r = mrwLoadOptionsFromFile(path.c_str());
    std::remove(path.c_str());
    return r == 0;
}

TEST_F(Jobs, AnErrorTheDocumentCatchesDoesNotFailTheJob)
{
    Document doc("%!PS\n{ 1 0 div } stopped pop (done\n) print\n");
    EXPECT_EQ(run_job(doc.path), 0);
    EXPECT_EQ(message(), "done\n");
}

// The text job keeps its pages unrotated, but the matrix form of rotate
// still makes a rotation matrix.
TEST_F(Jobs, TheTextJobsRotateKeepsItsMatrixForm)
{
    Document doc("%!PS\n30 matrix rotate 0 get 100 mul round =\n90 rotate (ok\\n) print\n");
    EXPECT_EQ(run_job(doc.path, MRW_FORMAT_TXT), 0);
    EXPECT_EQ(message(), "87\nok\n");
}

TEST_F(Jobs, TheMemoryCeilingGivesAVMerrorTheDocumentCanCatch)
{
    ASSERT_TRUE(load_options("memory_ceiling(16)\n"));
    Document doc("%!PS\n"
                 "{ /keep 100 array def\n"
                 "  0 1 99 { keep exch [ 0 1 199 { pop 1000 string } for ] put } for\n"
                 "} stopped { (caught ) print $error /errorname get = } if\n"
                 "clear /keep null def (after\n) print\n");
    int code = run_job(doc.path);
    ASSERT_TRUE(load_options("memory_ceiling(0)\n"));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(message(), "caught VMerror\nafter\n");
    // The default ceiling holds the same document.
    EXPECT_EQ(run_job(doc.path), 0);
    EXPECT_EQ(message(), "after\n");
}

long resident_pages()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident;
}

// Runs `n` jobs with descriptor 2 sent to a file; returns what was written there.
std::string run_jobs_quietly(const std::string& input, int n)
{
    std::string log = temp_dir() + "/sablex-jobs-" + std::to_string(getpid()) + ".log";
    int fd = open(log.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    int saved = dup(2);
    dup2(fd, 2);
    for (int i = 0; i < n; i++)
        if (run_job(input) != 0)
            break;
    dup2(saved, 2);
    close(saved);
    close(fd);
    std::stringstream text;
    text << std::ifstream(log).rdbuf();
    std::remove(log.c_str());
    return text.str();
}

TEST_F(Jobs, AThousandJobsLeakNothingAndDoNotGrow)
{
    Document doc("%!PS\n/a 100 array def /s 1000 string def 1 1 100 { a exch 1 sub (x) put } for\n"
                 "(ok\\n) print\n");
    std::string warm = run_jobs_quietly(doc.path, 50);
    long before = resident_pages();
    std::string log = run_jobs_quietly(doc.path, 1000);
    long after = resident_pages();
    EXPECT_EQ(mrwLastError(), 0);
    EXPECT_EQ(message(), "ok\n");
    EXPECT_EQ(log.find("were not freed"), std::string::npos) << log;
#if !defined(__SANITIZE_ADDRESS__)
    // The address sanitizer holds freed blocks back, so only a plain build
    // shows the process's own size.
    long page_kb = sysconf(_SC_PAGESIZE) / 1024;
    EXPECT_LT((after - before) * page_kb, 2048) << "grew by " << (after - before) * page_kb << " KiB";
#else
    (void)before;
    (void)after;
#endif
}

}  // namespace
