// Load and unload of libsablex.so. The library object's constructor runs
// when the library is loaded; its destructor is registered for this library
// alone, so it runs at dlclose or at exit, whichever comes first, while the
// rest of the process is still whole.
#include "api/job.h"

namespace {
struct SablexLibrary {
    SablexLibrary() { mrw_attach(); }
    ~SablexLibrary() { mrw_detach(); }
};
SablexLibrary sablex_library;
}  // namespace
