// Runs PostScript text or a file through the interpreter and returns what
// it printed, the error it ended with and its operand stack, so that a
// test of an operator reads like the PostScript it checks.
//
// The modules are started in the job runner's order. Unless the whole job
// start is asked for, the built-in PostScript is not run; either way the
// harness puts an errordict into systemdict whose every entry records the
// error and ends the run (as an uncaught stop would), leaving the stacks as
// the error left them.
#ifndef SABLEX_TESTS_SUPPORT_PS_HARNESS_H
#define SABLEX_TESTS_SUPPORT_PS_HARNESS_H

#include <string>
#include <vector>

struct SableOperator;

struct PsResult {
    std::string output;           // what reached %stdout and %stderr
    int error = 0;                // the error number, 0 when none
    std::string error_name;       // e.g. "stackunderflow"
    bool offending_pushed = false;
    std::string offending;        // its == form, when one was pushed
    std::vector<std::string> stack;  // == forms of the operands, bottom first
    bool job_ended = false;       // a fatal diagnostic or quit ended the run
    // The operand stack joined by spaces: "1 -add-".
    std::string stack_text() const;
};

struct PsOptions {
    // Extra operators a test registers for its own program.
    std::vector<const SableOperator*> operators;
    // Called after the modules are started and before the program runs.
    void (*before)() = nullptr;
    // Called after the program, before the job's memory is released.
    void (*after)() = nullptr;
    // Runs the whole job start: the device modules, the built-in PostScript
    // (its errordict then replaced by the recording one) and the engine.
    bool whole_job = false;
};

PsResult ps_run(const std::string& program, const PsOptions& options = {});
PsResult ps_run_file(const std::string& path, const PsOptions& options = {});

// Starts and ends the interpreter modules of one job, for tests and
// benchmarks that drive them directly.
void ps_start_job(bool whole_job = false);
void ps_end_job();

#endif
