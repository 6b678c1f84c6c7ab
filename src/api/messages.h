// The API's last-error code and the buffer that collects what the
// interpreter writes to its %stdout and %stderr during a job.
#ifndef SABLEX_API_MESSAGES_H
#define SABLEX_API_MESSAGES_H

#include <cstddef>
#include <string>

// API error code for interpreter error number n (0..27); 1 outside.
int mrw_error_code_for(int n) noexcept;

// Sets the last-error code from interpreter error number `error` and appends
// `text` to the message buffer. The write procedure of %stdout and %stderr.
void mrw_append_error_message(int error, const char* text) noexcept;
// The same for a counted run of bytes (the text need not end with a NUL).
void mrw_append_error_bytes(int error, const char* text, size_t length) noexcept;

// What a job's messages may fill before the rest is dropped (with one note
// saying so): SABLEX_MESSAGE_LIMIT bytes when that is set, else this.
constexpr size_t kMrwDefaultMessageLimit = size_t(4) << 20;
void mrw_set_message_limit(size_t bytes) noexcept;
// Takes the limit from SABLEX_MESSAGE_LIMIT (attach).
void mrw_read_message_limit() noexcept;

// Empties the message buffer and sets the last-error code to 0 (job start).
void mrw_reset_messages() noexcept;
// Frees the buffer (detach).
void mrw_free_messages() noexcept;

int mrw_get_last_error() noexcept;
void mrw_set_last_error(int code) noexcept;

// A copy of the collected text; safe from any thread.
std::string mrw_message_text();
size_t mrw_message_length() noexcept;
// mrwLastErrorMessage's contract: 0 when copied with its NUL, 1 when `size`
// is too small (buffer untouched).
int mrw_copy_message(char* buffer, unsigned size) noexcept;

#endif
