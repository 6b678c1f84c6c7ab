// OPI image comments: an object's "%ALD" comments become a call of
// opiimage or opiimagemask, and its placeholder data is left out.
#include "dsc_fixture.h"

namespace {

using OpiTest = DscTest;

// Checks the text that replaces an image object by feeding documents whose %ALD comments precede a
// %%BeginObject section. The comments stay in the output, and a gsave ... grestore block with the
// image call takes the object's place; one test runs that block with its own opiimage to inspect
// the operands. The file name holds a blank, a closing parenthesis and a backslash to exercise
// string escaping.
const std::string kComments = "%ALDImageFileName: hi res)\\back.tif\n"
                              "%ALDImageDimensions: 100 80\n"
                              "%ALDImageCropRect: 10 10 90 70\n"
                              "%ALDImagePosition: 100 200 100 260 180 260 180 200\n"
                              "%ALDImageResolution: 300 300\n";
// The nested binary section checks that skipping covers sections inside the object; the line
// `after' shows where copying resumes.
const std::string kObject = "%%BeginObject: image 1\nplaceholder data\n%%BeginBinary: 3\nxyz\n%%EndBinary\n"
                            "%%EndObject\nafter\n";

// Builds the expected document around a given call. The crop is 90-10 = 80 by 70-10 = 60 pixels
// and the position is 80 by 60 units, so one pixel is one unit. The full 100 by 80 image thus
// starts 10 units outside the corner 100 200, giving the matrix [100 0 0 80 90 190].
std::string replaced(const std::string& comments, const std::string& call)
{
    // The placeholder's binary section is skipped; its comment stays.
    return "%!PS\n" + comments + "gsave\n[100 0 0 80 90 190] concat\n" + call + "grestore\n%%BeginBinary: 3\nafter\n";
}

TEST_F(OpiTest, AnObjectBecomesItsOpiimageCall)
{
    const std::string comments = kComments + "%ALDImageType: 1 8\n";
    DscRun r = file_mode("-oo", "%!PS\n" + comments + kObject);
    // The file name is escaped inside its string.
    EXPECT_EQ(r.text, replaced(comments, "80 60 8 [100 0 0 -80 0 80] 1 10 10 100 80 -1 300 300\n"
                                         "(hi res\\)\\\\back.tif)\n()()\nopiimage\n"));
    EXPECT_EQ(r.messages, "");
}

TEST_F(OpiTest, TheCallReachesTheOperatorWithItsOperands)
{
    // concat must pop its matrix, or it would be counted among the operands. `after' is defined
    // because that line of the object text runs as a name.
    const std::string prefix = "/gsave { } def /grestore { } def /concat { pop } def /after { } def "
                               "/opiimage { count 3 string cvs print (:) print 2 index print clear } def";
    PsResult r = filter_mode("-oo", "%!PS\n" + kComments + "%ALDImageType: 1 8\n" + kObject +
                                        "(|) print\n",
                             prefix);
    EXPECT_EQ(r.error, 0) << r.output;
    // Twelve operands on the first line (the matrix counts as one) and three strings make 15.
    // Below the two empty strings, index 2 is the file name, unescaped again by the scanner.
    EXPECT_EQ(r.output, "15:hi res)\\back.tif|");
}

TEST_F(OpiTest, QuarkXPressObjectsKeepTheirRowsUpward)
{
    const std::string comments = "%%Creator: QuarkXPress 3.32\n" + kComments + "%ALDImageType: 3 8\n";
    DscRun r = file_mode("-x", "%!PS\n" + comments + kObject);
    // The usual matrix [100 0 0 -80 0 80] flips the rows; here the height stays positive and the
    // offset 0. Here -x replaces the object without -oo.
    EXPECT_EQ(r.text, replaced(comments, "80 60 8 [100 0 0 80 0 0] 3 10 10 100 80 -1 300 300\n"
                                         "(hi res\\)\\\\back.tif)\n()()\nopiimage\n"));
}

TEST_F(OpiTest, OneBitTransparentImagesBecomeMasks)
{
    // Transparency true, absent and false show up as 1, -1 and 0. Only an explicit false keeps a
    // one-bit image on opiimage; the mask call has `false' in place of the bit depth and no
    // component count.
    struct Case {
        std::string extra, call;
    } const cases[] = {
        {"%ALDImageType: 1 1\n%ALDImageTransparency: true\n",
         "80 60 false [100 0 0 -80 0 80] 10 10 100 80 1 300 300\n(hi res\\)\\\\back.tif)\n()()\nopiimagemask\n"},
        {"%ALDImageType: 1 1\n",
         "80 60 false [100 0 0 -80 0 80] 10 10 100 80 -1 300 300\n(hi res\\)\\\\back.tif)\n()()\nopiimagemask\n"},
        {"%ALDImageType: 1 1\n%ALDImageTransparency: false\n",
         "80 60 1 [100 0 0 -80 0 80] 1 10 10 100 80 0 300 300\n(hi res\\)\\\\back.tif)\n()()\nopiimage\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        DscRun r = file_mode("-oo", "%!PS\n" + kComments + c.extra + kObject);
        EXPECT_EQ(r.text, replaced(kComments + c.extra, c.call));
    }
}

TEST_F(OpiTest, ColourNamesAndGrayMaps)
{
    std::string gray20 = "%ALDImageGrayMap:";
    std::string values16, values4;
    // The map is expected to break after 16 values: 16 is followed by a line feed, while 17 to 20
    // go on the next line, each followed by a blank.
    for (int i = 1; i <= 20; i++) {
        gray20 += " " + std::to_string(i);
        (i <= 16 ? values16 : values4) += std::to_string(i) + (i == 16 ? "\n" : " ");
    }
    const std::string comments = kComments + "%ALDImageType: 4 8\n%ALDImageColor: 0 0.5 0 1 (Spot (x))\n" +
                                 gray20 + "\n";
    DscRun r = file_mode("-oo", "%!PS\n" + comments + kObject);
    // The four colour numbers become a setcmykcolor ahead of the call. The name's balanced
    // parentheses need no escape inside the added pair.
    EXPECT_EQ(r.text, "%!PS\n" + comments + "gsave\n[100 0 0 80 90 190] concat\n0 0.5 0 1 setcmykcolor\n" +
                          "80 60 8 [100 0 0 -80 0 80] 4 10 10 100 80 -1 300 300\n(hi res\\)\\\\back.tif)\n" +
                          "((Spot (x)))\n(" + values16 + values4 + ")\nopiimage\ngrestore\n%%BeginBinary: 3\nafter\n");
    // A colour name that would end the string early is escaped.
    r = file_mode("-oo", "%!PS\n" + kComments + "%ALDImageColor: 0 0 0 1 a)b\n" + kObject);
    // With no %ALDImageType comment the call is opiimagemask.
    EXPECT_NE(r.text.find("\n(a\\)b)\n()\nopiimagemask\n"), std::string::npos) << r.text;
}

TEST_F(OpiTest, AMissingRequiredCommentEndsTheRun)
{
    DscRun r = file_mode("-oo", "%!PS\n%ALDImageFileName: a.tif\n%ALDImageDimensions: 10 10\n"
                                "%ALDImageCropRect: 0 0 10 10\n%%BeginObject\nplaceholder\n");
    EXPECT_EQ(r.messages, "Required OPI comment `%%ALDImagePosition' not found.\n");
    // The lack is noticed at %%BeginObject: the comments before it are already written, but
    // nothing of the object follows.
    EXPECT_EQ(r.text, "%!PS\n%ALDImageFileName: a.tif\n%ALDImageDimensions: 10 10\n%ALDImageCropRect: 0 0 10 10\n");
}

TEST_F(OpiTest, ADegenerateCropLeavesThePlaceholder)
{
    // The crop runs from 5 to 5, so its width is 0 and no scale to the full image can be derived
    // from it.
    const std::string doc = "%!PS\n%ALDImageFileName: a.tif\n%ALDImageDimensions: 10 10\n"
                            "%ALDImageCropRect: 5 0 5 10\n%ALDImagePosition: 0 0 0 1 1 1 1 0\n"
                            "%%BeginObject: image\nplaceholder\n%%EndObject\n";
    EXPECT_EQ(file_mode("-oo", doc).text, doc);
}

TEST_F(OpiTest, WithoutOpiProcessingTheCommentsPassButTheFileName)
{
    const std::string doc = "%!PS\n" + kComments + "%ALDImageType: 1 8\n" + kObject;
    std::string expected = doc;
    // This repeats the first line of kComments, so the two have to change together.
    expected.erase(expected.find("%ALDImageFileName"), std::string("%ALDImageFileName: hi res)\\back.tif\n").size());
    EXPECT_EQ(file_mode("", doc).text, expected);
    EXPECT_EQ(file_mode("-o", doc).text, expected);
}

}  // namespace
