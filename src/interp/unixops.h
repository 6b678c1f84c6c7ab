// The environment operators: signal, getenv and system.
#ifndef SABLEX_INTERP_UNIXOPS_H
#define SABLEX_INTERP_UNIXOPS_H

// Job start (with the extensions switch on): registers the operators and
// an empty $environment dictionary.
void unixops_init();

// True when the host set SABLEX_TRUSTED_DOCUMENTS=1: documents may then
// run commands and reach files outside the usual places.
bool sable_trusted_documents() noexcept;

#endif
