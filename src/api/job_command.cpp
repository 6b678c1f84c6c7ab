// Steps 4 to 7 of a job: the switches in serverdict, the job command under
// commandarguments, and the run of `start`.
#include "api/job_command.h"

#include <string>

#include "api/messages.h"
#include "api/options.h"
#include "api/templates.h"
#include "interp/dict.h"
#include "interp/diag.h"
#include "interp/error.h"
#include "interp/exec.h"
#include "interp/strops.h"
#include "interp/vm.h"
#include "sablex/mrw.h"

namespace {

// A value of another type counts as missing, so the caller can store into the result without a
// test of its own.
SableObject* need_serverdict()
{
    SableObject* server = sable_load_cstr("serverdict");
    if (!server || !sable_is(*server, SABLE_T_DICT))
        sable_fatal("`serverdict' not found in the dictstack.\n");
    return server;
}

// serverdict's commandarguments: [ (command) cvx ]
void store_command(const SableObject* server, const std::string& command)
{
    // Compared as size_t before the cast to int below, which could turn a huge size into a wrong
    // length; a command of exactly SABLE_MAX_LENGTH bytes still passes.
    if (command.size() > static_cast<size_t>(SABLE_MAX_LENGTH))
        sable_fatal("mrw_run_job: the job command of %zu bytes does not fit in a string.\n",
                    command.size());
    SableObject text, args;
    sable_make_string(&text, command.data(), static_cast<int>(command.size()));
    sable_set_exec(text, true);
    if (!sable_new_array(&args, 1))
        sable_error(SABLE_VMERROR);
    args.value.a[0] = text;
    sable_dict_put_cstr(server, "commandarguments", &args);
}

}  // namespace

// `start` is handed no arguments, so the switches and the command must be in serverdict before it
// runs.
void mrw_run_job_command(int format, const char* input, const char* output)
{
    SableObject* server = need_serverdict();
    sable_dict_put_bool(server, "dobatch", 1);
    sable_dict_put_bool(server, "doserver", 0);

    std::string command;
    int mode = mrw_get_color_depth();
    // A failed build returns before `start`, so nothing is executed; the message and the code, not
    // an exception, report it.
    if (!mrw_job_command(format, mode, input, output, command)) {
        std::string why = "sablex: colour mode " + std::to_string(mode) +
                          " names no raster device (1 true colour, 2 colour map, "
                          "3 gray, 4 monochrome): nothing was converted\n";
        mrw_append_error_message(0, why.c_str());
        mrw_set_last_error(MRW_ERR_IO);
        return;
    }
    store_command(server, command);
    sable_dict_put_bool(server, "doinitfile", 0);
    // Overwrites whatever initfile held, so no earlier value is left beside the cleared switch.
    SableObject none = sable_null();
    sable_dict_put_cstr(server, "initfile", &none);

    SableObject* start = sable_load_cstr("start");
    if (!start)
        sable_fatal("mrw_run_job: `start' not found in the dictstack.\n");
    // Runs a local copy, so the executor does not work through the pointer the lookup returned
    // while the program may be changing its dictionaries.
    SableObject proc = *start;
    sable_execute(&proc);
}
