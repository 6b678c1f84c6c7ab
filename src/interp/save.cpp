// save and restore over the copy-on-write VM, the VM operators and the VM
// report. A save only raises the level; restore lowers it and runs a
// collection, which sends every reference to contents changed since the
// save back to the saved copy.
#include "interp/save.h"

#include <cstring>
#include <iterator>

#include "api/options.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/memory.h"
#include "interp/scanner.h"
#include "interp/stream.h"
#include "interp/vm.h"
#include "interp/vm_impl.h"

// Keeps the chain of save records and the operators that move the save level up and down. Each
// save allocates a record holding the level it was made at, links it at the head of this list and
// then raises the level. A restore first checks the operand, dictionary and execution stacks for
// objects that would not survive, and only then lowers the level, calls the graphics hook and
// collects. The remaining operators read or set collector and memory figures, and the report walks
// the VM's block lists without changing them.
SableSave* sable_save_list = nullptr;
// Both hooks are optional and are skipped while null. The save hook runs with the record linked
// but the level not yet raised; the restore hook runs with the level already lowered but before
// the collection.
void (*sable_gstack_save_hook)(SableSave*) = nullptr;
void (*sable_gstack_restore_hook)(SableSave*) = nullptr;

namespace {

// ---------------------------------------------------------------- helpers

constexpr int32_t kVmCeiling = 0x7fffffff;

// A block newer than `level` whose saved copies all are newer too: restore
// would leave nothing for an object referring to it.
bool composite_is_new(const SableObject& o, int level)
{
    // Everything but a dictionary is taken for an array, so callers must pass one or the other.
    const SableObject* block = sable_is(o, SABLE_T_DICT) ? sable_dict_block(o) : sable_array_block(o);
    while (sable_block_level(block) > level) {
        // Slot 1 of a block links to its saved copy, or is null when there is none. For level 1, a
        // block at level 3 linked to a copy at level 1 is not new; the same block with a null link
        // is.
        const SableObject& link = block[1];
        if (sable_is(link, SABLE_T_NULL))
            return true;
        block = sable_is(link, SABLE_T_DICT) ? sable_dict_block(link) : sable_array_block(link);
    }
    return false;
}

SableObject save_object(SableSave* s)
{
    SableObject o = sable_obj(SABLE_T_SAVE);
    o.value.save = s;
    return o;
}

// PostScript integers are signed 32-bit, so larger figures are capped: 3000000000 becomes
// 2147483647.
int to_int(uint32_t v) { return v > uint32_t(kVmCeiling) ? kVmCeiling : static_cast<int>(v); }

// ---------------------------------------------------------------- operators

void op_save()
{
    if (sable_save_level >= SABLE_MAX_SAVE_LEVEL)
        sable_error(SABLE_LIMITCHECK);
    auto* s = static_cast<SableSave*>(sable_malloc(sizeof(SableSave)));
    if (!s)
        sable_error(SABLE_VMERROR);
    sable_vm_counter += sizeof(SableSave);
    *s = SableSave{};
    // The record keeps the level from before the save: the first save stores 0 and leaves
    // sable_save_level at 1.
    s->level = static_cast<uint16_t>(sable_save_level);
    // Pushed first: when the stack cannot grow nothing else has changed.
    try {
        sable_opush(save_object(s));
    } catch (const SableError&) {
        // The record is not on the list yet, so nothing else would free it.
        sable_free(s);
        throw;
    }
    s->next = sable_save_list;
    sable_save_list = s;
    if (sable_gstack_save_hook)
        sable_gstack_save_hook(s);
    sable_save_level++;
}

void op_restore()
{
    SableSave* s = sable_pop_type(SABLE_T_SAVE).value.save;
    // A save is valid only while the current level is above its own. After restoring a save of
    // level 1, the level is 1 again and saves recorded at 1 or 2 are refused.
    if (s->level >= sable_save_level)
        sable_error(SABLE_INVALIDRESTORE);
    int level = s->level;
    // All three stacks are checked before anything changes, so a refused restore leaves the level
    // and the VM as they were. The save object itself is already popped and does not count.
    if (stack_has_new_tokens(&sable_ostack, level, 0) || stack_has_new_tokens(&sable_dstack, level, 0) ||
        stack_has_new_tokens(&sable_estack, level, 1))
        sable_error(SABLE_INVALIDRESTORE);
    // The level must drop before the collection, which works against the restored level.
    sable_save_level = level;
    if (sable_gstack_restore_hook)
        sable_gstack_restore_hook(s);
    sable_collect_garbage(1);
}

void op_vmstatus()
{
    const SableMemoryCounters& c = sable_memory_counters();
    sable_opush(sable_int(sable_save_level));
    sable_opush(sable_int(to_int(c.in_use)));
    sable_opush(sable_int(to_int(sable_memory_ceiling)));
}

void op_vmreclaim()
{
    int n = sable_pop_type(SABLE_T_INTEGER).value.i;
    // Negative values switch automatic collection off and 0 switches it on; 1 and 2 both collect
    // at once.
    switch (n) {
    case -2:
    case -1: sable_auto_collect = 0; break;
    case 0: sable_auto_collect = 1; break;
    case 1:
    case 2: sable_collect_garbage(1); break;
    default: sable_error(SABLE_RANGECHECK);
    }
}

void op_setvmthreshold()
{
    int n = sable_pop_type(SABLE_T_INTEGER).value.i;
    // Zero and negatives other than -1 are refused, so the threshold set here is never 0.
    if (n > 0)
        sable_vm_threshold = static_cast<size_t>(n);
    else if (n == -1)
        sable_vm_threshold = SABLE_VM_THRESHOLD_DEFAULT;
    else
        sable_error(SABLE_RANGECHECK);
}

void op_currentvmthreshold()
{
    size_t t = sable_vm_threshold;
    sable_opush(sable_int(t > size_t(kVmCeiling) ? kVmCeiling : static_cast<int>(t)));
}

const SableOperator vm_ops[] = {
    {.handler = op_save, .unwind = nullptr, .name = "save"},
    {.handler = op_restore, .unwind = nullptr, .name = "restore"},
    {.handler = op_vmstatus, .unwind = nullptr, .name = "vmstatus"},
};
const SableOperator level2_vm_ops[] = {
    {.handler = op_vmreclaim, .unwind = nullptr, .name = "vmreclaim"},
    {.handler = op_setvmthreshold, .unwind = nullptr, .name = "setvmthreshold"},
    {.handler = op_currentvmthreshold, .unwind = nullptr, .name = "currentvmthreshold"},
};

// ---------------------------------------------------------------- report

constexpr int kNameBlockBytes = 8140;  // as counted on the original platform

void report_strings()
{
    int strings = 0, blocks = 0;
    for (const SableStringBlock* b = sable_vm.strings; b; b = b->next) {
        blocks++;
        // Records lie end to end, each starting with a 4-byte length that gives the step to the
        // next. The length is copied out with memcpy, so the record need not be aligned.
        for (uint32_t at = 0; at < b->used; strings++) {
            uint32_t length;
            std::memcpy(&length, b->bytes + at, 4);
            at += sable_string_record_size(length);
        }
    }
    psf_printf("%d strings in %d blocks consuming %d bytes.\n", strings, blocks,
               blocks * int(SABLE_STRING_BLOCK_BYTES));
    int large = 0;
    long long large_bytes = 0;
    for (const SableLargeString* l = sable_vm.large; l; l = l->next) {
        large++;
        large_bytes += l->record_size + 8;
    }
    psf_printf("%d large string blocks consuming %d bytes.\n\n", large,
               large_bytes > kVmCeiling ? kVmCeiling : static_cast<int>(large_bytes));
}

void report_names()
{
    int blocks = 0;
    for (const SableNameBlock* b = sable_vm.names; b; b = b->next)
        blocks++;
    int free_names = 0;
    for (const SableName* n = sable_vm.free_names; n; n = n->next)
        free_names++;
    // Every block but one counts as full, and names_used covers that one. Three blocks with 10
    // names used give 2 * SABLE_NAMES_PER_BLOCK + 10, from which the free names are then
    // subtracted. Without the test, no blocks would give a negative count.
    int handed_out = blocks > 0 ? (blocks - 1) * SABLE_NAMES_PER_BLOCK + sable_vm.names_used : 0;
    psf_printf("%d names in %d blocks consuming %d bytes.\n", handed_out - free_names, blocks,
               blocks * kNameBlockBytes);
    psf_printf("%d names in the free list.\n\n", free_names);
}

void report_free_arrays()
{
    psf_printf("Arrays:\n");
    for (int i = 0; i < SABLE_FREE_LISTS; i++) {
        int n = 0;
        // Free arrays are chained through their first element, and list i holds those of length i
        // + 1.
        for (const SableObject* b = sable_vm.free_lists[i]; b; b = b[0].value.a)
            n++;
        if (n)
            psf_printf("  %d free arrays of length %d.\n", n, i + 1);
    }
    psf_printf("\n");
}

}  // namespace

// ---------------------------------------------------------------- entry points

int stack_has_new_tokens(const SableStack* stack, int level, int execution_stack)
{
    for (int i = stack->count - 1; i >= 0; i--) {
        const SableObject& o = stack->base[i];
        switch (sable_type(o)) {
        case SABLE_T_SAVE:
            // A save made at the target level or later would be void after the restore. `save dup
            // restore` therefore fails, because the remaining copy has exactly that level.
            if (o.value.save->level >= level)
                return 1;
            break;
        case SABLE_T_ARRAY:
        case SABLE_T_DICT:
            if (composite_is_new(o, level))
                return 1;
            break;
        case SABLE_T_FILE:
            // Files opened since the save block a restore from the operand and dictionary stacks,
            // but not from the execution stack. Strings fall to the default case and never block
            // one.
            if (!execution_stack && o.value.file->save_level > level)
                return 1;
            break;
        default:
            break;
        }
    }
    return 0;
}

void sable_vm_report()
{
    report_strings();
    report_names();
    report_free_arrays();
}

void sable_free_save_records()
{
    while (SableSave* s = sable_save_list) {
        // The head moves on before the record is freed, because its next pointer cannot be read
        // afterwards.
        sable_save_list = s->next;
        sable_free(s);
    }
}

void vmops_init()
{
    sable_add_ops(vm_ops, static_cast<int>(std::size(vm_ops)));
    // The operators and the languagelevel entry hang on separate settings: sable_level2_ops for
    // the first, a language level of exactly 2 for the second.
    if (sable_level2_ops)
        sable_add_ops(level2_vm_ops, static_cast<int>(std::size(level2_vm_ops)));
    if (opt_get_language_level() == 2 && sable_dict_put_int(&sable_systemdict, "languagelevel", 2) < 0)
        sable_error(SABLE_DICTFULL);
}
