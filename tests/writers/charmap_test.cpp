// Model codes outside ASCII become the one or two bytes a one-byte text
// format can show.
#include "writers/common/charmap.h"

#include <string>

#include <gtest/gtest.h>

namespace {

std::string multi(int code)
{
    char buf[4] = {};
    int end = mrw_mapchar_multi(code, buf, 1);
    return std::string(buf + 1, buf + end);
}

TEST(Charmap, MapsCodesOfBothTables)
{
    // code, mrw_mapchar, mrw_mapchar_multi
    const struct {
        int code;
        int single;
        std::string bytes;
    } rows[] = {
        {65, 65, "A"},        {149, 149, "fi"},     {147, 173, "-"},  {148, 148, "-"},
        {157, '-', "-"},      {138, 183, "\x8a"},   {257, '"', "\""}, {258, '"', "\""},
        {259, '\'', "'"},     {260, '~', "~"},   {300, 300, ","},  {233, 233, "\xe9"},
        {256, '"', "\""},    {261, 261, "TM"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(mrw_mapchar(r.code), r.single);
        EXPECT_EQ(multi(r.code), r.bytes);
    }
}

} // namespace
