// The user-path and path-algebra operators (PostScript Language Reference
// 4.6), the interpreter of encoded user paths, and the table through which
// documents hold user paths.
#ifndef SABLEX_GRAPHICS_OPS_UPATHOPS_H
#define SABLEX_GRAPHICS_OPS_UPATHOPS_H

#include "interp/object.h"

struct SableOperator;
struct SPSuserpath;

// The user-path and path-algebra operators, registered by pathops_init
// under its switches. The records live as long as the library.
extern const SableOperator upathop_upath, upathop_setbbox, upathop_ufill, upathop_ueofill, upathop_ustroke,
    upathop_inufill, upathop_inueofill, upathop_inustroke, upathop_ustrokepath, upathop_uappend,
    upathop_unionupaths, upathop_intersectupaths, upathop_differenceupaths, upathop_spreadupaths,
    upathop_deleteupath, upathop_upatharea, upathop_newpgraph, upathop_deletepgraph, upathop_setbboxpgraph,
    upathop_getbboxpgraph, upathop_addpathpgraph, upathop_simplifypgraph, upathop_getpathpgraph,
    upathop_getedgespgraph;

// Builds the path an encoded user path describes ({operands operators}:
// an array of numbers or a binary-encoded string, and a string of operator
// codes) onto the current path. Every operand is checked before the first
// segment is added: an operand that is not a two-element array is a
// typecheck or rangecheck, a non-number operand a typecheck, operands that
// run out a rangecheck, an unreadable array or string invalidaccess.
// Other shapes of the two elements build nothing. Engine results are
// ignored.
void upath_interpret(const SableObject& description);

// The user path a user-path object names (null for the object of an empty
// path); raises typecheck for another type and invalidaccess once the path
// was deleted.
SPSuserpath* upathops_userpath(const SableObject& object);

// A new user-path object that takes over `u` (null is the empty path).
// Raises VMerror, with `u` deleted, when the table cannot grow.
SableObject upathops_object(SPSuserpath* u);

// Job end, before the engine stops: deletes every user path the document
// did not delete and frees the table. Safe to call again.
void upathops_release();

#endif
