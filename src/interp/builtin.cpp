// The reader over the built-in program's line table and the call that runs
// it at job start.
#include "interp/builtin.h"

#include <cstring>

#include "interp/diag.h"
#include "interp/exec.h"
#include "interp/scanner.h"
#include "interp/stream.h"

namespace {

int line_index = 0;   // the table entry being read
size_t line_pos = 0;  // bytes of it already handed out

// Puts the two switches back however the program ends.
struct SwitchGuard {
    int ops = sable_level2_ops;
    int syntax = sable_level2_syntax;
    ~SwitchGuard()
    {
        sable_level2_ops = ops;
        sable_level2_syntax = syntax;
    }
};

}  // namespace

void builtin_reader_reset()
{
    line_index = 0;
    line_pos = 0;
}

int builtin_reader(int, unsigned char* buffer, int size)
{
    int copied = 0;
    while (copied < size && builtin_lines[line_index]) {
        const char* line = builtin_lines[line_index];
        size_t left = std::strlen(line) - line_pos;
        size_t room = static_cast<size_t>(size - copied);
        if (left > room && copied > 0)
            break;  // whole lines while they fit
        size_t n = left < room ? left : room;
        std::memcpy(buffer + copied, line + line_pos, n);
        copied += static_cast<int>(n);
        line_pos += n;
        if (line_pos == std::strlen(line)) {
            line_index++;
            line_pos = 0;
        }
    }
    return copied;
}

int sable_do_builtin()
{
    SwitchGuard guard;
    sable_level2_ops = 1;
    sable_level2_syntax = 1;
    builtin_reader_reset();
    SableStream* program = psf_procopen(builtin_reader);
    if (!program)
        sable_fatal("sable_do_builtin: Cannot execute builtins.\n");
    struct Close {
        SableStream* s;
        ~Close() { psf_close(s); }
    } close{program};
    SableObject file = sable_file_obj(program, true);
    return sable_execute(&file);
}
