// The font-cache and user-path-cache operators and the two operators a
// glyph procedure declares its metrics with (PostScript Language
// Reference 5.5, 8.2).
#ifndef SABLEX_GRAPHICS_OPS_CACHEOPS_H
#define SABLEX_GRAPHICS_OPS_CACHEOPS_H

// Job start: registers cachestatus, setcachedevice, setcharwidth,
// setcachelimit, setcacheparams, currentcacheparams, and with the Level 2
// switch ucache, setucacheparams and ucachestatus.
void cacheops_init();

#endif
