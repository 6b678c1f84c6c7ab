// The text module's font families.
#include "model/text_family.h"

#include <cstring>

namespace {
char default_family[TF_DEFAULT_FAMILY_SIZE] = "Helvetica";
}  // namespace

void tfSetDefaultFamily(const char* name) noexcept
{
    if (!name)
        return;
    size_t n = std::strlen(name);
    if (n > TF_DEFAULT_FAMILY_SIZE - 1)
        n = TF_DEFAULT_FAMILY_SIZE - 1;
    std::memcpy(default_family, name, n);
    default_family[n] = '\0';
}

const char* tfGetDefaultFamilyName() noexcept
{
    return default_family;
}
