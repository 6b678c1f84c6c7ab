// The process-wide font substitution table used by the format writers.
#ifndef SABLEX_API_FONTMAP_H
#define SABLEX_API_FONTMAP_H

constexpr int MRW_FONTMAP_MAX = 100;

// Appends an entry: 1 when appended, 0 when the map already holds 100.
int fontmap_add(const char* name, int style, const char* target, int target_style) noexcept;
// The first entry whose name equals `name` (case-sensitive) and whose style
// equals `style`: 1 with its target (borrowed, valid until the map changes)
// and target style; 0 when there is none.
int fontmap_lookup(const char* name, int style, const char** target, int* target_style) noexcept;
void fontmap_clear() noexcept;
int fontmap_count() noexcept;

#endif
