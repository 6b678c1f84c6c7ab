// Fixture of the colour and transfer operator tests: the graphics fixture
// with the colour module started, and a stand-in for the flag that
// setcachedevice sets inside a glyph description.
#ifndef SABLEX_TESTS_GRAPHICS_OPS_COLOR_FIXTURE_H
#define SABLEX_TESTS_GRAPHICS_OPS_COLOR_FIXTURE_H

#include "gops_fixture.h"
#include "graphics_ops/colorops.h"

class ColorProgramTest : public GopsProgramTest {
protected:
    // Set by a test before ps(): runs after the colour module is started.
    static inline void (*more)() = nullptr;

    void SetUp() override
    {
        GopsProgramTest::SetUp();
        extra = start_color;
    }
    void TearDown() override
    {
        GopsProgramTest::TearDown();
        more = nullptr;
    }

    // As setcachedevice marks the state of a glyph description.
    static void set_glyph_flag() { sable_gstate->flags |= SABLE_GS_CACHEDEVICE; }
    static inline const SableOperator glyph_op = {
        .handler = set_glyph_flag, .unwind = nullptr, .name = "test_setcachedevice"};

    static void start_color()
    {
        // The job runner's table may start the module already.
        if (!sable_dict_get_cstr(&sable_systemdict, "setgray"))
            color_init();
        protocolor_reset();
        add_op(&glyph_op);
        if (more)
            more();
    }
};

#endif
