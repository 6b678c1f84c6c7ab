// Dictionaries: key slots, get and put, lookup through the dictionary
// stack with the names' value caches, operator registration and the
// dictionary operators.
#ifndef SABLEX_INTERP_DICT_H
#define SABLEX_INTERP_DICT_H

#include <cstdint>

#include "interp/object.h"

// Operators the executor runs in place, without calling the handler, when
// their operands are the common case and nothing can fail; the handler
// runs in every other case.
enum SableQuick : uint8_t {
    SABLE_Q_NONE,
    SABLE_Q_DUP,
    SABLE_Q_EXCH,
    SABLE_Q_POP,
    SABLE_Q_INDEX,
    SABLE_Q_ADD,
    SABLE_Q_SUB,
    SABLE_Q_MUL,
    SABLE_Q_LT,
    SABLE_Q_GT,
    SABLE_Q_LE,
    SABLE_Q_GE,
    SABLE_Q_EQ,
    SABLE_Q_NE,
    SABLE_Q_IF,
    SABLE_Q_IFELSE,
};

// One operator, registered into systemdict by add_op.
struct SableOperator {
    void (*handler)();
    void (*unwind)();  // called by exit when it unwinds to this operator's marker
    const char* name;
    SableQuick quick = SABLE_Q_NONE;
};

// The entry (key slot; the value follows it) holding `key`, or the empty
// entry where it would go, or null when neither is on the key's probe
// path. A string key is looked for as the name with its text (which is
// interned: raises VMerror).
SableObject* sable_dict_find_slot(const SableObject* dict, const SableObject* key);
// Address of the value for `key`, or null.
SableObject* sable_dict_get(const SableObject* dict, const SableObject* key);
SableObject* sable_dict_get_cstr(const SableObject* dict, const char* name);
// Stores `value` under `key` (copy on write first; a string key becomes the
// name; a name key's cache is cleared): 0, or -1 when the dictionary is
// full (at language level 2 only when it cannot grow any larger). Raises
// VMerror.
int sable_dict_put(const SableObject* dict, const SableObject* key, const SableObject* value);
int sable_dict_put_cstr(const SableObject* dict, const char* name, const SableObject* value);
int sable_dict_put_int(const SableObject* dict, const char* name, int value);
int sable_dict_put_bool(const SableObject* dict, const char* name, int value);
int sable_dict_put_op(const SableObject* dict, const SableOperator* op);
// Removes `key`, keeping every other key findable; 1 when it was present.
// Raises VMerror (copy on write).
int sable_dict_remove(const SableObject* dict, const SableObject* key);
// Copies every entry into an empty destination at least as large; returns
// `destination`, or null when it is not empty or too small.
SableObject* sable_copy_dictionary(const SableObject* source, SableObject* destination);

// The value of `key` through the dictionary stack (top down), or null.
// Borrowed: valid until the next change to the dictionaries.
SableObject* sable_load(const SableObject* key);
SableObject* sable_load_cstr(const char* name);
// 0 and the number (integer or real) under `name`, else -1.
int sable_dict_get_number_cstr(const SableObject* dict, const char* name, double* out);
int sable_dict_get_int_cstr(const SableObject* dict, const char* name, int* out);

// The work of begin and end (with their errors).
void sable_dict_begin(const SableObject* dict);
void sable_dict_end();

// Pops a dictionary key operand: stackunderflow, typecheck for null.
SableObject sable_pop_key();

// Registers an operator into systemdict; a second registration of a name
// keeps the first and says so; a full systemdict is fatal.
void add_op(const SableOperator* op);
// Registers every operator of a table.
void sable_add_ops(const SableOperator* ops, int count);

// Job start: registers the dictionary operators and pushes systemdict.
void dictops_init();

#endif
