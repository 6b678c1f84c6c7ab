// One-bit image masks (PostScript Language Reference 4.10.6): the stencil
// that paints the current colour, the mask as a shape (for the clip and the
// glyph cache), and the clip to a mask.
#ifndef SABLEX_ENGINE_IMAGEMASK_H
#define SABLEX_ENGINE_IMAGEMASK_H

#include <cstdint>

#include "engine/imagedesc.h"
#include "engine/matrix.h"

struct SPSshape;
struct SPSspan;

// Paints the current colour through the mask on the current device: the
// device is offered it whole first (slots 33 and 3); otherwise the engine
// reads the data and hands the device one packed row of bits per device
// row (slot 5), 1 meaning paint. Nothing happens on a missing or suspended
// device. 0, or -1 with code 2 (no callback, singular matrix), 3, 4 (too
// large), 5 (bad kind, size, bits or bytes per row), 8 (a failing read) or
// 9 (a device procedure failed). Raises when the read callback does; the
// buffers are freed and the paint brackets closed.
int SPSimagemask(SPSimagedesc* desc);

// Empties `shape` and fills it with the device pixels the mask paints
// (inside the clip); returns it, or null with the code as above (kind 0 is
// refused with code 5). Data the caller put in desc->data are used as they
// are. Raises when the read callback does.
SPSshape* SPS_imagemask_shape(SPSshape* shape, SPSimagedesc* desc);

// Clips to the image rectangle, then intersects the clip with the mask's
// shape; the current path is emptied. 0, or -1 with the code as above (the
// clip may then be the rectangle's). Raises when the read callback does.
int SPSimagemaskclip(SPSimagedesc* desc);

// Samples one area span into a packed mask row: ceil(n / 8) bytes for its n
// pixels, the first in bit 7 of the first byte, the bits after the n-th
// cleared. `n` maps device space to image space, `rows` holds one pointer
// per mask row and `decode` the output bit of samples 0 and 1. The row
// buffer must hold ceil(n / 8) bytes.
void SPS_maskrow_to_spans(uint8_t* out, const SPSspan* span, const SPSmatrix* n,
                          const uint8_t* const* rows, const uint8_t* decode, double du,
                          double dv, int32_t lastcolumn, int32_t lastrow) noexcept;

#endif
