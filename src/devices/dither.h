// Dithering of the raster devices. Only the start-up reset exists yet.
#ifndef SABLEX_DEVICES_DITHER_H
#define SABLEX_DEVICES_DITHER_H

// Zeroes the dither lookup tables and their state words (a seam until the
// raster devices are built: there are no tables yet). Called at every engine
// start.
void SPS_clear_dither_tables() noexcept;

#endif
