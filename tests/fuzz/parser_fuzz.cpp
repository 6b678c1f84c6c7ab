// Fuzzes the command-file parser. The first byte chooses the context's
// flags, the text-stream callback and (in checking builds) an allocation
// that fails; the rest is the command file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "model/mem.h"
#include "parser/parser.h"

namespace {

// Reads every argument through every getter, as a careless client would.
int read_all(int argc, void*) noexcept
{
    // Runs from 0 to argc + 1 so that out-of-range indices are asked for at either end; with argc
    // 2 the indices are 0, 1, 2 and 3.
    for (int n = 0; n <= argc + 1; n++) {
        int i;
        double d;
        const char* s;
        ParserBinary b;
        void* t;
        pars_get_int_arg(n, &i);
        pars_get_real_arg(n, &d);
        // The string is read only when the getter reports success, since s has no initial value;
        // strlen then walks it to its terminator, which shows up a bad pointer or a missing end.
        if (pars_get_string_arg(n, &s))
            (void)std::strlen(s);
        pars_get_binary_arg(n, &b);
        pars_get_text_stream_arg(n, &t);
        pars_get_arg_type(n);
    }
    return 0;
}

int give_int(int argc, void*) noexcept { return pars_push_value(PARS_INT, &argc); }

int give_string(int argc, void*) noexcept
{
    // The fallback gives the push below a valid string when argument 1 can't be had as one.
    const char* s = "none";
    pars_get_string_arg(1, &s);
    read_all(argc, nullptr);
    return pars_push_value(PARS_STRING, s);
}

int give_twice(int argc, void*) noexcept
{
    double d = argc;
    pars_push_value(PARS_REAL, &d);
    // An odd argc pushes a second value from the same call: 3 pushes twice, 2 pushes once. The
    // push results are dropped, so the command reports success either way.
    if (argc % 2)
        pars_push_value(PARS_REAL, &d);
    return 0;
}

// Six or more arguments make the command fail, which drives the parser's handling of a failing
// callback.
int refuse_many(int argc, void*) noexcept { return argc > 5 ? -1 : 0; }

int give_binary(int, void*) noexcept
{
    ParserBinary b;
    if (pars_get_binary_arg(1, &b))
        return pars_push_value(PARS_BINARY, &b);
    return pars_push_value(6, nullptr);  // an unknown type
}

void note_open(const char*, void*) noexcept {}

void* read_line(FILE* f) noexcept
{
    // Static because the pointer is returned to the caller. Each call overwrites the previous
    // line, and a line over 31 characters arrives in pieces.
    static char line[32];
    // End of file ends the text, and so does a piece that starts with x, which leaves the rest of
    // the file unread by this callback.
    if (!std::fgets(line, sizeof line, f) || line[0] == 'x')
        return nullptr;
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    unsigned flags = data[0];
    // The stream reads the fuzzer's buffer in place, so f must be closed before this function
    // returns. A length of 0 is replaced by 1.
    FILE* f = fmemopen(const_cast<uint8_t*>(data + 1), size - 1 ? size - 1 : 1, "rb");
    if (!f)
        return 0;
    // With only the flag byte there is no file data, yet the stream was opened with length 1;
    // starting at its end keeps that byte from being read.
    if (size == 1)
        std::fseek(f, 0, SEEK_END);
#if SABLEX_CHECKS
    if (flags & 8)
        mem_test_fail_after(flags >> 4);
#endif
    ParserContext* cx = pars_new(flags & 1, flags & 2, (flags & 4) ? read_line : nullptr);
    if (cx) {
        pars_add_command("a", read_all, nullptr);
        pars_add_command("b", give_int, nullptr);
        pars_add_command("c", give_string, nullptr);
        pars_add_command("d", give_twice, nullptr);
        pars_add_command("e", refuse_many, nullptr);
        pars_add_command("f", give_binary, nullptr);
        pars_add_command("nul", nullptr, nullptr);
        pars_add_block("g", note_open, read_all, nullptr);
        pars_define_constant("K", 7);
        pars_define_real("R", 0.5);
        pars_define_string("S", "str");
        pars_parse_file(f, cx);
        pars_delete(cx);
    }
#if SABLEX_CHECKS
    // Undoes the setting made above, so that the next input doesn't inherit it.
    mem_test_fail_after(-1);
#endif
    std::fclose(f);
    return 0;
}
