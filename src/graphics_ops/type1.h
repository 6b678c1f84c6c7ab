// Type 1 font programs in PostScript input: the eexec operator that
// deciphers and runs a font's private part, the bitstream switch, and the
// routing of FontType 1 dictionaries to the font library (Adobe Type 1
// Font Format, chapter 7).
#ifndef SABLEX_GRAPHICS_OPS_TYPE1_H
#define SABLEX_GRAPHICS_OPS_TYPE1_H

#include "interp/object.h"

struct SableStream;

// Job start: the switches back to the font library, and registers eexec
// (and bitstream with the extensions switch).
void type1_init();

// definefont's branch for FontType 1: the font library builds the
// typeface and stores FID; with the bitstream switch the font gets
// neither. Raises what the font library raises (invalidfont).
void definefont_type1(const SableObject* key, const SableObject* font);

// The deciphering stream's callbacks: up to n plain bytes; 0 once the
// source has ended, -1 when it failed. The close frees the cipher state.
int eexec_read_hex(void* source, void* state, unsigned char* buf, int n);
int eexec_read_binary(void* source, void* state, unsigned char* buf, int n);
int eexec_close(SableStream* stream, void* state);

#endif
