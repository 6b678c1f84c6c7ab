// The AFM compiler: the name hash shared by the AFM keywords and the glyph
// names of the chosen set, the line reader, and the two sections that
// become the width, box and kern tables of the compiled metrics file.
#include "fonts/afm/afm.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "fonts/afm/afm_glyphsets.h"
#include "model/mem.h"
#include "platform/paths.h"
#include "platform/saturate.h"

namespace {

// ---------------------------------------------------------------- records

constexpr int kBuckets = 1009;
constexpr int kLineSize = 120;  // 119 characters and the NUL

enum EntryKind : uint8_t { KIND_KEYWORD, KIND_GLYPH };

struct HashEntry {
    const char* name;  // static keyword text or a glyph name ending in "/"
    uint16_t value;    // keyword id or glyph code
    EntryKind kind;
};

struct OverflowNode {
    HashEntry entry;
    OverflowNode* next;
};

struct Bucket {
    bool used;
    HashEntry entry;
    OverflowNode* chain;
};

struct KeywordRow {
    const char* name;
    uint16_t id;
};

constexpr KeywordRow keyword_rows[] = {
    {"FontName", AFM_K_FONTNAME},
    {"UnderlinePosition", AFM_K_UNDERLINEPOSITION},
    {"UnderlineThickness", AFM_K_UNDERLINETHICKNESS},
    {"XHeight", AFM_K_XHEIGHT},
    {"Ascender", AFM_K_ASCENDER},
    {"Descender", AFM_K_DESCENDER},
    {"CapHeight", AFM_K_CAPHEIGHT},
    {"StartCharMetrics", AFM_K_STARTCHARMETRICS},
    {"C", AFM_K_C},
    {"EndCharMetrics", AFM_K_ENDCHARMETRICS},
    {"StartKernPairs", AFM_K_STARTKERNPAIRS},
    {"KP", AFM_K_KP},
    {"KPX", AFM_K_KPX},
    {"EndKernPairs", AFM_K_ENDKERNPAIRS},
    {"STARTFONT", 15}, {"FONT", 16}, {"SIZE", 17}, {"CHARS", 18}, {"STARTCHAR", 19},
    {"ENCODING", 20}, {"BBX", 21}, {"BITMAP", 22}, {"ENDCHAR", 23}, {"ENDFONT", 24},
    {"FamilyName", AFM_K_FAMILYNAME},
    {"Weight", AFM_K_WEIGHT},
    {"ItalicAngle", AFM_K_ITALICANGLE},
    {"FullName", AFM_K_IGNORED}, {"IsFixedPitch", AFM_K_IGNORED},
    {"FontBBox", AFM_K_IGNORED}, {"Version", AFM_K_IGNORED}, {"Notice", AFM_K_IGNORED},
    {"EncodingScheme", AFM_K_IGNORED}, {"StartTrackKern", AFM_K_IGNORED},
    {"TrackKern", AFM_K_IGNORED}, {"EndTrackKern", AFM_K_IGNORED},
    {"StartComposites", AFM_K_IGNORED}, {"CC", AFM_K_IGNORED},
    {"EndComposites", AFM_K_IGNORED}, {"Comment", AFM_K_IGNORED}, {"COMMENT", AFM_K_IGNORED},
    {"FONTBOUNDINGBOX", AFM_K_IGNORED}, {"SWIDTH", AFM_K_IGNORED}, {"DWIDTH", AFM_K_IGNORED},
};

// The glyph names of one set with "/" appended, so that no name can equal
// a keyword; made once per process.
struct SlashedSet {
    std::vector<std::string> names;
    std::vector<uint16_t> codes;
};

// ---------------------------------------------------------------- module state

int glyph_set = 0;
unsigned char header[AFM_HEADER_SIZE];
char line[kLineSize];
Bucket buckets[kBuckets];
bool keywords_pending = true;
bool glyphs_pending = true;
// Set when a name could not be entered or looked up for want of memory: the
// compile then fails rather than leave glyphs out of its tables.
bool out_of_memory = false;

// ---------------------------------------------------------------- little-endian fields

void put16(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

void put32(unsigned char* p, uint32_t v)
{
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

void set_header16(int offset, int32_t v) { put16(header + offset, static_cast<uint32_t>(v)); }
void set_header32(int offset, int32_t v) { put32(header + offset, static_cast<uint32_t>(v)); }

uint32_t header16(int offset) { return header[offset] | header[offset + 1] << 8; }

// ---------------------------------------------------------------- name hash

// Doubling and XOR over the signed bytes; done in 32 unsigned bits, which
// wrap (instead of overflowing) for names over about 30 characters.
int bucket_of(const char* name)
{
    uint32_t h = 0;
    for (const char* p = name; *p; p++)
        h = (h << 1) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    int64_t v = static_cast<int32_t>(h);
    if (v < 0)
        v = -v;
    return static_cast<int>(v % kBuckets);
}

void empty_hash()
{
    for (Bucket& b : buckets) {
        for (OverflowNode* n = b.chain; n;) {
            OverflowNode* next = n->next;
            CorvidFree(n);
            n = next;
        }
        b = Bucket{};
    }
}

// A failed overflow node leaves the name out and marks the compile failed.
void insert(const char* name, uint16_t value, EntryKind kind)
{
    Bucket& b = buckets[bucket_of(name)];
    if (!b.used) {
        b.used = true;
        b.entry = {name, value, kind};
        return;
    }
    auto* n = static_cast<OverflowNode*>(CorvidMalloc(sizeof(OverflowNode)));
    if (!n) {
        out_of_memory = true;
        return;
    }
    n->entry = {name, value, kind};
    n->next = nullptr;
    OverflowNode** tail = &b.chain;
    while (*tail)
        tail = &(*tail)->next;
    *tail = n;
}

const HashEntry* lookup(const char* name, EntryKind kind)
{
    const Bucket& b = buckets[bucket_of(name)];
    if (b.used && b.entry.kind == kind && std::strcmp(b.entry.name, name) == 0)
        return &b.entry;
    for (const OverflowNode* n = b.chain; n; n = n->next)
        if (n->entry.kind == kind && std::strcmp(n->entry.name, name) == 0)
            return &n->entry;
    return nullptr;
}

void add_slashed(std::string_view name, unsigned code, void* user)
{
    auto* s = static_cast<SlashedSet*>(user);
    s->names.emplace_back(name);
    s->names.back() += '/';
    s->codes.push_back(static_cast<uint16_t>(code));
}

const SlashedSet& slashed_set(int set)
{
    static const std::vector<SlashedSet> sets = [] {
        std::vector<SlashedSet> v(AFM_GLYPH_SET_COUNT);
        for (int i = 0; i < AFM_GLYPH_SET_COUNT; i++)
            afm_for_each_glyph(i, add_slashed, &v[i]);
        return v;
    }();
    static const SlashedSet none;
    return set >= 0 && set < AFM_GLYPH_SET_COUNT ? sets[set] : none;
}

void insert_keywords()
{
    keywords_pending = false;
    for (const KeywordRow& k : keyword_rows)
        insert(k.name, k.id, KIND_KEYWORD);
}

void insert_glyphs()
{
    glyphs_pending = false;
    const SlashedSet& s = slashed_set(glyph_set);
    for (size_t i = 0; i < s.names.size(); i++)
        insert(s.names[i].c_str(), s.codes[i], KIND_GLYPH);
}

// ---------------------------------------------------------------- line fields

// Reads fields the way the C library's scanf conversions %s, %d and %f do,
// without their undefined behaviour on numbers out of range.
struct Fields {
    const char* p;

    void skip_space()
    {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v')
            p++;
    }
    bool word()
    {
        skip_space();
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '\f' &&
               *p != '\v')
            p++;
        return p != start;
    }
    bool word(std::string& out)
    {
        skip_space();
        const char* start = p;
        if (!word())
            return false;
        out.assign(start, static_cast<size_t>(p - start));
        return true;
    }
    bool integer(int32_t& out)
    {
        skip_space();
        char* end;
        long long v = std::strtoll(p, &end, 10);
        if (end == p)
            return false;
        p = end;
        out = platform_clamp_i32(v);
        return true;
    }
    bool real(double& out)
    {
        skip_space();
        char* end;
        out = std::strtod(p, &end);
        if (end == p)
            return false;
        p = end;
        return true;
    }
    bool words(int n)
    {
        for (int i = 0; i < n; i++)
            if (!word())
                return false;
        return true;
    }
};

// The code of a glyph name when it lies within the tables, else -1.
int table_code(const std::string& name)
{
    unsigned code = afm_glyph_code(name.c_str());
    return code >= 1 && code < AFM_GLYPH_CODES ? static_cast<int>(code) : -1;
}

// ---------------------------------------------------------------- sections

// Serialises 16-bit values little-endian and writes them at `offset`.
bool write_values(FILE* out, const std::vector<uint32_t>& values, long offset)
{
    std::vector<unsigned char> bytes(values.size() * 2);
    for (size_t i = 0; i < values.size(); i++)
        put16(&bytes[2 * i], values[i]);
    return afm_write_block(out, bytes.data(), bytes.size(), offset) == 1;
}

// C lines until EndCharMetrics; 0 when a line is malformed or a write fails.
int char_metrics(FILE* afm, FILE* out)
{
    std::vector<uint32_t> widths(AFM_GLYPH_CODES, AFM_NO_GLYPH);
    std::vector<uint32_t> boxes(AFM_GLYPH_CODES, AFM_NO_GLYPH);
    int id;
    while (const char* text = afm_next_line(afm, &id)) {
        if (id == AFM_K_ENDCHARMETRICS) {
            set_header32(AFM_H_WIDTHS, AFM_WIDTH_OFFSET);
            set_header32(AFM_H_BOXES, AFM_BOX_OFFSET);
            return write_values(out, widths, AFM_WIDTH_OFFSET) &&
                   write_values(out, boxes, AFM_BOX_OFFSET);
        }
        if (id != AFM_K_C)
            continue;
        // C code ; WX width ; N name ; B llx lly urx ury
        Fields f{text};
        int32_t code, llx, lly, urx, ury;
        double width;
        std::string name;
        if (!(f.word() && f.integer(code) && f.words(2) && f.real(width) && f.words(2) &&
              f.word(name) && f.words(2) && f.integer(llx) && f.integer(lly) &&
              f.integer(urx) && f.integer(ury)))
            return 0;
        int g = table_code(name);
        if (g < 0)
            continue;
        widths[g] = static_cast<uint32_t>(platform_saturate_i32(width)) & 0xFFFF;
        boxes[g] = static_cast<uint32_t>(int64_t{llx} + urx) & 0xFFFF;
    }
    return 1;  // the file ended inside the section: nothing written
}

// KP and KPX lines until EndKernPairs; 0 when a line is malformed, the
// pairs do not match the declared count, or the write fails.
int kern_pairs(FILE* afm, FILE* out, const char* start)
{
    Fields f{start};
    int32_t declared;
    if (!(f.word() && f.integer(declared)) || declared < 0)
        return 0;
    set_header16(AFM_H_KERN_LOW, 263);
    set_header16(AFM_H_KERN_HIGH, 0xFFFF);
    // The list can hold at most 4 values a pair and the end, and the count
    // is checked on every pair, so a document cannot make it outgrow that.
    std::vector<int32_t> list;
    std::vector<size_t> amounts;
    list.reserve(std::min<int64_t>(int64_t{declared} * 4 + 4, 4096));
    int64_t left = declared;
    int32_t smallest = 32767;
    int previous_first = -1;
    int id;
    while (const char* text = afm_next_line(afm, &id)) {
        if (id == AFM_K_ENDKERNPAIRS) {
            if (left != 0)
                return 0;
            list.push_back(0);
            if (declared != 0)
                list.push_back(0);
            std::vector<uint32_t> values(list.size());
            for (size_t i = 0; i < list.size(); i++)
                values[i] = static_cast<uint32_t>(list[i]);
            for (size_t i : amounts)
                values[i] = static_cast<uint32_t>(int64_t{list[i]} - smallest);
            set_header32(AFM_H_KERNS, AFM_KERN_OFFSET);
            set_header16(AFM_H_KERN_MIN, smallest);
            return write_values(out, values, AFM_KERN_OFFSET);
        }
        if (id != AFM_K_KP && id != AFM_K_KPX)
            continue;
        Fields k{text};
        std::string first, second;
        double amount;
        if (!(k.word() && k.word(first) && k.word(second) && k.real(amount)))
            return 0;
        if (--left < 0)
            return 0;  // more pairs than declared
        int a = table_code(first), b = table_code(second);
        if (a < 0 || b < 0)
            continue;
        if (static_cast<uint32_t>(a) < header16(AFM_H_KERN_LOW))
            set_header16(AFM_H_KERN_LOW, a);
        // 65535 marks "no pair yet".
        uint32_t high = header16(AFM_H_KERN_HIGH);
        if (high == 0xFFFF || static_cast<uint32_t>(a) > high)
            set_header16(AFM_H_KERN_HIGH, a);
        if (a != previous_first) {
            if (previous_first >= 0)
                list.push_back(0);
            list.push_back(a);
            previous_first = a;
        }
        int32_t value = platform_saturate_i32(amount);
        list.push_back(b);
        amounts.push_back(list.size());
        list.push_back(value);
        if (value < smallest)
            smallest = value;
    }
    return 1;  // the file ended inside the section: nothing written
}

// The font-wide lines and the two sections; 0 on a malformed line.
int parse_body(FILE* afm, FILE* out)
{
    int id;
    while (const char* text = afm_next_line(afm, &id)) {
        Fields f{text};
        int32_t value;
        double real;
        switch (id) {
        case AFM_K_FONTNAME:
            if (!f.words(2))
                return 0;
            break;
        case AFM_K_UNDERLINEPOSITION:
        case AFM_K_UNDERLINETHICKNESS:
        case AFM_K_XHEIGHT:
        case AFM_K_CAPHEIGHT:
        case AFM_K_ASCENDER:
        case AFM_K_DESCENDER: {
            if (!(f.word() && f.integer(value)))
                return 0;
            static constexpr int offset_of[] = {
                0, 0, AFM_H_UNDERLINE_POSITION, AFM_H_UNDERLINE_THICKNESS, AFM_H_XHEIGHT,
                AFM_H_ASCENDER, AFM_H_DESCENDER, AFM_H_CAPHEIGHT,
            };
            set_header16(offset_of[id], value);  // the scale factor is 1.0
            break;
        }
        case AFM_K_FAMILYNAME:
        case AFM_K_WEIGHT: {
            const char* gap = std::strpbrk(text, " \t");
            if (!gap || !Fields{gap}.word())
                return 0;
            break;
        }
        case AFM_K_ITALICANGLE:
            if (!(f.word() && f.real(real)))
                return 0;
            break;
        case AFM_K_STARTCHARMETRICS:
            if (!char_metrics(afm, out))
                return 0;
            break;
        case AFM_K_STARTKERNPAIRS:
            if (!kern_pairs(afm, out, text))
                return 0;
            break;
        default:
            break;
        }
    }
    return 1;
}

// Compiles from an open AFM stream into an open output stream; closes
// both. 1 on success.
int compile_streams(FILE* afm, FILE* out, int set)
{
    glyph_set = set;
    empty_hash();
    keywords_pending = glyphs_pending = true;
    out_of_memory = false;
    std::memset(header, 0, sizeof header);
    set_header32(AFM_H_WIDTHS, -1);
    set_header32(AFM_H_KERNS, -1);
    int ok = 0;
    try {
        ok = parse_body(afm, out) && !out_of_memory &&
             afm_write_block(out, header, sizeof header, 0);
    } catch (...) {
        ok = 0;  // out of memory in a table
    }
    std::fclose(afm);
    if (std::fclose(out) != 0)
        ok = 0;
    // Lookups after the compile fill the hash anew for the same set.
    empty_hash();
    keywords_pending = glyphs_pending = true;
    return ok;
}

std::string temp_directory()
{
    const char* d = std::getenv("ITEMPDIR");
    std::string dir = d && *d ? d : platform_temp_path();
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

}  // namespace

// ---------------------------------------------------------------- entry points

unsigned afm_glyph_code(const char* name) noexcept
{
    if (!name)
        return AFM_NO_GLYPH;
    if (glyphs_pending) {
        try {
            insert_glyphs();
        } catch (...) {
            out_of_memory = true;  // no memory for the set's names
            return AFM_NO_GLYPH;
        }
    }
    size_t n = std::strlen(name);
    if (n >= 0xFFFFFFFEu)
        return AFM_NO_GLYPH;
    auto* key = static_cast<char*>(CorvidMalloc(static_cast<unsigned>(n + 2)));
    if (!key) {
        out_of_memory = true;
        return AFM_NO_GLYPH;
    }
    std::memcpy(key, name, n);
    key[n] = '/';
    key[n + 1] = '\0';
    const HashEntry* e = lookup(key, KIND_GLYPH);
    CorvidFree(key);
    return e ? e->value : AFM_NO_GLYPH;
}

const char* afm_next_line(FILE* afm, int* id) noexcept
{
    *id = AFM_K_UNKNOWN;
    if (!std::fgets(line, sizeof line, afm))
        return nullptr;
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
        line[--n] = '\0';
    if (keywords_pending)
        insert_keywords();
    Fields f{line};
    f.skip_space();
    const char* start = f.p;
    if (f.word()) {
        char word[kLineSize];
        size_t len = static_cast<size_t>(f.p - start);
        std::memcpy(word, start, len);
        word[len] = '\0';
        if (const HashEntry* e = lookup(word, KIND_KEYWORD))
            *id = e->value;
    }
    return line;
}

int afm_write_block(FILE* out, const void* data, size_t size, long offset) noexcept
{
    if (std::fseek(out, offset, SEEK_SET) != 0)
        return 0;
    return std::fwrite(data, 1, size, out) == size ? 1 : 0;
}

int afm_compile_file(const char* afm_path, const char* out_path, int set) noexcept
{
    FILE* out = std::fopen(out_path, "wb");
    if (!out)
        return 0;
    FILE* afm = std::fopen(afm_path, "r");
    if (!afm) {
        std::fclose(out);
        std::remove(out_path);
        return 0;
    }
    if (compile_streams(afm, out, set))
        return 1;
    std::remove(out_path);
    return 0;
}

int afm_compile_temp(const char* afm_path, int set, std::string& out_path) noexcept
{
    try {
        std::string path = temp_directory() + "tfXXXXXX";
        int fd = mkstemp(path.data());
        if (fd < 0)
            return 0;
        FILE* out = fdopen(fd, "wb");
        FILE* afm = out ? std::fopen(afm_path, "r") : nullptr;
        if (!afm) {
            if (out)
                std::fclose(out);
            else
                ::close(fd);
            std::remove(path.c_str());
            return 0;
        }
        if (!compile_streams(afm, out, set)) {
            std::remove(path.c_str());
            return 0;
        }
        out_path = std::move(path);
        return 1;
    } catch (...) {
        return 0;
    }
}
