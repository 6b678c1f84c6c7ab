// Type 1 font files: PFB and Macintosh POST-resource fonts unpacked into
// temporary text fonts, the bookkeeping of those files, and the entry that
// loads a font file into the current font.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fonts/type1/t1_impl.h"
#include "platform/paths.h"

// ---------------------------------------------------------------- records

struct T1FileCache {
    // The most entries kept. At 0 nothing is cached, and only last_font and last_parsed tell what
    // was loaded.
    int32_t limit;
    int32_t count;
    // Oldest entry, the first to be evicted; new ones are linked in after last.
    T1FileCacheEntry* first;
    T1FileCacheEntry* last;
};

namespace {

constexpr int kPathMax = 1024;
constexpr int kBytesPerLine = 32;

// The pair of streams of the one unpacking under way; open_streams sets both or neither, and
// close_streams puts both back to null.
FILE* unpack_in;
FILE* unpack_out;
char temp_dir[kPathMax];
bool temp_dir_known;
// The path last asked for and the file really parsed for it. They are equal for a plain text font
// and differ when last_parsed is an unpacked temporary file, so they must be set and cleared
// together.
char last_font[kPathMax];
char last_parsed[kPathMax];
T1FileCache* cache;

// ---------------------------------------------------------------- helpers

void clear_last()
{
    last_font[0] = '\0';
    last_parsed[0] = '\0';
}

bool ensure_cache()
{
    // Made on first use and again after t1_file_cache_reset, each time with a limit of 5 entries.
    if (cache)
        return true;
    cache = static_cast<T1FileCache*>(t1_alloc(sizeof(T1FileCache)));
    if (!cache)
        return false;
    *cache = T1FileCache{5, 0, nullptr, nullptr};
    return true;
}

void evict_oldest()
{
    // The list must not be empty here; callers check count or first beforehand. Freeing the entry
    // deletes its temporary file as well.
    T1FileCacheEntry* e = cache->first;
    cache->first = e->next;
    if (cache->last == e)
        cache->last = nullptr;
    cache->count--;
    t1_file_cache_free_entry(e);
}

// The library's temporary directory, without a trailing "/".
const char* temporary_directory()
{
    // Looked up once and kept until t1_file_cache_reset, so a change of ITEMPDIR in between has no
    // effect. An empty ITEMPDIR counts as unset.
    if (!temp_dir_known) {
        const char* dir = std::getenv("ITEMPDIR");
        // Declared outside the if because dir may point into it until the snprintf below has
        // copied the text.
        std::string fallback;
        if (!dir || !*dir) {
            fallback = platform_temp_path();
            dir = fallback.c_str();
        }
        std::snprintf(temp_dir, sizeof temp_dir, "%s", dir);
        size_t n = std::strlen(temp_dir);
        // Stops at one character so that "/" itself survives: "/tmp//" becomes "/tmp", while "//"
        // becomes "/".
        while (n > 1 && temp_dir[n - 1] == '/')
            temp_dir[--n] = '\0';
        temp_dir_known = true;
    }
    return temp_dir;
}

// Without an output stream (a caller only checking a file) nothing is
// written. Font files are read and written by the job's thread alone, so
// the byte calls take no stream lock.
void put_byte(int c)
{
    if (unpack_out)
        putc_unlocked(c, unpack_out);
}

void put_text_byte(int c)
{
    // Each carriage return turns into a line feed on its own, so a CR LF pair comes out as two
    // line feeds.
    put_byte(c == '\r' ? '\n' : c);
}

// Two hexadecimal digits; a line feed after every 32 bytes of a line.
void put_hex_byte(int c, int* line)
{
    static const char digits[] = "0123456789abcdef";
    put_byte(digits[(c >> 4) & 15]);
    put_byte(digits[c & 15]);
    // The caller owns the count, which lets a line run on over several calls; 32 bytes make 64
    // digits.
    if (++*line == kBytesPerLine) {
        put_byte('\n');
        *line = 0;
    }
}

// The PFB reader counts the file's bytes down; reading past them is the
// premature end.
struct SizedInput {
    FILE* file;
    int64_t remaining;
    bool premature;

    int take()
    {
        // Past the end the result is 0xFF, which is also a valid data byte, so callers must test
        // premature rather than the value. The message is given once, however often take is called
        // afterwards.
        if (remaining <= 0) {
            if (!premature)
                t1_message(1, "Error:  Premature end of input.\n");
            premature = true;
            return 0xFF;
        }
        remaining--;
        int c = getc_unlocked(file);
        return c < 0 ? 0xFF : c;
    }
};

bool is_space(int c)
{
    // A zero byte counts as white space too, so zero padding before "%!" is skipped.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\0';
}

// Opens the output for the unpacker: the temporary file made by mkstemp,
// never through a link.
FILE* open_output(const char* path)
{
    // Truncation matters on the second attempt of t1_unpack_file: it throws away what the segment
    // reader had already written.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    // The stream owns the descriptor once fdopen succeeds; until then it has to be closed by hand.
    FILE* f = ::fdopen(fd, "wb");
    if (!f)
        ::close(fd);
    return f;
}

void close_streams()
{
    // Null streams are skipped and closed ones set to null, so calling this twice in a row does
    // nothing the second time.
    if (unpack_in)
        std::fclose(unpack_in);
    if (unpack_out)
        std::fclose(unpack_out);
    unpack_in = nullptr;
    unpack_out = nullptr;
}

bool open_streams(const char* in_path, const char* out_path)
{
    unpack_in = std::fopen(in_path, "rb");
    // The output is opened only after the input, so a font that cannot be read leaves the output
    // file untouched.
    unpack_out = unpack_in ? open_output(out_path) : nullptr;
    if (!unpack_out) {
        close_streams();
        return false;
    }
    return true;
}

int64_t file_size(FILE* f)
{
    struct stat st;
    if (::fstat(::fileno(f), &st) != 0 || st.st_size < 0)
        return -1;
    return st.st_size;
}

// The POST-resource layout: records after the first "%!", the header six
// bytes before it.
int unpack_post_resource()
{
    // The search below leaves pos at the "!" of the first "%!". With "%" at offset 6 and "!" at 7,
    // the header starts at 7 - 1 - 6 = 0.
    int64_t size = file_size(unpack_in);
    int prev = -1, c;
    int64_t pos = 0;
    while ((c = getc_unlocked(unpack_in)) >= 0) {
        if (prev == '%' && c == '!')
            break;
        prev = c;
        pos++;
    }
    // Fails when there is no "%!" at all, or fewer than six bytes stand before it to hold a
    // header.
    if (c < 0 || pos - 1 - 6 < 0)
        return -1;
    int64_t at = pos - 1 - 6;
    bool error = false;
    int line = 0;
    while (at + 6 <= size) {
        // Each record is reached by an absolute seek, so the position does not depend on how much
        // of the record before was read.
        if (std::fseek(unpack_in, static_cast<long>(at), SEEK_SET) != 0)
            break;
        unsigned char h[6];
        if (std::fread(h, 1, 6, unpack_in) != 6)
            break;
        // The length is big-endian and counts the type byte and the byte after it, hence the 2
        // taken off. Bytes 00 00 02 02 give 514, so 512 data bytes follow and the next header is
        // 518 bytes on.
        int64_t length = (int64_t{h[0]} << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
        int type = h[4];
        int64_t data = length - 2;
        // Type 5 ends the font. Without it the loop ends when fewer than six bytes are left.
        if (type == 5)
            break;
        if (type == 3 || type > 5 || data < 0 || at + 6 + data > size) {
            // Not a record header: look for one at the next byte.
            error = true;
            // Moving on by one byte tries every offset until something passes for a header. The
            // error flag stays set, so the result is -1 even if later records are copied.
            at++;
            continue;
        }
        for (int64_t i = 0; i < data; i++) {
            int b = getc_unlocked(unpack_in);
            if (b < 0)
                break;
            // Types 2, 1 and 4 are written, while data of type 0 is read and dropped. The hex line
            // count carries over from one type 2 record to the next, so lines stay 32 bytes long
            // across their border.
            if (type == 2)
                put_hex_byte(b, &line);
            else if (type == 1 || type == 4)
                put_text_byte(b);
        }
        at += 6 + data;
    }
    return error ? -1 : 1;
}

}  // namespace

// ---------------------------------------------------------------- unpacking

// Copies the PFB segments of `in` to the unpacker's output: 0 after the end
// segment, 1 for a text font, -1 otherwise.
int t1_unpack_segments(FILE* in)
{
    int64_t size = file_size(in);
    if (size < 0)
        return -1;
    // The size from fstat is the budget for every read below, which lets a segment length be
    // checked before any of its bytes are taken.
    SizedInput input{in, size, false};
    for (;;) {
        int c = input.take();
        if (input.premature)
            return -1;
        // Without the 0x80 marker this is either a text font, known by "%!" after optional white
        // space, or not a font for this reader. Nothing is copied in that case.
        if (c != 0x80) {
            while (is_space(c) && !input.premature)
                c = input.take();
            if (c == '%' && !input.premature && input.take() == '!' && !input.premature)
                return 1;
            return -1;
        }
        int type = input.take();
        // The end segment is only marker and type, so it must be recognised before the four length
        // bytes are read.
        if (type == 3 && !input.premature)
            return 0;
        int64_t length = 0;
        // The length is little-endian: bytes 00 02 00 00 give 2 << 8 = 512. Bytes missing at the
        // end of the file come in as 0xFF, so the value counts only after the premature test that
        // follows.
        for (int i = 0; i < 4; i++)
            length |= static_cast<int64_t>(input.take()) << (8 * i);
        if (input.premature)
            return -1;
        if (type != 1 && type != 2) {
            t1_message(2, "Error: Invalid segment type %d.\n", type);
            return -1;
        }
        // A length beyond the file's end is refused before anything of it
        // is copied.
        if (length > input.remaining) {
            // Emptying the budget and taking once more makes take() print its premature-end
            // message.
            input.remaining = 0;
            input.take();
            return -1;
        }
        int line = 0;
        for (int64_t i = 0; i < length; i++) {
            int b = input.take();
            if (type == 1)
                put_text_byte(b);
            else
                put_hex_byte(b, &line);
        }
        // Ends a hex line left short, so that the next segment starts on a line of its own; a full
        // line already has its line feed.
        if (type == 2 && line != 0)
            put_byte('\n');
    }
}

int t1_unpack_file(const char* in_path, const char* out_path)
{
    if (!open_streams(in_path, out_path))
        return -1;
    // The segment reader goes first. Its 0 becomes 1 here (unpacked), its 1 becomes 0 (text font,
    // parse the original), and -1 leads to the POST-resource attempt.
    int result = t1_unpack_segments(unpack_in);
    close_streams();
    if (result == 0)
        return 1;
    if (result == 1) {
        // A text font needs no copy, so the output file is deleted and the caller must not use its
        // name any more.
        if (*out_path)
            std::remove(out_path);
        return 0;
    }
    // Opening again starts the input from its beginning and empties the output. If this attempt
    // fails too, the output file is left for the caller to delete.
    if (!open_streams(in_path, out_path))
        return -1;
    result = unpack_post_resource();
    close_streams();
    return result;
}

void t1_unpack_reset()
{
    close_streams();
}

// ---------------------------------------------------------------- the file cache

int t1_file_cache_limit(int n)
{
    // A negative limit is refused and the old one stays; 0 is valid and turns caching off.
    if (n < 0)
        return 0;
    if (!ensure_cache())
        return 0;
    cache->limit = n;
    // A lower limit takes effect at once: going from 5 to 2 with four entries evicts the two
    // oldest, temporary files included.
    while (cache->count > cache->limit)
        evict_oldest();
    return 1;
}

int t1_file_cache_add(T1FileCacheEntry* entry)
{
    // On 0 the entry still belongs to the caller; on 1 the cache owns it with its strings and
    // temporary file. Duplicate paths are not looked for, so add only after a failed search.
    if (!cache || !entry)
        return 0;
    // Makes room before linking: at limit 5 with five entries, one goes and the count returns to
    // 5.
    while (cache->count > 0 && cache->count >= cache->limit)
        evict_oldest();
    entry->next = nullptr;
    if (!cache->first) {
        cache->first = cache->last = entry;
        cache->count = 1;
        return 1;
    }
    if (!cache->last) {
        cache->last = cache->first;
        while (cache->last->next)
            cache->last = cache->last->next;
    }
    cache->last->next = entry;
    cache->last = entry;
    cache->count++;
    return 1;
}

void t1_file_cache_free_entry(T1FileCacheEntry* entry)
{
    if (!entry)
        return;
    // The file is deleted while its name is still allocated. The entry must already be out of the
    // list, since no links are mended here.
    if (entry->temp_file && *entry->temp_file)
        std::remove(entry->temp_file);
    t1_free(entry->font_file);
    t1_free(entry->temp_file);
    t1_free(entry);
}

int t1_file_cache_forget(const char* path)
{
    if (!ensure_cache())
        return 1;
    // Without caching there is no list to search, so the last font is forgotten whatever path is
    // given.
    if (cache->limit < 1) {
        // Equal names mean the font was parsed from its own file, which must not be deleted.
        if (std::strcmp(last_font, last_parsed) != 0) {
            if (*last_parsed)
                std::remove(last_parsed);
            clear_last();
        }
        return 1;
    }
    if (path && *path) {
        T1FileCacheEntry* prev = nullptr;
        for (T1FileCacheEntry* e = cache->first; e; prev = e, e = e->next) {
            if (std::strcmp(e->font_file, path) != 0)
                continue;
            (prev ? prev->next : cache->first) = e->next;
            if (cache->last == e)
                cache->last = prev;
            cache->count--;
            t1_file_cache_free_entry(e);
            break;
        }
    }
    // The temporary file may just have been deleted with its entry, so the shortcut for reopening
    // the last font must go too.
    if (path && std::strcmp(path, last_font) == 0)
        clear_last();
    return 1;
}

void t1_file_cache_reset()
{
    // The cache holds heap blocks and temporary files of the last job:
    // both go now rather than pile up over jobs.
    if (cache) {
        while (cache->first)
            evict_oldest();
        t1_free(cache);
        cache = nullptr;
    }
    if (*last_parsed && std::strcmp(last_font, last_parsed) != 0)
        std::remove(last_parsed);
    clear_last();
    // Makes the next job read ITEMPDIR afresh.
    temp_dir_known = false;
    temp_dir[0] = '\0';
}

// ---------------------------------------------------------------- opening a font file

int t1_open_font_file(const char* path, int* is_standard, int bold, const char* const* encoding)
{
    // Checked first because the path is later copied into buffers of kPathMax bytes, where a cut
    // name would stand for another file.
    if (std::strlen(path) >= kPathMax) {
        t1_message(2, "type1: font file name too long\n");
        return 0;
    }
    char parse[kPathMax];
    bool temporary = false;
    // The same font again: the file parsed last time is parsed once more, with no search and no
    // unpacking.
    if (*last_font && std::strcmp(path, last_font) == 0) {
        std::snprintf(parse, sizeof parse, "%s", last_parsed);
    } else {
        if (!ensure_cache())
            return 0;
        if (cache->limit < 1 && *last_font && *last_parsed && std::strcmp(last_font, last_parsed) != 0) {
            std::remove(last_parsed);
            clear_last();
        }
        bool hit = false;
        if (cache->limit >= 1) {
            // Only unpacked fonts have entries, so a text font misses here each time and is
            // examined again by t1_unpack_file.
            for (T1FileCacheEntry* e = cache->first; e; e = e->next) {
                if (std::strcmp(e->font_file, path) == 0) {
                    std::snprintf(parse, sizeof parse, "%s", e->temp_file);
                    hit = true;
                    break;
                }
            }
        }
        if (!hit) {
            char temp[kPathMax];
            int n = std::snprintf(temp, sizeof temp, "%s/%s", temporary_directory(), "fontXXXXXX");
            if (n < 0 || n >= kPathMax) {
                t1_message(2, "type1: temporary directory name too long\n");
                clear_last();
                return 0;
            }
            // mkstemp replaces the X's in temp and creates the file, which reserves the name. The
            // descriptor is closed again because the unpacker opens the file by name.
            int fd = ::mkstemp(temp);
            if (fd < 0) {
                t1_message(2, "type1: cannot make a temporary file in %s\n", temporary_directory());
                clear_last();
                return 0;
            }
            ::close(fd);
            int unpacked = t1_unpack_file(path, temp);
            if (unpacked < 0) {
                std::remove(temp);
                clear_last();
                return 0;
            }
            if (unpacked == 0) {
                std::snprintf(parse, sizeof parse, "%s", path);
            } else {
                std::snprintf(parse, sizeof parse, "%s", temp);
                temporary = true;
                if (cache->limit >= 1) {
                    auto* e = static_cast<T1FileCacheEntry*>(t1_alloc(sizeof(T1FileCacheEntry)));
                    char* f = e ? t1_copy_text(path) : nullptr;
                    char* t = f ? t1_copy_text(temp) : nullptr;
                    // Each allocation depends on the one before, so testing the last covers all
                    // three.
                    if (!t) {
                        t1_free(f);
                        t1_free(e);
                        std::remove(temp);
                        clear_last();
                        return 0;
                    }
                    *e = T1FileCacheEntry{f, t, nullptr};
                    // From here the cache deletes the file, so temporary is cleared and a failed
                    // load leaves it in place.
                    t1_file_cache_add(e);
                    temporary = false;
                }
            }
        }
    }
    bool keep = cache && cache->limit >= 1;
    // parse is the original file, a cached copy or a fresh temporary file; only the last is
    // deleted when loading fails.
    if (!pipe_load_font(parse, is_standard, bold, encoding)) {
        if (temporary && !keep)
            std::remove(parse);
        clear_last();
        return 0;
    }
    // Recorded only after a successful load, so the shortcut at the top cannot pick a font that
    // failed.
    std::snprintf(last_font, sizeof last_font, "%s", path);
    std::snprintf(last_parsed, sizeof last_parsed, "%s", parse);
    float m[4];
    for (int i = 0; i < 4; i++)
        m[i] = t1_font.values.FontMatrix[i];
    pipe_to_fixed_matrix(m);
    pipe_set_transform(m);
    // With caching off the unpacked copy goes as soon as it is parsed, and the names with it, so
    // the next open of this path unpacks again.
    if (!keep) {
        if (std::strcmp(parse, path) != 0)
            std::remove(parse);
        clear_last();
    }
    return 1;
}
