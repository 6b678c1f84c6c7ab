// Fixtures of the graphics operator tests: PostScript programs through the
// harness with the language operators, the three graphics modules and a
// started engine whose current device is the null device or a recording
// device, compared with a compact text of the operand stack.
#ifndef SABLEX_TESTS_GRAPHICS_OPS_GOPS_FIXTURE_H
#define SABLEX_TESTS_GRAPHICS_OPS_GOPS_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/frame.h"
#include "engine/gstate.h"
#include "graphics_ops/matrixops.h"
#include "graphics_ops/pathops.h"
#include "graphics_ops/psgstate.h"
#include "interp/ops_fixture.h"
#include "support/recording_device.h"

class GopsProgramTest : public ::testing::Test {
protected:
    struct Outcome {
        int error;
        std::string stack;   // show_stack, without the offending object
        std::string output;  // what the program printed
        bool job_ended;
    };

    // Set by a test before ps(): the recording device is current instead of
    // the null device; `extra` runs after the modules are started.
    static inline RecordingDevice* recorder = nullptr;
    static inline void (*extra)() = nullptr;
    static inline std::string whole, below_top;

    void TearDown() override
    {
        recorder = nullptr;
        extra = nullptr;
    }

    // exit as the control operators define it, for programs that need it
    // while those operators are not registered by the harness: unwinds the
    // execution stack to the nearest marker with an unwind hook.
    static void test_exit()
    {
        while (sable_estack.count > 0) {
            SableObject o = sable_estack.base[--sable_estack.count];
            if (sable_is(o, SABLE_T_OPERATOR) && o.value.op->unwind) {
                o.value.op->unwind();
                return;
            }
        }
        sable_error(SABLE_INVALIDEXIT);
    }
    static inline const SableOperator exit_op = {
        .handler = test_exit, .unwind = nullptr, .name = "exit"};

    static void start()
    {
        register_language_ops();
        if (!sable_dict_get_cstr(&sable_systemdict, "exit"))
            add_op(&exit_op);
        psgstate_init();
        matrixops_init();
        pathops_init();
        ASSERT_EQ(SPSstartup(), 0);
        if (recorder)
            SPS_setdevice(recorder->device());
        if (extra)
            extra();
    }
    static void finish()
    {
        whole = show_stack(0);
        below_top = show_stack(sable_ostack.count > 0 ? 1 : 0);
        while (SPS_startcount() > 0)
            SPSshutdown();
    }

    static Outcome ps(const std::string& program)
    {
        PsOptions options;
        options.before = start;
        options.after = finish;
        PsResult r = ps_run(program, options);
        return {r.error, r.error && r.offending_pushed ? below_top : whole, r.output, r.job_ended};
    }

    struct Case {
        const char* program;
        const char* stack;  // afterwards, bottom first (show_object forms)
        int error;          // 0, or the error that stops the program
    };

    static void check(std::initializer_list<Case> cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.program);
            Outcome r = ps(c.program);
            EXPECT_EQ(c.error, r.error) << sable_error_name(r.error) << " " << r.output;
            EXPECT_EQ(c.stack, r.stack);
        }
    }
};

#endif
