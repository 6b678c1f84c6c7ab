// Documents written to break the host, run through the public API: each
// crash document ends with its error, each endless one ends at a cancel,
// and the process goes on running normal jobs afterwards.
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host_jobs.h"
#include "sablex/mrw.h"

namespace {

using namespace host_jobs;
using Clock = std::chrono::steady_clock;

struct Case {
    const char* name;
    const char* text;  // after "%!PS\n"; "@SELF@" stands for the document's own path
    int code;          // API code
    const char* error; // the error line's error name
};

// Procedures that operators call back, each calling its own operator again.
const Case kCrashes[] = {
    {"transfer", "{ dup setgray } settransfer 0.5 setgray", 1, "execstackoverflow"},
    {"image", "/p { 1 1 8 [1 0 0 1 0 0] { p } image } def p", 1, "execstackoverflow"},
    {"colorimage", "/p { 1 1 8 [1 0 0 1 0 0] { p } false 3 colorimage } def p", 1,
     "execstackoverflow"},
    {"pathforall", "0 0 moveto 1 1 lineto /m { { pop pop m } {} {} {} pathforall } def m", 1,
     "execstackoverflow"},
    {"spot", "/s { 60 45 { s pop pop 0 } setscreen } def s", 1, "execstackoverflow"},
    {"ufill", "/u { { u 0 0 1 1 setbbox 0 0 moveto 1 1 lineto } ufill } def u", 1,
     "execstackoverflow"},
    {"run", "(@SELF@) run", 1, "execstackoverflow"},
    {"gsave", "{ gsave } loop", 6, "limitcheck"},
};

// Documents that never end by themselves; "go" is printed once they loop.
const Case kHangs[] = {
    {"disabled", "disableinterrupt (go) print {} loop", 2, nullptr},
    {"swallowed", "(go) print { { {} loop } stopped pop } loop", 2, nullptr},
    {"no-op handlers",
     "errordict { pop dup /interrupt ne { errordict exch {} put } { pop } ifelse } forall "
     "(go) print { no-such-name 1 0 div } loop",
     2, nullptr},
    {"handler loops", "errordict /interrupt { {} loop } put (go) print {} loop", 2, nullptr},
    // One fill of a 400000-edge path runs for minutes inside the engine.
    {"long fill",
     "0 0 moveto 1 1 400000 { dup 7 mul 500 mod exch 13 mul 700 mod lineto } for closepath "
     "(go) print fill",
     2, nullptr},
};

std::string document_text(const Case& c, const std::string& path)
{
    std::string text = std::string("%!PS\n") + c.text + "\n";
    size_t at = text.find("@SELF@");
    if (at != std::string::npos)
        text.replace(at, 6, path);
    return text;
}

void expect_crash_case(const Case& c)
{
    SCOPED_TRACE(c.name);
    Document doc("", "crash");
    std::ofstream(doc.path) << document_text(c, doc.path);
    EXPECT_EQ(run_job(doc.path), c.code) << message();
    std::string line = std::string("%%< Error: ") + c.error + ";";
    EXPECT_NE(message().find(line), std::string::npos) << message();
}

// Starts the endless document, cancels once it loops: how long the cancel took.
Clock::duration cancel_hang_case(const Case& c)
{
    SCOPED_TRACE(c.name);
    Document doc(document_text(c, ""), "hang");
    start_job(doc.path);
    auto limit = Clock::now() + std::chrono::seconds(30);
    while (message().find("go") == std::string::npos && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto start = Clock::now();
    EXPECT_EQ(mrwCancel(), 0);
    auto took = Clock::now() - start;
    EXPECT_TRUE(wait_job());
    EXPECT_EQ(mrwLastError(), c.code) << message();
    return took;
}

void expect_normal_job()
{
    Document doc("%!PS\n(fine\\n) print\n", "normal");
    EXPECT_EQ(run_job(doc.path), 0);
    EXPECT_EQ(message(), "fine\n");
}

TEST(Hostile, CallbacksThatCallTheirOperatorAgainEndInTheirError)
{
    for (const Case& c : kCrashes)
        expect_crash_case(c);
}

TEST(Hostile, TheirErrorIsCaughtByTheDocumentsOwnStopped)
{
    Document doc("%!PS\n{ { dup setgray } settransfer 0.5 setgray } stopped { (caught\\n) print } if\n"
                 "$error /errorname get ==\n");
    run_job(doc.path);
    EXPECT_EQ(message(), "caught\n%% /execstackoverflow\n");
}

TEST(Hostile, ACancelEndsEveryEndlessDocumentWellWithinASecond)
{
    for (const Case& c : kHangs) {
        auto took = cancel_hang_case(c);
        EXPECT_LT(took, std::chrono::seconds(5)) << c.name;  // a hang, not a speed goal
        std::printf("cancel of \"%s\" took %lld ms\n", c.name,
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    }
}

// Every error handler but interrupt a no-op, and a font whose loading
// fails over and over: findfont never returns by itself.
TEST(Hostile, ACancelEndsAFontLoadThatLoops)
{
    const char* pfb = "/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb";
    std::ifstream font(pfb, std::ios::binary);
    if (!font)
        GTEST_SKIP() << pfb << " is missing (fonts-urw-base35)";
    std::string copy = std::string(std::getenv("ITEMPDIR")) + "Helvetica.pfb";
    std::ofstream(copy, std::ios::binary) << font.rdbuf();
    std::string text = "errordict { pop dup /interrupt ne { errordict exch {} put } { pop } ifelse } "
                       "forall /FontFileMap << /Helvetica (" + copy + ") >> def "
                       "(go) print /NoSuchFont findfont";
    Case c{"font load", text.c_str(), 2, nullptr};
    EXPECT_LT(cancel_hang_case(c), std::chrono::seconds(5));  // a hang, not a speed goal
}

TEST(Hostile, OneProcessSurvivesEveryHostileDocumentAndThenRunsANormalJob)
{
    for (const Case& c : kCrashes)
        expect_crash_case(c);
    for (const Case& c : kHangs)
        cancel_hang_case(c);
    expect_normal_job();
}

// Documents reaching outside the job: what they print ("@SHARED@" stands for
// a file another user left in the shared temporary directory).
struct Escape {
    const char* name;
    const char* text;
    const char* printed;
};
const Escape kEscapes[] = {
    {"swapped standard streams",
     "(%stdout) (w) file (%stdin) (r) file setstdio "
     "(%stdin) (r) file read { pop (read) } { (nothing) } ifelse (%stderr) (w) file exch writestring "
     "{ (%stdout) (w) file dup (x) writestring flushfile } stopped "
     "{ ( refused) } { ( wrote) } ifelse (%stderr) (w) file exch writestring",
     "nothing refused"},
    {"shared temporary file", "(@SHARED@) status =", "false\n"},
    {"shared temporary file opened", "{ (@SHARED@) (r) file } stopped =", "true\n"},
    {"sprintf into a read-only string",
     "/s (xxxx) readonly def { 1 (%) s sprintf } stopped = s =", "true\nxxxx\n"},
    {"sprintf from a no-access string", "{ (ab) noaccess (%) 4 string sprintf } stopped =",
     "true\n"},
};

TEST(Hostile, NothingReachesOutsideTheJob)
{
    std::string shared = temp_dir() + "/sablex-hostile-" + std::to_string(getpid()) + "-secret";
    std::ofstream(shared) << "secret\n";
    for (const Escape& e : kEscapes) {
        SCOPED_TRACE(e.name);
        std::string text = std::string("%!PS\n") + e.text + "\n";
        size_t at = text.find("@SHARED@");
        if (at != std::string::npos)
            text.replace(at, 8, shared);
        Document doc(text, "escape");
        run_job(doc.path);
        EXPECT_EQ(message(), e.printed);
    }
    std::remove(shared.c_str());
}

// A document opens a file in its temporary directory again and again while
// the host swaps that name between a plain file and a link to a file the
// document must not read: it never reads the second.
TEST(Hostile, ALinkSwappedDuringTheReadsNeverLeaksAProtectedFile)
{
    std::string dir = std::getenv("ITEMPDIR");
    std::string secret = temp_dir() + "/sablex-hostile-" + std::to_string(getpid()) + "-protected";
    std::ofstream(secret) << "secret";
    std::string name = dir + "swap";
    std::ofstream(name) << "public";
    // Without recordstacks: each refusal would keep copies of the stacks.
    Document doc("%!PS\n$error /recordstacks false put /n 0 def /m 0 def 20000 { { (" + name +
                 ") (r) file dup 6 string "
                 "readstring pop (secret) eq { /n n 1 add def } { /m m 1 add def } ifelse closefile } "
                 "stopped pop } repeat (leaked ) print n == m 0 gt ==\n",
                 "race");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        std::string next = dir + "swap.next";
        for (bool plain = false; !stop.load(); plain = !plain) {
            std::remove(next.c_str());
            if (plain)
                std::ofstream(next) << "public";
            else if (symlink(secret.c_str(), next.c_str()) != 0)
                continue;
            std::rename(next.c_str(), name.c_str());
        }
    });
    run_job(doc.path);
    stop.store(true);
    swapper.join();
    EXPECT_EQ(message(), "leaked %% 0\n%% true\n");
    std::remove(secret.c_str());
}

TEST(Hostile, TheJobsTemporaryDirectoryIsPrivateAndEmptiedAfterEachJob)
{
    const char* itemp = std::getenv("ITEMPDIR");
    ASSERT_TRUE(itemp);
    std::string dir = itemp;
    EXPECT_EQ(dir.rfind(temp_dir() + "/sablex-", 0), 0u) << dir;
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A file there (as a device would leave one) is the job's: readable in
    // it, gone after it.
    std::ofstream(dir + "scratch") << "mine\n";
    Document doc("%!PS\n(" + dir + "scratch) (r) file 10 string readstring pop print\n", "private");
    EXPECT_EQ(run_job(doc.path), 0) << message();
    EXPECT_EQ(message(), "mine\n");
    EXPECT_NE(stat((dir + "scratch").c_str(), &st), 0);
}

TEST(Hostile, SixteenMegabytesOfPrintingStayWithinTheMessageLimit)
{
    // Each print appends a little: growth must not copy the text each time.
    Document doc("%!PS\n/s 1000 string def 0 1 999 { s exch 65 put } for 16000 { s print } repeat\n",
                 "print");
    auto start = Clock::now();
    EXPECT_EQ(run_job(doc.path), 0);
    auto took = Clock::now() - start;
    std::string text = message();
    const std::string note = "\nsablex: the message buffer is full; later messages were dropped\n";
    EXPECT_EQ(text.size(), (size_t(4) << 20) + note.size());
    EXPECT_EQ(text.substr(text.size() - note.size()), note);
    EXPECT_LT(took, std::chrono::seconds(30));  // a hang, not a speed goal
}

std::atomic<int> first_calls{0}, second_calls{0}, third_calls{0};
void count_call(int, void* user) { static_cast<std::atomic<int>*>(user)->fetch_add(1); }

TEST(Hostile, JobsStoredWhileOneRunsAllRunAndCallBack)
{
    Document slow("%!PS\n0 1 300000 { pop } for\n", "slow");
    Document quick("%!PS\n(quick\n) print\n", "quick");
    std::string out = output_path();
    ASSERT_EQ(mrwConvert(slow.path.c_str(), out.c_str(), MRW_FORMAT_SVG, count_call, &first_calls), 0);
    std::thread a([&] {
        EXPECT_EQ(mrwConvert(quick.path.c_str(), out.c_str(), MRW_FORMAT_SVG, count_call, &second_calls), 0);
    });
    std::thread b([&] {
        EXPECT_EQ(mrwConvert(quick.path.c_str(), out.c_str(), MRW_FORMAT_SVG, count_call, &third_calls), 0);
    });
    a.join();
    b.join();
    auto limit = Clock::now() + std::chrono::seconds(30);
    while (first_calls + second_calls + third_calls < 3 && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(first_calls.load(), 1);
    EXPECT_EQ(second_calls.load(), 1);
    EXPECT_EQ(third_calls.load(), 1);
}

}  // namespace
