// The one reader of Fonts.ini: what each command hands its client, and the
// font enumeration of the API reading through it.
#include "fonts/fontsini.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "api/fontenum.h"

namespace {

// Logs every callback as text.
struct LogReader {
    // Has to stay the first member: the callbacks receive a pointer to it alone and cast that back
    // to the whole LogReader to reach the log.
    FontsIniReader reader;
    std::vector<std::string> log;
};

// An argument list that is not a single string is logged as ? and answered with -1, so an empty
// log means that no value reached the client, not that the client turned one down.
int log_value(FontsIniReader* r, FontsIniKey key, int argc) noexcept
{
    auto* l = reinterpret_cast<LogReader*>(r);
    const char* s = fontsini_single_string(argc);
    l->log.push_back(std::string(fontsini_keywords[key]) + "=" + (s ? s : "?"));
    return s ? 0 : -1;
}

int log_define(FontsIniReader* r) noexcept
{
    reinterpret_cast<LogReader*>(r)->log.push_back("define");
    return 0;
}

struct Parsed {
    int result;
    std::vector<std::string> log;
};

Parsed parse(const std::string& text, unsigned skipped = 0)
{
    // An empty text still gives a one-byte buffer, the string's terminating zero, because a zero
    // length is not portable for fmemopen. The seek below then steps over that byte, so the reader
    // meets the end of the file at once.
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size() ? text.size() : 1, "rb");
    if (text.empty())
        std::fseek(f, 0, SEEK_END);
    LogReader l{{log_value, log_define, skipped}, {}};
    int r = fontsini_read(f, &l.reader);
    std::fclose(f);
    return {r, l.log};
}

TEST(FontsIni, HandsEveryValueAndBlockToTheClient)
{
    Parsed p = parse("FONTS(\n  DefineFont(\n    FamilyName(\"Times\"),\n    user_font(\"DEFAULT\"),\n"
                     "    MediumFontName(\"Times-Roman\"),\r\n    MediumFileName(\"t.pfb\"),\n"
                     "    BoldItalicFileName(\"tbi.pfb\"), Other(\"x\")\n  )\n)\n");
    EXPECT_EQ(p.result, 1);  // an unknown command was skipped
    EXPECT_EQ(p.log, (std::vector<std::string>{"FamilyName=Times", "user_font=DEFAULT",
                                               "MediumFontName=Times-Roman",
                                               "MediumFileName=t.pfb",
                                               "BoldItalicFileName=tbi.pfb", "define"}));
    // The bit of a key in the mask keeps its command from the client: user_font(3) would otherwise
    // have added an entry of its own to the log.
    p = parse("DefineFont(user_font(3), FamilyName(\"F\"))", 1u << FONTSINI_USER_FONT);
    EXPECT_EQ(p.log, (std::vector<std::string>{"FamilyName=F", "define"}));
    EXPECT_EQ(parse("").result, 0);
}

TEST(FontsIni, StringsWithLineEndsAreRefused)
{
    // A bare line feed, a carriage return with line feed, and a string that never closes and so
    // runs into the line end. In the last, the well-formed command on the next line must not be
    // handed out either.
    for (const char* text : {"FamilyName(\"Ti\nmes\")", "FamilyName(\"Ti\r\nmes\")",
                             "FamilyName(\"unclosed)\nMediumFontName(\"M\")"}) {
        SCOPED_TRACE(text);
        Parsed p = parse(text);
        EXPECT_LT(p.result, 0);
        EXPECT_TRUE(p.log.empty());
    }
}

TEST(FontsIni, StylesOfTheFaceKeys)
{
    // Indexed by key, so the order follows the enum. A key added to the enum without a value here
    // would be expected to have style 0, since missing entries are zero.
    const int want[FONTSINI_KEY_COUNT] = {-1, 0, 0, 1, 1, 2, 2, 3, 3, -1};
    for (int k = 0; k < FONTSINI_KEY_COUNT; k++)
        EXPECT_EQ(fontsini_style(static_cast<FontsIniKey>(k)), want[k]) << fontsini_keywords[k];
}

int MRW_CALL count_family(const char*, const char*, const char*, const char*, const char*,
                          void* user)
{
    ++*static_cast<int*>(user);
    return 0;
}

// The enumeration reads through the same reader, so it refuses the same files.
TEST(FontsIni, EnumerationRefusesALineEndInAString)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/fontsini_testXXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    auto put = [&](const std::string& name, const std::string& text) {
        FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    };
    put("registry.reg", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark B.V.\\PostScript]\n"
                        "\"FontPath\"=\"" + dir + "\"\n");
    // The value is copied before setenv, which may invalidate the pointer from getenv; afterwards
    // old serves only to tell set from unset.
    const char* old = std::getenv("SABLEX_REGISTRY");
    std::string saved = old ? old : "";
    setenv("SABLEX_REGISTRY", (dir + "/registry.reg").c_str(), 1);
    int families = 0;
    // The good file comes first to show that the registry leads to this directory, so that the
    // refusal below can only come from the line end.
    put("Fonts.ini", "DefineFont(FamilyName(\"A\"), MediumFontName(\"A\"))");
    EXPECT_EQ(mrw_enum_fonts(count_family, &families), 1);
    EXPECT_EQ(families, 1);
    put("Fonts.ini", "DefineFont(FamilyName(\"A\nB\"), MediumFontName(\"A\"))");
    families = 0;
    EXPECT_EQ(mrw_enum_fonts(count_family, &families), 0);
    EXPECT_EQ(families, 0);
    if (old)
        setenv("SABLEX_REGISTRY", saved.c_str(), 1);
    else
        unsetenv("SABLEX_REGISTRY");
    // The files go first, as rmdir removes only an empty directory.
    std::remove((dir + "/Fonts.ini").c_str());
    std::remove((dir + "/registry.reg").c_str());
    ::rmdir(dir.c_str());
}

}  // namespace
