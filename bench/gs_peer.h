// Ghostscript as a peer for the speed benchmarks: runs the same PostScript
// program as a whole process and times it, so a benchmark can report the
// ratio of its own time to the peer's. Both sides count CPU time (user and
// system), which a busy machine disturbs far less than elapsed time.
// Skipped when gs is not installed.
#ifndef SABLEX_BENCH_GS_PEER_H
#define SABLEX_BENCH_GS_PEER_H

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/ps_harness.h"

extern char** environ;

namespace gs_peer {

// An installed peer program, found on the PATH; empty when there is none or
// when SABLEX_BENCH_NO_PEER is set (to time or profile this side alone).
inline std::string peer_path(const char* name)
{
    if (std::getenv("SABLEX_BENCH_NO_PEER"))
        return std::string();
    const char* p = std::getenv("PATH");
    std::string dirs = p ? p : "/usr/bin:/bin";
    size_t at = 0;
    while (at <= dirs.size()) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(at, end - at) + "/" + name;
        if (end > at && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return std::string();
}

// The installed gs (see peer_path).
inline const std::string& gs_path()
{
    static const std::string path = peer_path("gs");
    return path;
}

// CPU seconds of the calling thread so far.
inline double thread_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// CPU seconds gs takes to run `program` (written to a private temporary file)
// with `args` before it, output discarded; negative when gs is missing or
// fails. The arguments are passed as they are, never through a shell.
inline double gs_seconds(const std::string& program, const std::vector<std::string>& args)
{
    if (gs_path().empty())
        return -1;
    char file[] = "/tmp/sablex-bench-XXXXXX";
    int fd = mkstemp(file);
    if (fd < 0)
        return -1;
    bool written = write(fd, program.data(), program.size()) == ssize_t(program.size());
    close(fd);
    double seconds = -1;
    if (written) {
        std::vector<std::string> argv_s = {"gs"};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        argv_s.push_back(file);
        std::vector<char*> argv;
        for (std::string& a : argv_s)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        int status = 0;
        rusage usage{};
        if (posix_spawn(&pid, gs_path().c_str(), &actions, nullptr, argv.data(), environ) == 0 &&
            wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
        posix_spawn_file_actions_destroy(&actions);
    }
    unlink(file);
    return seconds;
}

// gs with no output device, as for the language workloads.
inline const std::vector<std::string>& nodisplay()
{
    static const std::vector<std::string> args = {"-q", "-dNODISPLAY", "-dBATCH", "-dNOPAUSE"};
    return args;
}

// Runs `program` through the harness once per iteration, alternating with
// one gs run of `peer_program` (timed outside the benchmark's clock), and
// reports the mean CPU seconds of each and their ratio (ours / gs).
inline void run_against_gs(benchmark::State& state, const std::string& program,
                           const PsOptions& options, const std::string& peer_program,
                           const std::vector<std::string>& peer_args)
{
    double ours = 0, theirs = 0;
    int peer_runs = 0;
    for (auto _ : state) {
        double start = thread_seconds();
        PsResult r = ps_run(program, options);
        ours += thread_seconds() - start;
        if (r.error) {
            state.SkipWithError(r.error_name.c_str());
            break;
        }
        state.PauseTiming();
        double t = gs_seconds(peer_program, peer_args);
        if (t >= 0) {
            theirs += t;
            peer_runs++;
        }
        state.ResumeTiming();
    }
    double n = double(state.iterations());
    state.counters["sablex_s"] = ours / n;
    if (peer_runs > 0) {
        state.counters["gs_s"] = theirs / peer_runs;
        state.counters["ratio"] = (ours / n) / (theirs / peer_runs);
    } else {
        state.SetLabel("gs not installed: no ratio");
    }
}

}  // namespace gs_peer

#endif
