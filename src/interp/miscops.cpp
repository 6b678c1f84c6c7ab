// Miscellaneous operators: timing, dates, diagnostics and the EPS
// bounding box.
#include "interp/miscops.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

#include "engine/device.h"
#include "engine/font.h"
#include "interp/dict.h"
#include "interp/diag.h"
#include "interp/error.h"
#include "interp/save.h"
#include "interp/memory.h"
#include "interp/name.h"
#include "interp/exec.h"
#include "interp/scanner.h"
#include "interp/stream.h"
#include "interp/strops.h"
#include "interp/vm.h"

namespace {

// ---------------------------------------------------------------- the load time

int64_t steady_ms() noexcept
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widening tv_sec before the multiplication keeps the product in 64 bits. The nanoseconds are
    // cut, not rounded: 5 s and 250999999 ns give 5250.
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Set when the library is loaded; a plain integer, so nothing depends on
// the order in which the load runs constructors.
int64_t load_ms = 0;
__attribute__((constructor)) void note_load_time() { load_ms = steady_ms(); }

// ---------------------------------------------------------------- info topics


struct InfoTopic {
    // op_info compares this word byte for byte and over its whole length, so case matters and a
    // prefix such as "file" does not select "files".
    const char* word;
    void (*report)();
};

// The help text offers "memory" and "xalloc"; "vm" and "alloc" are kept
// for programs written for the older spellings.
const InfoTopic info_topics[] = {
    {"files", sable_list_open_streams},
    {"fonts", SPS_dumpfont},
    {"names", name_hash_stats},
    {"memory", sable_vm_report},
    {"vm", sable_vm_report},
    {"xalloc", sable_xalloc_report},
    {"alloc", sable_xalloc_report},
};

// ---------------------------------------------------------------- operators

void op_usertime() { sable_opush(sable_int(sable_usertime())); }

// Registered whatever the switch says, so a program can ask before it uses an extension operator.
void op_sable_query() { sable_opush(sable_bool(sable_extensions != 0)); }

void op_date()
{
    static const char days[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t now = time(nullptr);
    tm t;
    // The order matters: t is filled only once localtime_r succeeds, so its fields are read last.
    // The range checks keep tm_wday and tm_mon inside the two tables.
    if (now == time_t(-1) || !localtime_r(&now, &t) || t.tm_wday < 0 || t.tm_wday > 6 ||
        t.tm_mon < 0 || t.tm_mon > 11)
        sable_error(SABLE_UNDEFINEDRESULT);
    // ctime's form, built here so that neither the locale nor a static
    // buffer of the C library is involved.
    char text[64];
    // The day is padded with a space and the other fields with zeros, as in "Sun Mar  3 04:05:09
    // 2024". Unlike ctime's text there is no newline, and n leaves out the NUL.
    int n = std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", days[t.tm_wday],
                          months[t.tm_mon], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                          t.tm_year + 1900);
    SableObject s;
    sable_opush(*sable_make_string(&s, text, n));
}

void op_phase_of_moon()
{
    time_t now = time(nullptr);
    tm t;
    if (now == time_t(-1) || !localtime_r(&now, &t))
        sable_error(SABLE_UNDEFINEDRESULT);
    // One entry for each result of sable_moon_phase, which indexes this table unchecked; a change
    // to the number of phases there must be matched here.
    static const char* const names[8] = {"new",  "waxing", "waxing", "waxing",
                                         "full", "waning", "waning", "waning"};
    const char* name = names[sable_moon_phase(t.tm_year, t.tm_yday)];
    SableObject s;
    sable_opush(*sable_make_string(&s, name, static_cast<int>(std::strlen(name))));
}

void op_sabletrace() { sable_trace = sable_pop_type(SABLE_T_BOOLEAN).value.i; }

void op_info()
{
    // The topic may be a string or a name, so (vm) info and /vm info do the same.
    SableObject topic = sable_pop();
    const char* text;
    int length;
    if (sable_is(topic, SABLE_T_STRING)) {
        text = reinterpret_cast<const char*>(topic.value.s);
        length = topic.length;
    } else if (sable_is(topic, SABLE_T_NAME)) {
        text = name_text(topic.value.name);
        length = name_length(topic.value.name);
    } else {
        sable_error(SABLE_TYPECHECK);
    }
    for (const InfoTopic& t : info_topics) {
        // Lengths are compared first, so memcmp stays within both texts and the operand's bytes
        // need no NUL.
        if (std::strlen(t.word) == size_t(length) && std::memcmp(t.word, text, size_t(length)) == 0) {
            t.report();
            return;
        }
    }
    // An unknown topic is not an error: the help goes out and the operator ends normally. The
    // precision bounds the print by the operand's length.
    sable_eprintf("No info on <%.*s>\n", length, text);
    sable_eprintf("    Information is available for the following topics:\n");
    sable_eprintf("        files fonts memory names xalloc\n");
}

void op_epsbbox()
{
    sable_need(4);
    double box[4];
    // The last operand is on top of the stack, so the box is filled from the end: 0 0 612 792
    // epsbbox gives box[0] = 0 and box[3] = 792.
    for (int i = 3; i >= 0; i--) {
        SableObject n = sable_pop();
        if (!sable_is_number(n))
            sable_error(SABLE_TYPECHECK);
        box[i] = sable_number(n);
    }
    if (SPSepsbbox(box[0], box[1], box[2], box[3]) == -1)
        sable_error(SABLE_UNDEFINEDRESULT);
}

const SableOperator miscops[] = {
    {.handler = op_usertime, .unwind = nullptr, .name = "usertime"},
    {.handler = op_sable_query, .unwind = nullptr, .name = "Sable?"},
};

// Registered by miscops_init only when sable_extensions is nonzero; "break" shares the empty
// handler.
const SableOperator miscops_extensions[] = {
    {.handler = sable_nop, .unwind = nullptr, .name = "break"},
    {.handler = op_date, .unwind = nullptr, .name = "date"},
    {.handler = op_phase_of_moon, .unwind = nullptr, .name = "phase-of-moon"},
    {.handler = op_sabletrace, .unwind = nullptr, .name = "sabletrace"},
    {.handler = op_info, .unwind = nullptr, .name = "info"},
    {.handler = op_epsbbox, .unwind = nullptr, .name = "epsbbox"},
};

}  // namespace

// ---------------------------------------------------------------- entry points

void sable_nop() {}

int32_t sable_usertime() noexcept
{
    // The difference is cut to its low 32 bits, so after 2147483647 ms, nearly 25 days, the result
    // turns to -2147483648 and climbs to 0 again.
    return static_cast<int32_t>(static_cast<uint32_t>(steady_ms() - load_ms));
}

int sable_moon_phase(int years_since_1900, int day_of_year) noexcept
{
    // The year's place in the 19-year lunar cycle, 1 to 19; from it comes the moon's age at the
    // start of the year. For 2024, 124 % 19 + 1 = 11 and (121 + 18) % 30 = 19.
    int golden = years_since_1900 % 19 + 1;
    int epact = (11 * golden + 18) % 30;
    // The calendar's two exceptions: golden number 6 gives 24, raised to 25, and 17 gives 25,
    // raised to 26.
    if ((epact == 25 && golden > 11) || epact == 24)
        epact++;
    // In sixths of a day a lunation of 29.5 days is 177, and an eighth of it about 22; adding 11
    // centres each phase on its moment. In 2024 day 24 gives (43 * 6 + 11) % 177 = 92, and 92 / 22
    // = 4, full. The remainder 176 would give 8, which % 8 turns back to 0. Years from 1900 on
    // keep the result within 0 to 7.
    return ((((day_of_year + epact) * 6 + 11) % 177) / 22) % 8;
}

void miscops_init()
{
    // The switch is read once here, so it must be set before this call; op_sable_query reads it
    // anew at each run.
    sable_add_ops(miscops, static_cast<int>(std::size(miscops)));
    if (sable_extensions)
        sable_add_ops(miscops_extensions, static_cast<int>(std::size(miscops_extensions)));
}
