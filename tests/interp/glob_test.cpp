// Path search, patterns, scratch blocks and the interrupt signal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "interp/exec.h"
#include "interp/glob.h"
#include "interp/interrupt.h"

namespace {

namespace fs = std::filesystem;

// Checks path_search against real directories, scratch blocks against their scopes, and which side
// receives SIGINT. The path tests share a tree with one file in each of two directories and a
// semicolon-separated list that names a before b. The signal test depends on its order: the host's
// handler has to be in place before install_signal_handlers, which must still let it be called
// while no job runs.
class PathSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process number keeps test processes running at the same time out of each other's
        // tree.
        root = fs::temp_directory_path() / ("sable_glob_" + std::to_string(::getpid()));
        fs::create_directories(root / "a");
        fs::create_directories(root / "b");
        std::ofstream(root / "b" / "x.pfb") << "x";
        std::ofstream(root / "a" / "y.pfb") << "y";
        list = (root / "a").string() + ";" + (root / "b").string();
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
    std::string list;
};

TEST_F(PathSearchTest, TriesEachDirectoryInOrderAfterStrippingDotSlash)
{
    // x.pfb exists only in b, so the search has to go on after missing it in a.
    const char* r = path_search(list.c_str(), "././x.pfb");
    ASSERT_NE(nullptr, r);
    EXPECT_EQ((root / "b" / "x.pfb").string(), r);
    EXPECT_EQ((root / "a" / "y.pfb").string(), std::string(path_search(list.c_str(), "y.pfb")));
    EXPECT_EQ(nullptr, path_search(list.c_str(), "z.pfb"));
}

TEST_F(PathSearchTest, AbsoluteNamesAndEmptyListsTryTheNameAlone)
{
    std::string abs = (root / "b" / "x.pfb").string();
    EXPECT_EQ(abs, std::string(path_search("/nonexistent", abs.c_str())));
    EXPECT_EQ(abs, std::string(path_search(nullptr, abs.c_str())));
    EXPECT_EQ(nullptr, path_search(list.c_str(), "/nonexistent/x.pfb"));
}

TEST_F(PathSearchTest, CandidatesLongerThan1024BytesWork)
{
    fs::path deep = root;
    // Twelve components of 100 characters and their separators make 1212 bytes, while each single
    // name stays short enough for common file systems.
    for (int i = 0; i < 12; i++)
        deep /= std::string(100, char('c' + i % 20));
    fs::create_directories(deep);
    std::ofstream(deep / "f") << "f";
    std::string dirs = "nowhere;" + deep.string();
    const char* r = path_search(dirs.c_str(), "f");
    ASSERT_NE(nullptr, r);
    EXPECT_GT(std::string(r).size(), 1024u);
}

TEST(Glob, MatchesNothing) { EXPECT_EQ(nullptr, glob_files("*")); }

TEST(StackAlloc, BlocksGoAwayWithTheirScope)
{
    EXPECT_EQ(nullptr, stack_alloc(0));
    {
        SableStackScope scope;
        auto* p = static_cast<char*>(stack_alloc(64));
        ASSERT_NE(nullptr, p);
        // Writes the last byte asked for, so that a sanitizer build notices a block that is too
        // short.
        p[63] = 1;
        {
            SableStackScope inner;
            stack_alloc(16);
        }
    }
    // Under the sanitizers a block left behind here would be reported as a
    // leak at exit; the reset frees what no scope covered.
    stack_alloc(8);
    stack_alloc_reset();
}

int host_interrupts = 0;

TEST(Signals, InterruptSetsTheFlagInAJobAndGoesToTheHostBetweenJobs)
{
    struct sigaction host;
    std::memset(&host, 0, sizeof host);
    host.sa_handler = [](int) { host_interrupts++; };
    sigaction(SIGINT, &host, nullptr);
    install_signal_handlers();
    sable_interrupt_pending.store(0);

    std::raise(SIGINT);  // no job running
    EXPECT_EQ(1, host_interrupts);
    EXPECT_EQ(0, sable_interrupt_pending.load());

    SableErrorFrame frame{};
    sable_current_frame = &frame;  // as inside sable_execute
    std::raise(SIGINT);
    EXPECT_EQ(1, sable_interrupt_pending.load());
    std::raise(SIGINT);  // would end the process if handed to the default
    EXPECT_EQ(1, sable_interrupt_pending.load());
    EXPECT_EQ(1, host_interrupts);
    // The frame is a local, so the global pointer to it has to be cleared before the test returns.
    sable_current_frame = nullptr;
    sable_interrupt_pending.store(0);
}

}  // namespace
