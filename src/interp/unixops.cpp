// The environment operators. Documents are untrusted: system runs nothing
// unless the host trusts its documents, and signal takes only the
// interrupt signal, whose effect it has without a process-wide signal.
#include "interp/unixops.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sys/wait.h>

#include "interp/dict.h"
#include "interp/error.h"
#include "interp/interrupt.h"
#include "interp/memory.h"
#include "interp/scanner.h"
#include "interp/strops.h"
#include "interp/vm.h"

namespace {

void op_signal()
{
    int sig = sable_pop_type(SABLE_T_INTEGER).value.i;
    // Every other signal's handler would end the host process.
    if (sig != SIGINT)
        sable_error(SABLE_RANGECHECK);
    // What the interrupt handler does, without raising a signal that the
    // host may have taken over.
    sable_interrupt_pending.store(1);
}

void op_getenv()
{
    SableObject key = sable_pop_type(SABLE_T_STRING);
    SableObject* env = sable_dict_get_cstr(&sable_systemdict, "$environment");
    SableObject* v = env && sable_is(*env, SABLE_T_DICT) ? sable_dict_get(env, &key) : nullptr;
    if (v)
        sable_opush(*v);
    sable_opush(sable_bool(v != nullptr));
}

void op_system()
{
    SableObject cmd = sable_pop_type(SABLE_T_STRING);
    if (!sable_trusted_documents())
        sable_error(SABLE_INVALIDACCESS);
    char* line = sable_strndup(reinterpret_cast<const char*>(cmd.value.s), cmd.length);
    if (!line)
        sable_error(SABLE_VMERROR);
    int status = std::system(line);
    sable_free(line);
    // A shell that could not be started counts as a command not found.
    int code = status == -1 ? 127 : WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    if (code == 127)
        sable_error(SABLE_UNDEFINEDRESULT);
}

const SableOperator unixops[] = {
    {.handler = op_signal, .unwind = nullptr, .name = "signal"},
    {.handler = op_getenv, .unwind = nullptr, .name = "getenv"},
    {.handler = op_system, .unwind = nullptr, .name = "system"},
};

}  // namespace

bool sable_trusted_documents() noexcept
{
    const char* v = std::getenv("SABLEX_TRUSTED_DOCUMENTS");
    return v && std::strcmp(v, "1") == 0;
}

void unixops_init()
{
    if (!sable_extensions)
        return;
    sable_add_ops(unixops, static_cast<int>(std::size(unixops)));
    SableObject env;
    if (!sable_new_dict(&env, 0))
        sable_error(SABLE_VMERROR);
    sable_dict_put_cstr(&sable_systemdict, "$environment", &env);
}
