// The comment engine: line reading, continuation lines, keyword dispatch,
// echo at 80 columns, suppression, binary and data sections.
#include "dsc_fixture.h"

namespace {

using EngineTest = DscTest;

TEST_F(EngineTest, CommentsAreEchoedAsSingleSpacedWords)
{
    struct Case {
        std::string in, out;
    } const cases[] = {
        {"%%Title:   a    b\n", "%%Title: a b\n"},
        // Continuation lines reach the handler joined, and are echoed as one.
        {"%%DocumentFonts: Times-Roman\n%%+ Courier\n", "%%DocumentFonts: Times-Roman Courier\n"},
        // Unknown keywords pass unchanged; %QRK lines vanish.
        {"%%Unknown: (a  b)\n%QRK secret\n%ALDImageID: 7\n", "%%Unknown: (a  b)\n%ALDImageID: 7\n"},
        // CR LF, LF CR and a lone CR each end a line as one line feed.
        {"%%Title: x\r\nline\n\rnext\rlast\n", "%%Title: x\nline\nnext\nlast\n"},
        // Comments without echo vanish without -v.
        {"%%Page: 1 1\n%%IncludeFont: Times\n%%DocumentNeededFonts: Times\nbody\n", "body\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        DscRun r = file_mode("", "%!PS-Adobe-3.0\n" + c.in);
        EXPECT_EQ(r.text, "%!PS-Adobe-3.0\n" + c.out);
        EXPECT_EQ(r.messages, "");
    }
}

TEST_F(EngineTest, LongCommentsWrapBefore80Columns)
{
    std::string line = "%%DocumentFonts:";
    for (int i = 0; i < 30; i++)
        line += " F" + std::to_string(1000 + i);
    DscRun r = file_mode("", "%!PS\n" + line + "\n");
    std::string expected = "%!PS\n%%DocumentFonts: F1000 F1001 F1002 F1003 F1004 F1005 F1006 F1007 F1008 F1009\n"
                           "%%+ F1010 F1011 F1012 F1013 F1014 F1015 F1016 F1017 F1018 F1019 F1020 F1021\n"
                           "%%+ F1022 F1023 F1024 F1025 F1026 F1027 F1028 F1029\n";
    EXPECT_EQ(r.text, expected);
}

TEST_F(EngineTest, LinesLongerThan1024CharactersAreReadInPieces)
{
    // A 3000-character comment line reaches the engine as three lines: the
    // first is a comment whose one long word moves to a continuation line;
    // the second and third are not comments and pass as they are.
    std::string tail(3000 - 8, 'x');
    DscRun r = file_mode("", "%!PS\n%%Title:" + tail + "\n");
    EXPECT_EQ(r.text, "%!PS\n%%Title:\n%%+ " + tail.substr(0, 1024 - 8) + "\n" + tail.substr(1024 - 8) + "\n");
    // Plain text passes unchanged however long.
    std::string text(5000, 'y');
    EXPECT_EQ(file_mode("", "%!PS\n" + text + "\n").text, "%!PS\n" + text + "\n");
}

TEST_F(EngineTest, VerboseNamesUnknownKeywordsInMessagesOfAnyLength)
{
    std::string keyword = "%%" + std::string(1000, 'K');
    DscRun r = file_mode("-v", "%!PS\n" + keyword + ": 1\n");
    EXPECT_EQ(r.messages, "Not a defined Adobe PostScript structuring comment: " + keyword +
                              "\nSearch Path:  .\nNo PostScript errors detected.\n");
    // The keyword word fills the line, so its argument moves on.
    EXPECT_EQ(r.text, "%!PS\n" + keyword + ":\n%%+ 1\n");
}

TEST_F(EngineTest, UnmatchedQuotesEndTheRun)
{
    DscRun r = file_mode("", "%!PS\nbefore\n%%Title: \"open\nafter\n");
    EXPECT_EQ(r.messages, "Unmatched quotes: %%Title: \"open\n\ndivide_string: return NULL pointer.\n");
    EXPECT_EQ(r.text, "%!PS\nbefore\n");
}

TEST_F(EngineTest, BinarySectionsAreDeliveredUnparsed)
{
    // Seven bytes holding a line feed and "%%" reach the scanner as they are
    // (a comment line there would leave the string open); line processing
    // resumes after them.
    const std::string doc = "%!PS\n%%BeginBinary: 7\n(a\n%%b)\n%%EndBinary\nprint (|done) print\n";
    PsResult r = filter_mode("", doc);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.output, "a\n%%b|done");
    // In file mode the bytes are copied as they are.
    EXPECT_EQ(file_mode("", doc).text, doc);
}

TEST_F(EngineTest, DataSectionsOfLinesDeliverEachLineOnce)
{
    // Each line is delivered without its line end.
    const std::string doc = "%!PS\n%%BeginData: 2 Hex Lines\n(abc\ndef)\n%%EndData\nprint (|done) print\n";
    PsResult r = filter_mode("", doc);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.output, "abcdef|done");
}

TEST_F(EngineTest, ASectionThatEndsEarlyEndsTheInput)
{
    PsResult r = filter_mode("", "%!PS\n(x) print\n%%BeginBinary: 50\nshort");
    EXPECT_EQ(r.output, "xload_binary_buffer: premature EOF reached.\n");
}

TEST_F(EngineTest, IgnoredFontsVanishExceptTheirBnLines)
{
    const std::string doc = "%!PS\n%%BeginFont: F\nfont body\nbn keep\n%%EndFont\n"
                            "%%BeginResource: font G\nresource body\nbn dropped\n%%EndResource\nrest\n";
    EXPECT_EQ(file_mode("-i", doc).text,
              "%!PS\n%%BeginFont: F\nbn keep\n%%EndFont\n%%BeginResource: font G\n%%EndResource\nrest\n");
    EXPECT_EQ(file_mode("", doc).text, doc);
}

TEST_F(EngineTest, ScannerPushBackComesBackNewestFirst)
{
    // The scanner reads one character past each token and gives it back.
    PsResult r = filter_mode("", "%!PS\n/a(1)def/b(2)def a print b print\n");
    EXPECT_EQ(r.output, "12");
}

}  // namespace

namespace {

TEST_F(EngineTest, TheEndOfInputIsHandledOnce)
{
    // The document reads to the end itself; the scanner then reads again.
    PsResult r = filter_mode("-v", "%!PS\n/p { { currentfile read { pop } { exit } ifelse } loop (|end) print } def p\n"
                                   "%%Trailer\n");
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.output, "Search Path:  .\nNo PostScript errors detected.\n|end");
}

TEST_F(EngineTest, DataReadFromTheCurrentFileReachesTheLastLine)
{
    // The engine has read the raw file to its end before the interpreter
    // reads the data: the file is not at its end for the interpreter yet.
    PsResult r = filter_mode("", "%!PS\n/s 4 string def currentfile s readstring\nabc\npop print\n");
    EXPECT_EQ(r.error, 0) << r.error_name;
    EXPECT_EQ(r.output, "abc\n");
}

}  // namespace
