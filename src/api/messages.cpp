// The last-error code, the interpreter-error to API-code table and the
// message buffer of the current job.
#include "api/messages.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// API code for each interpreter error number, indexed 0..27.
constexpr int mrw_error_codes[28] = {
    0,              // no error
    1, 1, 1, 1,     // dictfull, dictstackoverflow, dictstackunderflow, execstackoverflow
    2,              // interrupt
    1, 1,           // invalidaccess, invalidexit
    3,              // invalidfileaccess
    4,              // invalidfont
    1,              // invalidrestore
    5,              // ioerror
    6,              // limitcheck
    1, 1, 1, 1, 1, 1, 1,  // nocurrentpoint .. undefined
    3,              // undefinedfilename
    1, 1, 1,        // undefinedresult, unimplemented, unmatchedmark
    6,              // unregistered
    7,              // VMerror
    5,              // deviceerror
    7,              // memallocerror
};

std::atomic<int> mrw_last_error{0};

// The buffer is written by the worker and read by host threads; the mutex
// keeps a reader from seeing a block that a growing append has freed.
std::mutex message_lock;
char* message_buffer = nullptr;
size_t message_capacity = 0;
size_t message_length = 0;
bool message_truncated = false;

constexpr size_t kMessageStep = 1024;
// A document can print without end; what it prints past the limit is
// dropped, and the buffer says so once.
size_t message_limit = kMrwDefaultMessageLimit;
constexpr char kTruncated[] = "\nsablex: the message buffer is full; later messages were dropped\n";

// Room for `need` bytes, doubling so that a long stream of small appends
// copies the text only a logarithmic number of times.
bool grow_to(size_t need)
{
    size_t cap = message_capacity;
    while (cap < need)
        cap = cap < kMessageStep ? kMessageStep : cap * 2;
    char* grown = static_cast<char*>(std::realloc(message_buffer, cap));
    if (!grown)
        return false;  // the text is lost, the old text stays readable
    message_buffer = grown;
    message_capacity = cap;
    return true;
}

void append_locked(const char* text, size_t length)
{
    if (message_length + length + 1 > message_capacity && !grow_to(message_length + length + 1))
        return;
    std::memcpy(message_buffer + message_length, text, length);
    message_length += length;
    message_buffer[message_length] = '\0';
}

}  // namespace

int mrw_error_code_for(int n) noexcept
{
    if (n < 0 || n >= static_cast<int>(sizeof mrw_error_codes / sizeof mrw_error_codes[0]))
        return 1;
    return mrw_error_codes[n];
}

void mrw_append_error_bytes(int error, const char* text, size_t length) noexcept
{
    mrw_last_error.store(mrw_error_code_for(error));
    std::lock_guard<std::mutex> hold(message_lock);
    if (!message_buffer) {
        message_capacity = message_length = 0;
        if (!grow_to(kMessageStep))
            return;
        message_buffer[0] = '\0';
    }
    if (message_truncated)
        return;
    if (message_length + length > message_limit) {
        append_locked(text, message_limit > message_length ? message_limit - message_length : 0);
        append_locked(kTruncated, sizeof kTruncated - 1);
        message_truncated = true;
        return;
    }
    append_locked(text, length);
}

void mrw_set_message_limit(size_t bytes) noexcept
{
    std::lock_guard<std::mutex> hold(message_lock);
    message_limit = bytes;
}

void mrw_read_message_limit() noexcept
{
    const char* text = std::getenv("SABLEX_MESSAGE_LIMIT");
    char* end = nullptr;
    unsigned long long n = text && *text ? std::strtoull(text, &end, 10) : 0;
    mrw_set_message_limit(end && *end == '\0' && n > 0 ? static_cast<size_t>(n) : kMrwDefaultMessageLimit);
}

void mrw_append_error_message(int error, const char* text) noexcept
{
    mrw_append_error_bytes(error, text, text ? std::strlen(text) : 0);
}

void mrw_reset_messages() noexcept
{
    mrw_free_messages();
    mrw_last_error.store(0);
}

void mrw_free_messages() noexcept
{
    std::lock_guard<std::mutex> hold(message_lock);
    std::free(message_buffer);
    message_buffer = nullptr;
    message_capacity = message_length = 0;
    message_truncated = false;
}

int mrw_get_last_error() noexcept { return mrw_last_error.load(); }
void mrw_set_last_error(int code) noexcept { mrw_last_error.store(code); }

std::string mrw_message_text()
{
    std::lock_guard<std::mutex> hold(message_lock);
    return message_buffer ? std::string(message_buffer, message_length) : std::string();
}

size_t mrw_message_length() noexcept
{
    std::lock_guard<std::mutex> hold(message_lock);
    return message_buffer ? message_length : 0;
}

int mrw_copy_message(char* buffer, unsigned size) noexcept
{
    std::lock_guard<std::mutex> hold(message_lock);
    if (message_buffer) {
        if (size < message_length + 1)
            return 1;
        std::memcpy(buffer, message_buffer, message_length + 1);
        return 0;
    }
    if (size >= 1) {
        buffer[0] = '\0';
        return 0;
    }
    return 1;
}
