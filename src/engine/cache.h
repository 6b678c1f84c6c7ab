// The character cache: rendered glyphs kept as device-pixel shapes per font,
// per scaled use of the font and per glyph, the cache device that collects a
// glyph while its procedure runs, and the cache parameters (PostScript
// Language Reference 5.5, setcachedevice and cachestatus).
#ifndef SABLEX_ENGINE_CACHE_H
#define SABLEX_ENGINE_CACHE_H

#include <cstdint>

#include "engine/matrix.h"

struct SPStypeface;
struct SPSshape;
struct SPSdevice;

// One glyph. Widths are device-space distances.
struct SPScachechar {
    SPScachechar* next;
    int32_t glyphcode;  // code-map entry of the character (or the character)
    float w0x, w0y;
    float w1x, w1y;
    float vx, vy;  // origin 0 to origin 1
    float ox, oy;  // added to the current point before placing
    SPSshape* shape;  // relative to the glyph origin; null: metrics only
};

// One scaled use of a font.
struct SPScachematrix {
    SPScachematrix* next;
    SPSmatrix matrix;
    int32_t painttype;
    double strokewidth;
    SPScachechar* glyphs;  // newest first
};

// The cache of one font, shared by typefaces with the same FontType and
// UniqueID.
struct SPScachefont {
    SPScachefont* next;
    int32_t fonttype;
    int32_t uniqueid;
    int32_t refcount;
    SPScachematrix* entries;
};

// The cost a stored glyph counts against the byte limit.
constexpr int64_t SPS_GLYPH_COST_BASE = 44;
constexpr int64_t SPS_GLYPH_COST_SPAN = 12;

// ---- Life cycle ----
void SPS_init_cache() noexcept;
// Frees every shared cache font (engine shut-down). Raises only on a broken
// shape reference count (panic), as the two below.
void SPS_freeallcache();
// Drops a typeface's cache font and entry.
void SPS_freefontcache(SPStypeface* typeface);

// ---- Lookup and store ----
// Makes the entry for the glyph matrix (translation ignored), PaintType and
// StrokeWidth current, calling the font's prepare procedure when the
// typeface or use changed. A null typeface only forgets the memo. 0, or -1
// with code 3 (then no entry is current). Raises when the prepare
// procedure does.
int SPS_selectcache(SPStypeface* typeface, const SPSmatrix* matrix, int painttype,
                    double strokewidth);
// The cached glyph of a character code under the current entry, or null.
SPScachechar* SPS_lookupglyph(SPStypeface* typeface, int code) noexcept;
// Stores a copy of the record (which then gives up its shape) and returns
// it; returns the record itself when it is not stored.
SPScachechar* SPS_storeglyph(SPStypeface* typeface, int code, SPScachechar* record) noexcept;

// ---- Parameters: 0, or -1 with code 5 for a negative value ----
int SPSsetcachelimit(int64_t n) noexcept;
// Also evicts shared cache fonts until the bytes fit. Raises when the
// current font's prepare procedure does.
int SPSsetcacheparams(int64_t size, int64_t lower, int64_t upper);
int SPScurrentcacheparams(int32_t* size, int32_t* lower, int32_t* upper) noexcept;
int SPScachestatus(int32_t* bsize, int32_t* bmax, int32_t* msize, int32_t* mmax,
                   int32_t* csize, int32_t* cmax, int32_t* blimit) noexcept;

// ---- Inside a glyph procedure: 0, or -1 (code 8 outside one, 3 memory) ----
int SPSsetcachedevice(double w0x, double w0y, double llx, double lly, double urx, double ury);
int SPSsetcachedevice2(double w0x, double w0y, double llx, double lly, double urx,
                       double ury, double w1x, double w1y, double vx, double vy);
int SPSsetcharwidth(double wx, double wy);
int SPS_type1cachedevice(double wx, double wy, double ox, double oy);

// ---- The cache device's slots ----
// Merges a shape moved by (dx, dy) into the glyph under construction.
int render_shape(SPSdevice* device, int dx, int dy, SPSshape* shape) noexcept;
// Adds the set bits of one mask row (bit 1 paints) to the glyph.
int SPS_cachedevice_maskrow(SPSdevice* device, int x0, int y, int count,
                            const uint8_t* bits) noexcept;
int SPS_cachedevice_destroy(SPSdevice* device) noexcept;

// Ends the glyph under construction: any cache device still holding the
// record lets go of it, and the record's shape is normalised.
void SPS_cache_endglyph(SPScachechar* record) noexcept;

// Prints the cache of one typeface to the engine's warning output.
void SPS_dumpcache(SPStypeface* typeface) noexcept;

// Checked builds: 1 when the counters agree with the stored glyphs.
int SPS_cache_validate() noexcept;

#endif
