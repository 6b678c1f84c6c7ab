// Streams: makers, reading, push-back, writing, the standard streams and
// formatted output.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "api/messages.h"
#include "interp/stream.h"
#include "support/ps_harness.h"

namespace {

// Gives each test a fresh job and an empty message buffer. The reset comes after the job start, so
// the tests can compare the complete message text with what they wrote themselves.
class StreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ps_start_job();
        mrw_reset_messages();
    }
    void TearDown() override { ps_end_job(); }
};

TEST_F(StreamTest, OnlyTheFourModesOpen)
{
    // The mode is judged as a whole: "rw" and "r++" start with a usable letter and are still
    // refused by all three makers.
    const char* bad[] = {"a", "rw", "r++", "", "w+x"};
    for (const char* m : bad) {
        SCOPED_TRACE(m);
        EXPECT_EQ(nullptr, psf_open("/nonexistent/never-created", m));
        EXPECT_EQ(nullptr, psf_fdopen(1, m));
        EXPECT_EQ(nullptr, psf_sopen("x", 1, m));
    }
}

TEST_F(StreamTest, StringStreamReadsItsOwnCopyThenEnds)
{
    char text[] = "ab";
    SableStream* s = psf_sopen(text, 2, "r");
    // Changing the caller's array after opening shows that the stream holds a copy.
    text[0] = 'X';
    EXPECT_EQ('a', psf_getc(s));
    EXPECT_EQ('b', psf_getc(s));
    EXPECT_EQ(-1, psf_getc(s));
    EXPECT_TRUE(s->flags & PSF_EOF);
    EXPECT_EQ(-1, psf_getc(s));
}

TEST_F(StreamTest, PushBackReturnsConsumedBytesOnly)
{
    SableStream* s = psf_sopen("xy", 2, "r");
    // Push-back takes the place of a byte already read, so there is no room before the first read.
    // The byte may differ from the one consumed: z comes back where x was. Pushing back -1, the
    // end value of psf_getc, is refused even when there is room.
    EXPECT_EQ(-1, psf_ungetc('q', s));  // nothing consumed yet
    EXPECT_EQ('x', psf_getc(s));
    EXPECT_EQ('z', psf_ungetc('z', s));
    EXPECT_EQ('z', psf_getc(s));
    EXPECT_EQ('y', psf_getc(s));
    EXPECT_EQ(-1, psf_ungetc(-1, s));
}

TEST_F(StreamTest, AFillThatReadsNothingEndsTheStreamForGood)
{
    // The callback is a plain function pointer and cannot capture, hence the static counter, which
    // is reset for repeated runs in one process.
    static int calls = 0;
    calls = 0;
    SableStream* s = psf_procopen([](int, unsigned char*, int) {
        calls++;
        return 0;
    });
    EXPECT_EQ(-1, psf_getc(s));
    EXPECT_EQ(-1, psf_getc(s));
    // The second read is answered without asking the callback again.
    EXPECT_EQ(1, calls);
}

TEST_F(StreamTest, CallbackStreamsFillFromTheCallbackAndCloseOnce)
{
    static int closes = 0;
    closes = 0;
    static int left = 3;
    left = 3;
    // The callback delivers one byte per fill, '3', '2' and '1', then 0. psf_read keeps refilling
    // until that 0 and so returns 3 of the 4 bytes asked for.
    SableStream* s = psf_hookopen(
        nullptr, nullptr,
        [](void*, void*, unsigned char* buf, int) {
            if (left == 0)
                return 0;
            buf[0] = static_cast<unsigned char>('0' + left--);
            return 1;
        },
        [](SableStream*, void*) { return ++closes; });
    unsigned char got[4] = {};
    EXPECT_EQ(3, psf_read(got, 1, 4, s));
    EXPECT_EQ(std::string("321"), std::string(reinterpret_cast<char*>(got), 3));
    psf_close(s);
    // Closing a closed stream must not run the close callback a second time.
    psf_close(s);
    EXPECT_EQ(1, closes);
}

TEST_F(StreamTest, DeadDescriptorStreamIsEndedAndFailed)
{
    // A bad descriptor gives a stream with both flags already set, not a null pointer.
    SableStream* s = psf_fdopen(-1, "r");
    EXPECT_TRUE(s->flags & PSF_EOF);
    EXPECT_TRUE(s->flags & PSF_ERROR);
    EXPECT_EQ(-1, psf_getc(s));
}

TEST_F(StreamTest, StdoutBytesReachTheMessageBufferOnceAndClosingKeepsFd1)
{
    psf_putc('h', sable_stdout);
    psf_putc('i', sable_stdout);
    // The bytes wait in the stream's buffer until closing flushes them.
    EXPECT_EQ("", mrw_message_text());
    psf_close(sable_stdout);
    EXPECT_EQ("hi", mrw_message_text());
    // fcntl returns -1 for a closed descriptor, so this proves that descriptor 1 outlives the
    // stream.
    EXPECT_NE(-1, fcntl(1, F_GETFD));
}

TEST_F(StreamTest, PrintfWritesTextsLongerThanTheBuffer)
{
    std::string big(10000, 'p');
    psf_printf("%s|%d", big.c_str(), 5);
    EXPECT_EQ(big + "|5", mrw_message_text());
}

TEST_F(StreamTest, PrintfOnAClosedStreamAndDscWithoutStreamWriteNothing)
{
    // Neither call has a stream to write to; both must drop their text without failing.
    dsc_out_printf("nothing %d", 1);
    psf_close(sable_stdout);
    psf_printf("lost");
    EXPECT_EQ("", mrw_message_text());
}

TEST_F(StreamTest, StdinIsEmpty)
{
    EXPECT_EQ(-1, psf_getc(sable_stdin));
}

TEST_F(StreamTest, FilesAreWrittenAndReadBackWithUmaskPermissions)
{
    std::string path = ::testing::TempDir() + "sable_stream_" + std::to_string(::getpid());
    // The umask belongs to the whole process, so it is changed just around the open. A file
    // created with 0666 under 022 ends up as 0644.
    mode_t old = ::umask(022);
    SableStream* w = psf_open(path.c_str(), "w");
    ::umask(old);
    ASSERT_NE(nullptr, w);
    for (char c : std::string("written"))
        psf_putc(c, w);
    psf_close(w);
    struct stat st;
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 0777);
    SableStream* r = psf_open(path.c_str(), "r");
    ASSERT_NE(nullptr, r);
    EXPECT_STREQ(path.c_str(), r->name);
    char got[8] = {};
    // Seven of the eight zeroed bytes are filled, and the last one terminates the text for the
    // comparison.
    EXPECT_EQ(7, psf_read(got, 1, 8, r));
    EXPECT_STREQ("written", got);
    psf_close(r);
    std::remove(path.c_str());
    EXPECT_EQ(nullptr, psf_open(path.c_str(), "r"));
}

TEST_F(StreamTest, SetbufReplacesAnOwnedBuffer)
{
    SableStream* s = psf_fdopen(1, "w");
    psf_putc('a', s);  // gives the stream its own buffer
    unsigned char mine[16];
    // The flag is cleared along with the replacement, because the new buffer belongs to the
    // caller.
    psf_setbuf(s, mine, 16);
    EXPECT_EQ(mine, s->buffer);
    EXPECT_FALSE(s->flags & PSF_OWNBUF);
    s->buffer = nullptr;  // the buffer is ours: close must not free it
    s->size = 0;
    psf_close(s);
}

TEST_F(StreamTest, OpenStreamListNamesEachDescriptor)
{
    // The list goes to the process's own stderr, not to the message buffer. Just its beginning is
    // compared, so more text may follow.
    testing::internal::CaptureStderr();
    sable_list_open_streams();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0u, err.find("SABLE has the following file descriptors open:\n2 (%stderr), 1 (%stdout), 0 (%stdin)"))
        << err;
}

}  // namespace
