// Remapping tables for model character codes that one-byte text formats
// cannot show as they are (dashes, quotes, the fi ligature).
#include "writers/common/charmap.h"

namespace {

struct SingleMap {
    int code;
    int replacement;
};

// Searched in order; the first row with the code wins. The model's codes
// above 255 have no byte of their own: each gets its nearest ASCII, or it
// would be written as a control byte (256, the low double quote, as a zero
// that ends the string).
constexpr SingleMap kSingle[] = {
    {157, '-'}, {138, 183}, {147, 173}, {257, '"'}, {258, '"'}, {259, '\''}, {260, '~'},
    {256, '"'},
};

struct MultiMap {
    int code;
    int first;
    int second; // -1: one byte only
};

constexpr MultiMap kMulti[] = {
    {147, '-', -1}, {148, '-', -1}, {157, '-', -1}, {149, 'f', 'i'},
    {257, '"', -1}, {258, '"', -1}, {259, '\'', -1}, {256, '"', -1}, {260, '~', -1},
    {261, 'T', 'M'},
};

} // namespace

int mrw_mapchar(int code) noexcept
{
    if (code < 128)
        return code;
    for (const SingleMap& m : kSingle)
        if (m.code == code)
            return m.replacement;
    return code;
}

int mrw_mapchar_multi(int code, char* buffer, int position) noexcept
{
    if (code >= 128) {
        for (const MultiMap& m : kMulti) {
            if (m.code != code)
                continue;
            buffer[position++] = static_cast<char>(m.first);
            if (m.second > 0)
                buffer[position++] = static_cast<char>(m.second);
            return position;
        }
    }
    buffer[position++] = static_cast<char>(code & 0xff);
    return position;
}
