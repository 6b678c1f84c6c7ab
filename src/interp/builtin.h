// The built-in PostScript program and the reader that feeds it to the
// executor at every job start.
#ifndef SABLEX_INTERP_BUILTIN_H
#define SABLEX_INTERP_BUILTIN_H

// The program's lines, in order, ending with a null pointer.
extern const char* const builtin_lines[];
extern const int builtin_line_count;

// Runs the program with the Level 2 syntax and operator switches on (they
// are put back after) and returns the executor's result. A program stream
// that cannot be made is fatal. Raises only what ends the job.
int sable_do_builtin();

// The next read starts at the first line.
void builtin_reader_reset();

// The program stream's read slot: copies whole lines while they fit; a line
// that does not fit is copied as far as it fits and continued at the next
// call. Returns the bytes copied, 0 once the program is exhausted.
int builtin_reader(int fd, unsigned char* buffer, int size);

#endif
