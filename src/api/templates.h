// The job command: a prologue of compatibility definitions and the device
// command for the job's format, with both paths escaped.
#ifndef SABLEX_API_TEMPLATES_H
#define SABLEX_API_TEMPLATES_H

#include <string>

// Joins the five template tables (attach).
void mrw_build_templates();
// Frees them (detach).
void mrw_free_templates() noexcept;

// The PostScript text of the job command for `format` into `command`, with
// the TIFF or BMP device chosen by `color_mode` (1 true colour, 2 colour
// map, 3 gray, 4 monochrome). False, with `command` untouched, when the
// format is 80 or 82 and the colour mode names no device. Builds the
// templates first if attach has not.
bool mrw_job_command(int format, int color_mode, const char* input, const char* output,
                     std::string& command);

// A path escaped for a PostScript string: "\", "(" and ")" get a backslash;
// carriage return and line feed become \r and \n, which a string would
// otherwise read back as one newline.
std::string mrw_escape_path(const char* path);

#endif
