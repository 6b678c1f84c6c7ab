// The glyph tests' independent reading of charstring text (t1disasm's
// form): a small Type 1 interpreter of its own that traces a glyph's
// outline in font units, and helpers to collect the rasteriser's outline.
#ifndef SABLEX_TESTS_FONTS_T1_GLYPH_FIXTURE_H
#define SABLEX_TESTS_FONTS_T1_GLYPH_FIXTURE_H

#include <map>
#include <string>
#include <vector>

// One outline event: 'm' moveto, 'l' lineto, 'c' curveto (three points).
struct TraceOp {
    char kind;
    double p[6];
};

// The Subrs and CharStrings of a disassembled font, as command texts.
struct DisassembledFont {
    std::vector<std::string> subrs;
    std::map<std::string, std::string> charstrings;
    std::vector<std::string> standard_names;  // StandardEncoding by code (seac)
};

DisassembledFont parse_disassembly(const std::string& text);
// Traces a glyph with the published charstring semantics, mapping each
// point through the linear transform [a b c d] (font units to pixels).
std::vector<TraceOp> trace_glyph(const DisassembledFont& font, const std::string& name, const double m[4]);
// Drops repeated movetos (keeping the last of a run) and a final moveto,
// so that traces compare by what they draw.
std::vector<TraceOp> normalise(std::vector<TraceOp> ops);

// Collects the rasteriser's outline callbacks.
void begin_recording();
std::vector<TraceOp> recorded();

#endif
