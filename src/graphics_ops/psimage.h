// The image operators (PostScript Language Reference 4.10, 8.2): image,
// colorimage and imagemask, this system's imagemaskclip and the OPI
// placements opiimage and opiimagemask, and the callbacks through which
// the engine pulls sample data from their data sources.
#ifndef SABLEX_GRAPHICS_OPS_PSIMAGE_H
#define SABLEX_GRAPHICS_OPS_PSIMAGE_H

#include <cstdint>

// Job start: registers imagemask, image and colorimage, and with the
// extensions switch imagemaskclip, opiimage and opiimagemask.
void psimage_init();

// The read callback of every description the operators build: fills each
// of the `nsources` buffers with `count` bytes from the data sources of the
// running image (the image_source fields of the graphics state). Procedures
// are run and strings reused pass by pass until the count is in place; a
// file source is read whole, past its end as 0xFF bytes. Returns 0 (also
// when a source ends the data early with an empty string), or -1 when a
// `stop` passed through a data procedure. Raises typecheck for a procedure
// that leaves no string, rangecheck for strings of different lengths in one
// pass, invalidexit for an `exit` in a procedure, and what a file read
// raises. It never frees the buffers: they are the engine's.
int image_read_sources(int64_t count, int nsources, uint8_t** buffers);

// The fetch callback, for devices that take an image whole: runs each
// procedure source or takes each string source, stores its data pointer
// (borrowed from the interpreter's string) and returns the common length;
// -1 for a file source or when a `stop` passed through a procedure. Raises
// as image_read_sources does.
int image_fetch_sources(int nsources, uint8_t** pointers);

#endif
