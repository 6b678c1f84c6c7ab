// The decode filters. Each filter is a callback stream over its source; the
// decoding rules are those of the PostScript Language Reference (3.13,
// "Filters"), with the end-of-data flags shared by all filters of a kind.
// Malformed data never raises: what it decodes to is stated at each filter.
#include "interp/filter.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#include "interp/codec.h"
#include "interp/control.h"
#include "interp/error.h"
#include "interp/fileops.h"
#include "interp/name.h"
#include "interp/stream.h"
#include "interp/vm.h"

int filter_ascii85_eod = 0;
int filter_asciihex_eod = 0;
int filter_runlength_eod = 0;

namespace {

// ---------------------------------------------------------------- helpers

SableStream* source_of(void* arg) { return static_cast<SableStream*>(arg); }

void check_source(const SableStream* s)
{
    if (!psfile_stream_readable(s))
        sable_error(SABLE_INVALIDACCESS);
}

struct FilterKind {
    const char* name;
    SableCallbackRead read;
};

// Compared case-sensitively; any other name is undefined.
const FilterKind filter_kinds[] = {
    {"ASCII85Decode", filter_ascii85},
    {"ASCIIHexDecode", filter_asciihex},
    {"CCITTFaxDecode", filter_ccittfax},
    {"RunLengthDecode", filter_runlength},
    {"LZWDecode", filter_passthrough},
    {"DCTDecode", filter_passthrough},
};

SableCallbackRead find_filter(const SableName* name)
{
    for (const FilterKind& k : filter_kinds) {
        size_t len = std::strlen(k.name);
        if (size_t(name_length(name)) == len && std::memcmp(name_text(name), k.name, len) == 0)
            return k.read;
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- small services

int getc_skip_blanks(SableStream* s)
{
    int c;
    do
        c = s->getc(s);
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r');
    return c;
}

// ---------------------------------------------------------------- read functions

// Bytes that are neither digits, blanks nor > are passed over, as
// readhexstring does.
int filter_asciihex(void* arg1, void*, unsigned char* buf, int n)
{
    SableStream* src = source_of(arg1);
    if (filter_asciihex_eod)
        return 0;
    check_source(src);
    int out = 0;
    int high = -1;
    while (out < n) {
        int c = getc_skip_blanks(src);
        if (c < 0 || c == '>') {
            // An odd last digit is the high half of a last byte.
            if (high >= 0)
                buf[out++] = static_cast<unsigned char>(high << 4);
            filter_asciihex_eod = 1;
            return out;
        }
        if (hex_pair_add(high, hex_digit_value(c), buf[out]))
            out++;
    }
    return out;
}

// A group is begun only with at least 4 bytes of room left, so a call
// delivers whole groups. ~ ends the data whatever byte follows it (the
// byte is consumed). A group above 2^32 - 1 keeps its low 32 bits.
int filter_ascii85(void* arg1, void*, unsigned char* buf, int n)
{
    SableStream* src = source_of(arg1);
    if (filter_ascii85_eod)
        return 0;
    check_source(src);
    int out = 0;
    uint32_t acc = 0;
    int k = 0;
    while (n - out >= 4) {
        int c = src->getc(src);
        if (c < 0 || c == '~') {
            if (c == '~')
                src->getc(src);
            filter_ascii85_eod = 1;
            return out + finish_ascii85_group(acc, k, buf + out);
        }
        if (c == 'z' && k == 0) {
            std::memset(buf + out, 0, 4);
            out += 4;
            continue;
        }
        if (c < '!' || c > 'u')
            continue;
        acc = acc * 85 + uint32_t(c - '!');
        if (++k == 5) {
            put_be32(acc, buf + out);
            out += 4;
            acc = 0;
            k = 0;
        }
    }
    return out;
}

// A run that would bring this call's bytes to n or beyond is left for the
// next call, its length byte pushed back into the source. Only a run longer
// than the whole buffer (a buffer under 129 bytes) is split, the rest of it
// pushed back as a shorter run.
int filter_runlength(void* arg1, void*, unsigned char* buf, int n)
{
    SableStream* src = source_of(arg1);
    if (filter_runlength_eod)
        return 0;
    check_source(src);
    int out = 0;
    while (!(src->flags & PSF_EOF)) {
        int length = src->getc(src);
        if (length < 0)
            break;
        if (length == 128) {
            filter_runlength_eod = 1;
            return out;
        }
        int run = length < 128 ? length + 1 : 257 - length;
        if (out > 0 && out + run >= n) {
            const unsigned char back = static_cast<unsigned char>(length);
            if (src->ungetc(length, src) < 0)
                psf_unread(src, &back, 1);
            return out;
        }
        int take = run <= n ? run : n;
        if (length < 128) {
            int got = psf_read_bytes(src, buf, take);
            if (got < take) {
                out += got;  // the source ended inside the run
                break;
            }
            if (take < run) {
                const unsigned char rest = static_cast<unsigned char>(run - take - 1);
                psf_unread(src, &rest, 1);
            }
        } else {
            int byte = src->getc(src);
            if (byte < 0)
                break;
            std::memset(buf, byte, size_t(take));
            if (take < run) {
                int left = run - take;
                // One byte left is a literal run of one.
                const unsigned char rest[2] = {
                    static_cast<unsigned char>(left == 1 ? 0 : 257 - left),
                    static_cast<unsigned char>(byte)};
                psf_unread(src, rest, 2);
            }
        }
        out += take;
        buf += take;
        if (take < run)
            return out;
    }
    filter_runlength_eod = 1;
    return out;
}

// LZW and DCT data pass unchanged to the image operators. An ASCII85 or
// ASCIIHex filter that has ended ends these too: they are usually stacked
// on one. Having no end mark of their own, they end with their source: the
// fill after the last bytes finds it ended, which is no access error.
int filter_passthrough(void* arg1, void*, unsigned char* buf, int n)
{
    SableStream* src = source_of(arg1);
    if (filter_ascii85_eod || filter_asciihex_eod)
        return 0;
    if ((src->flags & (PSF_READ | PSF_EOF | PSF_ERROR)) == (PSF_READ | PSF_EOF))
        return 0;
    check_source(src);
    return psf_read_bytes(src, buf, n);
}

// Fax data has no decoder here: it passes unchanged like LZW and DCT data.
int filter_ccittfax(void* arg1, void* arg2, unsigned char* buf, int n)
{
    return filter_passthrough(arg1, arg2, buf, n);
}

int filter_close(SableStream*, void*) { return 0; }

// ---------------------------------------------------------------- image data

int read_stream_bytes(SableStream* s, unsigned char* buf, int n)
{
    filter_ascii85_eod = filter_asciihex_eod = filter_runlength_eod = 0;
    int got = psf_read_bytes(s, buf, n);
    if (got < n)
        std::memset(buf + got, 0xFF, size_t(n - got));
    return 0;
}

// ---------------------------------------------------------------- operator

void filter_op()
{
    sable_need(2);
    SableObject name = sable_pop_type(SABLE_T_NAME);
    if (sable_ostack.count > 0 && sable_is(sable_operand(0), SABLE_T_DICT))
        sable_pop();  // the parameter dictionary is accepted and ignored
    SableObject source = sable_pop_type(SABLE_T_FILE);
    psfile_read_stream(source);
    SableCallbackRead read = find_filter(name.value.name);
    if (!read)
        sable_error(SABLE_UNDEFINED);  // passing the bytes on raw would misread them
    SableStream* f = psf_hookopen(source.value.file, nullptr, read, filter_close);
    if (!f)
        sable_error(SABLE_VMERROR);
    sable_opush(sable_file_obj(f));
}
