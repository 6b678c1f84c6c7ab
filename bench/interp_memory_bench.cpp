// A whole conversion that builds 20,000 strings by concatenation, each of
// 100 numbers converted with cvs and appended one by one, run through the
// sablex host with the default memory settings: its time and peak memory,
// and Ghostscript's on the same file when it is installed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Both benchmarks time a complete child process instead of calling an interpreter in this one.
// Each puts the same PostScript document in a Workspace and hands a command line to measure, which
// has run_child spawn and reap it once per iteration. The highest peak memory among the iterations
// becomes the peak_MB counter. The Workspace is local to the benchmark function, so its files
// outlast the last child and go when the function returns.
extern char** environ;

namespace {

// concat replaces the two strings on the stack with a new one holding both, so every append copies
// all the text gathered so far and drops the old string. The numbers 0 to 99 have 10 + 90 * 2 =
// 190 digits, which is the length of each finished string.
const char kDocument[] =
    "%!PS\n"
    "/concat {\n"
    "  1 index length 1 index length add string\n"
    "  dup 0 4 index putinterval\n"
    "  dup 3 index length 3 index putinterval\n"
    "  3 1 roll pop pop\n"
    "} bind def\n"
    "/buf 20 string def\n"
    "1 1 20000 { pop () 0 1 99 { buf cvs concat } for pop } for\n"
    "(done\\n) print\n";

struct Workspace {
    std::string dir, document, output, registry;
    Workspace()
    {
        const char* t = std::getenv("TMPDIR");
        dir = std::string(t && *t ? t : "/tmp") + "/sablex-memory-bench-" + std::to_string(getpid());
        mkdir(dir.c_str(), 0700);
        mkdir((dir + "/fonts").c_str(), 0700);
        document = dir + "/concat.ps";
        output = dir + "/concat.svg";
        registry = dir + "/registry.reg";
        std::ofstream(document) << kDocument;
        std::ofstream(registry) << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark B.V.\\PostScript]\n"
                                << "\"FontPath\"=\"" << dir << "/fonts\"\n";
    }
    ~Workspace()
    {
        // rmdir removes only empty directories, so the files go first and fonts goes before its
        // parent. The output may be absent, as after a nullpage run; remove then fails without
        // effect.
        std::remove(document.c_str());
        std::remove(output.c_str());
        std::remove(registry.c_str());
        rmdir((dir + "/fonts").c_str());
        rmdir(dir.c_str());
    }
};

// Runs a program to its end: its exit status and peak resident set in bytes.
bool run_child(const std::vector<std::string>& args, int& status, long& peak_bytes)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // posix_spawn does not search the PATH, so the first argument must be a path to the program.
    int r = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0)
        return false;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    // Linux gives ru_maxrss in kilobytes. The usage from wait4 covers this child, so a larger
    // child reaped earlier does not raise it.
    peak_bytes = usage.ru_maxrss * 1024L;
    return true;
}

void measure(benchmark::State& state, const std::vector<std::string>& args)
{
    long peak = 0;
    for (auto _ : state) {
        int status = 0;
        long p = 0;
        if (!run_child(args, status, p) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the conversion did not end with code 0");
            return;
        }
        if (p > peak)
            peak = p;
    }
    state.counters["peak_MB"] = double(peak) / (1 << 20);
    state.SetItemsProcessed(state.iterations() * 20000);
}

void BM_ConcatenationChunks_Sablex(benchmark::State& state)
{
    Workspace w;
    // The child inherits this through environ, so it must be set before measure spawns anything.
    setenv("SABLEX_REGISTRY", w.registry.c_str(), 1);
    measure(state, {SABLEX_CLI, w.document, w.output});
}
// The work is done in the child, whose CPU time the default clock of this process leaves out,
// hence real time.
BENCHMARK(BM_ConcatenationChunks_Sablex)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ConcatenationChunks_Ghostscript(benchmark::State& state)
{
    const char* gs = "/usr/bin/gs";
    if (access(gs, X_OK) != 0) {
        state.SkipWithError("Ghostscript is not installed");
        return;
    }
    Workspace w;
    measure(state, {gs, "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=nullpage", w.document});
}
BENCHMARK(BM_ConcatenationChunks_Ghostscript)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
