// Feeds arbitrary bytes to the document structure preprocessor as an input
// file: in file mode under several option sets, and in filter mode, where
// the interpreter runs the rewritten text. A watchdog raises the interrupt
// after a short while, so endless programs end.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include "interp/interrupt.h"
#include "interp/memory.h"
// The harness is compiled in: fuzz targets link only the library.
#include "support/ps_harness.h"

namespace {

std::string input_path()
{
    const char* t = std::getenv("TMPDIR");
    return std::string(t && *t ? t : "/tmp") + "/sablex-dsc-fuzz-" + std::to_string(getpid()) + ".ps";
}

void lower_ceiling() { sable_memory_ceiling = sable_memory_counters().in_use + (64u << 20); }
void restore_ceiling() { sable_memory_ceiling = 0x7fffffff; }

void run_watched(const std::string& program)
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (!cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return done; }))
            sable_interrupt_pending.store(1);
    });
    PsOptions options;
    options.before = lower_ceiling;
    options.after = restore_ceiling;
    ps_run(program, options);
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_one();
    watchdog.join();
    sable_interrupt_pending.store(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    static const std::string path = input_path();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    static const char* const file_options[] = {
        "-f -v -i -I.", "-f -v -p2 -n1", "-f -b -s -oo", "-f -x -e -t", "-f -v -x",
    };
    for (const char* options : file_options)
        ps_run(std::string("( ") + options + " " + path + " - ) destruct");
    run_watched("( -v -x -s " + path + " ) destruct");
    std::remove(path.c_str());
    return 0;
}
