// The executor: error frames, the step loop, the cleanup list run at job
// end and the printer of objects.
#ifndef SABLEX_INTERP_EXEC_H
#define SABLEX_INTERP_EXEC_H

#include <string>

#include "interp/object.h"

// One active executor call's error frame; the innermost is
// sable_current_frame. Errors unwind to it as a C++ exception (SableError).
struct SableErrorFrame {
    SableObject offending;  // what failed: the operator, the undefined name, a bad token
    int stop_flag;          // 0; 1 when exit reached this call's marker; -1 when stop passed
    int exec_depth;         // execution-stack count on entry
    int operand_depth;      // operand-stack count when the current operator or scan began
    SableErrorFrame* previous;
};
extern SableErrorFrame* sable_current_frame;

// The trace switch (print each object executed); 0 after every error.
extern int sable_trace;

// Runs `object` and everything it leads to until the execution stack is
// back at its depth. Errors inside are handled here (operands put back,
// the offending object pushed, errordict's procedure run). Returns the
// stop flag. A stop that passes out of it to the stopped of an enclosing
// call raises SableStopPassed (op_stop throws it, the executor call that
// holds the stopped catches it). Beyond 96 nested calls it raises
// execstackoverflow. Otherwise raises only what ends the job (SableJobEnd:
// a fatal diagnostic, among them a missing errordict entry or no memory
// left to report VMerror, or a host cancel), and VMerror when the object
// cannot even be pushed.
int sable_execute(const SableObject* object);
// What a nested sable_execute throws when a stop passed out of it to an
// enclosing stopped; the executor call that holds the stopped catches it.
struct SableStopPassed {};

// Job start: rebuilds the @exec marker.
void general_reset();

// Prints an object's == form to %stdout ("%% " first and a newline after
// at nesting depth 0).
void print_token(const SableObject* object);
// The == form of an object as print_token writes it, without the prefix
// and newline.
std::string sable_token_text(const SableObject& object);

// ---------------------------------------------------------------- cleanup list

struct SableCleanup {
    SableCleanup* next;
    void (*fn)(void*);
    void* arg;
};

// Pushes a cleanup and returns the previous head (a mark for
// sable_run_cleanups); null without pushing when no memory.
SableCleanup* sable_push_cleanup(void (*fn)(void*), void* arg);
// Pops and runs cleanups until the head equals `mark`; null runs all.
void sable_run_cleanups(SableCleanup* mark);
// Job end: runs every cleanup, then reports memory the job did not free.
void sable_run_job_cleanups();
// Job start: empties the list (and the printer's nesting depth).
void sable_cleanup_reset();

#endif
