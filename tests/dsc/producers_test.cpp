// Real documents made at test time by other programs (groff, Graphviz,
// librsvg, Poppler) pass through the preprocessor unchanged where nothing
// is asked of it: every line of PostScript stays as it was, in its order,
// and the comments it keeps say what they said.
#include <cstdio>
#include <vector>

#include "dsc_fixture.h"

namespace {

class ProducersTest : public DscTest {
protected:
    // Runs a shell command; false when it failed.
    static bool run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

    static bool have(const char* tool) { return run(std::string("command -v ") + tool + " >/dev/null"); }

    static std::vector<std::string> lines(const std::string& text)
    {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }

    static bool is_comment(const std::string& l)
    {
        return l.rfind("%%", 0) == 0 || l.rfind("%ALD", 0) == 0 || l.rfind("%QRK", 0) == 0;
    }

    // A comment's words joined by single blanks, as the preprocessor echoes them.
    static std::string words(const std::string& l)
    {
        std::istringstream in(l);
        std::string out, w;
        while (in >> w)
            out += (out.empty() ? "" : " ") + w;
        return out;
    }

    void check_unchanged(const std::string& file)
    {
        SCOPED_TRACE(file);
        std::string original = read(file);
        ASSERT_GT(original.size(), 100u);
        DscRun r = file_mode("", original);
        EXPECT_EQ(r.messages, "");
        std::vector<std::string> in = lines(original), out = lines(r.text);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[0], in[0]);  // the header line
        std::vector<std::string> code_in, code_out;
        for (const std::string& l : in)
            if (!is_comment(l))
                code_in.push_back(l);
        for (const std::string& l : out)
            if (!is_comment(l))
                code_out.push_back(l);
        EXPECT_EQ(code_out, code_in);
        // Each comment kept is one of the document's, at most rewrapped.
        std::string all;
        for (const std::string& l : in)
            if (is_comment(l))
                all += "\n" + words(l.rfind("%%+", 0) == 0 ? l.substr(3) : l);
        for (const std::string& l : out) {
            if (!is_comment(l) || l.rfind("%%+", 0) == 0)
                continue;
            std::string first = words(l).substr(0, words(l).find(' '));
            EXPECT_NE(all.find("\n" + first), std::string::npos) << l;
        }
    }
};

TEST_F(ProducersTest, Groff)
{
    if (!have("groff"))
        GTEST_SKIP() << "groff is not installed (scripts/deps.sh installs it)";
    write("doc.ms", ".TL\nA title\n.PP\nSome text in \\fBbold\\fP and \\fIitalic\\fP.\n.bp\nA second page.\n");
    ASSERT_TRUE(run("groff -ms -Tps " + path("doc.ms") + " > " + path("groff.ps")));
    check_unchanged(path("groff.ps"));
}

TEST_F(ProducersTest, Graphviz)
{
    if (!have("dot"))
        GTEST_SKIP() << "Graphviz is not installed (scripts/deps.sh installs it)";
    write("g.dot", "digraph G { a -> b -> c; a -> c [label=\"edge\"]; }\n");
    ASSERT_TRUE(run("dot -Tps " + path("g.dot") + " -o " + path("dot.ps")));
    check_unchanged(path("dot.ps"));
}

TEST_F(ProducersTest, Librsvg)
{
    if (!have("rsvg-convert"))
        GTEST_SKIP() << "librsvg2-bin is not installed (scripts/deps.sh installs it)";
    write("p.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='80'>"
                   "<rect x='10' y='10' width='50' height='30' fill='#c04020'/>"
                   "<circle cx='70' cy='50' r='20' stroke='blue' fill='none'/></svg>\n");
    ASSERT_TRUE(run("rsvg-convert -f ps -o " + path("rsvg.ps") + " " + path("p.svg")));
    check_unchanged(path("rsvg.ps"));
}

TEST_F(ProducersTest, Poppler)
{
    if (!have("pdftops") || !have("groff"))
        GTEST_SKIP() << "poppler-utils or groff is not installed (scripts/deps.sh installs them)";
    write("doc.ms", ".PP\nA page for Poppler.\n");
    ASSERT_TRUE(run("groff -ms -Tpdf " + path("doc.ms") + " > " + path("doc.pdf")));
    ASSERT_TRUE(run("pdftops " + path("doc.pdf") + " " + path("pdf.ps")));
    check_unchanged(path("pdf.ps"));
}

}  // namespace
