// The PostScript test harness.
#include "support/ps_harness.h"

#include <iterator>

#include "api/job_modules.h"
#include "api/messages.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/exec.h"
#include "interp/glob.h"
#include "interp/memory.h"
#include "interp/name.h"
#include "interp/scanner.h"
#include "interp/stream.h"
#include "interp/strops.h"
#include "interp/unixops.h"
#include "interp/vm.h"

namespace {

// What the recording errordict saw.
struct Recorded {
    int error = 0;
    bool pushed = false;
    std::string offending;
} recorded;

// Tells ps_end_job whether the current job ran every start step and so needs the engine's
// shutdown.
bool whole_job_started = false;

// Every errordict entry: record the error, then end the run the way an
// uncaught stop does.
void record_error()
{
    recorded.error = sable_error_index;
    // An interrupt counts as having no offending object, and with an empty stack there is none to
    // read.
    recorded.pushed = sable_error_index != SABLE_INTERRUPT && sable_ostack.count > 0;
    if (recorded.pushed)
        recorded.offending = sable_token_text(sable_ostack.base[sable_ostack.count - 1]);
    // Unwinds to run, which tells this from an ordinary end of the job by recorded.error.
    throw SableJobEnd{0};
}

const SableOperator record_error_op = {
    .handler = record_error, .unwind = nullptr, .name = "harness_record_error"};

// Maps every error name to the one recording operator, starting at 1 because 0 stands for no
// error. It writes to systemdict, so it has to follow the start steps.
void make_errordict()
{
    SableObject ed;
    sable_new_dict(&ed, SABLE_ERROR_COUNT);
    SableObject handler = sable_op_obj(&record_error_op);
    for (int n = 1; n < SABLE_ERROR_COUNT; n++)
        sable_dict_put_cstr(&ed, sable_error_name(n), &handler);
    sable_dict_put_cstr(&sable_systemdict, "errordict", &ed);
}

// Runs one program as a complete job. open turns arg, a program text or a path, into a stream. The
// stack, the error and the output are copied into the result before ps_end_job ends the job they
// belong to.
PsResult run(SableStream* (*open)(const std::string&), const std::string& arg,
             const PsOptions& options)
{
    // The record is global, so an error of the previous program would otherwise be reported for
    // this one.
    recorded = Recorded{};
    PsResult result;
    ps_start_job(options.whole_job);
    for (const SableOperator* op : options.operators)
        add_op(op);
    if (options.before)
        options.before();
    try {
        SableStream* s = open(arg);
        if (!s) {
            result.error = SABLE_UNDEFINEDFILENAME;
        } else {
            SableObject program = sable_file_obj(s, true);
            sable_execute(&program);
        }
    } catch (const SableJobEnd&) {
        // The exception from record_error arrives here too; only an end without a recorded error
        // counts as the program ending its job.
        result.job_ended = recorded.error == 0;
    } catch (const SableError& e) {
        result.error = e.number;  // raised outside every frame
    }
    if (options.after)
        options.after();
    // Brings out text still held in the two streams before the messages are read below.
    if (sable_stdout)
        psf_flush(sable_stdout);
    if (sable_stderr)
        psf_flush(sable_stderr);
    // A recorded error replaces whatever the try block set.
    if (recorded.error) {
        result.error = recorded.error;
        result.offending_pushed = recorded.pushed;
        result.offending = recorded.offending;
    }
    if (result.error)
        result.error_name = sable_error_name(result.error);
    for (int i = 0; i < sable_ostack.count; i++)
        result.stack.push_back(sable_token_text(sable_ostack.base[i]));
    result.output = mrw_message_text();
    ps_end_job();
    return result;
}

SableStream* open_text(const std::string& text)
{
    return psf_sopen(text.data(), static_cast<int>(text.size()), "r");
}

SableStream* open_file(const std::string& path) { return psf_open(path.c_str(), "r"); }

}  // namespace

std::string PsResult::stack_text() const
{
    std::string out;
    for (const std::string& s : stack) {
        if (!out.empty())
            out += ' ';
        out += s;
    }
    return out;
}

void ps_start_job(bool whole_job)
{
    mrw_reset_messages();
    if (whole_job) {
        whole_job_started = true;
        // With no stopping point given, all steps run, so the dictionaries made by hand further
        // down are not needed.
        mrw_run_steps(mrw_init_steps, mrw_init_step_count);
        make_errordict();
        return;
    }
    // Every interpreter module the job runner starts, in its order, up to
    // the device modules and the built-in PostScript.
    mrw_run_steps(mrw_init_steps, mrw_init_step_count, "init_device_modules");
    make_errordict();
    // systemdict and userdict by name, as the built-in PostScript makes them.
    sable_dict_put_cstr(&sable_systemdict, "systemdict", &sable_systemdict);
    SableObject userdict;
    sable_new_dict(&userdict, 200);
    sable_dict_put_cstr(&sable_systemdict, "userdict", &userdict);
    // Userdict stays on the dictionary stack as the current dictionary, so a def in the program
    // lands there and not in systemdict.
    sable_dict_begin(&userdict);
}

void ps_end_job()
{
    // The job's end as the job runner does it: the engine first.
    if (whole_job_started && mrw_job_hooks.engine_shutdown)
        mrw_job_hooks.engine_shutdown();
    // Cleared so that a later job with only the partial start does not call the engine's shutdown.
    whole_job_started = false;
    sable_run_job_cleanups();
}

PsResult ps_run(const std::string& program, const PsOptions& options)
{
    return run(open_text, program, options);
}

PsResult ps_run_file(const std::string& path, const PsOptions& options)
{
    return run(open_file, path, options);
}
