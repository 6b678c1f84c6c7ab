// Structure and page comments: page selection, the bounding-box code, the
// negative-print feature, the creator check, nesting and the EPS wrapper.
#include "dsc_fixture.h"

namespace {

using StructureTest = DscTest;

// Each page prints a word of its own, so the filtered text and the interpreter's output both show
// which pages got through.
const std::string kThreePages = "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n"
                                "%%Page: 1 1\n(one) print\n%%Page: 2 2\n(two) print\n%%Page: 3 3\n(three) print\n"
                                "%%Trailer\n";

TEST_F(StructureTest, VerboseSelectsPageTwoOfThree)
{
    // The two options work together: -p gives the first page to pass and -n the number of pages,
    // so 2 and 1 leave page 2 alone. The header passes because it stands before the first page.
    // The trailer follows page 3 and is dropped along with it.
    DscRun r = file_mode("-v -p2 -n1", kThreePages);
    EXPECT_EQ(r.text, "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n%%Page: 2 2\n(two) print\n");
    EXPECT_EQ(r.messages, "Adobe Version 3.0\nPrinting page 2\nSearch Path:  .\nNo PostScript errors detected.\n");
    // Run as the interpreter reads it, only page 2 prints.
    PsResult p = filter_mode("-v -p2 -n1", kThreePages);
    // Messages and page output share one stream here. The page prints its word without a newline,
    // so the closing report follows it on the same line.
    EXPECT_EQ(p.output, "Adobe Version 3.0\nPrinting page 2\ntwoSearch Path:  .\nNo PostScript errors detected.\n");
}

TEST_F(StructureTest, WithoutVerboseEveryPagePassesAndPageCommentsVanish)
{
    // Page selection depends on -v: without it -p2 -n1 has no effect, and the %%Page lines go
    // while %%Pages and %%Trailer stay.
    DscRun r = file_mode("-p2 -n1", kThreePages);
    EXPECT_EQ(r.text, "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n(one) print\n(two) print\n(three) print\n"
                      "%%Trailer\n");
    EXPECT_EQ(filter_mode("-p2 -n1", kThreePages).output, "onetwothree");
}

TEST_F(StructureTest, PageCommentsAreChecked)
{
    // One bad comment of each kind: three arguments where %%Pages takes fewer, the page number 0,
    // and a %%Page with a single argument. They are reported as they are met but do not count as
    // errors in the closing line.
    DscRun r = file_mode("-v -n0", "%!PS\n%%Pages: 1 2 3\n%%Page: a 0\nzero\n%%Page: x\n");
    EXPECT_EQ(r.messages, "%%Pages: incorrect argument count.\n%%Page:: invalid page number - 0\n"
                          "%%Page: incorrect argument count.\nSearch Path:  .\nNo PostScript errors detected.\n");
    // A count of 0 selects no page.
    EXPECT_EQ(r.text, "%!PS\n%%Pages: 1 2 3\n");
}

TEST_F(StructureTest, BoundingBoxCode)
{
    // The code finds four box numbers and a flag on the stack. For 10 20 110 70 and true, w is
    // 100, h is 50 and s the larger, 100; the inverted matrix takes (10,20) to (0,0) and (110,70)
    // to (1,0.5), and the first concat enlarges that to 792 by 396. With false the origin just
    // moves by -10 -20. A string under the flag, as from (atend), is discarded.
    const std::string code = "% setbbox\n{\n  1 index type /stringtype eq {\n    % Handle `(atend)'.\n"
                             "    pop pop\n  }{\n    {\n      [ 792 0 0 792 0 0 ] concat\n"
                             "      0 0 moveto 1 0 lineto 1 1 lineto 0 1 lineto closepath clip newpath\n"
                             "      7 dict begin\n        /ury exch def /urx exch def /lly exch def /llx exch def\n"
                             "        /w urx llx sub def /h ury lly sub def\n        /s w h gt {w}{h} ifelse def\n"
                             "        [ s 0 0 s llx lly ] matrix invertmatrix concat\n      end\n    }{\n"
                             "      2 dict begin\n        pop pop /lly exch def /llx exch def\n"
                             "        llx neg lly neg translate\n      end\n    } ifelse\n  } ifelse\n} exec\n";
    const std::string box = "%%BoundingBox: 10 20 110 70\n";
    // The added text is what must follow the last line of the document. With -b and -x together,
    // -b decides.
    struct Case {
        std::string options, document, added;
    } const cases[] = {
        {"", box, ""},
        {"-b", box, "10 20 110 70 true\n" + code},
        {"-t", box, "10 20 110 70 false\n" + code},
        {"-x", box, "10 20 110 70 epsbbox\n"},
        {"-b -x", box, "10 20 110 70 true\n" + code},
        // (atend) waits for the trailer's numbers.
        {"-b", "%%BoundingBox: (atend)\n%%Trailer\n" + box, "10 20 110 70 true\n" + code},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options + " " + c.document);
        DscRun r = file_mode(c.options, "%!PS\n" + c.document);
        std::string expected = "%!PS\n" + c.document + c.added;
        EXPECT_EQ(r.text, expected);
    }
}

TEST_F(StructureTest, NegativePrintFeature)
{
    // The value is written in lower case whatever its spelling. The restoring line follows the
    // first %%EndFeature after a NegativePrint, even where that ends *Duplex; a further
    // %%EndFeature passes unchanged.
    DscRun r = file_mode("", "%!PS\n%%BeginFeature: *NegativePrint True\n%%EndFeature\n%%EndFeature\n"
                             "%%BeginFeature: *NegativePrint false\n%%BeginFeature: *Duplex\n%%EndFeature\n");
    EXPECT_EQ(r.text, "%!PS\n%%BeginFeature: *NegativePrint True\nstatusdict /negativeprint true put\n"
                      "%%EndFeature\ncurrentcolortransfer setcolortransfer\n%%EndFeature\n"
                      "%%BeginFeature: *NegativePrint false\nstatusdict /negativeprint false put\n"
                      "%%BeginFeature: *Duplex\n%%EndFeature\ncurrentcolortransfer setcolortransfer\n");
}

TEST_F(StructureTest, QuarkXPressThreeFontsArePredefinedForVectorConversion)
{
    const std::string doc = "%!PS\n%%Creator: QuarkXPress\xaa 3.0\n";
    // Run as PostScript, the loop keeps a font name if it starts with the prefix and calls
    // findfont on it; for other names both the string and the name are popped.
    const std::string loop = "(\\nPredefining \"|______\" versions of fonts in the FontMap ) print\n"
                             "(for QuarkXPress 3.0 file.\\n) print\nFontMap {\n"
                             " pop dup =string cvs (|______) anchorsearch\n"
                             "  { pop pop findfont }{ pop pop } ifelse\n} forall\n";
    EXPECT_EQ(file_mode("-x", doc).text, doc + loop);
    EXPECT_EQ(file_mode("", doc).text, doc);
}

TEST_F(StructureTest, NestingMismatchesAreReported)
{
    // The document pair balances and stays silent. The setup is never ended, the page setup is
    // ended twice and the feature stays open, which makes three errors. They are listed in the
    // report's own order, not in that of the document.
    DscRun r = file_mode("-v", "%!PS\n%%BeginSetup\n%%BeginDocument: x\n%%EndDocument\n%%BeginPageSetup\n"
                               "%%EndPageSetup\n%%EndPageSetup\n%%BeginFeature: *NegativePrint True\n");
    EXPECT_EQ(r.messages, "Feature NegativePrint delimiting mismatch.\nSetup delimiting mismatch.\n"
                          "Page setup delimiting mismatch.\nSearch Path:  .\nNumber of errors detected:  3\n");
}

TEST_F(StructureTest, EpsWrapperSurroundsTheBody)
{
    const std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%BeginPreview: 1 1 1 1\n"
                            "%%EndPreview\nbody\n%%EOF\n";
    DscRun r = file_mode("-s -v", eps);
    // The wrapper saves the state before it empties showpage, so the body cannot eject the page.
    // Restoring brings the real showpage back, and it must come before the final call.
    EXPECT_EQ(r.text, "%!PS-Adobe-2.0\nclear\n/insert_saveobj save def\n/showpage { } def\n"
                      "%%BeginDocument: EPS_to_PS_file\n" +
                          eps + "%%EndDocument\ninsert_saveobj restore\nshowpage\n%%EOF\n");
    EXPECT_EQ(r.messages, "Adobe Version 3.0\nEPSF Version 3.0\nSearch Path:  .\nNo PostScript errors detected.\n");
}

TEST_F(StructureTest, AWrappedEpsIsShownOnce)
{
    const std::string eps = "\xc5\xd0\xd3\xc6 preview bytes %!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n"
                            "%%Page: 1 1\n(body) print showpage\n%%Page: 2 2\n(second) print\n%%EOF\n";
    // The replacement showpage leaves a visible mark. The body's own call prints nothing because
    // the wrapper has redefined it, so the single mark comes from the wrapper's call at the end.
    PsResult r = filter_mode("-s", eps, "/showpage { (|shown) print } def");
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.output, "bodysecond|shown");
    // With -v the EPS is restricted to its first page.
    r = filter_mode("-s -v", eps, "/showpage { (|shown) print } def");
    EXPECT_EQ(r.output, "Adobe Version 3.0\nEPSF Version 3.0\nPrinting page 1\nbody"
                        "Search Path:  .\nNo PostScript errors detected.\n|shown");
}

}  // namespace
