// The document file policy. Every path is compared in its resolved form,
// so ".." and symbolic links cannot lead out of an allowed directory, and
// directories match by whole components ("/fonts" does not admit
// "/fonts2/x").
#include "interp/policy.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "interp/unixops.h"
#include "platform/paths.h"

namespace {

// ---------------------------------------------------------------- records

// More font directories than this are not searched by anyone in practice;
// the rest are refused, which is the safe side.
constexpr int kMaxFontDirs = 16;

// Plain arrays: the state must need no construction at library load.
struct Policy {
    bool configured;
    char input[PATH_MAX];   // "" when the job has none
    bool input_known;       // the input file existed at job start, as:
    dev_t input_dev;
    ino_t input_ino;
    char output[PATH_MAX];
    char output_given[PATH_MAX];  // as the job named it, for its page names
    char temp[PATH_MAX];
    int font_count;
    char fonts[kMaxFontDirs][PATH_MAX];
    char result[PATH_MAX];  // what sable_policy_read_path hands out
};
Policy policy;

// ---------------------------------------------------------------- helpers

// The resolved form of `path` in `out` (PATH_MAX bytes). A file that does
// not exist yet resolves through its directory, unless its name is a
// dangling symbolic link, which could lead anywhere once created.
bool resolve(const char* path, char* out)
{
    if (!path || !*path)
        return false;
    if (::realpath(path, out))
        return true;
    if (errno != ENOENT)
        return false;
    struct stat st;
    if (::lstat(path, &st) == 0)
        return false;
    const char* slash = std::strrchr(path, '/');
    const char* base = slash ? slash + 1 : path;
    if (!*base || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0)
        return false;
    std::string dir = !slash ? std::string(".") : slash == path ? std::string("/")
                                                                 : std::string(path, slash);
    char resolved_dir[PATH_MAX];
    if (!::realpath(dir.c_str(), resolved_dir))
        return false;
    size_t len = std::strlen(resolved_dir);
    const char* sep = len && resolved_dir[len - 1] == '/' ? "" : "/";
    int n = std::snprintf(out, PATH_MAX, "%s%s%s", resolved_dir, sep, base);
    return n > 0 && n < PATH_MAX;
}

// Whether the resolved `path` is the resolved directory `dir` or lies in it.
bool inside(const char* path, const char* dir)
{
    size_t n = std::strlen(dir);
    if (n == 0 || std::strncmp(path, dir, n) != 0)
        return false;
    return path[n] == '/' || path[n] == '\0' || dir[n - 1] == '/';
}

void resolve_or_clear(const char* path, char* out)
{
    if (!resolve(path, out))
        out[0] = '\0';
}

void read_font_dirs()
{
    policy.font_count = 0;
    const char* list = std::getenv("SABLEPATH");
    if (!list)
        return;
    for (const char* p = list; policy.font_count < kMaxFontDirs;) {
        const char* end = std::strchr(p, ';');
        std::string dir = end ? std::string(p, end) : std::string(p);
        // An empty element would mean the working directory: not allowed.
        if (!dir.empty() && resolve(dir.c_str(), policy.fonts[policy.font_count]))
            policy.font_count++;
        if (!end)
            break;
        p = end + 1;
    }
}

void configure(const char* input, const char* output)
{
    resolve_or_clear(input, policy.input);
    struct stat st;
    policy.input_known = policy.input[0] && ::stat(policy.input, &st) == 0;
    if (policy.input_known) {
        policy.input_dev = st.st_dev;
        policy.input_ino = st.st_ino;
    }
    resolve_or_clear(output, policy.output);
    policy.output_given[0] = '\0';
    if (output && std::strlen(output) < sizeof policy.output_given)
        std::strcpy(policy.output_given, output);
    const char* temp = std::getenv("ITEMPDIR");
    std::string fallback = temp && *temp ? std::string(temp) : platform_temp_path();
    resolve_or_clear(fallback.c_str(), policy.temp);
    read_font_dirs();
    policy.configured = true;
}

bool readable(const char* resolved, const struct stat* opened = nullptr)
{
    if (policy.input[0] && std::strcmp(resolved, policy.input) == 0)
        return !opened || !policy.input_known ||
               (opened->st_dev == policy.input_dev && opened->st_ino == policy.input_ino);
    if (inside(resolved, policy.temp))
        return true;
    for (int i = 0; i < policy.font_count; i++)
        if (inside(resolved, policy.fonts[i]))
            return true;
    return false;
}

// Whether what the descriptor refers to may be read: its own path, as the
// kernel names it, and for the input file its device and inode. A name
// swapped for a symbolic link between the check and the open is caught
// here, because the check is of what was opened.
bool opened_readable(int fd)
{
    char link[32], real[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(link, real, sizeof real - 1);
    struct stat st;
    if (n <= 0 || ::fstat(fd, &st) != 0)
        return false;
    real[n] = '\0';
    return real[0] == '/' && readable(real, &st);
}

}  // namespace

// ---------------------------------------------------------------- entry points

void sable_policy_set_job_files(const char* input, const char* output) noexcept
{
    try {
        configure(input, output);
    } catch (...) {
        // Without memory for the names nothing is allowed: the safe side.
        policy.input[0] = policy.output[0] = policy.output_given[0] = policy.temp[0] = '\0';
        policy.font_count = 0;
        policy.configured = true;
    }
}

const char* sable_policy_read_path(const char* path) noexcept
{
    if (sable_trusted_documents())
        return path;
    if (!policy.configured)
        sable_policy_set_job_files(nullptr, nullptr);
    try {
        if (!resolve(path, policy.result) || !readable(policy.result))
            return nullptr;
    } catch (...) {
        return nullptr;
    }
    return policy.result;
}

int sable_policy_open_read(const char* path, int flags, bool* refused) noexcept
{
    *refused = false;
    const char* allowed = sable_policy_read_path(path);
    if (!allowed) {
        *refused = true;
        return -1;
    }
    // Non-blocking so that a FIFO with no writer cannot hold the job in
    // open; reads wait (and see a cancel) in the stream's read slot.
    int fd = ::open(allowed, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fd;
    if (!sable_trusted_documents() && !opened_readable(fd)) {
        ::close(fd);
        *refused = true;
        errno = EACCES;
        return -1;
    }
    if (!(flags & O_PATH)) {
        int fl = ::fcntl(fd, F_GETFL);
        if (fl >= 0)
            ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    return fd;
}

bool sable_policy_may_write(const char*) noexcept { return sable_trusted_documents(); }

bool sable_policy_may_write_output(const char* path) noexcept
{
    if (sable_trusted_documents())
        return true;
    if (!policy.configured)
        sable_policy_set_job_files(nullptr, nullptr);
    char resolved[PATH_MAX];
    try {
        return policy.output[0] && resolve(path, resolved) && std::strcmp(resolved, policy.output) == 0;
    } catch (...) {
        return false;
    }
}

bool sable_page_name(const char* name, int n, char* out, unsigned size) noexcept
{
    if (!name || !out || size == 0 || n < 1)
        return false;
    int len;
    if (n == 1) {
        len = std::snprintf(out, size, "%s", name);
    } else {
        const char* slash = std::strrchr(name, '/');
        const char* dot = std::strrchr(slash ? slash + 1 : name, '.');
        if (dot)
            len = std::snprintf(out, size, "%.*s-%d%s", static_cast<int>(dot - name), name, n, dot);
        else
            len = std::snprintf(out, size, "%s%d", name, n);
    }
    if (len < 0 || static_cast<unsigned>(len) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool sable_policy_may_write_page(const char* path, int n) noexcept
{
    if (sable_trusted_documents())
        return true;
    if (!policy.configured)
        sable_policy_set_job_files(nullptr, nullptr);
    char expected[PATH_MAX];
    char resolved_expected[PATH_MAX];
    char resolved[PATH_MAX];
    try {
        return policy.output_given[0] &&
               sable_page_name(policy.output_given, n, expected, sizeof expected) &&
               resolve(expected, resolved_expected) && resolve(path, resolved) &&
               std::strcmp(resolved, resolved_expected) == 0;
    } catch (...) {
        return false;
    }
}
