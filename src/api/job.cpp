// Attach and detach, the worker thread and the job runner.
#include "api/job.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <new>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "api/job_modules.h"
#include "api/messages.h"
#include "api/options.h"
#include "api/templates.h"
#include "devices/vec_device.h"
#include "interp/error.h"
#include "interp/interrupt.h"
#include "interp/policy.h"
#include "interp/random.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/sync.h"

namespace {

// ---------------------------------------------------------------- records

// The worker's state lives on the heap from attach to detach: attach runs at
// load time, when the order of this file's static initialisers relative to
// it is not known, so nothing it sets may be a global with a constructor.
// `job` is the slot mrwConvert fills and the worker empties (`pending`);
// `running` is the job the worker took from it.
struct MrwWorkerState {
    MrwJob job;
    bool pending = false;
    std::condition_variable_any slot_free;
    MrwJob running;
    MrwAutoResetEvent event;
    pthread_t thread{};
    bool thread_started = false;
    std::string font_directory;
};
MrwWorkerState* worker = nullptr;
MrwCriticalSection mrw_job_lock;
std::atomic<bool> worker_stop{false};
std::atomic<bool> attached{false};
MrwAttachFailure attach_failure = MRW_ATTACH_OK;

// Callbacks re-enter the executor on this stack; the executor bounds that
// nesting well inside it (ASan builds need several times the frame space).
constexpr size_t kWorkerStackBytes = size_t(32) << 20;

// Jobs are numbered as mrwConvert stores them; a cancel covers every job
// stored before it, the running one and the one waiting in the slot.
// cancel_lock orders a cancel against the worker starting the next job, so
// a cancel aimed at one job never reaches the next.
std::mutex cancel_lock;
std::atomic<unsigned> submitted_serial{0};  // written under mrw_job_lock
std::atomic<unsigned> running_serial{0};
std::atomic<unsigned> cancelled_upto{0};

const char kRegistryKey[] = "SOFTWARE\\Quillmark B.V.\\PostScript";

// ---------------------------------------------------------------- helpers

const char* attach_failure_text(MrwAttachFailure f)
{
    switch (f) {
    case MRW_ATTACH_NO_REGISTRY:
        return "sablex: no registry file with the key "
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark B.V.\\PostScript]: "
               "set SABLEX_REGISTRY to a registry file, or create "
               "~/.config/sablex/registry.reg or /etc/sablex/registry.reg\n";
    case MRW_ATTACH_NO_FONTPATH:
        return "sablex: the registry key "
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark B.V.\\PostScript] has no "
               "\"FontPath\" value: add a line \"FontPath\"=\"/path/to/fonts\"\n";
    case MRW_ATTACH_NO_DIRECTORY:
        return "sablex: the registry value \"FontPath\" names no directory: "
               "point it at a font directory holding \"Fonts.ini\"\n";
    case MRW_ATTACH_NO_THREAD:
        return "sablex: the worker thread could not be started\n";
    default:
        return "";
    }
}

void* worker_body(void*) noexcept;

}  // namespace

// ---------------------------------------------------------------- font path

namespace {

// Reads "FontPath" into value: OK, or which of the key and the value is
// missing.
MrwAttachFailure read_font_path(std::string& value) noexcept
{
    try {
        HKEY key;
        if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kRegistryKey, &key) != ERROR_SUCCESS)
            return MRW_ATTACH_NO_REGISTRY;
        DWORD size = 0, type = 0;
        LONG r = RegQueryValueExA(key, "FontPath", nullptr, &type, nullptr, &size);
        if (r != ERROR_SUCCESS || size == 0) {
            RegCloseKey(key);
            return MRW_ATTACH_NO_FONTPATH;
        }
        std::string buf(size, '\0');
        r = RegQueryValueExA(key, "FontPath", nullptr, &type,
                             reinterpret_cast<unsigned char*>(buf.data()), &size);
        RegCloseKey(key);
        if (r != ERROR_SUCCESS)
            return MRW_ATTACH_NO_FONTPATH;
        buf.resize(std::strlen(buf.c_str()));
        value = buf;
        return MRW_ATTACH_OK;
    } catch (...) {
        return MRW_ATTACH_NO_FONTPATH;
    }
}

}  // namespace

bool mrw_read_font_path(std::string& value) noexcept
{
    return read_font_path(value) == MRW_ATTACH_OK;
}

int mrw_get_font_path(char* buffer, unsigned size) noexcept
{
    std::string value;
    if (!mrw_read_font_path(value))
        return 0;
    if (platform_directory_exists(value.c_str()) && value.size() + 1 <= size)
        std::memcpy(buffer, value.c_str(), value.size() + 1);
    return 1;
}

const std::string& mrw_font_directory() noexcept
{
    static const std::string none;
    return worker ? worker->font_directory : none;
}

// ---------------------------------------------------------------- attach

namespace {

// Records why attach failed, so every API call reports 8 and the message
// buffer says what to set up.
bool fail_attach(MrwAttachFailure why) noexcept
{
    delete worker;
    worker = nullptr;
    attach_failure = why;
    mrw_append_error_message(0, attach_failure_text(why));
    mrw_set_last_error(MRW_ERR_STARTUP);
    return false;
}

MrwAttachFailure check_font_path(std::string& value) noexcept
{
    MrwAttachFailure why = read_font_path(value);
    if (why == MRW_ATTACH_OK && !platform_directory_exists(value.c_str()))
        why = MRW_ATTACH_NO_DIRECTORY;
    return why;
}

}  // namespace

bool mrw_attach() noexcept
{
    if (attached.load())
        return true;
    attach_failure = MRW_ATTACH_OK;
    mrw_free_messages();
    mrw_read_message_limit();
    std::string value;
    if (MrwAttachFailure why = check_font_path(value); why != MRW_ATTACH_OK)
        return fail_attach(why);
    try {
        worker = new MrwWorkerState;
        worker->font_directory = value;
    } catch (...) {
        return fail_attach(MRW_ATTACH_NO_THREAD);
    }
    mrw_set_last_error(0);
    platform_make_private_temp();
    setenv("ITEMPDIR", platform_temp_path().c_str(), 1);
    setenv("SABLEPATH", value.c_str(), 1);
    try {
        mrw_build_templates();
    } catch (...) {
        // Built again on first use when memory was short here.
    }
    if (mrw_job_hooks_attach.install_allocators)
        mrw_job_hooks_attach.install_allocators();
    mrw_set_last_error(0);
    worker_stop.store(false);
    pthread_attr_t attr;
    bool started = pthread_attr_init(&attr) == 0;
    if (started) {
        pthread_attr_setstacksize(&attr, kWorkerStackBytes);
        started = pthread_create(&worker->thread, &attr, worker_body, nullptr) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!started) {
        platform_remove_private_temp();
        return fail_attach(MRW_ATTACH_NO_THREAD);
    }
    worker->thread_started = true;
    attached.store(true);
    return true;
}

void mrw_detach() noexcept
{
    if (!attached.load())
        return;
    mrw_cancel_job();
    mrw_set_last_error(0);
    {
        std::lock_guard<MrwCriticalSection> hold(mrw_job_lock);
        worker_stop.store(true);
        worker->slot_free.notify_all();
    }
    worker->event.cancel_waits();
    if (worker->thread_started) {
        if (pthread_equal(worker->thread, pthread_self()))
            pthread_detach(worker->thread);  // unloaded from a callback: cannot join self
        else
            pthread_join(worker->thread, nullptr);
    }
    delete worker;
    worker = nullptr;
    platform_remove_private_temp();
    mrw_free_templates();
    mrw_free_messages();
    attached.store(false);
}

bool mrw_attached() noexcept { return attached.load(); }
MrwAttachFailure mrw_attach_failure() noexcept { return attach_failure; }

// ---------------------------------------------------------------- job store

int mrw_submit_job(const char* input, const char* output, int format,
                   MrwDoneCallback callback, void* user) noexcept
{
    try {
        std::unique_lock<MrwCriticalSection> hold(mrw_job_lock);
        // One job waits in the slot at a time: a second caller waits until
        // the worker has taken the first, so no stored job is overwritten.
        // The worker itself (a callback) cannot wait for itself.
        while (worker->pending && !worker_stop.load()) {
            if (pthread_equal(worker->thread, pthread_self()))
                return MRW_ERR_LIMIT;
            worker->slot_free.wait(hold);
        }
        if (worker_stop.load())
            return MRW_ERR_STARTUP;
        MrwJob& job = worker->job;
        job.input = input ? input : "";
        job.output = output ? output : "";
        job.format = format;
        job.callback = callback;
        job.user = user;
        worker->pending = true;
        submitted_serial.fetch_add(1);
        worker->event.set();
    } catch (...) {
        return MRW_ERR_MEMORY;
    }
    return 0;
}

int mrw_cancel_job() noexcept
{
    // Every job stored so far: the running one and the slot's.
    unsigned upto = submitted_serial.load();
    {
        std::lock_guard<std::mutex> hold(cancel_lock);
        if (upto > cancelled_upto.load())
            cancelled_upto.store(upto);
        if (running_serial.load() != 0 && running_serial.load() <= cancelled_upto.load())
            sable_host_cancel_request();
    }
    // Returns once the running job (if any) has ended.
    std::lock_guard<MrwCriticalSection> hold(mrw_job_lock);
    return 0;
}

// ---------------------------------------------------------------- one job

void (*mrw_job_trace)(int format) = nullptr;

void mrw_run_job(int format) noexcept
{
    if (mrw_job_trace)
        mrw_job_trace(format);
    mrw_reset_messages();
    sable_error_index = 0;
    // What the document may read and write: its own input and output.
    sable_policy_set_job_files(worker->running.input.c_str(), worker->running.output.c_str());
    sable_srand(static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(getpid()));

    // The top-level catch point: quit, a stop or exit with no enclosing
    // context and a fatal diagnostic all end up here, and the job still
    // runs its clean-up steps.
    sable_host_cancel_arm(true);
    try {
        mrw_run_steps(mrw_init_steps, mrw_init_step_count);
        // WMF output is always inserted as an anchored object; the setting
        // stays for later jobs.
        if (format == MRW_FORMAT_WMF)
            opt_get_options()->insert_as = 1;
        mrw_job_hooks.run_command(format, worker->running.input.c_str(),
                                  worker->running.output.c_str());
    } catch (const SableJobEnd& end) {
        if (end.reason == 2) {
            mrw_append_error_message(SABLE_INTERRUPT, "sablex: the job was cancelled\n");
            mrw_set_last_error(MRW_ERR_INTERRUPT);
        } else if (end.reason != 0) {
            // A fatal diagnostic went to standard error only: the job must
            // not look like a success.
            mrw_append_error_message(sable_error_index, "sablex: the job was ended by a fatal "
                                     "interpreter error (see standard error)\n");
            if (mrw_get_last_error() == 0)
                mrw_set_last_error(MRW_ERR_POSTSCRIPT);
        }
    } catch (const SableError& e) {
        // An error outside every executor frame (a module's initialisation).
        mrw_set_last_error(mrw_error_code_for(e.number));
    } catch (const std::bad_alloc&) {
        mrw_set_last_error(MRW_ERR_MEMORY);
    } catch (...) {
        mrw_set_last_error(MRW_ERR_POSTSCRIPT);
    }

    sable_host_cancel_arm(false);
    try {
        // A document without showpage has its page written now, while the
        // text model it may hold is still there.
        vec_flush_open_page();
        if (static_cast<unsigned>(format) < 80) {
            if (mrw_job_hooks.text_free_metric_cache)
                mrw_job_hooks.text_free_metric_cache();
            if (mrw_job_hooks.text_reset)
                mrw_job_hooks.text_reset(1);
        } else {
            // The box the bounding-box pass recorded must not outlive the
            // raster job.
            double* c = opt_get_options()->setclipping;
            c[0] = c[1] = c[2] = c[3] = 0.0;
        }
        if (mrw_job_hooks.engine_shutdown)
            mrw_job_hooks.engine_shutdown();
        if (mrw_job_hooks.run_cleanups)
            mrw_job_hooks.run_cleanups();
    } catch (...) {
        // Clean-up raises nothing the host could act on.
    }
}

namespace {

// Takes the slot's job (the lock is held): the next caller may store, and
// a cancel made before the job started still reaches it.
bool take_job() noexcept
{
    if (!worker->pending)
        return false;
    std::swap(worker->running, worker->job);
    worker->pending = false;
    worker->slot_free.notify_all();
    std::lock_guard<std::mutex> hold(cancel_lock);
    running_serial.store(running_serial.load() + 1);
    sable_host_cancel_clear();
    if (running_serial.load() <= cancelled_upto.load())
        sable_host_cancel_request();
    return true;
}

bool job_cancelled() noexcept { return sable_host_cancel.load() != 0; }

std::string message_text_or_empty() noexcept
{
    try {
        return mrw_message_text();
    } catch (...) {
        return std::string();
    }
}

// The job's messages become the earlier pass's, then the later pass's;
// the job's code the earlier pass's error.
void keep_pass_error(int code, const std::string& pass_messages) noexcept
{
    std::string later = message_text_or_empty();
    mrw_reset_messages();
    mrw_append_error_bytes(0, pass_messages.data(), pass_messages.size());
    mrw_append_error_bytes(0, later.data(), later.size());
    mrw_set_last_error(code);
}

void* worker_body(void*) noexcept
{
    // The host's asynchronous signals go to the host's own threads: a
    // host that waits for SIGINT or SIGTERM with the signals blocked (as
    // sablex does) must not lose them to this thread.
    sigset_t host_signals;
    sigemptyset(&host_signals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&host_signals, sig);
    pthread_sigmask(SIG_BLOCK, &host_signals, nullptr);
    for (;;) {
        if (!worker->event.wait()) {
            if (worker_stop.load())
                return nullptr;
            continue;
        }
        if (worker_stop.load())
            return nullptr;
        std::lock_guard<MrwCriticalSection> hold(mrw_job_lock);
        if (!take_job())
            continue;
        int format = worker->running.format;
        int raster_pages = -1;
        MrwDoneCallback callback = worker->running.callback;
        void* user = worker->running.user;
        if (job_cancelled()) {
            // Cancelled before it started: it ends at once, and says so.
            mrw_reset_messages();
            mrw_append_error_message(SABLE_INTERRUPT, "sablex: the job was cancelled\n");
            mrw_set_last_error(MRW_ERR_INTERRUPT);
        } else if (static_cast<unsigned>(format) >= 80) {
            mrw_run_job(17);
            // The raster pages are the pages the bounding-box pass counted;
            // the raster job itself builds no model pages.
            raster_pages = mrw_job_hooks.page_count ? mrw_job_hooks.page_count() : 0;
            int pass_error = mrw_get_last_error();
            std::string pass_messages;
            if (pass_error != 0)
                pass_messages = message_text_or_empty();
            if (!job_cancelled())
                mrw_run_job(format);
            // A document that stops in the bounding-box pass leaves its
            // later pages without a box, so the raster pass writes none of
            // them: the job ends with the pass's error, not as a success.
            if (pass_error != 0 && mrw_get_last_error() == 0)
                keep_pass_error(pass_error, pass_messages);
        } else {
            mrw_run_job(format);
        }
        // Whatever the document did after the cancel reached it (its own
        // errors, a failed read), the job ended because it was cancelled.
        if (job_cancelled())
            mrw_set_last_error(MRW_ERR_INTERRUPT);
        {
            std::lock_guard<std::mutex> hold_cancel(cancel_lock);
            sable_host_cancel_clear();
        }
        platform_empty_private_temp();
        int pages = raster_pages >= 0        ? raster_pages
                    : mrw_job_hooks.page_count ? mrw_job_hooks.page_count()
                                               : 0;
        if (callback)
            callback(pages - 1, user);
        // A job stored while this one ran leaves a wake-up of its own.
    }
}

}  // namespace
