// The job runner's table of per-job module functions, filled in
// job_modules.cpp; the runner skips an empty entry.
#ifndef SABLEX_API_JOB_MODULES_H
#define SABLEX_API_JOB_MODULES_H

using MrwStepFn = void (*)();

struct MrwJobStep {
    const char* name;  // the module function's real name
    MrwStepFn fn;      // null while the module is not built
};

// Interpreter module initialisation, in the fixed order of a job's start, up
// to and including the engine start-up and the graphics model resets.
extern const MrwJobStep mrw_init_steps[];
extern const int mrw_init_step_count;

// The per-job resets of the graphics model and the font library, in order
// (mrw_init_graphics_model).
extern const MrwJobStep mrw_model_steps[];
extern const int mrw_model_step_count;

// Calls every built entry of steps[0..count) in order, stopping before the
// entry named `stop_before` when one is given. Raises what the steps raise.
void mrw_run_steps(const MrwJobStep* steps, int count, const char* stop_before = nullptr);

// The job's other calls into later subsystems; run_command is always set,
// the others are null while their module is not built.
struct MrwJobHooks {
    // Steps 4 to 7 of a job: serverdict's switches, the insert mode for WMF,
    // the job command under commandarguments, and executing `start`.
    void (*run_command)(int format, const char* input, const char* output);
    void (*text_free_metric_cache)();   // tfFreeMetricCache
    void (*text_reset)(int with_type1); // mrw_text_reset
    void (*engine_shutdown)();          // SPSshutdown
    void (*run_cleanups)();             // sable_run_cleanups(0)
    int (*page_count)();                // mrw_page_count
};
extern const MrwJobHooks mrw_job_hooks;

// What attach and detach call of later subsystems; null while not built.
struct MrwAttachHooks {
    void (*install_allocators)();  // the interpreter's and the engine's hooks
};
extern const MrwAttachHooks mrw_job_hooks_attach;

#endif
