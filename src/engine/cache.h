// The glyph cache. Not built yet: only its start-up reset exists, as a seam.
#ifndef SABLEX_ENGINE_CACHE_H
#define SABLEX_ENGINE_CACHE_H

// Start-up reset of the module's state (a seam: there is no state yet).
void SPS_init_cache() noexcept;

// Seams until the cache is built: the three limits are kept as given (a
// negative one fails with code 5) and read back; nothing is evicted.
int SPSsetcacheparams(int size, int lower, int upper);
int SPScurrentcacheparams(int* size, int* lower, int* upper);

#endif
