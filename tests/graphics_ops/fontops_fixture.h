// Fixtures of the font, show, eexec and cache operator tests: the graphics
// fixture with the font modules started, a FontDirectory in systemdict and
// a Type 3 font defined in PostScript.
#ifndef SABLEX_TESTS_GRAPHICS_OPS_FONTOPS_FIXTURE_H
#define SABLEX_TESTS_GRAPHICS_OPS_FONTOPS_FIXTURE_H

#include "gops_fixture.h"
#include "graphics_ops/cacheops.h"
#include "graphics_ops/psfont.h"
#include "graphics_ops/type1.h"

// Every glyph of /T3 is a box 512 wide and 1024 high in a 1024-unit em;
// BuildChar appends its code to the array `codes`. /T3 is entered in
// FontDirectory and /F is it at size 10 (advance 5 per glyph).
constexpr const char* kType3Font = R"PS(
/codes [] def
/record { /c exch def /codes [ codes aload pop c ] def } def
/T3 10 dict begin
  /FontType 3 def
  /FontMatrix [0.0009765625 0 0 0.0009765625 0 0] def
  /FontBBox [0 0 512 1024] def
  /Encoding 256 array def
  /BuildChar { exch pop dup record pop
               512 0 0 0 512 1024 setcachedevice
               0 0 moveto 512 0 lineto 512 1024 lineto closepath fill } def
  currentdict
end definefont pop
/F FontDirectory /T3 get 10 scalefont def
)PS";

class FontopsTest : public GopsProgramTest {
protected:
    void SetUp() override
    {
        GopsProgramTest::SetUp();
        extra = start_font_modules;
    }

    static void start_font_modules()
    {
        SableObject dir;
        ASSERT_NE(nullptr, sable_new_dict(&dir, 64));
        ASSERT_EQ(0, sable_dict_put_cstr(&sable_systemdict, "FontDirectory", &dir));
        if (!sable_dict_get_cstr(&sable_systemdict, "definefont"))
            psfont_init();
        if (!sable_dict_get_cstr(&sable_systemdict, "eexec"))
            type1_init();
        if (!sable_dict_get_cstr(&sable_systemdict, "setcachedevice"))
            cacheops_init();
    }

    // A program after the Type 3 font's definition.
    static Outcome ps3(const std::string& program) { return ps(kType3Font + program); }
};

#endif
