// The binary output helpers write the bytes of each value in their
// format's byte order and report short writes.
#include "writers/common/binout.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<unsigned char>;

// Runs `write` on an in-memory file and returns what it wrote.
Bytes written(const std::function<int(FILE*)>& write, int* status = nullptr)
{
    // open_memstream allocates the buffer and updates data and size as the stream is written.
    char* data = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    int rc = write(f);
    // Closing flushes the stream; before that, data and size need not describe everything written.
    // The buffer then belongs to the caller, so it is copied and freed.
    fclose(f);
    Bytes out(data, data + size);
    free(data);
    if (status)
        *status = rc;
    return out;
}

struct Case {
    const char* what;
    std::function<int(FILE*)> write;
    Bytes expected;
};

TEST(Binout, WritesEachValueInItsByteOrder)
{
    // A short header packs 4, 1 and 12 as 4 << 12 | 1 << 5 | 12 = 0x402C. The low five bits hold
    // lengths up to 30; 31 there marks a long header, whose length follows in a second word with
    // the top bit set when more partitions come. A string is padded when its count byte and text
    // add up to an odd size: "METAFILE" takes 9 bytes, so a zero makes 10. NaN is written as zero
    // and infinity as the largest finite float.
    const Case cases[] = {
        {"short header", [](FILE* f) { return cgm_put_header(f, 4, 1, 12, 1); }, {0x40, 0x2C}},
        {"long header, final", [](FILE* f) { return cgm_put_header(f, 1, 2, 37, 1); },
         {0x10, 0x5F, 0x00, 0x25}},
        {"long header, more", [](FILE* f) { return cgm_put_header(f, 1, 2, 37, 0); },
         {0x10, 0x5F, 0x80, 0x25}},
        {"length 30 is short", [](FILE* f) { return cgm_put_header(f, 1, 2, 30, 1); }, {0x10, 0x5E}},
        {"length 31 is long", [](FILE* f) { return cgm_put_header(f, 1, 2, 31, 1); },
         {0x10, 0x5F, 0x00, 0x1F}},
        {"partition, more", [](FILE* f) { return cgm_put_partition(f, 0x100, 0); }, {0x81, 0x00}},
        {"empty partition", [](FILE* f) { return cgm_put_partition(f, 0, 1); }, {}},
        {"odd string", [](FILE* f) { return cgm_put_string(f, "PICTURE"); },
         {7, 'P', 'I', 'C', 'T', 'U', 'R', 'E'}},
        {"even string padded", [](FILE* f) { return cgm_put_string(f, "METAFILE"); },
         {8, 'M', 'E', 'T', 'A', 'F', 'I', 'L', 'E', 0}},
        {"short string", [](FILE* f) { return cgm_put_short_string(f, "AB"); }, {2, 'A', 'B'}},
        {"real 0.05", [](FILE* f) { return cgm_put_real32(f, 0.05); }, {0x3D, 0x4C, 0xCC, 0xCD}},
        {"real 1.0", [](FILE* f) { return cgm_put_real(f, 1.0); }, {0x3F, 0x80, 0x00, 0x00}},
        {"real NaN", [](FILE* f) { return cgm_put_real32(f, std::nan("")); }, {0, 0, 0, 0}},
        {"real infinity", [](FILE* f) { return cgm_put_real32(f, INFINITY); },
         {0x7F, 0x7F, 0xFF, 0xFF}},
        {"int16 -1", [](FILE* f) { return cgm_put_int16(f, -1); }, {0xFF, 0xFF}},
        {"int16 32000", [](FILE* f) { return cgm_put_int16(f, 32000); }, {0x7D, 0x00}},
        {"le16", [](FILE* f) { return put_le16(f, 0x0300); }, {0x00, 0x03}},
        {"le32 88", [](FILE* f) { return put_le32(f, 88); }, {0x58, 0, 0, 0}},
        {"le32 -2", [](FILE* f) { return put_le32(f, -2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"byte", [](FILE* f) { return put_byte(f, 0x1234); }, {0x34}},
        {"bytes", [](FILE* f) { return put_bytes(f, "ab\0c", 4); }, {'a', 'b', 0, 'c'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at a nonzero value, so the check for 0 passes only if the helper's return code
        // was stored.
        int status = 99;
        EXPECT_EQ(written(c.write, &status), c.expected);
        EXPECT_EQ(status, 0);
    }
}

TEST(Binout, LongStringsTakeACountWord)
{
    struct {
        size_t n;
        size_t size;
        bool pad;
    } rows[] = {{254, 256, true}, {255, 258, false}, {256, 260, true}};
    // From 255 characters on, the count byte is 255 and a two-byte count follows. So 254 takes 1 +
    // 254 = 255 bytes and is padded to 256, 255 takes 3 + 255 = 258 and needs no padding, and 256
    // takes 259 and is padded to 260.
    for (auto& r : rows) {
        SCOPED_TRACE(r.n);
        std::string text(r.n, 'x');
        Bytes out = written([&](FILE* f) { return cgm_put_string(f, text.c_str()); });
        ASSERT_EQ(out.size(), r.size);
        if (r.n >= 255) {
            EXPECT_EQ(out[0], 255);
            // The count has its high byte first: 256 is stored as 1, 0.
            EXPECT_EQ(out[1] << 8 | out[2], static_cast<int>(r.n));
        } else {
            EXPECT_EQ(out[0], r.n);
        }
        // The text is all 'x', so a final zero can only be padding.
        EXPECT_EQ(out.back() == 0, r.pad);
    }
}

TEST(Binout, ShortWriteIsReported)
{
    // A one-byte buffer in full-buffering mode on a file that refuses
    // writes: /dev/full reports ENOSPC at the first flush.
    FILE* f = fopen("/dev/full", "wb");
    ASSERT_NE(f, nullptr);
    // Without buffering, the write fails inside the helper, which can then return -1; with a
    // buffer the error could stay hidden until fclose.
    setvbuf(f, nullptr, _IONBF, 0);
    EXPECT_EQ(cgm_put_header(f, 1, 2, 37, 1), -1);
    EXPECT_EQ(cgm_put_string(f, "METAFILE"), -1);
    EXPECT_EQ(put_le32(f, 7), -1);
    fclose(f);
}

} // namespace
