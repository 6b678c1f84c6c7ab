// Streams: makers, buffered reading and writing, formatted output and the
// standard streams.
#include "interp/stream.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "api/messages.h"
#include "interp/diag.h"
#include "interp/error.h"
#include "interp/interrupt.h"
#include "interp/memory.h"
#include "interp/strops.h"
#include "interp/vm.h"
#include "interp/vm_impl.h"

// Moves bytes between the interpreter and descriptors, strings or callbacks through one buffered
// record. In the buffer, ptr is the next position and count is the number of unread bytes when
// reading, or the room left when writing. psf_filbuf refills it and psf_flush empties it, using
// the functions stored in the record, so a maker decides where the bytes go. End of data and
// errors are kept as flags that stop later transfers. std_streams_init sets up the standard
// streams, and sable_reopen_console replaces the two output ones when they can no longer be
// written.
SableStream* sable_stdin = nullptr;
SableStream* sable_stdout = nullptr;
SableStream* sable_stderr = nullptr;
SableStream* dsc_output_stream = nullptr;
// Size of the next buffer give_buffer makes; a value outside 1 to 65535 is put back to 4096 there.
int psf_default_bufsize = 4096;

namespace {

// ---------------------------------------------------------------- helpers

// The flags for "r", "w", "r+" or "w+"; 0 for any other mode.
uint32_t mode_flags(const char* mode)
{
    // The mode must match exactly, so rb, rw and r+b all give 0.
    if ((mode[0] != 'r' && mode[0] != 'w') || (mode[1] && (mode[1] != '+' || mode[2])))
        return 0;
    if (mode[1] == '+')
        return PSF_RW;
    return mode[0] == 'w' ? PSF_WRITE : PSF_READ;
}

// A pipe, a FIFO or a terminal may never deliver: the wait is cut into
// slices so that a host cancel ends it (the read fails, and the executor
// then ends the job); an endless source such as /dev/zero fails the same
// way once cancelled.
int read_fd(int fd, unsigned char* buf, int n)
{
    for (;;) {
        if (sable_host_cancel.load(std::memory_order_relaxed)) {
            errno = ECANCELED;  // not EINTR, which the fill retries
            return -1;
        }
        pollfd p{fd, POLLIN, 0};
        // Each slice lasts 100 milliseconds, so a cancel is noticed within about that time. A
        // regular file is ready at once and does not wait.
        int ready = ::poll(&p, 1, 100);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            break;
    }
    return static_cast<int>(::read(fd, buf, size_t(n)));
}
int write_fd(int fd, const unsigned char* buf, int n) { return static_cast<int>(::write(fd, buf, size_t(n))); }
// %stdin: the host's standard input is not the document's.
int read_nothing(int, unsigned char*, int) { return 0; }
// Nor is writing to it.
int refuse_write(int, const unsigned char*, int)
{
    // Any value but EINTR will do, as psf_flush repeats a write only for that one.
    errno = EBADF;
    return -1;
}

// Leaves ptr and count to the caller, because a reader starts with nothing unread and a writer
// with the whole buffer free.
bool give_buffer(SableStream* s)
{
    if (psf_default_bufsize < 1 || psf_default_bufsize > 65535)
        psf_default_bufsize = 4096;
    s->buffer = static_cast<unsigned char*>(sable_malloc(static_cast<unsigned>(psf_default_bufsize)));
    if (!s->buffer)
        return false;
    s->size = psf_default_bufsize;
    s->flags |= PSF_OWNBUF;
    return true;
}

// A fresh empty read buffer for a stream that has none: false without
// memory.
bool ensure_read_buffer(SableStream* s)
{
    if (s->buffer)
        return true;
    if (!give_buffer(s))
        return false;
    s->ptr = s->buffer;
    s->count = 0;
    return true;
}

// No buffer is made yet; the first fill, flush or byte put back gets one.
SableStream* new_stream(uint32_t flags, int fd, SableFdRead read = read_fd,
                        SableFdWrite write = write_fd)
{
    SableStream* s = sable_new_stream_record();
    if (!s)
        return nullptr;
    s->flags = flags;
    s->fd = fd;
    s->read = read;
    s->write = write;
    s->getc = psf_getc;
    s->ungetc = psf_ungetc;
    return s;
}

// Writes a formatted text through a stream's buffer, flushing as it goes.
void stream_vprintf(SableStream* s, const char* format, va_list ap)
{
    if (!s || (s->flags & (PSF_EOF | PSF_ERROR)))
        return;
    va_list copy;
    // The first vsnprintf uses up its argument list, and a long text has to be formatted a second
    // time from the start.
    va_copy(copy, ap);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return;
    std::string big;
    const char* text = small;
    // n does not count the final zero: 511 characters still fit the small array, 512 need the
    // string.
    if (static_cast<size_t>(n) >= sizeof small) {
        big.resize(size_t(n) + 1);
        std::vsnprintf(big.data(), big.size(), format, ap);
        text = big.c_str();
    }
    // The text ends at its first zero byte.
    size_t len = std::strlen(text);
    // Sends out what was pending, and gives a new stream its buffer.
    if (psf_flush(s) < 0)
        return;
    psf_write_bytes(s, reinterpret_cast<const unsigned char*>(text), len);
    psf_flush(s);
}

}  // namespace

// ---------------------------------------------------------------- makers

SableStream* psf_fdopen(int fd, const char* mode)
{
    uint32_t flags = mode_flags(mode);
    if (!flags)
        return nullptr;
    // A negative descriptor still yields a stream, but one already marked as ended and failed, so
    // reads and writes on it are refused.
    if (fd < 0)
        flags |= PSF_EOF | PSF_ERROR;
    else if (fd <= 2)
        flags |= PSF_STDFD;
    return new_stream(flags, fd);
}

SableStream* psf_open(const char* path, const char* mode)
{
    uint32_t flags = mode_flags(mode);
    if (!flags)
        return nullptr;
    // PSF_RW does not tell r+ from w+, so the mode's first letter decides: r+ needs an existing
    // file, w+ creates or empties it.
    int oflags = flags == PSF_READ ? O_RDONLY
                 : flags == PSF_WRITE ? O_WRONLY | O_CREAT | O_TRUNC
                 : mode[0] == 'r' ? O_RDWR
                                  : O_RDWR | O_CREAT | O_TRUNC;
    int fd = ::open(path, oflags | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    return psf_adopt(fd, path, mode);
}

// Takes over the descriptor: on success the stream owns it, and the failure paths give it up.
SableStream* psf_adopt(int fd, const char* path, const char* mode)
{
    // Linux opens a directory for reading; a stream over one is no file.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return nullptr;
    }
    SableStream* s = psf_fdopen(fd, mode);
    // One test covers both failures, since without a stream there is no name either.
    char* name = s ? sable_strdup(path) : nullptr;
    if (!name) {
        // Saved because closing can overwrite errno. If nothing had set it, the caller is told
        // ENOMEM.
        int saved = errno;
        if (s)
            psf_close(s);
        else
            ::close(fd);
        errno = saved ? saved : ENOMEM;
        return nullptr;
    }
    s->name = name;
    return s;
}

// The stream reads from its own copy, so the caller's text need not outlive this call.
SableStream* psf_sopen(const char* text, int length, const char* mode)
{
    uint32_t flags = mode_flags(mode);
    if (!flags || length < 0)
        return nullptr;
    auto* copy = static_cast<unsigned char*>(sable_malloc(static_cast<unsigned>(length)));
    if (!copy)
        return nullptr;
    if (length)
        std::memcpy(copy, text, size_t(length));
    // PSF_STRING makes psf_filbuf and psf_flush refuse before they reach the read and write
    // functions, which are null here.
    SableStream* s = new_stream(flags | PSF_STRING | PSF_OWNBUF, -1, nullptr, nullptr);
    if (!s) {
        sable_free(copy);
        return nullptr;
    }
    s->buffer = s->ptr = copy;
    s->count = s->size = length;
    return s;
}

// The read function is called with -1 as its descriptor, so it has to know its source by other
// means.
SableStream* psf_procopen(SableFdRead read) { return new_stream(PSF_READ, -1, read, nullptr); }

SableStream* psf_hookopen(void* arg1, void* arg2, SableCallbackRead read, SableCloseCallback close)
{
    SableStream* s = new_stream(PSF_READ | PSF_CALLBACK, -1, nullptr, nullptr);
    if (s) {
        s->arg1 = arg1;
        s->arg2 = arg2;
        s->callback_read = read;
        s->close_callback = close;
    }
    return s;
}

// The caller keeps ownership of the buffer it passes in. ptr and count are left as they are, for
// the caller to set.
int psf_setbuf(SableStream* s, unsigned char* buffer, int size)
{
    if (s->size >= 1 && (s->flags & PSF_OWNBUF))
        sable_free(s->buffer);
    s->flags &= ~PSF_OWNBUF;
    s->buffer = buffer;
    s->size = size;
    return 0;
}

// ---------------------------------------------------------------- reading

int psf_getc(SableStream* s) { return psf_getc_fast(s); }

int psf_filbuf(SableStream* s)
{
    s->count = 0;
    // None of these streams has anything more to fetch. A string stream has had all its bytes
    // since it was made, so an empty buffer is its end.
    if (s->flags & (PSF_WRITE | PSF_EOF | PSF_ERROR | PSF_STRING)) {
        s->flags |= PSF_EOF;
        return -1;
    }
    // Pending output of the tied stream goes out before this one waits for input, so that a prompt
    // appears before its answer is read.
    if (s->tied && s->tied->buffer && s->tied->ptr > s->tied->buffer)
        psf_flush(s->tied);
    if (!s->buffer && !give_buffer(s)) {
        s->flags |= PSF_ERROR;
        return -1;
    }
    s->filled = 0;
    s->ptr = s->buffer;
    for (;;) {
        int room = s->size - s->filled;
        // A callback may fail without setting errno, and an old EINTR would then make the loop try
        // again.
        errno = 0;
        int r = (s->flags & PSF_CALLBACK)
                    ? s->callback_read(s->arg1, s->arg2, s->buffer + s->filled, room)
                    : s->read(s->fd, s->buffer + s->filled, room);
        if (r > 0) {
            s->filled += r;
            s->count += r;
            return s->getc(s);
        }
        if (r == 0) {
            s->flags |= PSF_EOF;
            return -1;
        }
        if (errno == EINTR)
            continue;
        if (errno != ECANCELED)  // a host cancel says so once, elsewhere
            sable_eprintf("psf_filbuf: %s.\n", std::strerror(errno));
        s->flags |= PSF_ERROR;
        return -1;
    }
}

int psf_ungetc(int c, SableStream* s)
{
    // Read-write streams read too, so they take bytes back as well.
    if (c == -1 || !(s->flags & (PSF_READ | PSF_RW)) || !ensure_read_buffer(s))
        return -1;
    // At the front of the buffer a byte can be taken back only if nothing is unread. ptr then
    // steps up by one to make a place for it, and the store below brings it back to the front.
    if (s->ptr == s->buffer) {
        if (s->count != 0)
            return -1;
        s->ptr++;
    }
    *--s->ptr = static_cast<unsigned char>(c);
    s->count++;
    return c;
}

// Puts n bytes before the unread ones, so that bytes[0] is read next. On failure the unread bytes
// stay as they were.
int psf_unread(SableStream* s, const unsigned char* bytes, int n)
{
    if (n <= 0)
        return 0;
    if (!(s->flags & (PSF_READ | PSF_RW)) || !ensure_read_buffer(s))
        return -1;
    int unread = s->count > 0 ? s->count : 0;
    // Room before ptr is used first. Failing that, the unread bytes slide up to offset n: with
    // size 10, 4 unread bytes at offset 2 and n 5, they move to offset 5 and the new bytes fill 0
    // to 4.
    if (s->ptr - s->buffer < n) {
        if (unread > s->size - n) {
            // No room before or behind the unread bytes: a larger buffer.
            if (!(s->flags & PSF_OWNBUF) || s->size > 65535)
                return -1;
            auto* grown = static_cast<unsigned char*>(sable_malloc(static_cast<unsigned>(s->size + n)));
            if (!grown)
                return -1;
            std::memcpy(grown + n, s->ptr, size_t(unread));
            sable_free(s->buffer);
            s->buffer = grown;
            s->size += n;
        } else {
            // The old and new places may overlap, hence memmove.
            std::memmove(s->buffer + n, s->ptr, size_t(unread));
        }
        s->ptr = s->buffer + n;
    }
    s->ptr -= n;
    std::memcpy(s->ptr, bytes, size_t(n));
    s->count = unread + n;
    return 0;
}

int psf_read_bytes(SableStream* s, unsigned char* buf, int n)
{
    int out = 0;
    while (out < n) {
        // A stream with a getc of its own has to see each byte, so chunks are copied for the plain
        // one only. When the buffer is empty, the call below fetches more.
        if (s->getc == psf_getc && s->count > 0) {
            int chunk = n - out < s->count ? n - out : s->count;
            std::memcpy(buf + out, s->ptr, size_t(chunk));
            s->ptr += chunk;
            s->count -= chunk;
            out += chunk;
            continue;
        }
        int c = s->getc(s);
        if (c < 0)
            break;
        buf[out++] = static_cast<unsigned char>(c);
    }
    // Fewer than n bytes means that the data ended or a read failed.
    return out;
}

// Returns the number of whole items, like fread. The bytes of an incomplete last item are stored
// but not counted.
int psf_read(void* buf, int size, int n, SableStream* s)
{
    auto* out = static_cast<unsigned char*>(buf);
    for (int item = 0; item < n; item++)
        for (int i = 0; i < size; i++) {
            int c = s->getc(s);
            if (c < 0)
                return item;
            *out++ = static_cast<unsigned char>(c);
        }
    return n;
}

// ---------------------------------------------------------------- writing

int psf_flush(SableStream* s)
{
    // Flushing a stream that cannot be written also marks it as ended and failed, so later output
    // to it stops early.
    if (s->flags & (PSF_READ | PSF_EOF | PSF_ERROR | PSF_STRING)) {
        s->flags |= PSF_EOF | PSF_ERROR;
        return -1;
    }
    // With no buffer there is nothing to send. Making one here is what lets psf_flsbuf store its
    // byte right after the flush.
    if (!s->buffer) {
        if (!give_buffer(s)) {
            s->flags |= PSF_ERROR;
            return -1;
        }
        s->count = s->size;
        s->ptr = s->buffer;
        return 0;
    }
    const unsigned char* p = s->buffer;
    while (p < s->ptr) {
        errno = 0;
        int r = s->write(s->fd, p, static_cast<int>(s->ptr - p));
        // A write that accepts nothing counts as a failure, since repeating it could go on
        // forever; errno was cleared above, so it cannot pass for an interrupted one.
        if (r <= 0) {
            if (errno == EINTR)
                continue;
            s->flags |= PSF_ERROR;
            return -1;
        }
        // A short write goes on from where it stopped.
        p += r;
    }
    s->count = s->size;
    s->ptr = s->buffer;
    return 0;
}

int psf_flsbuf(int c, SableStream* s)
{
    // The result is not needed, because a failed flush leaves a flag that the next test sees.
    psf_flush(s);
    if (s->flags & (PSF_READ | PSF_EOF | PSF_ERROR | PSF_STRING)) {
        s->count = 0;
        return -1;
    }
    *s->ptr++ = static_cast<unsigned char>(c);
    s->count--;
    // The mask keeps byte 255 from looking like the -1 of a failure.
    return c & 0xFF;
}

int psf_write_bytes(SableStream* s, const unsigned char* bytes, size_t n)
{
    while (n > 0) {
        // psf_flsbuf makes or empties the buffer and stores this one byte; the rest can then be
        // copied in chunks.
        if (s->count <= 0) {
            if (psf_flsbuf(*bytes, s) < 0)
                return -1;
            bytes++;
            n--;
            continue;
        }
        size_t chunk = n < size_t(s->count) ? n : size_t(s->count);
        std::memcpy(s->ptr, bytes, chunk);
        s->ptr += chunk;
        s->count -= static_cast<int32_t>(chunk);
        bytes += chunk;
        n -= chunk;
    }
    return 0;
}

int psf_close(SableStream* s)
{
    if (!s)
        return -1;
    if ((s->flags & PSF_CALLBACK) && s->close_callback) {
        SableCloseCallback cb = s->close_callback;
        // Cleared before the call, so a callback that closes the stream again is not run twice.
        s->close_callback = nullptr;
        cb(s, s->arg2);
    }
    // Pending output must go out while the buffer and the descriptor still exist.
    if ((s->flags & PSF_WRITE) && !(s->flags & PSF_STRING) && s->buffer)
        psf_flush(s);
    if (s->flags & PSF_OWNBUF)
        sable_free(s->buffer);
    s->flags &= ~PSF_OWNBUF;
    // Descriptors 0 to 2 belong to the process and stay open.
    if (s->fd > 2)
        ::close(s->fd);
    // The record itself is not freed here. Marked as ended and without a buffer, it refuses later
    // reads and writes.
    s->flags |= PSF_EOF;
    s->count = 0;
    s->ptr = s->buffer = nullptr;
    s->fd = -1;
    return 0;
}

// ---------------------------------------------------------------- formatted output

void psf_printf(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    stream_vprintf(sable_stdout, format, ap);
    va_end(ap);
}

void dsc_out_printf(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    // With no stream set, stream_vprintf sees null and prints nothing.
    stream_vprintf(dsc_output_stream, format, ap);
    va_end(ap);
}

void sable_list_open_streams() noexcept
{
    std::string text = "SABLE has the following file descriptors open:\n";
    char item[64];
    bool first = true;
    for (SableStream* s = sable_vm.streams; s; s = s->next) {
        std::snprintf(item, sizeof item, first ? "%d" : ", %d", s->fd);
        text += item;
        // Closed, string and callback streams have descriptor -1 and are listed without a name.
        if (s->fd >= 0) {
            text += " (";
            text += s->name ? s->name : "";
            text += ")";
        }
        first = false;
    }
    sable_eprintf("%s", text.c_str());
    sable_eprintf("\nThere may be other open files");
    sable_eprintf("which SABLE does not know about.\n");
}

// ---------------------------------------------------------------- standard streams

int sable_job_error = 0;

// Passes console output on as message bytes together with the current sable_job_error; the
// descriptor is ignored. Returning n tells psf_flush that everything was taken.
int console_sink(int, const unsigned char* buf, int n)
{
    mrw_append_error_bytes(sable_job_error, reinterpret_cast<const char*>(buf), size_t(n));
    return n;
}

namespace {

SableStream* console_stream(int fd, const char* name)
{
    SableStream* s = psf_fdopen(fd, "w");
    if (!s)
        sable_error(SABLE_VMERROR);
    // psf_fdopen installs the functions that use the real descriptor, so both are replaced before
    // the first flush.
    s->read = read_nothing;
    s->write = console_sink;
    s->name = sable_strdup(name);
    // The buffer is had now, so that printing (an error report above all)
    // never needs memory once a program has taken it all.
    if (psf_flush(s) < 0)
        sable_error(SABLE_VMERROR);
    return s;
}

// A stream opened for reading counts as closed too, since nothing can be printed to it.
bool closed(const SableStream* s) { return !s || (s->flags & (PSF_EOF | PSF_ERROR)) || !(s->flags & PSF_WRITE); }

}  // namespace

// A console stream that can still be written is kept, along with what its buffer holds.
void sable_reopen_console()
{
    if (closed(sable_stdout))
        sable_stdout = console_stream(1, "%stdout");
    if (closed(sable_stderr))
        sable_stderr = console_stream(2, "%stderr");
}

void std_streams_init()
{
    // These variables outlive a job, so what the last one left in them is cleared first.
    psf_default_bufsize = 4096;
    dsc_output_stream = nullptr;
    sable_job_error = 0;
    sable_stdin = psf_fdopen(0, "r");
    if (!sable_stdin)
        sable_error(SABLE_VMERROR);
    // Every slot of the three is the job's own, so however setstdio hands
    // them around, nothing reads the host's descriptors 1 and 2 or writes
    // its 0.
    sable_stdin->read = read_nothing;
    sable_stdin->write = refuse_write;
    sable_stdin->name = sable_strdup("%stdin");
    sable_stdout = console_stream(1, "%stdout");
    sable_stderr = console_stream(2, "%stderr");
}
