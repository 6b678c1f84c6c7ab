// Control operators. Only the superexec switch exists so far; nothing sets
// it, so access checks always apply.
#include "interp/control.h"

int sable_superexec_active = 0;
