// The vector device through real jobs: what reaches the model per page,
// page files and their names, the document policy on page files, the
// bounding-box pass, clip groups, painting attributes and dash strings.
#include "devices/vec_device.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "api/job.h"
#include "api/messages.h"
#include "api/options.h"
#include "interp/policy.h"
#include "model/builder.h"
#include "model/displaylist.h"
#include "model/prim.h"
#include "sablex/mrw.h"

namespace {

// ---------------------------------------------------------------- what the writer saw

struct Prim {
    std::string cls;
    // Nesting below the record's root, which has depth 0. A path inside one clip group has depth
    // 2, since the group itself is at 1.
    int depth;
    int contours = 0;
    std::vector<int> closed;  // per contour
    MrwPoint first{};         // first point of the first contour
    int segments = 0;         // of the first contour
    // Both colours stay at -1 when prim_get_attrs fails, which keeps a primitive without
    // attributes apart from one painted black, whose packed colour is 0.
    std::int32_t fill = -1, stroke = -1;
    double half_width = 0;
};
struct Page {
    std::string file;
    std::vector<Prim> prims;
};

// Held by recording_writer and on_done while they change the shared results, and by run while it
// waits. The tests read the pages without it, after run has seen the job's callback.
std::mutex lock;
std::condition_variable cv;
std::vector<Page> pages;
int callbacks = 0;
int last_pages = -99;
// What recording_writer answers for each page. SetUp sets it back to 0, and a test that wants a
// failed write sets it before calling run.
int writer_result = 0;

// Visits a primitive before its children and appends to one flat vector, so a group comes directly
// before its contents and the depth is what tells the nesting.
void walk(MemHandle prim, int depth, std::vector<Prim>* out)
{
    Prim p;
    p.cls = prim_class(prim)->name;
    p.depth = depth;
    MrwAttrHeader h{};
    MrwAttrs a{};
    if (prim_get_attrs(prim, &h, &a) == 0) {
        p.fill = a.fill.color.packed;
        p.stroke = a.stroke.color.packed;
        p.half_width = a.half_width;
    }
    if (p.cls == "Path") {
        auto* c = static_cast<MrwContour*>(prim_data(prim));
        p.first = c->segs ? c->segs[0].point : MrwPoint{};
        p.segments = static_cast<int>(c->count);
        // The contours are a linked list that ends at a null pointer or at a contour without
        // segments. The count moves along with c, so contours equals closed.size().
        for (; c && c->segs; c = c->next, p.contours++)
            p.closed.push_back(c->flags & MRW_CONTOUR_CLOSED);
    }
    out->push_back(p);
    // The children form a ring in which the head is itself a node and no child, so the walk starts
    // behind the head and stops on reaching it again.
    if (MrwQueue head = prim_children(prim))
        for (MemHandle e = queue_next(head); e && e != head; e = queue_next(e))
            walk(e, depth + 1, out);
}

// Stands in for a format's writer. It copies what the tests look at into a Page of plain values,
// so nothing in pages refers to the display list once the job is over.
int recording_writer(const char* file, MemHandle list, MrwOptions*)
{
    Page page{file, {}};
    walk(dl_record(list)->root, 0, &page.prims);
    // The walk works on a local Page, so the lock is needed just for the append to the shared
    // vector.
    std::lock_guard<std::mutex> hold(lock);
    pages.push_back(page);
    return writer_result;
}

void on_done(int n, void*)
{
    // The counters change under the lock that run waits with, so run can't miss the notification
    // between testing its condition and going to sleep.
    std::lock_guard<std::mutex> hold(lock);
    last_pages = n;
    callbacks++;
    cv.notify_all();
}

// The primitives of a page below its root, drawn ones only.
std::vector<Prim> drawn(const Page& page)
{
    std::vector<Prim> out;
    for (const Prim& p : page.prims)
        if (p.depth > 0)
            out.push_back(p);
    return out;
}

// Gives each test a folder, a registry file and a freshly attached library, and swaps the writers
// of seven formats for recording_writer. Writers, options and folder are put back or removed in
// TearDown, because the first two outlive a single test.
class VecDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so the template must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/sablex-vec-XXXXXX";
        dir_ = mkdtemp(tmpl);
        std::string fonts = dir_ + "/fonts";
        mkdir(fonts.c_str(), 0700);
        std::ofstream(fonts + "/Fonts.ini") << "";
        std::string reg = dir_ + "/registry.reg";
        std::ofstream(reg) << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark B.V.\\PostScript]\n"
                              "\"FontPath\"=\"" << fonts << "\"\n";
        // The environment is set before mrw_attach, so that whatever the library reads from it
        // while attaching is already the test's own.
        setenv("SABLEX_REGISTRY", reg.c_str(), 1);
        unsetenv("SABLEX_TRUSTED_DOCUMENTS");
        pages.clear();
        callbacks = 0;
        writer_result = 0;
        // vec_set_writer hands back the writer it replaces. It is kept at the format's index in
        // kFormatCodes, and TearDown relies on the same order to restore it.
        for (int i = 0; i < kFormats; i++)
            saved_[i] = vec_set_writer(kFormatCodes[i], recording_writer);
        ASSERT_TRUE(mrw_attach());
    }
    void TearDown() override
    {
        // Detaching comes first, so the library is shut down before its writers change and its
        // files disappear.
        mrw_detach();
        for (int i = 0; i < kFormats; i++)
            vec_set_writer(kFormatCodes[i], saved_[i]);
        opt_reset_defaults();
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // Runs `program` to `output` (in the test's folder) and waits for the
    // callback; the job's error code.
    int run(const std::string& program, const std::string& output = "out.svg", int format = 22)
    {
        std::string input = dir_ + "/in.ps";
        std::ofstream(input) << program;
        out_ = dir_ + "/" + output;
        // Taken before the job is submitted. If the callback arrives before the wait begins,
        // callbacks is already greater and the wait returns at once.
        int before = callbacks;
        EXPECT_EQ(mrw_submit_job(input.c_str(), out_.c_str(), format, on_done, nullptr), 0);
        std::unique_lock<std::mutex> hold(lock);
        // The condition guards against spurious wake-ups, and the 30 seconds turn a job that never
        // calls back into a test failure instead of a hang.
        EXPECT_TRUE(cv.wait_for(hold, std::chrono::seconds(30), [&] { return callbacks > before; }));
        return mrw_get_last_error();
    }
    static constexpr int kFormats = 7;
    // The formats whose writers are recorded; 22 is the default of run and 12 the text output.
    // Code 17, the bounding-box pass, is not among them.
    static constexpr int kFormatCodes[kFormats] = {2, 3, 5, 12, 16, 22, 11};
    VecWriterFn saved_[kFormats] = {};
    std::string dir_, out_;
};

// Ends in a newline so that programs can be joined from it without running two tokens together.
constexpr const char* kTriangle = "0 0 moveto 10 0 lineto 10 10 lineto closepath fill\n";

// ---------------------------------------------------------------- pages and their files

TEST_F(VecDevice, EachShowpageWritesOnePageFileNamedAfterTheOutput)
{
    // Three triangles are each followed by showpage, and a stroke follows the last one. A device
    // that also wrote the unfinished page would give four pages here.
    ASSERT_EQ(run(std::string(kTriangle) + "showpage\n" + kTriangle + "showpage\n" + kTriangle +
                  "showpage\n" + "0 0 moveto 5 5 lineto stroke\n"),
              0);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].file, dir_ + "/out.svg");
    EXPECT_EQ(pages[1].file, dir_ + "/out-2.svg");
    EXPECT_EQ(pages[2].file, dir_ + "/out-3.svg");
    for (const Page& p : pages)
        EXPECT_EQ(drawn(p).size(), 1u);
    // The host hears of the three pages shown; the drawing after the last
    // showpage is dropped.
    EXPECT_EQ(last_pages, 3);
}

TEST_F(VecDevice, ANameWithoutADotGetsThePageNumberAppended)
{
    ASSERT_EQ(run("showpage showpage\n", "out"), 0);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].file, dir_ + "/out");
    EXPECT_EQ(pages[1].file, dir_ + "/out2");
}

TEST_F(VecDevice, ADocumentWithoutShowpageHasItsPageWritten)
{
    ASSERT_EQ(run(kTriangle), 0);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].file, dir_ + "/out.svg");
    EXPECT_EQ(drawn(pages[0]).size(), 1u);
    // The callback's number counts showpages and not files: here one page is written although the
    // count is 0.
    EXPECT_EQ(last_pages, 0);
}

TEST_F(VecDevice, TextOutputWritesEveryPageToTheOneFile)
{
    ASSERT_EQ(run("showpage showpage\n", "out.txt", 12), 0);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].file, dir_ + "/out.txt");
}

TEST_F(VecDevice, ADocumentCannotNameAnotherFile)
{
    std::string other = dir_ + "/other.svg";
    // The document itself asks for a device on a file that is not the job's output. The job must
    // end with the access error, and the checks below make sure that no page went to that name and
    // that no such file was created.
    ASSERT_EQ(run("(" + other + ") 22 setvecdevice\n" + kTriangle + "showpage\n" + kTriangle +
                  "showpage\n"),
              MRW_ERR_FILE_ACCESS);
    for (const Page& p : pages)
        EXPECT_EQ(p.file.find("other"), std::string::npos) << p.file;
    struct stat st;
    EXPECT_NE(stat(other.c_str(), &st), 0);
}

TEST_F(VecDevice, ASecondDeviceForTheSameOutputGoesOnWithTheNextPage)
{
    std::string out = dir_ + "/out.svg";
    // Naming the job's own output again is allowed. The device set up by the job still writes its
    // page, which is empty, and the new one continues the numbering at 2 rather than writing over
    // page 1.
    ASSERT_EQ(run("(" + out + ") 22 setvecdevice\n" + kTriangle + "showpage\n"), 0);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].file, out);  // the first device's empty page
    EXPECT_TRUE(drawn(pages[0]).empty());
    EXPECT_EQ(pages[1].file, dir_ + "/out-2.svg");
    EXPECT_EQ(drawn(pages[1]).size(), 1u);
}

TEST_F(VecDevice, AFailingWriterEndsTheJobWithAnIOError)
{
    // The program has no showpage, so the failure comes from the page written at the end of the
    // document and must still reach the job's error code.
    writer_result = -1;
    EXPECT_EQ(run(kTriangle), MRW_ERR_IO);
}

// ---------------------------------------------------------------- the bounding-box pass

TEST_F(VecDevice, TheBoundingBoxPassRecordsEachPagesBoxAndWritesNoFile)
{
    // Format 17 measures and doesn't write. The second page paints the full 612 by 792 points, so
    // a box carried over from the first page would show.
    ASSERT_EQ(run("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 72 72 144 216\n"
                  "72 72 moveto 144 72 lineto 144 216 lineto 72 216 lineto closepath fill\n"
                  "showpage\n"
                  "0 0 moveto 612 0 lineto 612 792 lineto 0 792 lineto closepath fill\n"
                  "showpage\n",
                  "box.svg", 17),
              0);
    EXPECT_TRUE(pages.empty());
    // Boxes are in millimetres with y running down from the top of a 279.4 mm page. For page 1, x
    // runs from 72 to 144 points, or 25.4 to 50.8; the top is 279.4 - 216 * 25.4 / 72 = 203.2 and
    // the bottom 279.4 - 25.4 = 254.0.
    struct Expected {
        int page;
        float x0, y0, x1, y1;
    } boxes[] = {
        {1, 25.4f, 203.2f, 50.8f, 254.0f},
        {2, 0.0f, 0.0f, 215.9f, 279.4f},
    };
    for (const Expected& e : boxes) {
        SCOPED_TRACE(e.page);
        // The table is indexed by the page number itself, counted from 1, and a row holds left,
        // top, right and bottom.
        EXPECT_NEAR(PageBoxTable[e.page][0], e.x0, 0.01);
        EXPECT_NEAR(PageBoxTable[e.page][1], e.y0, 0.01);
        EXPECT_NEAR(PageBoxTable[e.page][2], e.x1, 0.01);
        EXPECT_NEAR(PageBoxTable[e.page][3], e.y1, 0.01);
    }
    struct stat st;
    EXPECT_NE(stat((dir_ + "/box.svg").c_str(), &st), 0);
}

// ---------------------------------------------------------------- painting

TEST_F(VecDevice, AFillReachesTheModelAsOneClosedContourInMillimetres)
{
    ASSERT_EQ(run(std::string("1 0 0 setrgbcolor ") + kTriangle), 0);
    ASSERT_EQ(pages.size(), 1u);
    auto prims = drawn(pages[0]);
    ASSERT_EQ(prims.size(), 1u);
    EXPECT_EQ(prims[0].cls, "Path");
    EXPECT_EQ(prims[0].closed, std::vector<int>{1});
    // The start point and the two linetos. The closepath adds no segment and shows up in the
    // contour's flag instead.
    EXPECT_EQ(prims[0].segments, 3);
    EXPECT_NEAR(prims[0].first.x, 0.0, 1e-9);
    // The PostScript origin is the lower left corner, and the model's y runs down, so y = 0
    // becomes the page height: 792 points * 25.4 / 72 = 279.4 mm.
    EXPECT_NEAR(prims[0].first.y, 279.4, 1e-9);
    // Red sits in the low byte of a packed colour.
    EXPECT_EQ(prims[0].fill, 0x0000ff);
}

TEST_F(VecDevice, AnOpenSubpathStaysOpen)
{
    // Filling closes open subpaths implicitly in PostScript, but the model must still be told
    // which of them had a closepath. One fill gives one Path with two contours, the first of them
    // open.
    ASSERT_EQ(run("0 0 moveto 10 0 lineto 20 20 moveto 30 20 lineto 30 30 lineto closepath fill\n"),
              0);
    auto prims = drawn(pages.at(0));
    ASSERT_EQ(prims.size(), 1u);
    EXPECT_EQ(prims[0].closed, (std::vector<int>{0, 1}));
}

TEST_F(VecDevice, StrokeWidthFollowsTheCurrentMatrix)
{
    struct Case {
        const char* setup;
        double width_mm;
    } cases[] = {
        {"1 setlinewidth", 1 / 2.83465},
        {"2 2 scale 1 setlinewidth", 2 / 2.83465},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        pages.clear();
        ASSERT_EQ(run(std::string(c.setup) + " 0 0 moveto 10 10 lineto stroke\n"), 0);
        auto prims = drawn(pages.at(0));
        ASSERT_EQ(prims.size(), 1u);
        EXPECT_EQ(prims[0].stroke, 0);
        // The model holds half the width. One point is 1 / 2.83465 = 0.35278 mm, so the half width
        // is about 0.17639, and twice that under the 2 2 scale.
        EXPECT_NEAR(prims[0].half_width, c.width_mm / 2, 1e-9);
    }
}

TEST_F(VecDevice, TheRedTransferReachesTheModel)
{
    // setcolortransfer takes the red, green, blue and gray procedures in that order. The first
    // turns any red into 0, so pure red must arrive as black, packed 0.
    ASSERT_EQ(run(std::string("{pop 0} {} {} {} setcolortransfer 1 0 0 setrgbcolor ") + kTriangle),
              0);
    EXPECT_EQ(drawn(pages.at(0)).at(0).fill, 0);
}

TEST_F(VecDevice, ClipsOpenGroupsThatGrestoreCloses)
{
    ASSERT_EQ(run("gsave 0 0 moveto 100 0 lineto 100 100 lineto closepath clip\n"
                  "gsave 0 0 moveto 50 0 lineto 50 50 lineto closepath eoclip\n"
                  + std::string(kTriangle) + "grestore grestore\n" + kTriangle),
              0);
    // Since walk lists parents first, the order is outer clip, inner clip, the triangle within
    // both, then the triangle drawn after the grestores.
    auto prims = drawn(pages.at(0));
    ASSERT_EQ(prims.size(), 4u);
    EXPECT_EQ(prims[0].cls, "Group");
    EXPECT_EQ(prims[1].cls, "Group");
    EXPECT_EQ(prims[1].depth, 2);
    EXPECT_EQ(prims[2].depth, 3);  // inside both clips
    EXPECT_EQ(prims[3].depth, 1);  // after both grestores
}

TEST_F(VecDevice, AClipOfAnEmptyPathOpensNoGroup)
{
    ASSERT_EQ(run(std::string("newpath clip ") + kTriangle), 0);
    auto prims = drawn(pages.at(0));
    ASSERT_EQ(prims.size(), 1u);
    EXPECT_EQ(prims[0].cls, "Path");
}

TEST_F(VecDevice, ANonFiniteLineWidthIsAnUndefinedResult)
{
    // The error is caught by stopped, so the job itself ends with 0. The stroke after the failing
    // operator is never reached, which is why the page is empty.
    EXPECT_EQ(run("{ 0 0 moveto 10 10 lineto -4 sqrt setlinewidth stroke } stopped\n"
                  "{ (caught) print } if\n"),
              0);
    EXPECT_TRUE(drawn(pages.at(0)).empty());
}

// ---------------------------------------------------------------- dash strings

TEST(VecDash, DashElementsBecomeTheModelsDashText)
{
    // In these cases two units of dash give one '-', a left-over unit gives '*', and a unit of gap
    // gives a space. So 3 2 becomes "-*" and two spaces, and a lone 3 serves as dash and gap
    // alike. No elements, or a negative offset, set no dash.
    struct Case {
        std::vector<double> elements;
        double offset;
        const char* text;  // null: no dash set
    } cases[] = {
        {{3, 2}, 0, "-*  "},
        {{3}, 0, "-*   "},
        {{0.5, 1.5}, 0, "  "},
        {{4, 1, 2, 0}, 0, "-- -"},
        {{}, 0, nullptr},
        {{3, 2}, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        // Without the reset, the text set by one case would still be there for the cases that
        // expect none.
        mrw_reset_model();
        VEC_dashString(nullptr, c.elements.empty() ? nullptr : c.elements.data(),
                       static_cast<int>(c.elements.size()), c.offset);
        MemHandle text = mrw_current_attrs()->dash.text;
        if (!c.text) {
            EXPECT_EQ(text, nullptr);
            continue;
        }
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(mem_lock_as<char>(text), c.text);
    }
    mrw_reset_model();
}

TEST(VecDash, AHugeDashStopsAtTheBuffer)
{
    mrw_reset_model();
    double elements[2] = {1e12, 1e15};
    VEC_dashString(nullptr, elements, 2, 0);
    const char* text = mem_lock_as<char>(mrw_current_attrs()->dash.text);
    ASSERT_NE(text, nullptr);
    // The text holds 1023 characters, and the ending zero makes 1024 bytes. It begins with a dash
    // and still ends in a space, so the first element doesn't take all the room.
    EXPECT_EQ(std::string(text).size(), 1023u);
    EXPECT_EQ(text[1022], ' ');
    EXPECT_EQ(text[0], '-');
    mrw_reset_model();
}

// ---------------------------------------------------------------- page names

TEST(VecPageName, PagesFromTwoOnCarryTheirNumber)
{
    // The number goes in front of the last dot of the file name proper, after a hyphen; a name
    // without such a dot gets the bare number at its end. Page 1 keeps the name as it is.
    struct Case {
        const char* name;
        int n;
        const char* page;
    } cases[] = {
        {"out.wmf", 1, "out.wmf"},
        {"out.wmf", 2, "out-2.wmf"},
        {"out.wmf", 3, "out-3.wmf"},
        {"out", 3, "out3"},
        {"a.b/out", 2, "a.b/out2"},  // a '.' in a directory does not split
        {"/x.y/out.tar.gz", 12, "/x.y/out.tar-12.gz"},
        {"/dir/.svg", 2, "/dir/-2.svg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[64];
        ASSERT_TRUE(sable_page_name(c.name, c.n, out, sizeof out));
        EXPECT_STREQ(out, c.page);
    }
    // The result is an index into the whole path, and -1 when the last component has no dot: in
    // "a.b/out.svg" the dot at 7 counts, the one at 1 does not.
    EXPECT_EQ(VEC_lastDot("a.b/out"), -1);
    EXPECT_EQ(VEC_lastDot("a.b/out.svg"), 7);
}

TEST(VecPageName, ANameThatDoesNotFitIsRefused)
{
    char out[8];
    // "long-20.svg" needs 12 bytes with its ending zero, and there are 8. The refusal must leave
    // an empty string, not a cut-off name that could be another file.
    EXPECT_FALSE(sable_page_name("long.svg", 20, out, sizeof out));
    EXPECT_STREQ(out, "");
    // "out.svg" would just fit in 8 bytes, so it is the page number 0 that is refused here.
    EXPECT_FALSE(sable_page_name("out.svg", 0, out, sizeof out));
}

TEST(VecPageName, ThePolicyAdmitsOnlyThePagesOfTheJobsOutput)
{
    unsetenv("SABLEX_TRUSTED_DOCUMENTS");
    sable_policy_set_job_files(nullptr, "/tmp/sablex-policy-out.svg");
    EXPECT_TRUE(sable_policy_may_write_page("/tmp/sablex-policy-out.svg", 1));
    EXPECT_TRUE(sable_policy_may_write_page("/tmp/sablex-policy-out-2.svg", 2));
    // A name and its number must agree: the file of page 2 is not admitted as page 3.
    EXPECT_FALSE(sable_policy_may_write_page("/tmp/sablex-policy-out-2.svg", 3));
    EXPECT_FALSE(sable_policy_may_write_page("/tmp/sablex-policy-other.svg", 1));
    // A detour through ".." is judged by where it leads. The same spelling is refused as page 2
    // and admitted as page 3, the page its name stands for.
    EXPECT_FALSE(sable_policy_may_write_page("/tmp/../tmp/sablex-policy-out-3.svg", 2));
    EXPECT_TRUE(sable_policy_may_write_page("/tmp/../tmp/sablex-policy-out-3.svg", 3));
    // The policy's job files are global state, so they are cleared for the tests that follow.
    sable_policy_set_job_files(nullptr, nullptr);
}

}  // namespace
