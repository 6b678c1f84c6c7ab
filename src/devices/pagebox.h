// The page boxes the bounding-box pass records ahead of a raster job: one
// entry per page in model millimetres (y down from the page top), entry 0
// unused. It lives for the process: a raster job reads what the pass just
// before it wrote.
#ifndef SABLEX_DEVICES_PAGEBOX_H
#define SABLEX_DEVICES_PAGEBOX_H

constexpr int PAGE_BOX_ENTRIES = 1001;

// x0, y0, x1, y1 of page n at PageBoxTable[n].
extern float PageBoxTable[PAGE_BOX_ENTRIES][4];

#endif
