// A reader of binary CGM files for the writer tests: splits a file into its
// elements, checking every header, partition, length and pad on the way.
#ifndef SABLEX_TESTS_WRITERS_CGM_WALKER_H
#define SABLEX_TESTS_WRITERS_CGM_WALKER_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct CgmElement {
    int cls;
    int id;
    std::vector<std::uint8_t> params;  // all partitions joined, no pads
    std::vector<int> partitions;       // length of each partition
    std::size_t offset;                // of the first header word

    int word(std::size_t i) const
    {
        return static_cast<std::int16_t>((params.at(2 * i) << 8) | params.at(2 * i + 1));
    }
    int words() const { return static_cast<int>(params.size() / 2); }
};

inline std::vector<std::uint8_t> cgm_read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Splits the bytes into elements. Fails the test on a header that runs past
// the end, an element not starting on an even offset, a missing pad, or
// trailing bytes after END METAFILE.
inline std::vector<CgmElement> cgm_walk(const std::vector<std::uint8_t>& b)
{
    std::vector<CgmElement> out;
    std::size_t pos = 0;
    auto word = [&](std::size_t at) { return (b[at] << 8) | b[at + 1]; };
    while (pos < b.size()) {
        EXPECT_EQ(pos % 2, 0u) << "element at an odd offset";
        if (pos + 2 > b.size()) {
            ADD_FAILURE() << "header runs past the end at " << pos;
            break;
        }
        const int w = word(pos);
        CgmElement e{w >> 12, (w >> 5) & 127, {}, {}, pos};
        pos += 2;
        int len = w & 31;
        bool more = false;
        if (len == 31) {
            if (pos + 2 > b.size()) {
                ADD_FAILURE() << "long form runs past the end";
                break;
            }
            const int l = word(pos);
            pos += 2;
            more = (l & 0x8000) != 0;
            len = l & 0x7fff;
        }
        for (;;) {
            if (pos + static_cast<std::size_t>(len) > b.size()) {
                ADD_FAILURE() << "parameters run past the end in " << e.cls << "/" << e.id;
                return out;
            }
            e.params.insert(e.params.end(), b.begin() + pos, b.begin() + pos + len);
            e.partitions.push_back(len);
            pos += len;
            if (len & 1) {
                EXPECT_LT(pos, b.size()) << "missing pad";
                if (pos < b.size()) {
                    EXPECT_EQ(b[pos], 0) << "pad is not zero";
                }
                ++pos;
            }
            if (!more)
                break;
            if (pos + 2 > b.size()) {
                ADD_FAILURE() << "partition header runs past the end";
                return out;
            }
            const int l = word(pos);
            pos += 2;
            more = (l & 0x8000) != 0;
            len = l & 0x7fff;
        }
        out.push_back(std::move(e));
        if (out.back().cls == 0 && out.back().id == 2)
            break;
    }
    EXPECT_EQ(pos, b.size()) << "bytes after END METAFILE";
    return out;
}

// The descriptor and picture start every written file begins with.
inline const std::vector<std::pair<int, int>>& cgm_expected_prefix()
{
    static const std::vector<std::pair<int, int>> prefix = {
        {0, 1}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 6}, {1, 7}, {1, 8}, {1, 9}, {1, 10},
        {1, 11}, {1, 13}, {0, 3}, {2, 2}, {2, 1}, {2, 3}, {2, 5}, {2, 4}, {2, 6}, {2, 7},
        {0, 4}, {5, 30}, {3, 1}};
    return prefix;
}

// Walks a file and checks the (class, id) order of the whole: the fixed
// prefix, body elements of classes 3 to 5 only, END PICTURE, END METAFILE.
inline std::vector<CgmElement> cgm_walk_file(const std::string& path)
{
    const std::vector<CgmElement> els = cgm_walk(cgm_read_bytes(path));
    const auto& prefix = cgm_expected_prefix();
    EXPECT_GE(els.size(), prefix.size() + 2);
    if (els.size() < prefix.size() + 2)
        return els;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        EXPECT_EQ(els[i].cls, prefix[i].first) << "element " << i;
        EXPECT_EQ(els[i].id, prefix[i].second) << "element " << i;
    }
    for (std::size_t i = prefix.size(); i + 2 < els.size(); ++i)
        EXPECT_TRUE(els[i].cls >= 3 && els[i].cls <= 5)
            << "body element " << els[i].cls << "/" << els[i].id;
    EXPECT_EQ(els[els.size() - 2].cls, 0);
    EXPECT_EQ(els[els.size() - 2].id, 5);
    EXPECT_EQ(els.back().cls, 0);
    EXPECT_EQ(els.back().id, 2);
    return els;
}

// The elements of the picture body (between the prefix and END PICTURE).
inline std::vector<CgmElement> cgm_body(const std::vector<CgmElement>& els)
{
    const std::size_t start = cgm_expected_prefix().size();
    if (els.size() < start + 2)
        return {};
    return {els.begin() + static_cast<long>(start), els.end() - 2};
}

inline const CgmElement* cgm_find(const std::vector<CgmElement>& els, int cls, int id)
{
    for (const CgmElement& e : els)
        if (e.cls == cls && e.id == id)
            return &e;
    return nullptr;
}

#endif
