// Fixtures of the graphics operator tests: PostScript programs through the
// harness with the language operators, the three graphics modules and a
// started engine whose current device is the null device or a recording
// device, compared with a compact text of the operand stack.
#ifndef SABLEX_TESTS_GRAPHICS_OPS_GOPS_FIXTURE_H
#define SABLEX_TESTS_GRAPHICS_OPS_GOPS_FIXTURE_H

#include <gtest/gtest.h>

#include "engine/gstate.h"
#include "graphics_modules.h"
#include "interp/ops_fixture.h"
#include "support/recording_device.h"

class GopsProgramTest : public OpsProgramTest {
protected:
    // Set by a test before ps(): the recording device is current instead of
    // the null device; `extra` runs after the modules are started.
    static inline RecordingDevice* recorder = nullptr;
    static inline void (*extra)() = nullptr;
    static inline bool engine = true;  // false: the engine is not started

    void SetUp() override
    {
        before = start;
        after = stop;
    }
    void TearDown() override
    {
        before = register_language_ops;
        after = nullptr;
        recorder = nullptr;
        extra = nullptr;
        engine = true;
    }

    static void start()
    {
        ASSERT_EQ(0, start_graphics_modules(engine));
        if (recorder)
            SPS_setdevice(recorder->device());
        if (extra)
            extra();
    }
    static void stop() { stop_graphics_engine(); }
};

#endif
