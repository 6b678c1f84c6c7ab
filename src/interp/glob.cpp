// Signal handlers, path search, patterns and scratch blocks.
#include "interp/glob.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "interp/exec.h"
#include "interp/interrupt.h"
#include "interp/policy.h"

namespace {

// ---------------------------------------------------------------- signals

const int fatal_signals[] = {SIGABRT, SIGFPE, SIGILL, SIGSEGV, SIGTERM};
constexpr int kSignalSlots = 32;
struct sigaction previous[kSignalSlots];
bool installed = false;

// Async-signal-safe: no formatting through stdio.
void write_caught(int sig)
{
    char msg[48] = "sablex: Caught signal ";
    size_t n = std::strlen(msg);
    char digits[12];
    int d = 0;
    unsigned v = static_cast<unsigned>(sig);
    do {
        digits[d++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && d < 11);
    while (d)
        msg[n++] = digits[--d];
    msg[n++] = '.';
    msg[n++] = '\n';
    ssize_t r = ::write(2, msg, n);
    (void)r;
}

// Hands the signal on to what the host had installed (the default action
// when it had nothing), so our handler never hides the host's own.
void fatal_handler(int sig)
{
    if (sig >= 0 && sig < kSignalSlots)
        sigaction(sig, &previous[sig], nullptr);
    write_caught(sig);
    raise(sig);
}

// Between jobs the interrupt belongs to the host: its own handler runs,
// or its default action.
void pass_to_host(int sig)
{
    const struct sigaction& host = previous[sig];
    if (host.sa_handler == SIG_IGN)
        return;
    if (host.sa_handler == SIG_DFL) {
        sigaction(sig, &host, nullptr);
        raise(sig);
        return;
    }
    if (host.sa_flags & SA_SIGINFO)
        return;  // no siginfo to hand on from here
    host.sa_handler(sig);
}

void interrupt_handler(int sig)
{
    if (!sable_current_frame) {
        pass_to_host(sig);
        return;
    }
    // A second interrupt while one is pending is dropped: handing it to the
    // default action would end the host process.
    sable_interrupt_pending.store(1);
}

void install(int sig, void (*handler)(int))
{
    struct sigaction act;
    std::memset(&act, 0, sizeof act);
    act.sa_handler = handler;
    sigemptyset(&act.sa_mask);
    sigaction(sig, &act, &previous[sig]);
}

// ---------------------------------------------------------------- scratch blocks

}  // namespace

void* sable_scratch_top = nullptr;

namespace {

struct ScratchNode {
    ScratchNode* next;
    void* pad;  // keeps the caller's block 16-byte aligned
};

ScratchNode*& scratch_top() { return reinterpret_cast<ScratchNode*&>(sable_scratch_top); }

void free_scratch_down_to(ScratchNode* mark)
{
    while (scratch_top() && scratch_top() != mark) {
        ScratchNode* n = scratch_top();
        scratch_top() = n->next;
        std::free(n);
    }
}

std::string search_result;

}  // namespace

void install_signal_handlers()
{
    if (installed)
        return;
    for (int sig : fatal_signals)
        install(sig, fatal_handler);
    install(SIGINT, interrupt_handler);
    installed = true;
}

const char* path_search(const char* directories, const char* name)
{
    while (name[0] == '.' && name[1] == '/')
        name += 2;
    if (name[0] == '/' || !directories)
        directories = "";
    const char* p = directories;
    for (;;) {
        const char* end = std::strchr(p, ';');
        size_t len = end ? size_t(end - p) : std::strlen(p);
        search_result.assign(p, len);
        if (len)
            search_result += '/';
        search_result += name;
        // A file the document may not read is passed over, as if absent.
        if (::access(search_result.c_str(), F_OK) == 0 && sable_policy_read_path(search_result.c_str()))
            return search_result.c_str();
        if (!end)
            return nullptr;
        p = end + 1;
    }
}

char** glob_files(const char*) { return nullptr; }

void* stack_alloc(unsigned size)
{
    if (size == 0)
        return nullptr;
    auto* n = static_cast<ScratchNode*>(std::malloc(sizeof(ScratchNode) + size));
    if (!n)
        return nullptr;
    n->next = scratch_top();
    scratch_top() = n;
    return n + 1;
}

void stack_alloc_reset() { free_scratch_down_to(nullptr); }

void SableStackScope::release() { free_scratch_down_to(static_cast<ScratchNode*>(mark_)); }
