// Resource and file comments: needed and supplied lists, inclusion from the
// include search path (and what it refuses), and the integrity report.
#include "dsc_fixture.h"

namespace {

class ResourceTest : public DscTest {
protected:
    void SetUp() override
    {
        DscTest::SetUp();
        write("fonts/F", "(font F) print\n");
        write("procs/P", "(procset P) print\n");
    }
    std::string search() const { return "-I" + path("fonts") + " -I" + path("procs"); }
};

TEST_F(ResourceTest, AFontIsIncludedFromTheSearchPath)
{
    const std::string doc = "%!PS\n%%DocumentNeededFonts: F G\n%%EndComments\n%%IncludeFont: F\n%%IncludeFont: G\n";
    DscRun r = file_mode("-v " + search(), doc);
    EXPECT_EQ(r.text, "%!PS\n%%DocumentNeededFonts: G\n%%EndComments\n"
                      "%%DocumentSuppliedFonts: F\n%%BeginFont: F\n(font F) print\n%%EndFont\n"
                      "%%IncludeFont: G\n");
    EXPECT_EQ(r.messages, "%%IncludeFont: could not find file - G.\nSearch Path:  ." + std::string(";") +
                              path("fonts") + ";" + path("procs") + "\nNo PostScript errors detected.\n");
    // Without -v both comments vanish and nothing is included.
    EXPECT_EQ(file_mode(search(), doc).text, "%!PS\n%%EndComments\n");
}

TEST_F(ResourceTest, AnIncludedFontRunsWhenTheDocumentIsRead)
{
    // Documents are not trusted here: the folders lie in the temporary
    // directory, which the document policy lets them read.
    PsResult r = filter_mode("-v " + search(), "%!PS\n%%IncludeFont: F\n%%IncludeProcSet: P\n(|body) print\n");
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.output, "font Fprocset P|bodySearch Path:  .;" + path("fonts") + ";" + path("procs") +
                            "\nNo PostScript errors detected.\n");
}

TEST_F(ResourceTest, IncludesThatLeaveTheSearchPathAreRefused)
{
    write("x", "(outside) print\n");
    std::filesystem::create_symlink("/etc/passwd", path("fonts/passwd"));
    struct Case {
        std::string comment, message;
    } const cases[] = {
        {"%%IncludeFile: ../x", "%%IncludeFile: could not find file - ../x.\n"},
        {"%%IncludeFile: /etc/passwd", "%%IncludeFile: could not find file - /etc/passwd.\n"},
        {"%%IncludeFile: sub/../../x", "%%IncludeFile: could not find file - sub/../../x.\n"},
        {"%%IncludeResource: file ../x", "%%IncludeResource: could not find file - ../x.\n"},
        {"%%ExecuteFile: ../x", "%%ExecuteFile:: could not find file - ../x.\n"},
        // A link out of the folder leads where the document policy refuses.
        {"%%IncludeFile: passwd", "%%IncludeFile: could not find file - passwd.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comment);
        PsResult r = filter_mode("-v -I" + path("fonts"), "%!PS\n" + c.comment + "\n");
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(r.output, c.message + "Search Path:  .;" + path("fonts") + "\nNo PostScript errors detected.\n");
    }
    // The comment is passed on in place of the file.
    EXPECT_EQ(file_mode("-v -I" + path("fonts"), "%!PS\n%%IncludeFile: ../x\n").text,
              "%!PS\n%%IncludeFile: ../x\n");
}

TEST_F(ResourceTest, ResourcesAndExecutedFilesAreIncluded)
{
    DscRun r = file_mode("-v " + search(),
                         "%!PS\n%%DocumentNeededResources: font F procset P 1 0 font H\n"
                         "%%IncludeResource: procset P 1 0\n%%ExecuteFile: F\n");
    EXPECT_EQ(r.text, "%!PS\n%%DocumentNeededResources: font H\n"
                      "%%DocumentSuppliedResources: procset P 1 0\n%%BeginResource: procset P 1 0\n"
                      "(procset P) print\n%%EndResource\nsave\n(font F) print\nrestore\n");
    // F was needed and only executed, never included.
    EXPECT_EQ(r.messages, "Needed (included) font is missing: F\nSearch Path:  .;" + path("fonts") + ";" +
                              path("procs") + "\nNumber of errors detected:  1\n");
}

TEST_F(ResourceTest, IntegrityReport)
{
    // No %%EndProlog and a page count that the pages do not match: neither is
    // an error of the comment structure the report checks. Unpaired fonts,
    // undelivered supplied fonts and missing procsets are.
    const std::string doc = "%!PS-Adobe-3.0\n%%Pages: 3\n%%DocumentProcSets: P 1 0\n"
                            "%%DocumentSuppliedFonts: S\n%%DocumentFonts: S T\n%%BeginProlog\n"
                            "%%BeginProcSet: P 2 1\n%%EndProcSet\n%%BeginFont: U\n"
                            "%%Page: 1 1\n%%Trailer\n";
    DscRun r = file_mode("-v", doc);
    EXPECT_EQ(r.messages, "Adobe Version 3.0\nPrinting page 1\nFont delimiting mismatch.\n"
                          "Needed (included) font is missing: T\n"
                          "Supplied (downloaded) font is missing: S\n"
                          "Search Path:  .\nNumber of errors detected:  3\n");
    const std::string clean = "%!PS-Adobe-3.0\n%%Pages: 2\n%%DocumentProcSets: P Q\n%%BeginProlog\n"
                              "%%BeginProcSet: P 3 0\n%%EndProcSet\n%%BeginResource: procset Q 1 0\n"
                              "%%EndResource\n%%Page: 1 1\n";
    EXPECT_EQ(file_mode("-v", clean).messages,
              "Adobe Version 3.0\nPrinting page 1\nSearch Path:  .\nNo PostScript errors detected.\n");
}

TEST_F(ResourceTest, UnsupportedResourcesAreReportedInEveryMode)
{
    DscRun r = file_mode("", "%!PS\n%%BeginResource: encoding E\n%%EndResource\n");
    EXPECT_EQ(r.messages, "%%BeginResource:: Unsupported resource: encoding\n");
    EXPECT_EQ(r.text, "%!PS\n%%BeginResource: encoding E\n%%EndResource\n");
}

TEST_F(ResourceTest, MalformedListsAreReported)
{
    DscRun r = file_mode("-v", "%!PS\n%%DocumentSuppliedResources: procset P\n"
                               "%%DocumentNeededResources: pattern X\n%%IncludeFont: A B\n");
    EXPECT_EQ(r.messages, "%%DocumentSuppliedResources:: Revision and version missing on procset.\n"
                          "%%DocumentNeededResources:: Unsupported resource: pattern\n"
                          "%%IncludeFont: incorrect argument count.\n"
                          "Search Path:  .\nNo PostScript errors detected.\n");
}

}  // namespace
