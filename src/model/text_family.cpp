// The text module's font families, AFM metrics, glyph-metric cache, current
// attributes and the module's set-up and reset.
#include "model/text_family.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/options.h"
#include "fonts/afm/afm.h"
#include "fonts/type1/pipe.h"
#include "interp/diag.h"
#include "model/color_name.h"
#include "model/text_block.h"
#include "model/text_fontdir.h"
#include "model/text_glyph.h"
#include "model/text_stream.h"
#include "platform/paths.h"

namespace {

// Keeps the registered font families, their AFM metrics, a cache of glyph metrics and the current
// text attributes. Families are reached by name through hash chains and by id through a vector,
// and both refer to the same records. Registration adds families and fills their slots;
// tfCompleteFamilies then drops the ones without a file, fills gaps and renumbers, so ids should
// be looked up after it. AFM data is read on first request, and glyph metrics are stored by
// callers as they go. Each change to a current attribute is also written to the copy that text
// blocks use.
constexpr int kBuckets = 31;

MrwFontFamily* buckets[kBuckets];
// The index of a family here equals its id, which tfAddFontFamily and tfCompleteFamilies both
// maintain.
std::vector<MrwFontFamily*> families;  // by id
// The default is kept as a name, so it can be chosen before the family is registered.
std::string default_name = "Helvetica";
int default_id = -1;
// Cached ids; tfCompleteFamilies sets both back to -1 because renumbering can change them.
int dingbat_id = -1;

MrwTextAttrs current = {4.2324, 0, 0, {0, nullptr}, 0, 0};

// Adds up the bytes modulo 31. Order does not matter, so "AB" and "BA" both give 131 % 31 = 7 and
// share a chain, which is why lookups compare the full name. Reading unsigned bytes keeps the sum
// from depending on the sign of char.
unsigned name_hash(const char* name)
{
    unsigned sum = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++)
        sum += *p;
    return sum % kBuckets;
}

MrwFontFamily* find_by_name(const char* name)
{
    if (!name)
        return nullptr;
    for (MrwFontFamily* f = buckets[name_hash(name)]; f; f = f->next)
        if (std::strcmp(f->name, name) == 0)
            return f;
    return nullptr;
}

MrwFontFamily* family_of(int id)
{
    if (id < 0 || static_cast<size_t>(id) >= families.size())
        return nullptr;
    return families[static_cast<size_t>(id)];
}

// The family of an id, else the default family.
MrwFontFamily* family_or_default(int id)
{
    // Null when no family is registered at all.
    MrwFontFamily* f = family_of(id);
    return f ? f : family_of(tfDefaultFamily());
}

// Frees the record and what it owns. A family already in a hash chain must go through
// unlink_family first, or the chain would keep a dangling pointer.
void free_family(MrwFontFamily* f)
{
    CorvidFree(f->name);
    CorvidFree(f->second_name);
    for (int s = 0; s < TF_SLOTS; s++) {
        CorvidFree(f->file[s]);
        CorvidFree(f->face[s]);
        mem_free(f->afm[s]);
    }
    CorvidFree(f);
}

void unlink_family(MrwFontFamily* f)
{
    // Walks the links rather than the nodes, so removing the first family needs no special case.
    // It hashes f->name, so the name must still be allocated.
    MrwFontFamily** p = &buckets[name_hash(f->name)];
    while (*p && *p != f)
        p = &(*p)->next;
    if (*p)
        *p = f->next;
}

// The old text is freed before the new one is copied, so `text` must not point into the same slot.
void store_text(char*& slot, const char* text)
{
    CorvidFree(slot);
    slot = tfCopyText(text);
}

// ---------------------------------------------------------------- glyph cache

struct GlyphEntry {
    // Set once an advance or full metrics are stored; tfGetAdvance tests it to tell a real zero
    // advance from an empty entry.
    int32_t present;
    // Owned by the cache: freed when replaced and when the cache is emptied.
    void* data;
    MrwGlyphMetric box, origin, size, advance;
};

// One record for a family, style, size and matrix, with an entry for each character code. The node
// must stay first because records are cast to and from list nodes.
struct MetricRecord {
    MrwListNode node;
    int family;
    uint32_t style;
    double size;
    // All zeros means no matrix has been bound to the record yet.
    MrwMatrix matrix;
    GlyphEntry glyph[TF_CODES];
};

MrwListNode* metric_cache;

bool matrix_is_zero(const MrwMatrix& m)
{
    return m.a == 0 && m.b == 0 && m.c == 0 && m.d == 0 && m.tx == 0 && m.ty == 0;
}

bool matrix_equal(const MrwMatrix& m, const MrwMatrix& n)
{
    return m.a == n.a && m.b == n.b && m.c == n.c && m.d == n.d && m.tx == n.tx && m.ty == n.ty;
}

MetricRecord* find_record(int family, uint32_t style, double size, const MrwMatrix* matrix)
{
    // Records are stored without the underline bit, so underlined and plain text share one.
    style &= ~TF_STYLE_UNDERLINE;
    for (MrwListNode* n = metric_cache ? dlist_first(metric_cache) : nullptr; n; n = n->next) {
        auto* r = reinterpret_cast<MetricRecord*>(n);
        // Sizes are compared exactly, so even a rounding difference leads to a separate record.
        if (r->family != family || r->style != style || r->size != size)
            continue;
        // A caller without a matrix accepts any record, and a record without one suits any caller;
        // otherwise all six numbers must match. The list runs from newest to oldest, so the newest
        // match wins.
        if (!matrix || matrix_is_zero(r->matrix) || matrix_equal(r->matrix, *matrix))
            return r;
    }
    return nullptr;
}

MetricRecord* new_record(int family, uint32_t style, double size, const MrwMatrix* matrix)
{
    auto* r = reinterpret_cast<MetricRecord*>(dlist_node_new(sizeof(MetricRecord)));
    if (!r)
        return nullptr;
    r->family = family;
    r->style = style & ~TF_STYLE_UNDERLINE;
    r->size = size;
    if (matrix)
        r->matrix = *matrix;
    // Most recent first.
    if (metric_cache) {
        MrwListNode* first = dlist_first(metric_cache);
        r->node.next = first;
        first->prev = &r->node;
    }
    // The new record becomes the head, and the old head's back link was set above so the list can
    // be walked both ways.
    metric_cache = &r->node;
    return r;
}

bool code_ok(int code)
{
    return code >= 0 && code < TF_CODES;
}

// Frees the glyph data of one record but not the record itself; tfFreeMetricCache releases the
// nodes afterwards.
int free_record(MrwListNode* n, void*, void*, void*)
{
    auto* r = reinterpret_cast<MetricRecord*>(n);
    for (GlyphEntry& g : r->glyph)
        CorvidFree(g.data);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- set-up

int mrw_text_init() noexcept
{
    text_tokens_init();
    // The job start freed the rasteriser's fonts.
    tiForgetFont();
    pipe_set_outline_mode(0);
    pipe_set_force_bold(0);
    t1_set_allocator(
        [](size_t n) { return n <= UINT_MAX ? CorvidMalloc(static_cast<unsigned>(n)) : nullptr; }, nullptr,
        nullptr, CorvidFree);
    // The result is only handed back; the defaults below are set whatever it is.
    int result = mrw_fonts_ini_read();
    // The options file may have chosen the default family before the device
    // was selected; only its absence restores the built-in default.
    const char* chosen = opt_get_options()->default_font;
    tfSetDefaultFamily(chosen && *chosen ? chosen : "Helvetica");
    // Comes after the default name is set, because tfDefaultFamily looks that name up. Together
    // with the colour below, it replaces the family 0 and null colour pointer the static records
    // start with.
    tfSetCurrentFamily(tfDefaultFamily());
    MrwColor black = {0, color_black()};
    tfSetCurrentColor(black);
    return result;
}

void mrw_text_reset(int full) noexcept
{
    if (!full)
        return;
    // As at set-up, tiForgetFont has to follow once the rasteriser's fonts are gone. Families and
    // cached metrics survive a reset.
    pipe_free_all_fonts();
    tiForgetFont();
}

void tfFreeMetricCache() noexcept
{
    if (!metric_cache)
        return;
    // The glyph data goes first, while the nodes that lead to it still exist.
    dlist_apply(&metric_cache, free_record);
    dlist_free(&metric_cache);
}

// ---------------------------------------------------------------- families

int tfAddFontFamily(const char* name, const char* second_name, int* id) noexcept
{
    // A null name, a name already registered or a lack of memory gives 0 and leaves *id untouched.
    if (!name || find_by_name(name))
        return 0;
    auto* f = static_cast<MrwFontFamily*>(CorvidCalloc(1, sizeof(MrwFontFamily)));
    if (f) {
        f->name = tfCopyText(name);
        // A null second name is stored as empty text, so a null pointer in the check below can
        // only mean that the copy failed.
        f->second_name = tfCopyText(second_name ? second_name : "");
    }
    if (!f || !f->name || !f->second_name) {
        sable_warning("tfAddFontFamily: can't CorvidMalloc\n");
        if (f)
            free_family(f);
        return 0;
    }
    try {
        // This can throw, and it runs before the family joins a hash chain, so undoing it takes no
        // more than free_family.
        families.push_back(f);
    } catch (...) {
        sable_warning("tfAddFontFamily: can't CorvidMalloc\n");
        free_family(f);
        return 0;
    }
    f->id = static_cast<uint32_t>(families.size() - 1);
    MrwFontFamily** p = &buckets[name_hash(name)];
    while (*p)
        p = &(*p)->next;
    *p = f;
    if (id)
        *id = static_cast<int>(f->id);
    return 1;
}

void tfSetFamilyKind(int id, int kind) noexcept
{
    // The setters ignore an unknown id instead of falling back as the getters do, so a wrong id
    // cannot change the default family.
    if (MrwFontFamily* f = family_of(id))
        f->kind = static_cast<uint16_t>(kind);
}

void tfSetFamilyFile(int id, int slot, const char* file) noexcept
{
    MrwFontFamily* f = family_of(id);
    if (f && slot >= 0 && slot < TF_SLOTS)
        store_text(f->file[slot], file);
}

void tfSetFamilyFace(int id, int slot, const char* face) noexcept
{
    MrwFontFamily* f = family_of(id);
    if (f && slot >= 0 && slot < TF_SLOTS)
        store_text(f->face[slot], face);
}

int tfFinishFamilies() noexcept
{
    // Registration has to be finished first, since completion removes each family that has no file
    // by then.
    mrw_register_font_families();
    tfCompleteFamilies();
    return 1;
}

// Gives each family a usable file in every slot and removes the ones that have none. If the second
// of ids 0, 1 and 2 has no file, it is freed and the third becomes id 1, so ids taken earlier must
// be looked up again.
void tfCompleteFamilies() noexcept
{
    std::vector<MrwFontFamily*> kept;
    kept.reserve(families.size());
    for (MrwFontFamily* f : families) {
        const char* file = nullptr;
        const char* face = nullptr;
        for (int s = 0; s < TF_SLOTS; s++) {
            // The first slot that is filled supplies the file for the empty ones, and likewise the
            // first face.
            if (!file && f->file[s] && *f->file[s])
                file = f->file[s];
            if (!face && f->face[s] && *f->face[s])
                face = f->face[s];
        }
        if (!file) {
            // Unlink before freeing: the chain is found through the family's name.
            unlink_family(f);
            free_family(f);
            continue;
        }
        for (int s = 0; s < TF_SLOTS; s++) {
            // Marks which slots hold another slot's file. If only slot 1 had one, it stays 0 there
            // and becomes 1 in the rest.
            f->borrowed[s] = 0;
            if (!f->file[s] || !*f->file[s]) {
                store_text(f->file[s], file);
                f->borrowed[s] = 1;
            }
            if (face && (!f->face[s] || !*f->face[s]))
                store_text(f->face[s], face);
        }
        f->id = static_cast<uint32_t>(kept.size());
        kept.push_back(f);
    }
    families.swap(kept);
    default_id = -1;
    dingbat_id = -1;
}

// On a miss the default id is still stored and the result is 0, so the caller can carry on with a
// substitute while knowing the name was not found.
int tfFindFamily(const char* name, int* id) noexcept
{
    MrwFontFamily* f = find_by_name(name);
    if (id)
        *id = f ? static_cast<int>(f->id) : tfDefaultFamily();
    return f ? 1 : 0;
}

// Looks the name up on each call, so it follows later registrations. If the name is unknown the
// first family is used, and with no families at all the last value stands, which is -1 at the
// start.
int tfDefaultFamily() noexcept
{
    if (MrwFontFamily* f = find_by_name(default_name.c_str()))
        default_id = static_cast<int>(f->id);
    else if (!families.empty())
        default_id = 0;
    return default_id;
}

void tfSetDefaultFamily(const char* name) noexcept
{
    if (!name)
        return;
    try {
        default_name = name;
    } catch (...) {
        // Keeps the previous name.
    }
}

const char* tfGetDefaultFamilyName() noexcept
{
    return default_name.c_str();
}

const char* tfGetFamilyName(int id) noexcept
{
    // The getters answer for the default family when the id is unknown, so a valid-looking result
    // does not prove that the id exists.
    MrwFontFamily* f = family_or_default(id);
    return f ? f->name : nullptr;
}

const char* tfGetFamilyFile(int id, int slot) noexcept
{
    MrwFontFamily* f = family_or_default(id);
    if (!f || slot < 0 || slot >= TF_SLOTS)
        return nullptr;
    return f->file[slot];
}

const char* tfGetFamilyFace(int id, int slot) noexcept
{
    MrwFontFamily* f = family_or_default(id);
    if (!f || slot < 0 || slot >= TF_SLOTS)
        return nullptr;
    return f->face[slot];
}

int tfGetFamilyKind(int id) noexcept
{
    MrwFontFamily* f = family_or_default(id);
    return f ? f->kind : -1;
}

int tfFamilyFileBorrowed(int id, int slot) noexcept
{
    // Looks only at the family asked for: an unknown id gives 0, not the default family's mark.
    MrwFontFamily* f = family_of(id);
    return f && slot >= 0 && slot < TF_SLOTS ? f->borrowed[slot] : 0;
}

int tfFamilyCount() noexcept
{
    return static_cast<int>(families.size());
}

int tfDingbatFamily() noexcept
{
    // Cached once found; until then each call searches again, so the family may be registered
    // later.
    if (dingbat_id < 0)
        if (MrwFontFamily* f = find_by_name("ZapfDingbats"))
            dingbat_id = static_cast<int>(f->id);
    return dingbat_id;
}

// Loads the metrics of a slot on first use and keeps them with the family, which owns them. Null
// means no family, a bad slot or no memory. When the metrics file is missing or unusable, the
// record is still returned without its data.
const MrwAfmMetrics* tfLoadAfm(int id, int slot) noexcept
{
    MrwFontFamily* f = family_or_default(id);
    if (!f || slot < 0 || slot >= TF_SLOTS)
        return nullptr;
    if (f->afm[slot])
        return mem_lock_as<MrwAfmMetrics>(f->afm[slot]);
    // Stored before the file is tried, so a failed attempt is not repeated on each call.
    f->afm[slot] = mem_alloc(sizeof(MrwAfmMetrics));
    auto* m = mem_lock_as<MrwAfmMetrics>(f->afm[slot]);
    if (!m || !f->file[slot])
        return m;
    // The metrics file has the font file's name with its extension replaced, for example "abc.pfb"
    // and "abc.afm".
    std::string afm_name = std::string(mrw_strip_extension(f->file[slot])) + ".afm";
    char path[MRW_FONT_PATH_SIZE];
    if (!mrw_font_file_path(afm_name.c_str(), path) || access(path, R_OK) != 0)
        return m;
    std::string compiled;
    if (!afm_compile_temp(path, f->kind, compiled))
        return m;
    // Read whole, then copied only where the header and the file's length
    // say the bytes exist: a short file or a missing width table leaves zeros.
    std::vector<unsigned char> bytes;
    if (FILE* in = std::fopen(compiled.c_str(), "rb")) {
        unsigned char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
            bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(in);
    }
    // The compiled form is a temporary file and is no longer needed once its bytes are in memory.
    std::remove(compiled.c_str());
    if (bytes.size() >= sizeof m->header)
        std::memcpy(m->header, bytes.data(), sizeof m->header);
    // The first four bytes are the width table's offset, lowest byte first: 16, 2, 0, 0 give 16 +
    // 512 = 528. With fewer than four bytes the offset is 0, which the next test rejects.
    int32_t offset = static_cast<int32_t>(bytes.size() >= 4 ? bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                                                  static_cast<uint32_t>(bytes[3]) << 24
                                                            : 0);
    size_t need = sizeof m->widths;
    // The offset is checked against the size before the subtraction, which would otherwise wrap to
    // a huge unsigned number and let a bad offset through.
    if (offset > 0 && static_cast<size_t>(offset) <= bytes.size() &&
        bytes.size() - static_cast<size_t>(offset) >= need) {
        for (int c = 0; c < TF_CODES; c++) {
            const unsigned char* p = bytes.data() + offset + 2 * c;
            // Two bytes for each width, lowest first: 0xF4, 0x01 give 500. Building them by hand
            // keeps the result independent of the machine's byte order.
            m->widths[c] = static_cast<uint16_t>(p[0] | p[1] << 8);
        }
    }
    return m;
}

namespace {
int header_i16(int id, int slot, int field)
{
    const MrwAfmMetrics* m = tfLoadAfm(id, slot);
    if (!m)
        return 0;
    // `field` is a byte offset into the header. The cast restores the sign: bytes 0x9C, 0xFF form
    // 0xFF9C, which is -100. Without metrics the value is 0.
    return static_cast<int16_t>(m->header[field] | m->header[field + 1] << 8);
}
}  // namespace

int tfUnderlineThickness(int id, int slot) noexcept
{
    return header_i16(id, slot, AFM_H_UNDERLINE_THICKNESS);
}

int tfUnderlinePosition(int id, int slot) noexcept
{
    return header_i16(id, slot, AFM_H_UNDERLINE_POSITION);
}

// Writes a new file's path into the buffer and creates the file, empty. The template must end in
// XXXXXX, as mkstemp requires. The caller has to remove the file; failures after the path is built
// also leave the buffer as an empty string.
char* mrw_temp_path(char* buffer, unsigned size, const char* name_template) noexcept
{
    if (!buffer || size == 0 || !name_template)
        return nullptr;
    // The environment variable wins over the platform's directory when it is set and not empty.
    const char* d = std::getenv("ITEMPDIR");
    std::string dir;
    try {
        dir = d && *d ? d : platform_temp_path();
    } catch (...) {
        return nullptr;
    }
    // Drops trailing slashes, so "/tmp//" becomes "/tmp", but leaves the root directory "/" alone.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    int n = std::snprintf(buffer, size, "%s/%s", dir.c_str(), name_template);
    // A cut-off path would lose part of the template, so it counts as a failure.
    if (n < 0 || static_cast<unsigned>(n) >= size) {
        buffer[0] = '\0';
        return nullptr;
    }
    // mkstemp both names and creates the file, so no other process can take
    // the name between the two.
    int fd = mkstemp(buffer);
    if (fd < 0) {
        buffer[0] = '\0';
        return nullptr;
    }
    // Only the name is wanted, and callers open the file again by path.
    close(fd);
    return buffer;
}

// The caller releases the copy with CorvidFree. Null comes back both for null text and for a lack
// of memory.
char* tfCopyText(const char* text) noexcept
{
    if (!text)
        return nullptr;
    size_t n = std::strlen(text) + 1;
    auto* p = static_cast<char*>(CorvidMalloc(static_cast<unsigned>(n)));
    if (p)
        std::memcpy(p, text, n);
    return p;
}

// ---------------------------------------------------------------- glyph cache

int tfGetGlyphMetrics(int family, uint32_t style, double size, const MrwMatrix* matrix, int code,
                      void** data, MrwGlyphMetric* box, MrwGlyphMetric* origin, MrwGlyphMetric* dims,
                      MrwGlyphMetric* advance) noexcept
{
    // Outputs are zero unless answered.
    if (data)
        *data = nullptr;
    for (MrwGlyphMetric* m : {box, origin, dims, advance})
        if (m)
            *m = MrwGlyphMetric{};
    MetricRecord* r = code_ok(code) ? find_record(family, style, size, matrix) : nullptr;
    if (!r)
        return 0;
    GlyphEntry& g = r->glyph[code];
    // A space has no image, so it is answered from its advance alone, without the data test below.
    if (code == TI_CODE_SPACE) {
        if (advance)
            *advance = g.advance;
        return 1;
    }
    // An entry that holds only an advance is not enough here, because the caller needs the glyph
    // itself.
    if (!g.data)
        return 0;
    // The cache keeps ownership, so the pointer is good until the entry is replaced or the cache
    // is freed.
    if (data)
        *data = g.data;
    if (box)
        *box = g.box;
    if (origin)
        *origin = g.origin;
    if (dims)
        *dims = g.size;
    if (advance)
        *advance = g.advance;
    return 1;
}

int tfGetAdvance(int family, uint32_t style, double size, int code, MrwGlyphMetric* advance) noexcept
{
    if (advance)
        *advance = MrwGlyphMetric{};
    // An advance is looked up without regard to the matrix, in the newest record of this family,
    // style and size.
    MetricRecord* r = code_ok(code) ? find_record(family, style, size, nullptr) : nullptr;
    if (!r || !r->glyph[code].present)
        return 0;
    if (advance)
        *advance = r->glyph[code].advance;
    return 1;
}

// Stores an advance ahead of the glyph itself, in a record with no matrix if none exists yet. The
// pointer returned leads into the cache and lasts until tfFreeMetricCache.
const MrwGlyphMetric* tfSetAdvance(int family, uint32_t style, double size, int code,
                                   const MrwGlyphMetric* advance) noexcept
{
    if (!code_ok(code) || !advance)
        return nullptr;
    MetricRecord* r = find_record(family, style, size, nullptr);
    if (!r)
        r = new_record(family, style, size, nullptr);
    if (!r)
        return nullptr;
    r->glyph[code].advance = *advance;
    r->glyph[code].present = 1;
    return &r->glyph[code].advance;
}

void tfSetGlyphMetrics(int family, uint32_t style, double size, const MrwMatrix* matrix, int code,
                       void* data, const MrwGlyphMetric* box, const MrwGlyphMetric* origin,
                       const MrwGlyphMetric* dims, const MrwGlyphMetric* advance) noexcept
{
    MetricRecord* r = code_ok(code) ? find_record(family, style, size, matrix) : nullptr;
    if (code_ok(code) && !r)
        r = new_record(family, style, size, matrix);
    if (!r) {
        // This function takes over `data` even when it cannot store it, so the caller must not
        // free it afterwards.
        CorvidFree(data);
        return;
    }
    // A record that tfSetAdvance made without a matrix is claimed by the first glyph stored with
    // one, and keeps the advances it already has.
    if (matrix && matrix_is_zero(r->matrix))
        r->matrix = *matrix;
    GlyphEntry& g = r->glyph[code];
    // Storing the same pointer again must not free it; a different one replaces and releases the
    // old data.
    if (g.data != data)
        CorvidFree(g.data);
    g.data = data;
    if (box)
        g.box = *box;
    if (origin)
        g.origin = *origin;
    if (dims)
        g.size = *dims;
    if (advance)
        g.advance = *advance;
    g.present = 1;
}

int tfMetricCacheRecords() noexcept
{
    int n = 0;
    for (MrwListNode* p = metric_cache ? dlist_first(metric_cache) : nullptr; p; p = p->next)
        n++;
    return n;
}

// ---------------------------------------------------------------- current attributes

void tfSetCurrentFamily(int id) noexcept
{
    current.family = static_cast<uint32_t>(id);
    tiCurrentAttrs()->family = current.family;
}

void tfSetCurrentStyle(uint32_t value, int operation) noexcept
{
    // 0 replaces the style, 1 adds bits and 2 removes them; other values leave it as it was. From
    // style 5, adding 2 gives 7, and removing 4 from that gives 3. The starting point is this
    // file's record, not the copy, which tiBlockBegin may have changed.
    if (operation == 0)
        current.style = value;
    else if (operation == 1)
        current.style |= value;
    else if (operation == 2)
        current.style &= ~value;
    tiCurrentAttrs()->style = current.style;
}

void tfSetCurrentSize(double points) noexcept
{
    // Converts points to millimetres: 12 points give 12 x 0.3527 = 4.2324, the size both records
    // start with.
    current.size = points * 0.3527;
    tiCurrentAttrs()->size = current.size;
}

void tfSetCurrentColor(MrwColor color) noexcept
{
    current.color = color;
    tiCurrentAttrs()->color = color;
}

const MrwTextAttrs* tfCurrentAttrs() noexcept
{
    // Read-only on purpose of keeping two records equal: changes go through the setters, which
    // write both.
    return &current;
}
