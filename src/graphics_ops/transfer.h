// The transfer, black-generation, undercolour-removal and screen operators,
// the engine colour-function callbacks that run their procedures, and the
// statusdict negative-print feature (PostScript Language Reference 7.1-7.4).
#ifndef SABLEX_GRAPHICS_OPS_TRANSFER_H
#define SABLEX_GRAPHICS_OPS_TRANSFER_H

// Registers setscreen, currentscreen, settransfer and currenttransfer.
void transfer_add_ops();
// Registers the colour transfer, generation, removal and colour screen
// operators (the level 2 group).
void transfer_add_level2_ops();

// Job start: clears the negative-print guards, which a job that ended
// inside the inverting procedure would otherwise leave set.
void transfer_reset();

#endif
