// The model's font directory: reading the font list "Fonts.ini" into
// families of the text model, full names of files in the font directory,
// file names without extension, trimming, and glyph units to millimetres.
#ifndef SABLEX_MODEL_TEXT_FONTDIR_H
#define SABLEX_MODEL_TEXT_FONTDIR_H

// Family kinds handed to the text model.
constexpr int TF_KIND_TEXT = 0;
constexpr int TF_KIND_SYMBOL = 1;
constexpr int TF_KIND_DINGBATS = 2;
constexpr int TF_KIND_CYRILLIC = 3;

// Size of the buffer mrw_font_file_path fills.
constexpr unsigned MRW_FONT_PATH_SIZE = 1024;

// Reads "Fonts.ini" of the registry font directory and registers its
// families: 1 on success, 0 after "Fonts initialization error.".
int mrw_fonts_ini_read() noexcept;
// Registers every family of the last read with the text model.
void mrw_register_font_families() noexcept;
// The user_font kind (1..5, else 0) of a user_font value.
int mrw_user_font_kind(const char* value) noexcept;
// "FontPath/name" into out (MRW_FONT_PATH_SIZE bytes): 1, or 0 when the
// registry value cannot be read or the name does not fit.
int mrw_font_file_path(const char* name, char* out) noexcept;
// The name cut at its last '.' that is not its first character, in a
// buffer of the function's valid until the next call.
const char* mrw_strip_extension(const char* name) noexcept;
// `in` without surrounding white space into `out` (size bytes, cut to fit).
void mrw_trim_blanks(const char* in, char* out, unsigned size) noexcept;
// Glyph units of a 1000-unit em at a size in millimetres, in millimetres.
double font_units_to_mm(double units, double size) noexcept;
double font_units_to_mm_scaled(double units, double scale, double size) noexcept;

#endif
