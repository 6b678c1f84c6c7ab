// The model's font directory and the registration of the font list's
// families with the text model.
#include "model/text_fontdir.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "api/job.h"
#include "fonts/fontsini.h"
#include "interp/diag.h"
#include "model/msgstr.h"
#include "model/text_family.h"

namespace {

// One family as read; strings are owned, null when absent.
struct FontIniEntry {
    int user_font;
    char* field[FONTSINI_KEY_COUNT - 1];  // FamilyName .. BoldItalicFileName
    FontIniEntry* next;
};

// The list keeps the families in file order, and this module owns it. mrw_fonts_ini_read empties
// it before and after each read, so it holds entries only while a read and the registration that
// follows are running.
FontIniEntry* entry_head;
// This is both the tail of the list and the family that later values belong to, so it has to be
// reset whenever the list is freed.
FontIniEntry* entry_current;

void free_entries()
{
    while (entry_head) {
        FontIniEntry* e = entry_head;
        entry_head = e->next;
        for (char* f : e->field)
            CorvidFree(f);
        CorvidFree(e);
    }
    entry_current = nullptr;
}

int on_value(FontsIniReader*, FontsIniKey key, int argc) noexcept
{
    const char* s = fontsini_single_string(argc);
    if (!s)
        return 0;  // a missing or non-string argument is skipped
    if (key == FONTSINI_FAMILY_NAME) {
        auto* e = static_cast<FontIniEntry*>(CorvidCalloc(1, sizeof(FontIniEntry)));
        if (!e)
            return -1;
        // The copy can be null without memory. The entry is linked all the same, so the values
        // that follow stay with it and not with the previous family, and registration skips it for
        // want of a name.
        e->field[FONTSINI_FAMILY_NAME] = tfCopyText(s);
        if (entry_current)
            entry_current->next = e;
        else
            entry_head = e;
        entry_current = e;
        return 0;
    }
    if (!entry_current)
        return 0;  // values before any FamilyName belong to no family
    if (key == FONTSINI_USER_FONT) {
        entry_current->user_font = mrw_user_font_kind(s);
        return 0;
    }
    // The key indexes the array directly. A repeated key within one family replaces the earlier
    // text, so the last value counts.
    char*& slot = entry_current->field[key];
    CorvidFree(slot);
    slot = tfCopyText(s);
    return 0;
}

int on_define_font(FontsIniReader*) noexcept
{
    return 0;
}

// Maps the 1-based result of mrw_user_font_kind to a text model kind: "ZAPDINGFONT" gives 4 and so
// TF_KIND_DINGBATS, while "True", "DEFAULT" and unknown values end as plain text.
int family_kind(int user_font)
{
    switch (user_font) {
    case 3: return TF_KIND_SYMBOL;
    case 4: return TF_KIND_DINGBATS;
    case 5: return TF_KIND_CYRILLIC;
    default: return TF_KIND_TEXT;
    }
}

std::string trimmed(const char* s)
{
    // The buffer is as long as the text with its terminator, so trimming cannot cut it. "  Arial "
    // takes 9 bytes and the resize below leaves 5 characters; without that resize a blank name
    // would not test as empty.
    std::string out(s ? std::strlen(s) + 1 : 1, '\0');
    mrw_trim_blanks(s, out.data(), static_cast<unsigned>(out.size()));
    out.resize(std::strlen(out.c_str()));
    return out;
}

void fail_message()
{
    sable_warning("%s", msg_translate("Fonts initialization error.\n"));
}

}  // namespace

int mrw_user_font_kind(const char* value) noexcept
{
    // The position in this table plus one is the result, so the order is tied to the cases of
    // family_kind. The match is exact, including case.
    static const char* const kinds[] = {"True", "DEFAULT", "SYMBOLFONT", "ZAPDINGFONT", "CYRILLICFONT"};
    for (int i = 0; i < 5; i++)
        if (value && std::strcmp(value, kinds[i]) == 0)
            return i + 1;
    return 0;
}

int mrw_fonts_ini_read() noexcept
{
    free_entries();
    char dir[MRW_FONT_PATH_SIZE] = "";
    if (!mrw_get_font_path(dir, sizeof dir) || !dir[0]) {
        fail_message();
        return 0;
    }
    std::string path = std::string(dir) + "/Fonts.ini";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        fail_message();
        return 0;
    }
    FontsIniReader reader{on_value, on_define_font, 0};
    int r = fontsini_read(f, &reader);
    std::fclose(f);
    // A failed read drops the entries collected so far before any of them is registered.
    if (r < 0) {
        free_entries();
        fail_message();
        return 0;
    }
    // Registration walks the entry list, so it must not be freed until this call returns.
    // Afterwards mrw_register_font_families finds an empty list and adds nothing.
    int ok = tfFinishFamilies() > 0 ? 1 : 0;
    free_entries();
    return ok;
}

void mrw_register_font_families() noexcept
{
    // Slots in registration order: medium, italic, bold, bold italic.
    static const int slots[] = {0, 2, 1, 3};
    // These tables run parallel to the slots: index 1 takes the italic file and face to slot 2,
    // which is TF_STYLE_ITALIC, and index 2 takes the bold ones to slot 1.
    static const FontsIniKey files[] = {FONTSINI_MEDIUM_FILE, FONTSINI_ITALIC_FILE, FONTSINI_BOLD_FILE,
                                        FONTSINI_BOLDITALIC_FILE};
    static const FontsIniKey faces[] = {FONTSINI_MEDIUM_FONT, FONTSINI_ITALIC_FONT, FONTSINI_BOLD_FONT,
                                        FONTSINI_BOLDITALIC_FONT};
    for (FontIniEntry* e = entry_head; e; e = e->next) {
        const char* written = e->field[FONTSINI_FAMILY_NAME];
        if (!written)
            continue;
        std::string name = trimmed(written);
        if (name.empty())
            continue;
        // The second name is the trimmed name in capitals with hyphens for spaces and a closing
        // star: "Times New Roman" becomes "TIMES-NEW-ROMAN*".
        std::string key = name;
        for (char& c : key)
            c = c == ' ' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        key += '*';
        // The family is registered under its written name; lookups compare
        // whole names.
        int id = -1;
        // When a name occurs twice the first entry wins, and the files of the later one are
        // ignored.
        if (!tfAddFontFamily(written, key.c_str(), &id) || id < 0)
            continue;
        tfSetFamilyKind(id, family_kind(e->user_font));
        for (int i = 0; i < 4; i++) {
            const char* file = e->field[files[i]];
            if (!file)
                continue;
            // A blank file name leaves the slot empty for tfCompleteFamilies to fill. A face name
            // is stored only along with a file.
            std::string t = trimmed(file);
            if (t.empty())
                continue;
            tfSetFamilyFile(id, slots[i], t.c_str());
            if (e->field[faces[i]])
                tfSetFamilyFace(id, slots[i], e->field[faces[i]]);
        }
    }
}

int mrw_font_file_path(const char* name, char* out) noexcept
{
    if (!out)
        return 0;
    out[0] = '\0';
    char dir[MRW_FONT_PATH_SIZE] = "";
    if (!name || !mrw_get_font_path(dir, sizeof dir) || !dir[0])
        return 0;
    int n = std::snprintf(out, MRW_FONT_PATH_SIZE, "%s/%s", dir, name);
    // snprintf returns the length the whole path needs, so 1023 characters is the longest that
    // fits. A cut path is cleared and never handed out.
    if (n < 0 || static_cast<unsigned>(n) >= MRW_FONT_PATH_SIZE) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

const char* mrw_strip_extension(const char* name) noexcept
{
    static std::string stripped;
    try {
        stripped = name ? name : "";
        size_t dot = stripped.rfind('.');
        if (dot != std::string::npos && dot > 0)
            stripped.resize(dot);
    } catch (...) {
        stripped.clear();
    }
    return stripped.c_str();
}

void mrw_trim_blanks(const char* in, char* out, unsigned size) noexcept
{
    if (!out || size == 0)
        return;
    // The output is cleared before the input is read, so the two buffers must not overlap.
    out[0] = '\0';
    if (!in)
        return;
    while (*in && std::isspace(static_cast<unsigned char>(*in)))
        in++;
    size_t n = std::strlen(in);
    while (n > 0 && std::isspace(static_cast<unsigned char>(in[n - 1])))
        n--;
    // The cut comes after trimming, so blanks use up no room: "  Arial" with a size of 4 gives
    // "Ari".
    if (n > size - 1)
        n = size - 1;
    std::memcpy(out, in, n);
    out[n] = '\0';
}

double font_units_to_mm(double units, double size) noexcept
{
    // Dividing by 0.3527 turns the size into points, and 25.4 / 72 turns points back into
    // millimetres. A size of 3.527 is 10 points, so 500 units give about 1.764 mm.
    return size / 0.3527 * 25.4 / 72.0 * units / 1000.0;
}

double font_units_to_mm_scaled(double units, double scale, double size) noexcept
{
    return size / 0.3527 * scale * 25.4 / 72.0 * units / 1000.0;
}
