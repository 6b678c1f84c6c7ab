// Font substitutions in insertion order.
#include "api/fontmap.h"

#include <cstring>
#include <string>

namespace {
struct MrwFontMapEntry {
    std::string name;
    int style;
    std::string target;
    int target_style;
};
MrwFontMapEntry entries[MRW_FONTMAP_MAX];
int count = 0;
}  // namespace

int fontmap_add(const char* name, int style, const char* target, int target_style) noexcept
{
    if (count >= MRW_FONTMAP_MAX)
        return 0;
    try {
        // Filled in place past the counted entries: if a string assignment throws, count has not
        // moved and the half-written entry stays invisible.
        MrwFontMapEntry& e = entries[count];
        e.name = name ? name : "";
        e.style = style;
        e.target = target ? target : "";
        e.target_style = target_style;
    } catch (...) {
        return 0;
    }
    count++;
    return 1;
}

int fontmap_lookup(const char* name, int style, const char** target, int* target_style) noexcept
{
    if (!name)
        return 0;
    // Oldest first, so a second entry with the same name and style is not found while the first
    // one stands.
    for (int i = 0; i < count; i++) {
        if (entries[i].style == style && entries[i].name == name) {
            *target = entries[i].target.c_str();
            *target_style = entries[i].target_style;
            return 1;
        }
    }
    return 0;
}

// Only the count drops; the strings stay in their slots until later adds overwrite them from slot
// 0.
void fontmap_clear() noexcept { count = 0; }
int fontmap_count() noexcept { return count; }
