// The command-file parser: files of commands name(argument, ...) whose
// arguments are numbers, strings, named constants, nested commands, text
// streams and binary blocks. Clients register commands and constants, then
// parse; each command's handler runs when its argument list closes.
//
// Each thread has its own current context: the one made last by pars_new,
// and during pars_parse_file the one being parsed. The registration and
// argument functions act on it. Nothing here raises.
#ifndef SABLEX_PARSER_PARSER_H
#define SABLEX_PARSER_PARSER_H

#include <cstdio>

struct ParserContext;

// Value types of arguments.
enum ParserValueType {
    PARS_NULL = 0,         // an empty or unknown argument
    PARS_REAL = 1,         // double
    PARS_INT = 2,          // 32-bit integer
    PARS_STRING = 3,       // NUL-terminated copy
    PARS_BINARY = 4,       // ParserBinary
    PARS_TEXT_STREAM = 5,  // what the text-stream callback returned
};

// Syntax errors: counted when the context is tolerant, else the parse ends
// with the negated code.
enum ParserSyntaxError {
    PARS_ERR_AFTER_UNKNOWN = 3,  // an unknown name followed by junk
    PARS_ERR_TOO_LONG = 4,       // a name or number over 80 characters
    PARS_ERR_STRING_END = 5,     // end of input inside a string
    PARS_ERR_UNEXPECTED = 7,     // a character that cannot start anything here
    PARS_ERR_AFTER_ARG = 9,      // an argument not followed by "," or ")"
    PARS_ERR_TEXT_END = 13,      // end of input inside a text stream
    PARS_ERR_TEXT_STREAM = 15,   // the text-stream callback gave nothing
};

// Failures that end a parse at once (negative results of pars_parse_file).
enum ParserFailure {
    PARS_FAIL_INPUT = -2,        // no input, a read error, or a binary block past the end
    PARS_FAIL_NOT_OPEN = -6,     // ")" with no command open
    PARS_FAIL_UNKNOWN = -8,      // unknown command, and unknowns not allowed
    PARS_FAIL_END = -10,         // end of input inside a construct
    PARS_FAIL_MEMORY = -14,
    PARS_FAIL_TYPE = -16,        // pars_push_value with an unknown type
    PARS_FAIL_TWO_VALUES = -17,  // a handler pushed a second value
};

// Non-negative results of pars_parse_file: bit flags.
enum ParserResult {
    PARS_CLEAN = 0,
    PARS_SKIPPED_UNKNOWN = 1,
    PARS_TOLERATED_ERRORS = 2,
};

// A binary block: `length` bytes of `file` starting at `offset`.
struct ParserBinary {
    unsigned length;
    FILE* file;
    long offset;
};

// Client functions are noexcept: nothing may unwind through a parse.
// Runs when a command's argument list closes, with its argument count and
// the user word given at registration; a negative result ends the parse with
// that result.
typedef int (*ParserHandler)(int argc, void* user) noexcept;
// Runs when a block's argument list opens, with the command name.
typedef void (*ParserOpenHandler)(const char* name, void* user) noexcept;
// Reads a text stream from `file`, positioned just after its "~", and leaves
// the file after the stream; null means the stream is broken (error 15).
typedef void* (*ParserTextStreamCallback)(FILE* file) noexcept;

// A new context with empty tables, made current; null when out of memory.
// `tolerant`: syntax errors are counted and the parse goes on.
// `allow_unknown`: unknown commands are counted and skipped.
// `text_stream` may be null: text streams are then skipped.
ParserContext* pars_new(int tolerant, int allow_unknown,
                        ParserTextStreamCallback text_stream) noexcept;
// Frees the context with everything it holds; null is ignored. Not to be
// called from a handler of the context being parsed.
void pars_delete(ParserContext* context) noexcept;

// Registers, or re-registers, a command of the current context. A null
// handler makes the name count as unknown. 0, or -1 when out of memory or
// without a current context.
int pars_add_command(const char* name, ParserHandler handler, void* user) noexcept;
// The same with a handler called when the argument list opens.
int pars_add_block(const char* name, ParserOpenHandler opening, ParserHandler handler,
                   void* user) noexcept;
// Named constants usable as arguments: 0, or -1 when out of memory. A name
// that is also a command is taken as the command.
int pars_define_constant(const char* name, int value) noexcept;
int pars_define_real(const char* name, double value) noexcept;
int pars_define_string(const char* name, const char* value) noexcept;

// Parses the whole file with `context` (current during the parse): a
// ParserResult combination, or a negative syntax error or ParserFailure.
int pars_parse_file(FILE* file, ParserContext* context) noexcept;

// Inside a handler: argument n (from 1) of the running command. When it
// exists and has exactly that type, *out receives it and the result is 1;
// otherwise 0 and *out is unchanged. Strings are valid until the handler
// returns. An integer argument is written without a decimal point.
int pars_get_int_arg(int n, int* out) noexcept;
int pars_get_real_arg(int n, double* out) noexcept;
int pars_get_string_arg(int n, const char** out) noexcept;
int pars_get_binary_arg(int n, ParserBinary* out) noexcept;
int pars_get_text_stream_arg(int n, void** out) noexcept;
// The ParserValueType of argument n, or -1 when there is none.
int pars_get_arg_type(int n) noexcept;

// Inside a handler: makes `value` the one argument that the command leaves
// to its enclosing command, in place of its own arguments (without it a null
// value is left). `value` points to a double, int or ParserBinary; for a
// string it is the text (copied); for a text stream the stream pointer
// itself; for null it is not used. 0, or the failure that will end the
// parse when the handler returns: PARS_FAIL_TYPE, PARS_FAIL_TWO_VALUES,
// PARS_FAIL_MEMORY; PARS_FAIL_NOT_OPEN outside a handler.
int pars_push_value(int type, const void* value) noexcept;

// The parser's memory: the graphics model's allocator (zero-filled blocks).
void* ParserMalloc(unsigned size) noexcept;
void* ParserRealloc(void* block, unsigned size) noexcept;
void ParserFree(void* block) noexcept;

#endif
