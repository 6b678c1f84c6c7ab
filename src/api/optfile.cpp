// The options-file reader needs the parser library, which is not built yet:
// until it is, no options file can be read.
#include "api/optfile.h"

int opt_load_file(const char*) noexcept
{
    return -1;
}
