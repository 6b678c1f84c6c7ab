// Fixtures of the font-device tests: jobs run with the recording device as
// the page, the default font directory's fonts and AFM metrics, and
// FreeType's rendering of a string for comparison with the page's ink.
#ifndef SABLEX_TESTS_FONTS_FONTDEV_FIXTURE_H
#define SABLEX_TESTS_FONTS_FONTDEV_FIXTURE_H

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/ps_harness.h"
#include "support/recording_device.h"

// The default font directory's fonts folder.
std::string default_fonts_dir();

// One standard name of the FontMap and the file stem it names.
struct StandardFont {
    std::string name;
    std::string stem;  // e.g. NimbusRoman-Regular
};
std::vector<StandardFont> standard_fonts();

// One character of an AFM file, by its code in the font's encoding.
struct AfmChar {
    double wx = 0;
    double llx = 0, lly = 0, urx = 0, ury = 0;
    std::string name;
    bool found = false;
};
AfmChar afm_char(const std::string& afm_path, int code);

// Runs a whole job (device modules, built-in PostScript, engine) with the
// recording device current and SABLEPATH at the default font directory.
// `operators` are registered for the program.
PsResult run_on_device(const std::string& program, RecordingDevice& device,
                       const std::vector<const SableOperator*>& operators = {});

using Pixels = std::set<std::pair<int, int>>;  // (x, y), y upwards
Pixels device_ink(const RecordingDevice& device);
// FreeType's monochrome rendering of `text` (codes in the font's own
// encoding) at `size` pixels to the em, the pen starting at (x, y) and
// advancing by the AFM widths.
Pixels freetype_ink(const std::string& font_file, const std::string& afm_file,
                    const std::string& text, double size, double x, double y);
// Pixels of one set further than a pixel from every pixel of the other,
// counted both ways.
int far_pixels(const Pixels& a, const Pixels& b);

#endif
