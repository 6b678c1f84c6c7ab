// The decode filters: ASCIIHex, ASCII85 and RunLength decoding, the
// pass-through filters and the filter operator that wraps a readable file
// in one of them.
#ifndef SABLEX_INTERP_FILTER_H
#define SABLEX_INTERP_FILTER_H

struct SableStream;

// End-of-data flags, one per decoding kind, shared by every filter of that
// kind: set when a filter meets its end mark (or its source ends), cleared
// only by read_stream_bytes.
extern int filter_ascii85_eod;
extern int filter_asciihex_eod;
extern int filter_runlength_eod;

// The filter operator: source [dict] name -> file. Raises stackunderflow,
// typecheck, invalidaccess and VMerror. Registered by psfile_init.
void filter_op();

// Read functions of the filter streams: arg1 is the source stream, arg2
// null; the bytes delivered, 0 at end of data. Each raises invalidaccess
// when its source is not open for reading or has ended or failed (after
// its own end-of-data flag is found clear).
int filter_asciihex(void* source, void* arg2, unsigned char* buf, int n);
int filter_ascii85(void* source, void* arg2, unsigned char* buf, int n);
int filter_runlength(void* source, void* arg2, unsigned char* buf, int n);
int filter_passthrough(void* source, void* arg2, unsigned char* buf, int n);
int filter_ccittfax(void* source, void* arg2, unsigned char* buf, int n);
// The close callback of every filter: the source stays open. Returns 0.
int filter_close(SableStream* stream, void* arg2);

// The next byte through the getc slot that is not a space, tab, line feed
// or carriage return; -1 at end of data.
int getc_skip_blanks(SableStream* stream);

// The image data reader: clears the three end-of-data flags, then reads
// exactly n bytes through the stream's buffer, 0xFF for each byte past the
// end of data. Returns 0. Raises what the stream's fills raise.
int read_stream_bytes(SableStream* stream, unsigned char* buf, int n);

#endif
