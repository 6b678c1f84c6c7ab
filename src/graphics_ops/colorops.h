// The PostScript colour operators: the device-colour setters and readers,
// colour spaces and colours of the device, Indexed, Separation and Pattern
// spaces, overprint and the six-ink protocolor test space (PostScript
// Language Reference 4.8, 8.2), with the helpers the transfer and screen
// operators share.
#ifndef SABLEX_GRAPHICS_OPS_COLOROPS_H
#define SABLEX_GRAPHICS_OPS_COLOROPS_H

#include "engine/color.h"
#include "interp/object.h"
#include "interp/vm.h"

// Job start: registers the colour operators with the transfer, generation,
// removal and screen operators (the level 2 ones when sable_level2_syntax
// is set, the overprint ones when sable_extensions is set), interns the
// colour-space family names as collector roots and resets the transfer
// module. Raises VMerror.
void color_init();

// Job start: the next protocolor takes the first tint row.
void protocolor_reset();

// The method table of protocolor colour objects: the engine's two slots
// first, then the ink queries (nothing in the library calls them; a device
// that renders the six inks may). The queries give -1 or null for an ink
// index outside the space.
struct ProtocolorMethods {
    SPSprotocolorprocs engine;
    int (*ink_count)(SPSprotocolor* object);
    int (*get_tint)(SPSprotocolor* object, int i, double* tint);
    const char* (*get_ink)(SPSprotocolor* object, int i);
    int (*ink_cmyk)(SPSprotocolor* object, int i, double* c, double* m, double* y, double* k);
    int (*ink_index)(SPSprotocolor* object, int i, int* index);
};
extern const ProtocolorMethods protocolor_methods;

// The engine's space id of a colour-space operand (a family name or an
// array headed by one): 1 CIEBasedABC, 2 CIEBasedA, 3 DeviceRGB, 4
// DeviceCMYK, 5 DeviceGray, 6 Separation, 7 Indexed, 8 Pattern. Checks the
// shape of the operand and raises rangecheck or typecheck in a fixed order
// (an empty array, a family that is not a name, then per family).
int colorspace_family(const SableObject& space);

// Operator handlers of the colour, transfer and screen operators check
// their operands in place and drop them only once the engine has returned:
// the engine may run PostScript procedures (colour functions, tint
// transforms, spot functions), whose pushes would otherwise overwrite the
// popped operands that the executor puts back after an error.

// The i-th operand from the top (0 is the top) as a 32-bit real widened to
// a double; typecheck when it is not a number. No count check.
double color_number_at(int i);
// Drops the top n operands (counted already).
inline void color_drop(int n) { sable_ostack.count -= n; }

// A procedure operand: an executable array (not a packed array).
inline bool color_is_proc(const SableObject& o)
{
    return sable_is(o, SABLE_T_ARRAY) && sable_is_exec(o);
}

// Raises undefined while a glyph description that has called
// setcachedevice runs: colour belongs to the glyph's user then.
void color_refuse_in_glyph();

// Runs a procedure from inside an engine call with `nargs` numbers pushed
// as reals, and pops `nresults` numbers (integers or reals) into
// `results`, the top first. Whatever else the procedure left is dropped,
// so that the operand stack does not depend on how often the engine calls
// back. Raises invalidexit when the procedure was left by exit or stop,
// stackunderflow when it left fewer results, typecheck for a result that
// is not a number; the stack is back at its depth on entry then too.
void color_call(const SableObject& proc, const double* args, int nargs, double* results,
                int nresults);

#endif
