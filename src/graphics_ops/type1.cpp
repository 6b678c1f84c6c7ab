// eexec, the bitstream switch and definefont for FontType 1.
#include "graphics_ops/type1.h"

#include <iterator>

#include "fonts/pipeline.h"
#include "graphics_ops/psfont.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/fileops.h"
#include "interp/codec.h"
#include "interp/memory.h"
#include "interp/scanner.h"
#include "interp/stream.h"
#include "interp/vm.h"

namespace {

// ---------------------------------------------------------------- records

// The cipher of Type 1 font programs (Adobe Type 1 Font Format 7.2).
constexpr uint16_t kEexecKey = 55665;
constexpr uint16_t kCipherC1 = 52845;
constexpr uint16_t kCipherC2 = 22719;
constexpr int kLeadingBytes = 4;
constexpr int kProbeBytes = 8;
constexpr int kBufferSize = 230;

struct CipherState {
    uint16_t r;
    unsigned char buffer[kBufferSize];
};

bool pipeline_switch = true;

// ---------------------------------------------------------------- helpers

unsigned char decipher(CipherState* s, unsigned char c)
{
    unsigned char plain = c ^ static_cast<unsigned char>(s->r >> 8);
    // Unsigned: the key wraps at 16 bits, and int arithmetic would overflow.
    s->r = static_cast<uint16_t>((unsigned(c) + s->r) * unsigned(kCipherC1) + kCipherC2);
    return plain;
}

// The next cipher byte of a hex section: two hex digits, every other byte
// skipped; -1 at the end of the source.
int next_hex_byte(SableStream* source)
{
    int value = 0;
    for (int digits = 0; digits < 2;) {
        int c = source->getc(source);
        if (c < 0)
            return -1;
        int v = hex_digit_value(c);
        if (v < 0)
            continue;
        value = value << 4 | v;
        digits++;
    }
    return value;
}

int read_deciphered(SableStream* source, CipherState* s, unsigned char* buf, int n, bool hex)
{
    int got = 0;
    while (got < n) {
        int c = hex ? next_hex_byte(source) : source->getc(source);
        if (c < 0)
            break;
        buf[got++] = decipher(s, static_cast<unsigned char>(c));
    }
    // The stream layer reads 0 as the end of the data and -1 as a failure.
    if (got == 0 && (source->flags & PSF_ERROR))
        return -1;
    return got;
}

// Probes the first bytes of the data: true when they are all hex digits.
// The bytes are put back. ioerror when the data end within the probe.
bool probe_hex(SableStream* source)
{
    int c;
    while ((c = source->getc(source)) == '\n') {
    }
    if (c < 0)
        sable_error(SABLE_IOERROR);
    source->ungetc(c, source);
    int n = source->count >= 1 && source->count < kProbeBytes ? source->count : kProbeBytes;
    unsigned char probe[kProbeBytes];
    bool hex = true;
    int got = 0;
    while (got < n) {
        c = source->getc(source);
        if (c < 0) {
            psf_unread(source, probe, got);
            sable_error(SABLE_IOERROR);
        }
        probe[got++] = static_cast<unsigned char>(c);
        if (hex_digit_value(c) < 0) {
            hex = false;
            break;
        }
    }
    if (psf_unread(source, probe, got) < 0)
        sable_error(SABLE_VMERROR);
    return hex;
}

// The source stream of the operand: the file's own, or a stream over a
// copy of the string (closed by the guard unless the eexec stream took it).
SableStream* eexec_source(const SableObject& operand)
{
    if (sable_is(operand, SABLE_T_FILE)) {
        psfile_check_read_access(operand);
        if (!psfile_stream_readable(operand.value.file))
            sable_error(SABLE_INVALIDACCESS);
        return operand.value.file;
    }
    if (!sable_is(operand, SABLE_T_STRING))
        sable_error(SABLE_TYPECHECK);
    psfile_check_read_access(operand);
    SableStream* s = psf_sopen(reinterpret_cast<const char*>(operand.value.s), operand.length, "r");
    if (!s)
        sable_error(SABLE_VMERROR);
    return s;
}

// The stream over a string source is closed with the eexec stream.
int eexec_close_with_source(SableStream* stream, void* state)
{
    psf_close(static_cast<SableStream*>(stream->arg1));
    return eexec_close(stream, state);
}

// Closes what eexec opened when it fails before the deciphering stream
// owns it.
struct SetupGuard {
    SableStream* string_source = nullptr;
    CipherState* state = nullptr;
    ~SetupGuard()
    {
        if (string_source)
            psf_close(string_source);
        if (state)
            sable_free(state);
    }
};

// systemdict stays on the dictionary stack while the deciphered text runs,
// and comes off however it ends.
int run_under_systemdict(SableObject program)
{
    sable_dict_begin(&sable_systemdict);
    int flag;
    try {
        flag = psfont_execute(&program);
    } catch (...) {
        try {
            sable_dict_end();
        } catch (const SableError&) {
        }
        throw;
    }
    sable_dict_end();
    return flag;
}

// ---------------------------------------------------------------- operators

void op_eexec()
{
    SableObject operand = sable_pop();
    SetupGuard guard;
    SableStream* source = eexec_source(operand);
    if (source != operand.value.file || !sable_is(operand, SABLE_T_FILE))
        guard.string_source = source;
    guard.state = static_cast<CipherState*>(sable_malloc(sizeof(CipherState)));
    if (!guard.state)
        sable_error(SABLE_VMERROR);
    guard.state->r = kEexecKey;
    bool hex = probe_hex(source);
    unsigned char leading[kLeadingBytes];
    read_deciphered(source, guard.state, leading, kLeadingBytes, hex);
    SableStream* plain = psf_hookopen(source, guard.state, hex ? eexec_read_hex : eexec_read_binary,
                                      guard.string_source ? eexec_close_with_source : eexec_close);
    if (!plain)
        sable_error(SABLE_VMERROR);
    psf_setbuf(plain, guard.state->buffer, kBufferSize);
    guard.string_source = nullptr;
    guard.state = nullptr;
    run_under_systemdict(sable_file_obj(plain, true));
}

void op_bitstream()
{
    pipeline_switch = sable_pop_type(SABLE_T_BOOLEAN).value.i == 0;
}

const SableOperator eexec_op = {.handler = op_eexec, .unwind = nullptr, .name = "eexec"};
const SableOperator bitstream_op = {.handler = op_bitstream, .unwind = nullptr, .name = "bitstream"};

}  // namespace

// ---------------------------------------------------------------- entry points

void type1_init()
{
    pipeline_switch = true;
    add_op(&eexec_op);
    if (sable_extensions)
        add_op(&bitstream_op);
}

void definefont_type1(const SableObject* key, const SableObject* font)
{
    if (pipeline_switch)
        pipeline_define_type1_font(key, font);
}

int eexec_read_hex(void* source, void* state, unsigned char* buf, int n)
{
    return read_deciphered(static_cast<SableStream*>(source), static_cast<CipherState*>(state), buf, n, true);
}

int eexec_read_binary(void* source, void* state, unsigned char* buf, int n)
{
    return read_deciphered(static_cast<SableStream*>(source), static_cast<CipherState*>(state), buf, n, false);
}

int eexec_close(SableStream*, void* state)
{
    sable_free(state);
    return 0;
}
