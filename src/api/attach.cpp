// Load and unload of libsablex.so: the library attaches when it is loaded
// and detaches when it is unloaded.
#include "api/job.h"

namespace {
__attribute__((constructor)) void sablex_library_load()
{
    mrw_attach();
}

__attribute__((destructor)) void sablex_library_unload()
{
    mrw_detach();
}
}  // namespace
