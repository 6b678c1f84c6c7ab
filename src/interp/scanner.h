// The scanner: bytes of a stream to PostScript objects.
#ifndef SABLEX_INTERP_SCANNER_H
#define SABLEX_INTERP_SCANNER_H

#include "interp/object.h"

struct SableStream;

// Optional syntax and operator groups (all on).
extern int sable_level2_syntax;  // //name; escapes in strings read from string streams
extern int sable_level2_ops;     // << and >>; limitcheck for an overflowing radix base
extern int sable_extensions;     // \a and \x escapes

// Results of get_token.
enum SableTokenResult {
    SABLE_TOKEN_OBJECT = 0,
    SABLE_TOKEN_EOF = 1,
    SABLE_TOKEN_PROC_OPEN = 2,
    SABLE_TOKEN_PROC_CLOSE = 3,
    SABLE_TOKEN_SYNTAX = 4,  // the token object is a string of the text read
};

// The object each token is read into.
extern SableObject sable_token;

// Job start: class table, token buffer (registered for cleanup), the "]"
// name; the worker thread's numbers in the "C" locale. Fatal when the
// buffer cannot be had.
void scanner_init();

// Reads one token into sable_token. Raises undefined (//name not found),
// limitcheck (radix base or token too long) and VMerror.
int get_token(SableStream* stream);

// Reads one complete object (a procedure whole) into sable_token: 0, or -1
// at end of data. Raises syntaxerror, with the offending object in the
// current error frame, and the errors of get_token.
int scan(SableStream* stream);

// One statement for %statementedit, zero-terminated in the token buffer
// (borrowed until the next scan), or null when nothing was read.
const char* read_statement(SableStream* stream);

#endif
