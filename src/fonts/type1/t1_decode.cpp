// The charstring interpreter.
#include "fonts/type1/t1_impl.h"

// Not built yet: no glyph is interpreted.
int pipe_type1_char(const PipeCharString*, int, PipeGlyphMetrics*)
{
    t1_message(2, "type1: the charstring interpreter is not built yet\n");
    return 0;
}

// Not built yet: there is no interpreter state to clear.
void t1_decode_reset()
{
}
