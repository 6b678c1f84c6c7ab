// Save levels and the collector. The collector is not built yet: a
// collection reclaims nothing, so the VM only grows until the job ends and
// releases it whole.
#include "interp/save.h"

size_t sable_vm_threshold = 100000;
int sable_auto_collect = 0;

void sable_collect_garbage(int) {}

void sable_free_save_records() {}
