// The composite-object operators over arrays, strings and dictionaries.
#include "interp/compositeops.h"

#include <cstring>
#include <iterator>

#include "interp/arrayops.h"
#include "interp/diag.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/name.h"
#include "interp/numconv.h"
#include "interp/scanner.h"
#include "interp/stream.h"
#include "interp/strops.h"
#include "interp/typeops.h"
#include "interp/vm.h"

namespace {

// ---------------------------------------------------------------- helpers

void check_index(int index, int length)
{
    if (index < 0 || index >= length)
        sable_error(SABLE_RANGECHECK);
}

// Bounds of getinterval: index and count within the container.
void check_interval(int index, int count, int length)
{
    // Testing index against length first keeps length - index from going negative, and subtracting
    // avoids the overflow that index + count could give. For length 5, index 3 allows a count of
    // up to 2, and index 5 is valid with count 0.
    if (index < 0 || count < 0 || index > length || count > length - index)
        sable_error(SABLE_RANGECHECK);
}

// A missing key in a font dictionary names the font before the error.
void report_missing_key(const SableObject& dict, const SableObject& key)
{
    // A dictionary without a FontName entry, or with one that is not a name, is reported only
    // through the caller's error.
    SableObject* font = sable_dict_get_cstr(&dict, "FontName");
    if (!font || !sable_is(*font, SABLE_T_NAME))
        return;
    const char* text = "unidentified token";
    int length = static_cast<int>(std::strlen(text));
    if (sable_is(key, SABLE_T_NAME)) {
        text = name_text(key.value.name);
        length = name_length(key.value.name);
    } else if (sable_is(key, SABLE_T_STRING)) {
        text = reinterpret_cast<const char*>(key.value.s);
        length = key.length;
    }
    // The key is printed by length because a string object may be an interval of a longer string,
    // with no terminator at its end.
    sable_eprintf("Error: `%.*s' not found in `%s' dictionary.\n", length, text,
                  name_text(font->value.name));
}

// ---------------------------------------------------------------- length, get and put

void op_length()
{
    // Composite objects must be readable before their length is given; a name has no such check.
    SableObject o = sable_pop();
    switch (sable_type(o)) {
    case SABLE_T_ARRAY:
    case SABLE_T_STRING:
        sable_need_readable(o);
        sable_opush(sable_int(o.length));
        break;
    case SABLE_T_DICT:
        sable_need_readable(o);
        sable_opush(sable_int(sable_dict_length(o)));
        break;
    case SABLE_T_NAME:
        sable_opush(sable_int(name_length(o.value.name)));
        break;
    default:
        sable_error(SABLE_TYPECHECK);
    }
}

void get_array()
{
    int index = sable_pop_type(SABLE_T_INTEGER).value.i;
    SableObject a = sable_pop();
    sable_need_readable(a);
    check_index(index, a.length);
    sable_opush(a.value.a[index]);
}

void get_dict()
{
    SableObject key = sable_pop_key();
    SableObject d = sable_pop();
    sable_need_readable(d);
    SableObject* v = sable_dict_get(&d, &key);
    if (!v) {
        report_missing_key(d, key);
        sable_error(SABLE_UNDEFINED);
    }
    sable_opush(*v);
}

void get_string()
{
    int index = sable_pop_type(SABLE_T_INTEGER).value.i;
    SableObject s = sable_pop();
    sable_need_readable(s);
    check_index(index, s.length);
    sable_opush(sable_int(s.value.s[index]));
}

void op_get()
{
    // The count is checked before the container is looked at, because it lies one below the top,
    // under the index or key. Its type picks the helper, and the helpers pop all the operands
    // themselves, so nothing may be popped here.
    sable_need(2);
    switch (sable_type(sable_operand(1))) {
    case SABLE_T_ARRAY: return get_array();
    case SABLE_T_DICT: return get_dict();
    case SABLE_T_STRING: return get_string();
    default: sable_error(SABLE_TYPECHECK);
    }
}

void put_array()
{
    SableObject value = sable_pop();
    int index = sable_pop_type(SABLE_T_INTEGER).value.i;
    SableObject a = sable_pop();
    sable_need_writable(a);
    check_index(index, a.length);
    // This comes after the access and index checks, so a put that fails leaves the array alone,
    // and before the store, which must go through the object as this call leaves it.
    sable_array_cow(&a);
    a.value.a[index] = value;
}

void put_dict()
{
    SableObject value = sable_pop();
    SableObject key = sable_pop_key();
    SableObject d = sable_pop();
    sable_need_writable(d);
    if (sable_dict_put(&d, &key, &value) < 0)
        sable_error(SABLE_DICTFULL);
}

void put_string()
{
    int value = sable_pop_type(SABLE_T_INTEGER).value.i;
    int index = sable_pop_type(SABLE_T_INTEGER).value.i;
    SableObject s = sable_pop();
    sable_need_writable(s);
    check_index(index, s.length);
    if (value < 0 || value > 255)
        sable_error(SABLE_RANGECHECK);  // a string element is one byte
    s.value.s[index] = static_cast<unsigned char>(value);
}

void op_put()
{
    // The container is the third operand, below the index or key and the value. As in get, it is
    // only inspected here and the chosen helper does the popping.
    sable_need(3);
    switch (sable_type(sable_operand(2))) {
    case SABLE_T_ARRAY: return put_array();
    case SABLE_T_DICT: return put_dict();
    case SABLE_T_STRING: return put_string();
    default: sable_error(SABLE_TYPECHECK);
    }
}

// ---------------------------------------------------------------- intervals

void op_getinterval()
{
    sable_need(3);
    // The type is read while the container is still below the two integers, so a wrong container
    // is a typecheck whatever they hold, and it can later be popped without another type test.
    uint32_t type = sable_type(sable_operand(2));
    if (type != SABLE_T_ARRAY && type != SABLE_T_STRING)
        sable_error(SABLE_TYPECHECK);
    int count = sable_pop_type(SABLE_T_INTEGER).value.i;
    int index = sable_pop_type(SABLE_T_INTEGER).value.i;
    SableObject c = sable_pop();
    sable_need_readable(c);
    check_interval(index, count, c.length);
    SableObject out;
    // Both branches give an object over the same storage, so a later put through the interval also
    // changes the container.
    if (type == SABLE_T_ARRAY)
        make_subarray(&out, &c, index, count);
    else
        sable_substring(&out, &c, index, count);
    sable_opush(out);
}

void op_putinterval()
{
    sable_need(3);
    uint32_t type = sable_type(sable_operand(2));
    if (type != SABLE_T_ARRAY && type != SABLE_T_STRING)
        sable_error(SABLE_TYPECHECK);
    // The source must have the same type as the destination; an array cannot be put into a string
    // or the reverse.
    SableObject source = sable_pop_type(type);
    int index = sable_pop_type(SABLE_T_INTEGER).value.i;
    SableObject dest = sable_pop();
    sable_need_writable(dest);
    sable_need_readable(source);
    // For a destination of 6 and a source of 4, index 2 fits and index 3 is a rangecheck. An index
    // beyond the destination makes the right side negative, so it is refused even for an empty
    // source, while index 6 with an empty source is accepted and writes nothing.
    if (index < 0 || source.length > dest.length - index)
        sable_error(SABLE_RANGECHECK);
    // Element by element from the first, which decides what an overlap of
    // the two gives.
    if (type == SABLE_T_ARRAY) {
        sable_array_cow(&dest);
        for (int i = 0; i < source.length; i++)
            dest.value.a[index + i] = source.value.a[i];
    } else {
        for (int i = 0; i < source.length; i++)
            dest.value.s[index + i] = source.value.s[i];
    }
}

// ---------------------------------------------------------------- copy

void copy_stack()
{
    int n = sable_pop_type(SABLE_T_INTEGER).value.i;
    if (n < 0)
        sable_error(SABLE_RANGECHECK);
    if (n > sable_ostack.count)
        sable_error(SABLE_STACKUNDERFLOW);
    // The start is fixed before the loop because each push raises the count. With a b c on the
    // stack and n = 2, first is 1, so b and c are pushed in that order; n = 0 pushes nothing.
    int first = sable_ostack.count - n;
    for (int i = 0; i < n; i++) {
        SableObject o = sable_ostack.base[first + i];
        sable_opush(o);
    }
}

void copy_dict()
{
    // The destination is on top and op_copy has already seen that it is a dictionary; only the
    // source below it still needs a type test.
    SableObject d2 = sable_pop();
    SableObject d1 = sable_pop_type(SABLE_T_DICT);
    sable_need_writable(d2);
    sable_need_readable(d1);
    if (!sable_copy_dictionary(&d1, &d2))
        sable_error(SABLE_RANGECHECK);
    sable_opush(d2);
}

void copy_sequence(uint32_t type)
{
    SableObject dest = sable_pop();
    SableObject source = sable_pop_type(type);
    sable_need_writable(dest);
    sable_need_readable(source);
    // A shorter source is allowed. Copying 3 elements into a container of 5 leaves elements 3 and
    // 4 as they were, and the result is an interval over the first 3 only.
    if (source.length > dest.length)
        sable_error(SABLE_RANGECHECK);
    SableObject out;
    if (type == SABLE_T_ARRAY) {
        sable_array_cow(&dest);
        for (int i = 0; i < source.length; i++)
            dest.value.a[i] = source.value.a[i];
        make_subarray(&out, &dest, 0, source.length);
    } else {
        // The two strings can be overlapping intervals of the same storage, which memmove handles
        // and memcpy would not.
        std::memmove(dest.value.s, source.value.s, source.length);
        sable_substring(&out, &dest, 0, source.length);
    }
    sable_opush(out);
}

void op_copy()
{
    // One operand is enough to tell the forms apart: an integer on top means copying stack
    // objects, a composite object means copying contents and needs a second operand.
    sable_need(1);
    uint32_t type = sable_type(sable_operand(0));
    switch (type) {
    case SABLE_T_INTEGER: return copy_stack();
    case SABLE_T_DICT:
        sable_need(2);
        return copy_dict();
    case SABLE_T_ARRAY:
    case SABLE_T_STRING:
        sable_need(2);
        return copy_sequence(type);
    default: sable_error(SABLE_TYPECHECK);
    }
}

// ---------------------------------------------------------------- token

// The operand stays on the stack while it is scanned: the scanner builds
// procedures above the top, which must not overwrite an operand the
// executor puts back after an error.
void token_string()
{
    SableObject s = sable_operand(0);
    sable_need_readable(s);
    SableObject object, post;
    int found = sable_scan_string(s, &object, &post);
    // Dropping one entry removes the string only if the scanner has left the stack at the height
    // it found.
    sable_ostack.count--;
    if (!found) {
        sable_opush(sable_bool(false));
        return;
    }
    // The unread rest goes below the token and the flag on top, so a program can test the flag
    // first. When no token was found, the flag is the sole result.
    sable_opush(post);
    sable_opush(object);
    sable_opush(sable_bool(true));
}

void token_file()
{
    SableObject f = sable_operand(0);
    sable_need_readable(f);
    int r = scan(f.value.file);
    sable_ostack.count--;
    // A negative result means no token was read. The file is then closed before false is pushed; f
    // is a local copy, so it is still usable after its stack entry is gone.
    if (r < 0) {
        psf_close(f.value.file);
        sable_opush(sable_bool(false));
        return;
    }
    sable_opush(sable_token);
    sable_opush(sable_bool(true));
}

void op_token()
{
    sable_need(1);
    switch (sable_type(sable_operand(0))) {
    case SABLE_T_STRING: return token_string();
    case SABLE_T_FILE: return token_file();
    default: sable_error(SABLE_TYPECHECK);
    }
}

const SableOperator compositeops[] = {
    {.handler = op_length, .unwind = nullptr, .name = "length"},
    {.handler = op_put, .unwind = nullptr, .name = "put"},
    {.handler = op_get, .unwind = nullptr, .name = "get"},
    {.handler = op_getinterval, .unwind = nullptr, .name = "getinterval"},
    {.handler = op_putinterval, .unwind = nullptr, .name = "putinterval"},
    {.handler = op_copy, .unwind = nullptr, .name = "copy"},
    {.handler = op_token, .unwind = nullptr, .name = "token"},
};

}  // namespace

// ---------------------------------------------------------------- entry points

int sable_scan_string(const SableObject& string, SableObject* object, SableObject* post)
{
    // The string is read through a temporary stream, so strings and files share one scanner. The
    // closer ends that stream on both the found and the not-found return.
    const char* bytes = reinterpret_cast<const char*>(string.value.s);
    SableStream* s = psf_sopen(bytes, string.length, "r");
    if (!s)
        sable_error(SABLE_VMERROR);
    SableStreamCloser closer{s};
    if (scan(s) < 0)
        return 0;
    *object = sable_token;
    if (post) {
        // The stream's count is what the scanner has not consumed; it can fall below zero at the
        // end, hence the clamp. With 10 bytes and 4 left, the rest starts at byte 6. This has to
        // be read before the closer runs.
        int left = s->count > 0 ? s->count : 0;
        sable_make_string(post, bytes + string.length - left, left);
    }
    return 1;
}

void compositeops_init()
{
    sable_add_ops(compositeops, static_cast<int>(std::size(compositeops)));
}
