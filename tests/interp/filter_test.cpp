// The decode filters: the filter operator, each decoder, the shared
// end-of-data flags and the image data reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "interp/dict.h"
#include "interp/error.h"
#include "interp/fileops.h"
#include "interp/filter.h"
#include "interp/name.h"
#include "interp/policy.h"
#include "interp/stream.h"
#include "interp/vm.h"
#include "support/ps_harness.h"

namespace {

namespace fs = std::filesystem;

// Exercises the decode filters inside a live job by calling `filter_op` directly on pushed
// operands. `source` makes a stream over memory, `filter` pushes the operands and turns a thrown
// error into its number, and `drain` reads the resulting stream to its end; `decode` chains the
// three. The end-of-data flags are globals that outlive a filter, so SetUp and `decode` zero them,
// while a bare `filter` call keeps what earlier filters left, which some tests depend on. The
// final test stands outside this fixture and runs whole programs.
class Filters : public ::testing::Test {
protected:
    void SetUp() override
    {
        ps_start_job();
        filter_ascii85_eod = filter_asciihex_eod = filter_runlength_eod = 0;
    }
    void TearDown() override { ps_end_job(); }

    // The explicit length lets encoded data contain zero bytes.
    static SableObject source(const std::string& bytes)
    {
        return sable_file_obj(psf_sopen(bytes.data(), static_cast<int>(bytes.size()), "r"));
    }
    // Runs filter on the operands: 0, or the error it raised.
    static int filter(std::initializer_list<SableObject> operands)
    {
        int depth = sable_ostack.count;
        for (const SableObject& o : operands)
            sable_opush(o);
        try {
            filter_op();
        } catch (const SableError& e) {
            sable_ostack.count = depth;
            return e.number;
        }
        return 0;
    }
    static SableObject named(const char* n) { return sable_name_cstr(n); }
    // Everything a stream delivers until its end.
    static std::string drain(SableStream* s)
    {
        std::string out;
        for (int c; (c = psf_getc(s)) >= 0;)
            out += static_cast<char>(c);
        return out;
    }
    static std::string decode(const char* name, const std::string& bytes)
    {
        // Without this, a decoder of a kind that has already reached its end in this test would
        // deliver nothing.
        filter_ascii85_eod = filter_asciihex_eod = filter_runlength_eod = 0;
        // Has to be EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(0, filter({source(bytes), named(name)}));
        return drain(sable_pop_type(SABLE_T_FILE).value.file);
    }
};

struct Decoding {
    const char* filter;
    std::string input;
    std::string output;
};

TEST_F(Filters, DecodeTheirData)
{
    using namespace std::string_literals;
    // A missing last hex digit counts as 0, so 414 gives 0x41 0x40. A run length byte n up to 127
    // is followed by n + 1 literal bytes, above 128 the next byte comes 257 - n times (0xff:
    // twice), and 128 ends the data. Three ASCII85 characters give two bytes. The last three
    // filters pass their bytes through. The s suffix keeps zero bytes; "\x02" is split from "abc"
    // because those letters would join the hex escape.
    const Decoding cases[] = {
        // filter, encoded, decoded
        {"ASCIIHexDecode", "4 1 >", "A"},
        {"ASCIIHexDecode", "4>", "\x40"},
        {"ASCIIHexDecode", "41\n4 2\t43\r>ignored", "ABC"},
        {"ASCIIHexDecode", "6a6B", "jk"},
        {"ASCIIHexDecode", "414", "A\x40"},
        {"ASCIIHexDecode", "4x1#>", "A"},
        {"ASCII85Decode", "z~>", "\0\0\0\0"s},
        {"ASCII85Decode", "87cURD]j7BEbo7~>", "Hello world"},
        {"ASCII85Decode", "87cURD]j7BEbo7", "Hello world"},
        {"ASCII85Decode", "9jq\no^ ~>", "Man "},
        {"ASCII85Decode", "@:B~>", "ab"},
        {"ASCII85Decode", "s8W-!~>", "\xff\xff\xff\xff"},
        {"ASCII85Decode", "@:Bz~>", "ab"},
        {"ASCII85Decode", "9jqo^~xz", "Man "},
        {"RunLengthDecode", "\xff\x07\x80"s, "\x07\x07"},
        {"RunLengthDecode", "\x02" "abc\x80" "def"s, "abc"},
        {"RunLengthDecode", "\x00x"s, "x"},
        {"RunLengthDecode", "\x80\x01z"s, ""},
        {"RunLengthDecode", "\x04" "ab"s, "ab"},
        {"LZWDecode", "\x80\x0b\x60", "\x80\x0b\x60"},
        {"DCTDecode", "\xff\xd8\xff", "\xff\xd8\xff"},
        {"CCITTFaxDecode", "fax", "fax"},
    };
    for (const Decoding& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + " " + c.input);
        EXPECT_EQ(c.output, decode(c.filter, c.input));
    }
}

TEST_F(Filters, AnUnknownNameIsUndefined)
{
    SableObject src = source("x");
    EXPECT_EQ(SABLE_UNDEFINED, filter({src, named("FooDecode")}));
}

TEST_F(Filters, AParameterDictionaryIsDropped)
{
    SableObject dict;
    sable_new_dict(&dict, 1);
    ASSERT_EQ(0, filter({source("41>"), dict, named("ASCIIHexDecode")}));
    // A count of one shows that the dictionary is gone and only the new file is left.
    ASSERT_EQ(1, sable_ostack.count);
    EXPECT_EQ("A", drain(sable_ostack.base[0].value.file));
}

TEST_F(Filters, OperandsAreChecked)
{
    SableObject out = sable_file_obj(psf_fdopen(1, "w"));
    SableObject readonly = source("x");
    // Despite the variable's name, this takes all access away.
    sable_set_access(readonly, SABLE_ACC_NONE);
    SableObject ended = source("");
    // Reading the empty source once brings it to its end before `filter_op` looks at it.
    psf_getc(ended.value.file);
    EXPECT_EQ(SABLE_STACKUNDERFLOW, filter({named("ASCIIHexDecode")}));
    EXPECT_EQ(SABLE_TYPECHECK, filter({source("x"), sable_int(1)}));
    EXPECT_EQ(SABLE_TYPECHECK, filter({sable_int(1), named("ASCIIHexDecode")}));
    EXPECT_EQ(SABLE_INVALIDACCESS, filter({out, named("ASCIIHexDecode")}));
    EXPECT_EQ(SABLE_INVALIDACCESS, filter({readonly, named("ASCIIHexDecode")}));
    EXPECT_EQ(SABLE_INVALIDACCESS, filter({ended, named("ASCIIHexDecode")}));
}

TEST_F(Filters, ClosingAFilterLeavesItsSourceOpen)
{
    SableObject src = source("41>42");
    ASSERT_EQ(0, filter({src, named("ASCIIHexDecode")}));
    SableStream* f = sable_pop_type(SABLE_T_FILE).value.file;
    EXPECT_EQ('A', psf_getc(f));
    psf_close(f);
    // This is the 4 of 42: the filter has consumed 41> and nothing beyond the end mark, so the
    // source continues right behind it.
    EXPECT_EQ('4', psf_getc(src.value.file));
}

// The later filters are made with `filter` and not with `decode`, which would zero the flags. The
// LZW filter reads a plain memory source, so it is the flag that ends it.
TEST_F(Filters, EndOfDataIsSharedByFiltersOfAKindUntilTheNextImageRead)
{
    EXPECT_EQ(std::string(4, '\0'), decode("ASCII85Decode", "z~>"));
    // A second ASCII85 filter made before the image read ends at once.
    ASSERT_EQ(0, filter({source("@:B~>"), named("ASCII85Decode")}));
    SableObject second = sable_pop_type(SABLE_T_FILE);
    EXPECT_EQ("", drain(second.value.file));
    // LZW data stacked on an ended ASCII85 filter ends with it.
    ASSERT_EQ(0, filter({source("abc"), named("LZWDecode")}));
    EXPECT_EQ("", drain(sable_pop_type(SABLE_T_FILE).value.file));
    unsigned char buf[2];
    // Called for its side effect of clearing the flags; what lands in `buf` is not looked at.
    read_stream_bytes(source("").value.file, buf, 2);
    ASSERT_EQ(0, filter({source("@:B~>"), named("ASCII85Decode")}));
    EXPECT_EQ("ab", drain(sable_pop_type(SABLE_T_FILE).value.file));
}

TEST_F(Filters, ReadingPastTheEndIsEndOfDataNotAnAccessError)
{
    // Two filters of a kind on one source: the first reads it to its end,
    // then the second finds the flag set before the ended source.
    for (const char* name : {"ASCIIHexDecode", "ASCII85Decode", "RunLengthDecode"}) {
        SCOPED_TRACE(name);
        SableObject src = source("41");
        // Both filters are made while the source is unread, since an ended source is refused. The
        // data has no end mark for any of the three, so the first filter runs into the real end.
        // Each name has a flag of its own, so one round does not disturb the next.
        ASSERT_EQ(0, filter({src, named(name)}));
        ASSERT_EQ(0, filter({src, named(name)}));
        SableStream* second = sable_pop_type(SABLE_T_FILE).value.file;
        drain(sable_pop_type(SABLE_T_FILE).value.file);
        ASSERT_TRUE(src.value.file->flags & PSF_EOF);
        EXPECT_EQ("", drain(second));
    }
}

// The filter is made while its source is open, so the error can only come from the read. No
// end-of-data flag is set here, unlike in the test above.
TEST_F(Filters, AFilterWhoseSourceWasClosedRaisesInvalidaccess)
{
    SableObject src = source("4142");
    ASSERT_EQ(0, filter({src, named("ASCIIHexDecode")}));
    SableStream* f = sable_pop_type(SABLE_T_FILE).value.file;
    psf_close(src.value.file);
    int error = 0;
    try {
        psf_getc(f);
    } catch (const SableError& e) {
        error = e.number;
    }
    EXPECT_EQ(SABLE_INVALIDACCESS, error);
}

// 33 literal runs of 128 bytes: the 32nd would reach the end of the
// filter's 4096-byte buffer and waits for the next fill.
std::string literal_runs(int runs, std::string* plain)
{
    std::string encoded;
    for (int r = 0; r < runs; r++) {
        // 127 announces 128 literal bytes, so one run takes 129 encoded bytes.
        encoded += static_cast<char>(127);
        for (int i = 0; i < 128; i++) {
            // The letters start 7 further on with each run (a, h, o), so neighbouring runs that
            // were swapped or repeated would show. `plain` is appended to, not replaced.
            char b = static_cast<char>('a' + (r * 7 + i) % 26);
            encoded += b;
            *plain += b;
        }
    }
    return encoded;
}

TEST_F(Filters, RunLengthRunsStraddleTheFilterBuffer)
{
    std::string plain;
    // 0xfe repeats its byte 257 - 254 = 3 times, and 0x80 ends the data.
    std::string encoded = literal_runs(33, &plain) + "\xfe" "Z" "\x80";
    plain += "ZZZ";
    EXPECT_EQ(plain, decode("RunLengthDecode", encoded));
}

TEST_F(Filters, RunLengthRunsStraddleTheSourceBuffer)
{
    // A file source fills 4096 bytes at a time: the last length byte of the
    // first fill is its final byte, the byte it repeats the next fill's first.
    std::string encoded = "\x01xy";
    std::string plain = "xy";
    // The 3 bytes at the start grow by 2 per round and reach exactly 4095 after 2046 rounds. The
    // next length byte is then at offset 4095 and its s at 4096. 0xfd stands for 257 - 253 = 4
    // copies.
    while (encoded.size() < 4095) {
        encoded += "\xfdq";
        plain += "qqqq";
    }
    encoded += "\xfds\x80";
    plain += "ssss";
    fs::path p = fs::temp_directory_path() / ("sable_rl_" + std::to_string(::getpid()));
    std::ofstream(p, std::ios::binary) << encoded;
    SableObject src = sable_file_obj(psf_open(p.c_str(), "r"));
    ASSERT_EQ(0, filter({src, named("RunLengthDecode")}));
    EXPECT_EQ(plain, drain(sable_pop_type(SABLE_T_FILE).value.file));
    fs::remove(p);
}

TEST_F(Filters, RunsLongerThanASmallBufferAreSplit)
{
    // Set before the filter is made. No run of 128 bytes fits in 5, so a run has to be carried on
    // from one fill to the next. 0x81 gives 257 - 129 = 128 copies of R.
    psf_default_bufsize = 5;
    std::string plain;
    std::string encoded = literal_runs(2, &plain) + "\x81" "R" "\x80";
    plain += std::string(128, 'R');
    EXPECT_EQ(plain, decode("RunLengthDecode", encoded));
    // The size is a global, so later tests would otherwise run with the tiny buffer.
    psf_default_bufsize = 4096;
}

TEST_F(Filters, ImageReadsPadPastTheEndAndClearTheFlags)
{
    // Set by hand so that the last check can tell cleared flags from flags that were not set at
    // all.
    filter_ascii85_eod = filter_asciihex_eod = filter_runlength_eod = 1;
    unsigned char buf[5];
    EXPECT_EQ(0, read_stream_bytes(source("abc").value.file, buf, 5));
    // Three bytes are there and five were asked for; the two missing ones become 0xff and the call
    // still returns 0.
    EXPECT_EQ(std::string("abc\xff\xff"), std::string(reinterpret_cast<char*>(buf), 5));
    EXPECT_EQ(0, filter_ascii85_eod + filter_asciihex_eod + filter_runlength_eod);
}

// Does not use `Filters`, whose SetUp would already have a job running when `ps_run` is called.
// The environment is therefore prepared here.
TEST(FilterOperator, WrapsFilesThatTheFileOperatorsOpened)
{
    unsetenv("ITEMPDIR");
    unsetenv("SABLEX_TRUSTED_DOCUMENTS");
    sable_policy_set_job_files(nullptr, nullptr);
    fs::path p = fs::temp_directory_path() / ("sable_hex_" + std::to_string(::getpid()));
    std::ofstream(p, std::ios::binary) << "41 42\n43>";
    PsOptions o;
    std::string open = "(" + p.string() + ") (r) file ";
    // Asking for 9 bytes when 3 can be decoded gives the short string and false; the second
    // program asks for 2 and gets true. Each program opens the file again, so the first leaves the
    // second's position alone.
    PsResult r = ps_run(open + "/ASCIIHexDecode filter 9 string readstring", o);
    EXPECT_EQ("", r.error_name);
    EXPECT_EQ("(ABC) false", r.stack_text());
    r = ps_run(open + "<< /Predictor 1 >> /ASCIIHexDecode filter 2 string readstring", o);
    EXPECT_EQ("(AB) true", r.stack_text());
    fs::remove(p);
}

}  // namespace
