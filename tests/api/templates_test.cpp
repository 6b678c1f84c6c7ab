// The job command: device selection by format and colour mode, escaping.
#include <string>

#include <gtest/gtest.h>

#include "api/templates.h"

namespace {

// The device text: what follows the prologue.
std::string device_text(int format, int mode, const char* in, const char* out)
{
    std::string all;
    // EXPECT is used because a fatal ASSERT cannot return from a function that has a result.
    EXPECT_TRUE(mrw_job_command(format, mode, in, out, all));
    // Takes the first match and skips its four characters, newline included. If there is none, the
    // whole command is returned, so a failed comparison shows all of it.
    size_t end = all.find("end\n");  // the prologue ends with userdict's end
    return end == std::string::npos ? all : all.substr(end + 4);
}

// The ending that the selection cases share. The input path is fixed as /in.ps, so those cases
// must pass exactly that.
const char kTail[] =
    "setquernfontdevice \n(/in.ps) run\n% run the document\n} stopped { \n.joberror handleerror \n} if \n";

TEST(JobCommand, SelectsTheDeviceByFormat)
{
    // Formats 22, 13, 11 and 12 put their own number in the command and do not look at the mode,
    // as 22 with mode 9 shows. Format 12 first redefines rotate, and 17 names (empty) instead of
    // the output path. Formats 80 and 82 choose the device by mode, while 81 gives the colormap
    // device for both 3 and 9.
    struct {
        int format, mode;
        std::string head;
    } cases[] = {
        {22, 1, "(/out.x) 22 setvecdevice  \n"},
        {13, 1, "(/out.x) 13 setvecdevice  \n"},
        {11, 1, "(/out.x) 11 setvecdevice  \n"},
        {12, 1, "/rotate { dup type /arraytype eq { systemdict /rotate get exec } { pop } ifelse } def \n"
             "(/out.x) 12 setvecdevice  \n"},
        {17, 1, "(empty) 17 setvecdevice\n"},
        {80, 1, "(/out.x) settruecolortiffdevice\n"},
        {80, 4, "(/out.x) setmonotiffdevice\n"},
        {82, 2, "(/out.x) setcolormapbmpdevice\n"},
        {82, 3, "(/out.x) setgraybmpdevice\n"},
        {81, 3, "(/out.x) setcolormapgifdevice\n"},
        {81, 9, "(/out.x) setcolormapgifdevice\n"},
        {22, 9, "(/out.x) 22 setvecdevice  \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format * 10 + c.mode);
        EXPECT_EQ(device_text(c.format, c.mode, "/in.ps", "/out.x"), c.head + kTail);
    }
}

TEST(JobCommand, AColourModeOutsideOneToFourSelectsNoRasterDevice)
{
    for (int format : {80, 82}) {
        for (int mode : {0, 5, -1}) {
            SCOPED_TRACE(format * 10 + mode);
            // The string is filled beforehand to show that a refused call leaves the caller's text
            // as it was.
            std::string command = "untouched";
            EXPECT_FALSE(mrw_job_command(format, mode, "in", "out", command));
            EXPECT_EQ(command, "untouched");
        }
    }
}

TEST(JobCommand, OpensTheProcedureThatTheTailCloses)
{
    std::string all;
    ASSERT_TRUE(mrw_job_command(22, 1, "a", "b", all));
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix. The brace opened here is closed by the one before "stopped" in the tail.
    EXPECT_EQ(all.rfind("    { \n", 0), 0u);
    EXPECT_NE(all.find("/QUIET true def"), std::string::npos);
    EXPECT_NE(all.find("userdict begin"), std::string::npos);
}

TEST(JobCommand, EscapesParenthesesAndBackslashesOnce)
{
    // Each special character gains one backslash, so the single one before d becomes two. Escaping
    // a path twice would double them again and name a different file. Line breaks turn into the
    // letters r and n behind a backslash.
    EXPECT_EQ(mrw_escape_path("a(b)c\\d"), "a\\(b\\)c\\\\d");
    EXPECT_EQ(mrw_escape_path("a\r\nb"), "a\\r\\nb");
    std::string text = device_text(22, 1, "/tmp/in (1).ps", "C:\\out.svg");
    EXPECT_NE(text.find("(C:\\\\out.svg) 22 setvecdevice"), std::string::npos);
    EXPECT_NE(text.find("(/tmp/in \\(1\\).ps) run"), std::string::npos);
}

TEST(JobCommand, PathsOfAnyLengthAreKept)
{
    // Both paths are 5000 characters long, and the input path comes last, so a fixed-size buffer
    // would cut it.
    std::string longpath(5000, 'p');
    std::string text = device_text(22, 1, longpath.c_str(), longpath.c_str());
    EXPECT_NE(text.find("(" + longpath + ") run"), std::string::npos);
}

}  // namespace
