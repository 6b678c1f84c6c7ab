// The document file policy: what each file operator may reach, by path,
// with and without SABLEX_TRUSTED_DOCUMENTS.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "interp/fileops.h"
#include "interp/glob.h"
#include "interp/policy.h"
#include "support/ps_harness.h"

namespace {

namespace fs = std::filesystem;

// root/fonts is the font directory, root/tmp the temporary directory and
// root/job/input.ps the job's input; everything else is out of bounds.
class Policy : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A value inherited from the environment would lift the limits that most of these tests
        // check.
        unsetenv("SABLEX_TRUSTED_DOCUMENTS");
        // The process id keeps test runs that overlap out of each other's files.
        root = fs::temp_directory_path() / ("sable_policy_" + std::to_string(::getpid()));
        // The name fonts2 begins with "fonts", so comparing bare string prefixes would wrongly
        // count it as part of the font directory.
        for (const char* d : {"fonts", "fonts2", "tmp", "outside", "job"})
            fs::create_directories(root / d);
        // Each file is a small program that prints "ok", so running it proves that its contents
        // were really read.
        for (const char* f : {"fonts/a.pfb", "fonts2/b.pfb", "tmp/t.ps", "outside/secret", "job/input.ps",
                              "job/other.ps"})
            std::ofstream(root / f) << "%!\n(ok) print\n";
        // A relative link is resolved from the directory that holds it, so both links lead from
        // fonts to root/outside.
        fs::create_symlink("../outside/secret", root / "fonts" / "link");
        fs::create_directory_symlink("../outside", root / "fonts" / "dirlink");
        setenv("ITEMPDIR", (root / "tmp").string().append("/").c_str(), 1);
        setenv("SABLEPATH", (root / "fonts").c_str(), 1);
        // The output file is named here but never created, so the policy has to judge a path that
        // does not exist yet.
        sable_policy_set_job_files((root / "job" / "input.ps").c_str(), (root / "job" / "out.svg").c_str());
    }
    void TearDown() override
    {
        unsetenv("SABLEX_TRUSTED_DOCUMENTS");
        unsetenv("ITEMPDIR");
        unsetenv("SABLEPATH");
        // The job's files are kept outside the fixture and would otherwise carry over into later
        // tests.
        sable_policy_set_job_files(nullptr, nullptr);
        // Removes the links themselves without following them.
        fs::remove_all(root);
    }
    static PsResult run(const std::string& program)
    {
        PsOptions o;
        return ps_run(program, o);
    }
    std::string quoted(const std::string& path) const
    {
        std::string p = path;
        // The device prefix has to stay in front of the full path: "%os%fonts/a.pfb" becomes
        // "(%os%", then root, then "/fonts/a.pfb)".
        if (p.compare(0, 4, "%os%") == 0)
            return "(%os%" + (root / p.substr(4)).string() + ")";
        return "(" + (root / p).string() + ")";
    }
    fs::path root;
};

struct PathCase {
    const char* path;  // under root; "%os%" first is kept in front
    bool readable;     // by an untrusted document
};

// A path counts by where it ends up, not by how it is written: "fonts/../tmp/t.ps" leaves one
// allowed directory for another and is readable, while "fonts/../outside/secret" and the links
// start in an allowed directory but end outside.
const PathCase path_cases[] = {
    {"job/input.ps", true},
    {"fonts/a.pfb", true},
    {"tmp/t.ps", true},
    {"%os%fonts/a.pfb", true},
    {"fonts/../tmp/t.ps", true},
    {"job/other.ps", false},
    {"outside/secret", false},
    {"%os%outside/secret", false},
    {"fonts/../outside/secret", false},
    {"fonts/link", false},
    {"fonts/dirlink/secret", false},
    {"fonts2/b.pfb", false},
};

TEST_F(Policy, FileOperatorsReadOnlyTheInputFontsAndTemporaryFiles)
{
    // The untrusted round comes first because the variable, once set, stays set until TearDown.
    for (bool trusted : {false, true}) {
        if (trusted)
            setenv("SABLEX_TRUSTED_DOCUMENTS", "1", 1);
        for (const PathCase& c : path_cases) {
            SCOPED_TRACE(std::string(c.path) + (trusted ? " trusted" : ""));
            bool allowed = trusted || c.readable;
            // An empty error name means that the program ran without an error.
            std::string refused = allowed ? "" : "invalidfileaccess";
            std::string p = quoted(c.path);
            EXPECT_EQ(refused, run(p + " (r) file").error_name);
            PsResult ran = run(p + " run");
            EXPECT_EQ(refused, ran.error_name);
            EXPECT_EQ(allowed ? "ok" : "", ran.output);
            PsResult status = run(p + " status");
            EXPECT_EQ("", status.error_name);
            // For a file it may see, status pushes four values and true, five objects in all. For
            // a refused one it pushes only false, just as for a missing file, and raises no error.
            EXPECT_EQ(allowed ? 5u : 1u, status.stack.size());
            EXPECT_EQ(allowed ? "true" : "false", status.stack.back());
            // These are left out of the trusted round, where they would succeed and destroy files
            // that later rows read.
            if (!trusted) {
                // Writing, deleting and renaming: never, wherever the file.
                EXPECT_EQ("invalidfileaccess", run(p + " (w) file").error_name);
                EXPECT_EQ("invalidfileaccess", run(p + " deletefile").error_name);
                EXPECT_EQ("invalidfileaccess", run(p + " " + quoted("tmp/new") + " renamefile").error_name);
            }
        }
    }
    // Nothing was written, deleted or renamed.
    for (const PathCase& c : path_cases) {
        // The prefix is no part of a real path, and the files behind these rows are covered by the
        // plain rows.
        if (c.path[0] == '%')
            continue;
        // symlink_status looks at a link itself, so a deleted link would be noticed even though
        // its target still exists.
        EXPECT_TRUE(fs::exists(fs::symlink_status(root / c.path))) << c.path;
    }
    EXPECT_FALSE(fs::exists(root / "tmp" / "new"));
}

TEST_F(Policy, SearchesFindOnlyWhatMayBeRead)
{
    struct Search {
        const char* name;
        bool found;  // by an untrusted document
    };
    // Each name is looked up from the font directory. Leaving it through ".." or through a link
    // counts as not found, even though the file exists.
    const Search cases[] = {
        {"a.pfb", true},
        {"./a.pfb", true},
        {"link", false},
        {"dirlink/secret", false},
        {"../outside/secret", false},
        {"../fonts2/b.pfb", false},
    };
    for (bool trusted : {false, true}) {
        if (trusted)
            setenv("SABLEX_TRUSTED_DOCUMENTS", "1", 1);
        for (const Search& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (trusted ? " trusted" : ""));
            bool found = trusted || c.found;
            PsResult r = run("(" + std::string(c.name) + ") findfile");
            // findfile leaves two objects whether or not it succeeds, with the boolean on top.
            ASSERT_EQ(2u, r.stack.size());
            EXPECT_EQ(found ? "true" : "false", r.stack[1]);
            // Calls the search behind the operator directly, which must come to the same answer.
            EXPECT_EQ(found, path_search((root / "fonts").c_str(), c.name) != nullptr);
        }
    }
}

// Reading a file that is not there is undefinedfilename wherever it would
// have been; only files that exist are refused.
TEST_F(Policy, MissingFilesAreUndefinedWhereverTheyWouldBe)
{
    EXPECT_EQ("undefinedfilename", run(quoted("tmp/missing") + " (r) file").error_name);
    EXPECT_EQ("undefinedfilename", run(quoted("outside/missing") + " (r) file").error_name);
    // Here even the directory is missing; failing to resolve it must not turn into a refusal.
    EXPECT_EQ("undefinedfilename", run(quoted("nodir/missing") + " (r) file").error_name);
    EXPECT_EQ("undefinedfilename", run(quoted("nodir/missing") + " run").error_name);
    EXPECT_EQ(nullptr, sable_policy_read_path("relative-in-working-directory"));
}

TEST_F(Policy, TrustedDocumentsWriteFiles)
{
    setenv("SABLEX_TRUSTED_DOCUMENTS", "1", 1);
    // The target does not exist yet and lies in a directory that is out of bounds without the
    // variable.
    PsResult r = run(quoted("outside/made") + " (w) file (x) writestring");
    EXPECT_EQ("", r.error_name);
    EXPECT_TRUE(fs::exists(root / "outside" / "made"));
}

TEST_F(Policy, DevicesWriteOnlyTheJobsOutputFile)
{
    EXPECT_TRUE(sable_policy_may_write_output((root / "job" / "out.svg").c_str()));
    // The same file reached by a detour: the resolved path decides, not the spelling.
    EXPECT_TRUE(sable_policy_may_write_output((root / "fonts" / ".." / "job" / "out.svg").c_str()));
    EXPECT_FALSE(sable_policy_may_write_output((root / "job" / "other.svg").c_str()));
    // The temporary directory may be read by documents, but that gives a device no right to write
    // there.
    EXPECT_FALSE(sable_policy_may_write_output((root / "tmp" / "out.svg").c_str()));
    EXPECT_FALSE(sable_policy_may_write_output(""));
    setenv("SABLEX_TRUSTED_DOCUMENTS", "1", 1);
    EXPECT_TRUE(sable_policy_may_write_output((root / "tmp" / "out.svg").c_str()));
}

TEST_F(Policy, OnlyTheExactValueOneTrustsDocuments)
{
    // "1 " with a trailing space and a variable that is set but empty both count as no.
    for (const char* v : {"0", "yes", "1 ", ""}) {
        SCOPED_TRACE(v);
        setenv("SABLEX_TRUSTED_DOCUMENTS", v, 1);
        EXPECT_EQ(nullptr, sable_policy_read_path((root / "outside" / "secret").c_str()));
    }
}

}  // namespace

namespace {

// A name in the temporary directory that another thread keeps swapping
// between a link to an allowed file and a link to a protected one: every
// open the policy lets through is of the allowed file.
TEST_F(Policy, ASwappedLinkNeverLetsAProtectedFileBeRead)
{
    fs::path name = root / "tmp" / "swap";
    fs::path allowed = root / "tmp" / "t.ps", secret = root / "outside" / "secret";
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // The new link is built under a second name and renamed over the first in one step, so
        // once the name exists it never goes missing between two swaps.
        fs::path next = root / "tmp" / "swap.next";
        for (bool good = true; !stop.load(); good = !good) {
            // Errors are ignored here; on the first pass, for instance, there is no old link to
            // remove.
            std::error_code ec;
            fs::remove(next, ec);
            fs::create_symlink(good ? allowed : secret, next, ec);
            fs::rename(next, name, ec);
        }
    });
    // The protected file is recognised by its inode number, since its name says nothing about what
    // a descriptor has open.
    struct stat secret_st;
    ASSERT_EQ(::stat(secret.c_str(), &secret_st), 0);
    int opened = 0, leaked = 0;
    for (int i = 0; i < 20000; i++) {
        bool refused;
        int fd = sable_policy_open_read(name.c_str(), O_RDONLY, &refused);
        // The link led to the protected file at that moment, or the other thread had not made it
        // yet; neither counts as an open.
        if (fd < 0)
            continue;
        opened++;
        struct stat st;
        // Asks the open descriptor, not the name, which may have been swapped again since the
        // open.
        if (::fstat(fd, &st) == 0 && st.st_ino == secret_st.st_ino)
            leaked++;
        ::close(fd);
    }
    stop.store(true);
    // A thread must be joined before its object is destroyed, and the swapping has to end before
    // TearDown removes the directory.
    swapper.join();
    EXPECT_EQ(leaked, 0);
    // Without this, a policy that refused every open would pass as well.
    EXPECT_GT(opened, 0);
}

}  // namespace
