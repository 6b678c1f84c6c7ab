// The document structure preprocessor's outside: the module start-up the job
// runner calls and the `destruct` operator it registers.
#ifndef SABLEX_DSC_DSC_H
#define SABLEX_DSC_DSC_H

// Job start: with the extensions switch on, empties the preprocessor's state
// and registers `destruct` into systemdict; with it off, does nothing.
// Raises what add_op raises.
void destruct_init();

// Empties every list, buffer, counter and queue of the preprocessor and sets
// filter mode, verbose mode and the input byte budget to their start
// values. Never raises.
void destruct_reset() noexcept;

// The operator: pops a string of options and file names and preprocesses
// the named input as the interpreter reads it (filter mode) or into an
// output file (-f). Raises stackunderflow and typecheck for its operand
// only; every other failure is a message on %stderr.
void destruct();

#endif
