// The resource categories as dictionaries in systemdict, the resource and
// halftone operators over them, and makepattern.
#include "graphics_ops/resource.h"

#include <cstring>
#include <iterator>

#include "graphics_ops/gops_util.h"
#include "interp/diag.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/name.h"
#include "interp/vm.h"

namespace {

// ------------------------------------------------------------- categories

struct CategoryRow {
    const char* name;
    int maxlength;
};

// The categories made at every job start; Category and Halftone are
// filled in below.
constexpr CategoryRow kCategories[] = {
    {"Category", 100}, {"Halftone", 20}, {"Font", 100}, {"Form", 100},
    {"ColorSpace", 100}, {"ColorRendering", 100}, {"ProcSet", 100},
};

void put(const SableObject& dict, const char* key, const SableObject& value)
{
    if (sable_dict_put_cstr(&dict, key, &value) < 0)
        sable_fatal("resource_init: can't define %s!\n", key);
}

bool is_dict(const SableObject* o) { return o && sable_is(*o, SABLE_T_DICT); }

// The category dictionary of a category name: systemdict's entry under it
// when that is a dictionary; else the Category dictionary's entry (Generic
// lives there), else the Category dictionary itself. An entry of another
// type (systemdict holds /add too) is never written into.
SableObject category_dict(const SableObject& category)
{
    // Encodings are the ones findencoding knows.
    if (sable_is(category, SABLE_T_NAME) && name_length(category.value.name) == 8 &&
        std::memcmp(name_text(category.value.name), "Encoding", 8) == 0) {
        const SableObject* e = sable_load_cstr("EncodingDirectory");
        if (is_dict(e))
            return *e;
    }
    const SableObject* d = sable_dict_get(&sable_systemdict, &category);
    if (is_dict(d))
        return *d;
    const SableObject* categories = sable_dict_get_cstr(&sable_systemdict, "Category");
    if (!is_dict(categories))
        sable_error(SABLE_UNDEFINED);
    d = sable_dict_get(categories, &category);
    return is_dict(d) ? *d : *categories;
}

SableObject pop_category() { return category_dict(sable_pop_type(SABLE_T_NAME)); }

void need_read(const SableObject& dict)
{
    if (sable_access(dict) == SABLE_ACC_NONE)
        sable_error(SABLE_INVALIDACCESS);
}

// ---------------------------------------------------------------- operators

void op_defineresource()
{
    sable_need(3);
    SableObject dict = pop_category();
    SableObject instance = sable_pop();
    SableObject key = sable_pop();
    if (sable_access(dict) != SABLE_ACC_UNLIMITED)
        sable_error(SABLE_INVALIDACCESS);
    if (sable_dict_put(&dict, &key, &instance) < 0)
        sable_error(SABLE_DICTFULL);
    sable_opush(instance);
}

// undefinedresource has no error number: its errordict procedure runs
// next, as the executor runs any error's, with the operands back and the
// operator pushed. Without one (a bare errordict) it is undefined.
void raise_undefinedresource(const SableObject& key, const SableObject& category)
{
    const SableObject* errordict = sable_dict_get_cstr(&sable_systemdict, "errordict");
    const SableObject* handler = is_dict(errordict) ? sable_dict_get_cstr(errordict, "undefinedresource") : nullptr;
    if (!handler)
        sable_error(SABLE_UNDEFINED);
    const SableObject* self = sable_dict_get_cstr(&sable_systemdict, "findresource");
    sable_opush(key);
    sable_opush(category);
    sable_opush(self ? *self : sable_null());
    sable_push(sable_estack, *handler);
}

void op_findresource()
{
    sable_need(2);
    SableObject category = sable_pop_type(SABLE_T_NAME);
    SableObject dict = category_dict(category);
    SableObject key = sable_pop();
    need_read(dict);
    if (const SableObject* value = sable_dict_get(&dict, &key))
        sable_opush(*value);
    else
        raise_undefinedresource(key, category);
}

void op_resourcestatus()
{
    sable_need(2);
    SableObject dict = pop_category();
    SableObject key = sable_pop();
    need_read(dict);
    if (!sable_dict_get(&dict, &key)) {
        sable_opush(sable_bool(false));
        return;
    }
    sable_opush(sable_int(0));
    sable_opush(sable_int(-1));
    sable_opush(sable_bool(true));
}

void op_currenthalftone()
{
    const SableObject* halftones = sable_dict_get_cstr(&sable_systemdict, "Halftone");
    const SableObject* d = is_dict(halftones) ? sable_dict_get_cstr(halftones, "Default") : nullptr;
    if (!d)
        sable_error(SABLE_UNDEFINED);
    sable_opush(*d);
}

// Only the default halftone is kept.
void op_sethalftone() { sable_pop(); }

// A copy with room for the two entries a pattern's instance adds; the
// matrix is not used, as patterns paint in black.
void op_makepattern()
{
    sable_need(2);
    SableObject matrix = sable_pop();
    if (!sable_is(matrix, SABLE_T_ARRAY) && !sable_is(matrix, SABLE_T_PACKEDARRAY))
        sable_error(SABLE_TYPECHECK);
    SableObject pattern = sable_pop_type(SABLE_T_DICT);
    need_read(pattern);
    SableObject copy;
    if (sable_dict_maxlength(pattern) + 2 > SABLE_MAX_LENGTH)
        sable_error(SABLE_LIMITCHECK);
    if (!sable_new_dict(&copy, sable_dict_maxlength(pattern) + 2))
        sable_error(SABLE_VMERROR);
    sable_copy_dictionary(&pattern, &copy);
    sable_opush(copy);
}

constexpr SableOperator op(void (*handler)(), const char* name)
{
    return {.handler = handler, .unwind = nullptr, .name = name};
}

const SableOperator resource_ops[] = {
    op(op_defineresource, "defineresource"),
    op(op_findresource, "findresource"),
    op(op_resourcestatus, "resourcestatus"),
    op(op_currenthalftone, "currenthalftone"),
    op(op_sethalftone, "sethalftone"),
};

const SableOperator pattern_op = op(op_makepattern, "makepattern");

}  // namespace

// ------------------------------------------------------------ entry points

void resource_init()
{
    sable_add_ops(resource_ops, static_cast<int>(std::size(resource_ops)));
    SableObject dicts[std::size(kCategories)];
    for (size_t i = 0; i < std::size(kCategories); i++)
        dicts[i] = gops_new_dict(kCategories[i].maxlength);
    put(dicts[0], "Generic", gops_new_dict(20));
    SableObject halftone = gops_new_dict(5);
    put(halftone, "HalftoneType", sable_int(1));
    put(halftone, "Frequency", sable_int(30));
    put(halftone, "Angle", sable_int(0));
    put(dicts[1], "Default", halftone);
    put(dicts[1], "Halftone2", halftone);
    for (size_t i = 0; i < std::size(kCategories); i++)
        put(sable_systemdict, kCategories[i].name, dicts[i]);
}

void pattern_init() { add_op(&pattern_op); }
