// A started engine drawing on a recording device of 10 x 10 pixels, for the
// tests of colour and painting.
#ifndef SABLEX_TESTS_DEVICE_FIXTURE_H
#define SABLEX_TESTS_DEVICE_FIXTURE_H

#include <vector>

#include "engine/color.h"
#include "engine_fixture.h"
#include "support/recording_device.h"

class DeviceEngineTest : public EngineTest {
protected:
    RecordingDevice dev{10, 10};
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_EQ(SPS_setdevice(dev.device()), 0);
        dev.clear();
    }
    void TearDown() override
    {
        SPS_setdevice(&SPSnulldevice);
        EngineTest::TearDown();
    }
    // The colours the device received, in order.
    std::vector<SPScolor> colors() const
    {
        std::vector<SPScolor> out;
        for (const RecCall& c : dev.log)
            if (c.slot == kSetColor)
                out.push_back(c.color);
        return out;
    }
};

#endif
