// Runs arbitrary bytes as a PostScript program through the harness. A
// watchdog raises the interrupt after a short while (as mrwCancel does), so
// endless programs end; the VM ceiling is lowered so runaway recursion
// ends in VMerror well inside the fuzzer's memory limit.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "interp/interrupt.h"
#include "interp/memory.h"
// The harness is compiled in: fuzz targets link only the library.
#include "support/ps_harness.h"

namespace {

void lower_ceiling() { sable_memory_ceiling = sable_memory_counters().in_use + (64u << 20); }
void restore_ceiling() { sable_memory_ceiling = 0x7fffffff; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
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
    ps_run(std::string(reinterpret_cast<const char*>(data), size), options);
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_one();
    watchdog.join();
    sable_interrupt_pending.store(0);
    return 0;
}
