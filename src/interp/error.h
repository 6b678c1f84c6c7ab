// PostScript error numbers and the raise helpers shared by every module that
// can end an operator with an error: the interpreter, the graphics operators
// and the engine callbacks.
#ifndef SABLEX_INTERP_ERROR_H
#define SABLEX_INTERP_ERROR_H

// Error numbers; the order is that of the error names, which index the name
// table and errordict.
enum SableErrorNumber : int {
    SABLE_NO_ERROR = 0,
    SABLE_DICTFULL = 1,
    SABLE_DICTSTACKOVERFLOW,
    SABLE_DICTSTACKUNDERFLOW,
    SABLE_EXECSTACKOVERFLOW,
    SABLE_INTERRUPT,
    SABLE_INVALIDACCESS,
    SABLE_INVALIDEXIT,
    SABLE_INVALIDFILEACCESS,
    SABLE_INVALIDFONT,
    SABLE_INVALIDRESTORE,
    SABLE_IOERROR,
    SABLE_LIMITCHECK,
    SABLE_NOCURRENTPOINT,
    SABLE_RANGECHECK,
    SABLE_STACKOVERFLOW,
    SABLE_STACKUNDERFLOW,
    SABLE_SYNTAXERROR,
    SABLE_TYPECHECK,
    SABLE_UNDEFINED,
    SABLE_UNDEFINEDFILENAME,
    SABLE_UNDEFINEDRESULT,
    SABLE_UNIMPLEMENTED,
    SABLE_UNMATCHEDMARK,
    SABLE_UNREGISTERED,
    SABLE_VMERROR,
    SABLE_DEVICEERROR,
    SABLE_MEMALLOCERROR,
    SABLE_ERROR_COUNT  // one past the last error number
};

// The text of error number n (1..27), e.g. "stackunderflow"; null outside.
const char* sable_error_name(int n) noexcept;

// The number of the most recent error; never reset between jobs (the front
// end maps text written before a job's first error with the previous value).
extern int sable_error_index;

// What sable_error throws: caught only where an error frame is set up.
struct SableError {
    int number;
};

// What ends the whole job and returns to the job's top-level catch point:
// quit, a stop or exit with no enclosing context, a fatal diagnostic.
struct SableJobEnd {
    int reason;  // 0 quit, 1 fatal, 2 cancelled by the host
};

// Records n as the current error and unwinds to the innermost error frame.
// Raises; never returns.
[[noreturn]] void sable_error(int n);

// Ends the current job (to the top-level catch point). Raises.
[[noreturn]] void sable_end_job(int reason);

#endif
