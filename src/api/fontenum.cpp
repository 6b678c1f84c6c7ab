// Font enumeration: reads the families of the font list "Fonts.ini" in the
// font directory and hands each one to a callback.
#include "api/fontenum.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "api/job.h"
#include "api/options.h"
#include "fonts/fontsini.h"
#include "parser/parser.h"
#include "platform/olestr.h"

namespace {

// ---------------------------------------------------------------- records

enum FontSlot { SLOT_FAMILY, SLOT_MEDIUM, SLOT_BOLD, SLOT_ITALIC, SLOT_BOLDITALIC, SLOT_COUNT };

// One enumeration's state; the reader comes first so that the callbacks
// reach the rest through one cast.
struct FontEnum {
    FontsIniReader reader;
    char names[SLOT_COUNT][MRW_FONT_NAME_SIZE];
    MrwFontCallback callback;
    void* user;
};

// ---------------------------------------------------------------- handlers

void copy_name(char* to, const char* from)
{
    // strncpy writes no NUL when the source fills all 127 bytes, so the last byte is set by hand;
    // a 200-character name keeps its first 127.
    std::strncpy(to, from, MRW_FONT_NAME_SIZE - 1);
    to[MRW_FONT_NAME_SIZE - 1] = '\0';
}

// FamilyName empties every buffer; the face names fill theirs; the file
// names and user_font are read and ignored.
int face_name(FontsIniReader* reader, FontsIniKey key, int) noexcept
{
    auto* e = reinterpret_cast<FontEnum*>(reader);
    int style = fontsini_style(key);
    // From FONTSINI_MEDIUM_FONT on, keys at an even distance are taken as face names and those at
    // an odd distance as file names: distance 2 passes, distance 3 is dropped.
    bool font_key = style >= 0 && (key - FONTSINI_MEDIUM_FONT) % 2 == 0;
    if (key != FONTSINI_FAMILY_NAME && !font_key)
        return 0;
    // Emptied before the argument is read, so a face the new family leaves out shows as "" and not
    // as the previous family's.
    if (key == FONTSINI_FAMILY_NAME)
        for (char* name : e->names)
            name[0] = '\0';
    const char* s;
    // The style counts from the medium slot: style 2 gives slot 1 + 2 = 3, SLOT_ITALIC.
    if (pars_get_string_arg(1, &s))
        copy_name(e->names[key == FONTSINI_FAMILY_NAME ? SLOT_FAMILY : SLOT_MEDIUM + style], s);
    return 0;
}

// The callback's result is dropped, so a callback cannot stop the enumeration. Its pointers lead
// into the shared buffers, which the next family overwrites: it must copy what it wants to keep.
int define_font(FontsIniReader* reader) noexcept
{
    auto* e = reinterpret_cast<FontEnum*>(reader);
    if (e->callback)
        e->callback(e->names[SLOT_FAMILY], e->names[SLOT_MEDIUM], e->names[SLOT_BOLD],
                    e->names[SLOT_ITALIC], e->names[SLOT_BOLDITALIC], e->user);
    return 0;
}

std::string font_list_path(const std::string& directory)
{
    if (!directory.empty() && directory.back() == '/')
        return directory + "Fonts.ini";
    return directory + "/Fonts.ini";
}

// ---------------------------------------------------------------- adapters

struct WideAdapter {
    MrwFontCallbackW callback;
    void* user;
};

int MRW_CALL call_wide(const char* family, const char* medium, const char* bold,
                       const char* italic, const char* bolditalic, void* user)
{
    auto* a = static_cast<WideAdapter*>(user);
    const char* names[SLOT_COUNT] = {family, medium, bold, italic, bolditalic};
    BSTR wide[SLOT_COUNT];
    for (int s = 0; s < SLOT_COUNT; s++)
        wide[s] = ole_string_from_ansi(names[s], 100);
    if (a->callback)
        a->callback(wide[0], wide[1], wide[2], wide[3], wide[4], a->user);
    // The strings last only for the call, so the callback must neither free nor keep them.
    for (BSTR w : wide)
        SysFreeString(w);
    return 0;
}

struct DefaultMapping {
    const char* target;
    int style;
};

// A match does not end the walk, so of two families with the same name the later one's face
// replaces the earlier one's.
int MRW_CALL take_default(const char* family, const char* medium, const char* bold,
                          const char* italic, const char* bolditalic, void* user)
{
    auto* m = static_cast<DefaultMapping*>(user);
    if (strcasecmp(family, m->target) != 0)
        return 0;
    const char* faces[] = {medium, bold, italic, bolditalic};
    // The range test guards the array index: style 1 gives the bold face, while -1 or 4 gives
    // "Helvetica".
    opt_set_default_font(m->style >= 0 && m->style <= 3 ? faces[m->style] : "Helvetica");
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- entry points

int mrw_enum_fonts(MrwFontCallback callback, void* user) noexcept
{
    std::string directory;
    if (!mrw_read_font_path(directory))
        return 0;
    FILE* f = nullptr;
    // Building the path can throw, and an exception leaving this noexcept function would end the
    // process.
    try {
        f = std::fopen(font_list_path(directory).c_str(), "rbe");
    } catch (...) {
        return 0;
    }
    if (!f)
        return 0;
    auto* e = static_cast<FontEnum*>(ParserMalloc(sizeof(FontEnum)));
    // Stands as the result when the allocation fails, so that case still closes the file and
    // reports failure.
    int r = PARS_FAIL_MEMORY;
    if (e) {
        e->callback = callback;
        e->user = user;
        e->reader = {face_name, define_font, 0};
        r = fontsini_read(f, &e->reader);
        ParserFree(e);
    }
    std::fclose(f);
    return r >= 0 ? 1 : 0;
}

int mrw_enum_fonts_w(MrwFontCallbackW callback, void* user) noexcept
{
    // The adapter can live on this stack because the callbacks are made before the enumeration
    // returns.
    WideAdapter a{callback, user};
    mrw_enum_fonts(call_wide, &a);
    return 0;
}

void mrw_map_default_font(const char* target, int target_style) noexcept
{
    if (!target)
        return;
    DefaultMapping m{target, target_style};
    mrw_enum_fonts(take_default, &m);
}
