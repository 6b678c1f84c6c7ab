// The last-error code mapping and the message buffer.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "api/messages.h"
#include "interp/error.h"

namespace {

// Checks the mapping from interpreter errors to the small API codes, and the message buffer that
// reports them. Each append adds text and also sets the last-error code, so the two are tested
// together. The buffer and its limit are shared by the whole process: a test that uses them resets
// the buffer first, and the one that lowers the limit puts the default back.
TEST(ErrorCodes, MapInterpreterErrorsToApiCodes)
{
    // Several errors share one code, and the bare numbers 28 and -1 expect 1 as well, the same
    // code as SABLE_UNDEFINED.
    struct {
        int error;
        int code;
    } cases[] = {
        {SABLE_NO_ERROR, 0},         {SABLE_DICTFULL, 1},          {SABLE_INTERRUPT, 2},
        {SABLE_INVALIDACCESS, 1},    {SABLE_INVALIDFILEACCESS, 3}, {SABLE_INVALIDFONT, 4},
        {SABLE_IOERROR, 5},          {SABLE_LIMITCHECK, 6},        {SABLE_UNDEFINED, 1},
        {SABLE_UNDEFINEDFILENAME, 3}, {SABLE_UNREGISTERED, 6},     {SABLE_VMERROR, 7},
        {SABLE_DEVICEERROR, 5},      {SABLE_MEMALLOCERROR, 7},     {28, 1},
        {-1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(mrw_error_code_for(c.error), c.code);
    }
}

TEST(MessageBuffer, EachAppendSetsTheCodeAndGrowsPastItsBlock)
{
    mrw_reset_messages();
    EXPECT_EQ(mrw_message_length(), 0u);
    mrw_append_error_message(SABLE_UNDEFINED, "Error: /undefined in foo\n");
    EXPECT_EQ(mrw_get_last_error(), 1);
    // The second append carries SABLE_NO_ERROR, so the code drops from 1 back to 0 while the text
    // of the earlier error stays in front of the 3000 new characters.
    std::string big(3000, 'x');
    mrw_append_error_message(SABLE_NO_ERROR, big.c_str());
    EXPECT_EQ(mrw_get_last_error(), 0);
    EXPECT_EQ(mrw_message_text(), "Error: /undefined in foo\n" + big);
    mrw_reset_messages();
    EXPECT_EQ(mrw_message_text(), "");
}

TEST(MessageBuffer, CopyObeysTheBufferSize)
{
    mrw_reset_messages();
    char buf[8] = "unset";
    EXPECT_EQ(mrw_copy_message(buf, 0), 1);  // no text, no room
    EXPECT_EQ(mrw_copy_message(buf, 1), 0);  // no text: empty string
    EXPECT_STREQ(buf, "");
    mrw_append_error_message(0, "abcdef");
    std::strcpy(buf, "keep");
    // The six characters need a seventh byte for the closing null. The word "keep" is put in first
    // so that even a partial write would show.
    EXPECT_EQ(mrw_copy_message(buf, 6), 1);  // one byte short: untouched
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(mrw_copy_message(buf, 7), 0);  // exact
    EXPECT_STREQ(buf, "abcdef");
    mrw_reset_messages();
}

}  // namespace

namespace {

TEST(MessageBuffer, StopsAtItsLimitAndSaysSoOnce)
{
    mrw_reset_messages();
    mrw_set_message_limit(100);
    std::string sixty(60, 'x');
    mrw_append_error_message(0, sixty.c_str());
    mrw_append_error_message(0, sixty.c_str());
    mrw_append_error_message(0, sixty.c_str());
    std::string text = mrw_message_text();
    // Two appends of 60 make 120, so only 40 characters of the second fit under 100, and the third
    // adds nothing. The notice comes on top of the limit, once for both cut messages.
    EXPECT_EQ(text.substr(0, 100), std::string(100, 'x'));
    EXPECT_EQ(text.substr(100), "\nsablex: the message buffer is full; later messages were dropped\n");
    // A new job starts with room again.
    mrw_reset_messages();
    mrw_append_error_message(0, sixty.c_str());
    EXPECT_EQ(mrw_message_text(), sixty);
    // Later tests in this process would otherwise run with room for only 100 characters.
    mrw_set_message_limit(kMrwDefaultMessageLimit);
    mrw_reset_messages();
}

}  // namespace
