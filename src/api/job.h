// The library's spine: attach and detach, the worker thread, the job store
// and the job runner.
#ifndef SABLEX_API_JOB_H
#define SABLEX_API_JOB_H

#include <string>

#include "sablex/mrw.h"

// The pending job. Paths are held whole: no length limit applies.
struct MrwJob {
    std::string input;
    std::string output;
    int format = 0;
    MrwDoneCallback callback = nullptr;
    void* user = nullptr;
};

// Why attach failed, for the message that explains it.
enum MrwAttachFailure {
    MRW_ATTACH_OK = 0,
    MRW_ATTACH_NO_REGISTRY,   // no registry file, or it lacks the key
    MRW_ATTACH_NO_FONTPATH,   // the key has no "FontPath" value
    MRW_ATTACH_NO_DIRECTORY,  // "FontPath" names no directory
    MRW_ATTACH_NO_THREAD,     // the worker could not be started
};

// Load-time set-up: reads "FontPath", sets ITEMPDIR and SABLEPATH, installs
// the allocators and starts the worker. False on failure; then every API call
// reports 8 and the message buffer says what to set up.
bool mrw_attach() noexcept;
// Unload: cancels the running job, stops and joins the worker, frees all.
void mrw_detach() noexcept;
// True after a successful attach and before detach.
bool mrw_attached() noexcept;
MrwAttachFailure mrw_attach_failure() noexcept;

// Reads "FontPath" from the registry: 1 when read, 0 when the key or value
// is missing. The value is copied into buffer (with its NUL) only when the
// directory exists and it fits in `size` bytes; otherwise buffer is left.
int mrw_get_font_path(char* buffer, unsigned size) noexcept;
// The registry value itself; false when it cannot be read.
bool mrw_read_font_path(std::string& value) noexcept;
// The font directory found at attach ("" before attach).
const std::string& mrw_font_directory() noexcept;

// mrwConvert: stores the job and wakes the worker.
int mrw_submit_job(const char* input, const char* output, int format,
                   MrwDoneCallback callback, void* user) noexcept;
// mrwCancel: interrupts the running job and waits for its end.
int mrw_cancel_job() noexcept;

// Runs one job of the stored MrwJob with the given format code (worker only).
void mrw_run_job(int format) noexcept;

// Called with the format code at the start of every run of the job runner
// when set; lets tests see the bounding-box pass of a raster job.
extern void (*mrw_job_trace)(int format);

#endif
