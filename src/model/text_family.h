// The text module's font families: for now, the default family's name.
#ifndef SABLEX_MODEL_TEXT_FAMILY_H
#define SABLEX_MODEL_TEXT_FAMILY_H

// Size of the default family's name buffer, the NUL included.
constexpr int TF_DEFAULT_FAMILY_SIZE = 52;

// Copies `name` into the default family's buffer; a longer name keeps its
// first 51 bytes. Null is ignored. Never raises.
void tfSetDefaultFamily(const char* name) noexcept;
// The default family's name ("Helvetica" until set); borrowed, valid until
// the next tfSetDefaultFamily.
const char* tfGetDefaultFamilyName() noexcept;

#endif
