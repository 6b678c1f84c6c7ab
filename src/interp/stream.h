// Buffered byte streams: files, strings, callbacks and the standard streams.
#ifndef SABLEX_INTERP_STREAM_H
#define SABLEX_INTERP_STREAM_H

#include <cstddef>
#include <cstdint>

struct SableStream;

using SableCallbackRead = int (*)(void* arg1, void* arg2, unsigned char* buf, int n);
using SableCloseCallback = int (*)(SableStream* stream, void* arg2);
using SableFdRead = int (*)(int fd, unsigned char* buf, int n);
using SableFdWrite = int (*)(int fd, const unsigned char* buf, int n);
using SableGetc = int (*)(SableStream* stream);
using SableUngetc = int (*)(int c, SableStream* stream);

struct SableStream {
    SableStream* next;       // open-stream list, newest first
    int32_t save_level;      // VM save level when made
    int32_t count;           // reading: unread bytes; writing: free bytes
    unsigned char* ptr;
    unsigned char* buffer;
    int32_t size;
    uint32_t flags;
    int32_t fd;
    char* name;              // from the interpreter allocator, or null
    int32_t filled;
    SableStream* tied;       // flushed before each fill
    SableCallbackRead callback_read;
    void* arg1;
    void* arg2;
    SableCloseCallback close_callback;
    SableFdRead read;
    SableFdWrite write;
    SableGetc getc;
    SableUngetc ungetc;
};

constexpr uint32_t PSF_READ = 0x1;
constexpr uint32_t PSF_WRITE = 0x2;
constexpr uint32_t PSF_OWNBUF = 0x8;
constexpr uint32_t PSF_EOF = 0x10;
constexpr uint32_t PSF_ERROR = 0x20;
constexpr uint32_t PSF_STRING = 0x40;
constexpr uint32_t PSF_STDFD = 0x80;
constexpr uint32_t PSF_RW = 0x100;
constexpr uint32_t PSF_CALLBACK = 0x1000;
constexpr uint32_t PSF_MARK = 0x80000000u;

// The standard streams (made at every job start) and the stream the
// document-structure preprocessor writes (null until it sets one).
extern SableStream* sable_stdin;
extern SableStream* sable_stdout;
extern SableStream* sable_stderr;
extern SableStream* dsc_output_stream;
// Size of the buffers streams allocate (4096; reset when outside 1..65535).
extern int psf_default_bufsize;

// ---------------------------------------------------------------- makers
// Each returns the new stream, or null when the record, the file or the
// copy cannot be had, or the mode is not "r", "w", "r+" or "w+".

// Opens a file (created with mode 0666 less the umask for "w").
SableStream* psf_open(const char* path, const char* mode);
// A stream over the descriptor `fd`, opened elsewhere for `mode`, named
// `path`; the descriptor is closed when no stream can be made (null, errno
// set), and refused when it is a directory (EISDIR).
SableStream* psf_adopt(int fd, const char* path, const char* mode);
SableStream* psf_fdopen(int fd, const char* mode);
// A stream over a private copy of the bytes.
SableStream* psf_sopen(const char* text, int length, const char* mode);
// A read stream whose fills call read(-1, buf, n).
SableStream* psf_procopen(SableFdRead read);
// A read stream whose fills call read(arg1, arg2, buf, n); close calls
// close(stream, arg2) once.
SableStream* psf_hookopen(void* arg1, void* arg2, SableCallbackRead read, SableCloseCallback close);
// Gives the stream a caller-owned buffer (freeing its own). Returns 0.
int psf_setbuf(SableStream* stream, unsigned char* buffer, int size);

// ---------------------------------------------------------------- reading and writing

// Refills the buffer and returns its first byte; -1 at end or on error.
int psf_filbuf(SableStream* stream);
// Flushes, then stores c: c, or -1 when the stream cannot be written.
int psf_flsbuf(int c, SableStream* stream);
// The default getc and ungetc slots.
int psf_getc(SableStream* stream);
int psf_ungetc(int c, SableStream* stream);
// Puts n bytes back in front of the unread ones, making room (moving the
// unread bytes, or growing an owned buffer) when the consumed part is too
// short: 0, or -1 for a stream that is not read or when no memory.
int psf_unread(SableStream* stream, const unsigned char* bytes, int n);
// Reads up to n bytes, straight from the buffer while the getc slot is the
// plain one: the bytes read, fewer only at the end of data or on error.
int psf_read_bytes(SableStream* stream, unsigned char* buf, int n);
// Reads n items of size bytes through the getc slot: whole items read.
int psf_read(void* buf, int size, int n, SableStream* stream);

inline int psf_getc_fast(SableStream* s)
{
    if (--s->count >= 0)
        return *s->ptr++;
    return psf_filbuf(s);
}
// Writes one byte: c, or -1.
inline int psf_putc(int c, SableStream* s)
{
    if (--s->count >= 0)
        return *s->ptr++ = static_cast<unsigned char>(c);
    return psf_flsbuf(c, s);
}
// Writes bytes through the buffer: 0, or -1 when the stream refused one.
int psf_write_bytes(SableStream* stream, const unsigned char* bytes, size_t n);

// Formatted text of any length to %stdout (flushed at once), and to the
// preprocessor's stream (nothing when none is set).
void psf_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dsc_out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Lists the open streams' descriptors on standard error (info).
void sable_list_open_streams() noexcept;

// Job start: %stdin (always empty), %stdout and %stderr (into the API's
// message buffer), and no job error. Raises VMerror when the records
// cannot be had.
void std_streams_init();
// The error the job reports (0 until it reports one): what %stdout and
// %stderr write carries its API code, so that errors a program catches
// and goes on from do not make the job fail.
extern int sable_job_error;
// Makes %stdout and %stderr again when the program closed them, so that
// the job's error report still reaches the host. Raises VMerror.
void sable_reopen_console();
// The write slot of %stdout and %stderr: the bytes to the message buffer.
int console_sink(int fd, const unsigned char* buf, int n);

// Closes a stream: runs its close callback once, flushes a written file
// stream, frees an owned buffer, closes a descriptor above 2, and marks it
// ended. Null gives -1; closing twice is harmless. The record stays.
int psf_close(SableStream* stream);
// Closes a stream however the scope that opened it is left.
struct SableStreamCloser {
    SableStream* stream;
    ~SableStreamCloser() { psf_close(stream); }
};
// Writes out the buffered bytes of a write stream: 0, or -1 on failure.
int psf_flush(SableStream* stream);

#endif
