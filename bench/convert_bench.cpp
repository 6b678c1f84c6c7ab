// Whole conversions as a user runs them: each corpus document (made now by
// tests/corpus/make_corpus.sh, the corpus test's own documents) and the
// bundled sample, converted by the sablex program to SVG, EMF and CGM against
// pstoedit, and to BMP at 300 dpi and to text against Ghostscript. Each run
// is a whole process, ours and the peer's alternating; the child's elapsed
// and CPU time (wait4) and peak resident set (ru_maxrss) are kept, and a
// table of both sides, their ratios and the goals closes the run.
//   SABLEX_CONVERT_RUNS=N  runs of each side (default 3)
//   SABLEX_BENCH_NO_PEER=1 times our side alone
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gs_peer.h"

namespace fs = std::filesystem;

namespace {

// ------------------------------------------------------------------ records

struct Format {
    const char* ext;
    const char* peer;           // "pstoedit" or "gs"
    const char* pstoedit_driver;
    double goal;                // our time over the peer's, at most
};

const Format kFormats[] = {
    {"svg", "pstoedit", "plot-svg", 0.33},
    {"emf", "pstoedit", "emf", 0.33},
    {"cgm", "pstoedit", "plot-cgm", 0.33},
    {"bmp", "gs", nullptr, 1.0},
    {"txt", "gs", nullptr, 1.0},
};

struct Run {
    bool ok = false;   // exited with code 0
    int code = -1;     // exit code, or 128 + signal
    double wall = 0, cpu = 0;
    long peak_kb = 0;
};

struct Totals {
    int runs = 0, failed = 0, last_code = 0;
    bool no_output = false;  // a run exited 0 but wrote no file
    double wall = 0, cpu = 0;
    long peak_kb = 0;
    void add(const Run& r)
    {
        runs++;
        wall += r.wall;
        cpu += r.cpu;
        peak_kb = std::max(peak_kb, r.peak_kb);
        if (!r.ok) {
            failed++;
            last_code = r.code;
        }
    }
    double mean_wall() const { return runs ? wall / runs : 0; }
    double mean_cpu() const { return runs ? cpu / runs : 0; }
};

struct Row {
    std::string doc;
    const Format* format;
    Totals ours, peer;
};

std::vector<Row> g_rows;
std::string g_work;

// ------------------------------------------------------------------ helpers

double now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Runs a program to its end in `dir`, output discarded, arguments passed as
// they are (no shell). The CPU limit keeps a runaway conversion from holding
// the benchmark forever.
Run run_child(const std::vector<std::string>& args, const std::string& dir)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Run r;
    double start = now();
    pid_t pid = fork();
    if (pid < 0)
        return r;
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        rlimit cpu{600, 600};
        setrlimit(RLIMIT_CPU, &cpu);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return r;
    r.wall = now() - start;
    r.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    r.peak_kb = usage.ru_maxrss;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// As the corpus test converts it: with the options file make_corpus.sh
// wrote for the document, when it needs one.
std::vector<std::string> our_command(const std::string& doc, const Format& f)
{
    std::vector<std::string> args = {SABLEX_CLI, doc, std::string("out.") + f.ext};
    if (std::string(f.ext) == "bmp")
        args.insert(args.end(), {"--dpi", "300"});
    fs::path opts = fs::path(g_work) / "opts" / (fs::path(doc).stem().string() + ".opt");
    if (fs::exists(opts))
        args.insert(args.end(), {"-o", opts.string()});
    return args;
}

// The peer's command, or none when it is not installed.
std::vector<std::string> peer_command(const std::string& doc, const Format& f)
{
    static const std::string pstoedit = gs_peer::peer_path("pstoedit"), gs = gs_peer::gs_path();
    std::string ext = f.ext;
    if (std::string(f.peer) == "pstoedit") {
        if (pstoedit.empty())
            return {};
        return {pstoedit, "-q", "-f", f.pstoedit_driver, doc, "out." + ext};
    }
    if (gs.empty())
        return {};
    if (ext == "bmp")
        return {gs, "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=bmp16m", "-r300",
                "-sOutputFile=out-%d.bmp", doc};
    return {gs, "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=txtwrite", "-sOutputFile=out.txt", doc};
}

// Whether a run left a file with something in it; for text, any file (a
// document without text has an empty one).
bool wrote_output(const fs::path& dir, const Format& f)
{
    bool text = std::string(f.ext) == "txt";
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && (text || e.file_size() > 0))
            return true;
    return false;
}

// One document in one format: each iteration runs our conversion and then
// the peer's, each in a fresh directory of its own.
void convert(benchmark::State& state, size_t row_index)
{
    Row& row = g_rows[row_index];
    std::vector<std::string> ours = our_command(row.doc, *row.format);
    std::vector<std::string> peer = peer_command(row.doc, *row.format);
    fs::path base = fs::path(g_work) / "out" / (fs::path(row.doc).stem().string() + "." + row.format->ext);
    for (auto _ : state) {
        fs::remove_all(base);
        fs::create_directories(base / "ours");
        fs::create_directories(base / "peer");
        Run r = run_child(ours, (base / "ours").string());
        row.ours.add(r);
        row.ours.no_output |= r.ok && !wrote_output(base / "ours", *row.format);
        state.SetIterationTime(r.wall);
        if (!peer.empty()) {
            Run p = run_child(peer, (base / "peer").string());
            row.peer.add(p);
            row.peer.no_output |= p.ok && !wrote_output(base / "peer", *row.format);
        }
    }
    fs::remove_all(base);
    state.counters["sablex_cpu_s"] = row.ours.mean_cpu();
    state.counters["sablex_MB"] = double(row.ours.peak_kb) / 1024;
    if (row.peer.runs) {
        state.counters["peer_s"] = row.peer.mean_wall();
        state.counters["peer_cpu_s"] = row.peer.mean_cpu();
        state.counters["peer_MB"] = double(row.peer.peak_kb) / 1024;
        state.counters["ratio_cpu"] = row.ours.mean_cpu() / std::max(row.peer.mean_cpu(), 1e-9);
    }
    std::string label = row.peer.runs ? row.format->peer : std::string(row.format->peer) + " not installed";
    if (row.ours.failed)
        label += "; sablex exit " + std::to_string(row.ours.last_code);
    if (row.peer.failed)
        label += "; peer exit " + std::to_string(row.peer.last_code);
    if (row.ours.no_output)
        label += "; sablex wrote no file";
    if (row.peer.no_output)
        label += "; peer wrote no file";
    state.SetLabel(label);
}

// Makes the corpus in `work`/docs; the sample alone when the producers are
// missing. Returns the documents to convert.
std::vector<std::string> make_documents(const std::string& work)
{
    fs::create_directories(work);
    Run made = run_child({"/bin/bash", MAKE_CORPUS, work, SABLEX_SAMPLES}, work);
    std::vector<std::string> docs;
    if (made.ok) {
        for (const fs::directory_entry& e : fs::directory_iterator(fs::path(work) / "docs"))
            if (e.is_regular_file() && e.file_size() > 0)
                docs.push_back(e.path().string());
    } else {
        std::fprintf(stderr, "convert_bench: make_corpus.sh failed (exit %d): the sample alone\n", made.code);
    }
    if (docs.empty())
        docs.push_back(std::string(SABLEX_SAMPLES) + "/sample.ps");
    std::sort(docs.begin(), docs.end());
    return docs;
}

std::string ratio_text(double ours, double theirs, int peer_runs)
{
    if (!peer_runs || theirs <= 0)
        return "-";
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", ours / theirs);
    return b;
}

void print_table()
{
    std::printf("\n%-10s %-4s %-8s %9s %9s %9s %9s %6s %6s %8s %8s  %s\n", "document", "fmt", "peer",
                "ours_s", "peer_s", "ours_cpu", "peer_cpu", "wall_x", "cpu_x", "ours_MB", "peer_MB",
                "goal");
    for (const Row& row : g_rows) {
        if (!row.ours.runs)
            continue;
        const Totals &o = row.ours, &p = row.peer;
        std::string goal;
        if (o.failed)
            goal = "sablex exit " + std::to_string(o.last_code);
        else if (!p.runs)
            goal = "no peer";
        else if (p.failed)
            goal = "peer exit " + std::to_string(p.last_code);
        else if (o.no_output || p.no_output)
            goal = o.no_output ? "sablex wrote no file" : "peer wrote no file";
        else {
            bool time_ok = o.mean_cpu() <= row.format->goal * p.mean_cpu();
            bool mem_ok = o.peak_kb < p.peak_kb;
            char b[64];
            std::snprintf(b, sizeof b, "<=%.2fx %s, memory %s", row.format->goal, time_ok ? "met" : "MISSED",
                          mem_ok ? "below" : "NOT below");
            goal = b;
        }
        std::printf("%-10s %-4s %-8s %9.3f %9.3f %9.3f %9.3f %6s %6s %8.1f %8.1f  %s\n",
                    fs::path(row.doc).stem().c_str(), row.format->ext, row.format->peer, o.mean_wall(),
                    p.mean_wall(), o.mean_cpu(), p.mean_cpu(),
                    ratio_text(o.mean_wall(), p.mean_wall(), p.runs).c_str(),
                    ratio_text(o.mean_cpu(), p.mean_cpu(), p.runs).c_str(), double(o.peak_kb) / 1024,
                    double(p.peak_kb) / 1024, goal.c_str());
    }
    std::printf("times are means of each side's runs in seconds; x = ours / peer's; "
                "the goal is judged on CPU time; MB = peak resident set\n");
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const char* t = std::getenv("TMPDIR");
    g_work = std::string(t && *t ? t : "/tmp") + "/sablex-convert-bench-" + std::to_string(getpid());
    setenv("SABLEX_REGISTRY", SABLEX_FONTS "/registry.reg", 1);
    setenv("LC_ALL", "C", 1);
    int runs = 3;
    if (const char* n = std::getenv("SABLEX_CONVERT_RUNS"))
        runs = std::max(1, std::atoi(n));

    std::vector<std::string> docs = make_documents(g_work);
    for (const std::string& doc : docs)
        for (const Format& f : kFormats)
            g_rows.push_back({doc, &f, {}, {}});
    for (size_t i = 0; i < g_rows.size(); i++) {
        std::string name = "BM_Convert/" + fs::path(g_rows[i].doc).stem().string() + "/" + g_rows[i].format->ext;
        benchmark::RegisterBenchmark(name.c_str(), [i](benchmark::State& s) { convert(s, i); })
            ->Iterations(runs)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    print_table();
    benchmark::Shutdown();
    fs::remove_all(g_work);
    return 0;
}
