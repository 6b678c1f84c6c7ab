// The device wrappers and the null device.
#include <gtest/gtest.h>

#include <vector>

#include "engine/color.h"
#include "engine/device.h"
#include "engine/imagedesc.h"
#include "interp/error.h"
#include "engine_fixture.h"
#include "support/recording_device.h"

namespace {

// Stands in for an image's data source: image() puts read() in the descriptor, the null device
// calls it, and a test then checks how many calls came and with what arguments. The list is static
// because read() is a plain function with no object behind it, so entries outlive a test and must
// be cleared before counting.
struct ReadLog {
    static inline std::vector<std::pair<int64_t, int>> calls;
    static int read(int64_t count, int nsources, uint8_t** buffers)
    {
        calls.push_back({count, nsources});
        // Touching the last byte of a buffer is enough to show that count bytes were allocated for
        // it; a memory checker would catch a shorter one.
        for (int i = 0; i < nsources; i++)
            buffers[i][count - 1] = 1;  // the whole buffer is there
        return 0;
    }
};

// Fields not set here stay zero, which leaves data[0] null. The mask test depends on that, since a
// null data[0] is what makes the device read.
SPSimagedesc image(int w, int h, int bpr, int multiple)
{
    SPSimagedesc d{};
    d.sourcekind = 1;
    d.width = w;
    d.height = h;
    d.bytesperrow = bpr;
    d.bitspercomponent = 8;
    d.multiplesources = multiple;
    d.read = ReadLog::read;
    return d;
}

class DeviceTest : public EngineTest {};

TEST_F(DeviceTest, NullDeviceReadsAnImageSourceOnceWhole)
{
    // With multiple 0 the samples come from one source whatever the space. With 1 there is a
    // source per component: 3 for RGB, 4 for CMYK, but 1 for gray and indexed. A pattern space has
    // no samples and is refused.
    struct Case {
        int multiple, space, sources, rv;
    } cases[] = {
        {0, SPS_DEVICERGB, 1, 0}, {1, SPS_DEVICERGB, 3, 0}, {1, SPS_DEVICECMYK, 4, 0},
        {1, SPS_DEVICEGRAY, 1, 0}, {1, SPS_INDEXED, 1, 0}, {1, SPS_PATTERN, 0, -1},
    };
    for (const Case& k : cases) {
        // The factor 10 keeps the two values apart in the trace, as multiple is 0 or 1.
        SCOPED_TRACE(k.space * 10 + k.multiple);
        ReadLog::calls.clear();
        SPSimagedesc d = image(10, 7, 30, k.multiple);
        EXPECT_EQ(SPSnulldevice.procs->image(&SPSnulldevice, &d, k.space), k.rv);
        if (k.rv == 0) {
            ASSERT_EQ(ReadLog::calls.size(), 1u);
            // 30 bytes a row times 7 rows. The count is per source, so it stays 210 with three or
            // four of them.
            EXPECT_EQ(ReadLog::calls[0].first, 210);
            EXPECT_EQ(ReadLog::calls[0].second, k.sources);
        } else {
            EXPECT_TRUE(ReadLog::calls.empty());
        }
    }
}

TEST_F(DeviceTest, NullDeviceMaskNeedsACallbackAndSkipsReadData)
{
    ReadLog::calls.clear();
    SPSimagedesc d = image(8, 4, 1, 0);
    EXPECT_EQ(SPSnulldevice.procs->imagemask(&SPSnulldevice, &d), 0);
    EXPECT_EQ(ReadLog::calls.size(), 1u);
    uint8_t buf[4];
    d.data[0] = buf;  // already read: nothing to consume
    EXPECT_EQ(SPSnulldevice.procs->imagemask(&SPSnulldevice, &d), 0);
    EXPECT_EQ(ReadLog::calls.size(), 1u);
    // With neither data nor a reader the mask fails. The descriptor keeps its null reader for the
    // last call, so the changed sourcekind alone turns -1 into 0.
    d.data[0] = nullptr;
    d.read = nullptr;
    EXPECT_EQ(SPSnulldevice.procs->imagemask(&SPSnulldevice, &d), -1);
    d.sourcekind = 0;  // an OPI placement has no samples
    EXPECT_EQ(SPSnulldevice.procs->imagemask(&SPSnulldevice, &d), 0);
}

TEST_F(DeviceTest, NullDeviceImageTooLargeToBufferFailsWithoutReading)
{
    ReadLog::calls.clear();
    // 2^31 - 1 rows of 2^31 - 1 bytes: the size is computed in 64 bits and
    // the allocation is refused instead of wrapping to a small buffer.
    SPSimagedesc d = image(1, 2147483647, 2147483647, 0);
    // The product is 2^62 - 2^32 + 1, which fits in 64 bits; cut to 32 bits it would be 1.
    EXPECT_EQ(SPSnulldevice.procs->image(&SPSnulldevice, &d, SPS_DEVICEGRAY), -1);
    EXPECT_TRUE(ReadLog::calls.empty());
    // A negative height counts as nothing to read, so the call succeeds where the oversized image
    // failed.
    SPSimagedesc neg = image(1, -5, 10, 0);
    EXPECT_EQ(SPSnulldevice.procs->image(&SPSnulldevice, &neg, SPS_DEVICEGRAY), 0);
    EXPECT_TRUE(ReadLog::calls.empty());
}

TEST_F(DeviceTest, NullDeviceKeepsTheGrayOfSetcolor)
{
    SPScolor c{};
    c.gray = 200.7;
    SPSnulldevice.procs->setcolor(&SPSnulldevice, &c);
    // The fraction is cut off; rounding would give 201.
    EXPECT_EQ(SPS_nulldevice_state, 200);
    SPS_nulldevice_state = 0;
}

TEST_F(DeviceTest, SuspendedDeviceGetsNoPaintBracket)
{
    RecordingDevice dev(10, 10);
    SPS_setdevice(dev.device());
    // Drops what installing the device logged, so the log holds only the calls under test.
    dev.clear();
    SPS_suspend_device(dev.device());
    SPS_begin_paint();
    SPS_end_paint();
    EXPECT_EQ(SPSepsbbox(0, 0, 1, 1), 0);
    EXPECT_TRUE(dev.log.empty());
    SPS_resume_device(dev.device());
    SPS_begin_paint();
    SPS_end_paint();
    EXPECT_EQ(SPSepsbbox(1, 2, 3, 4), 0);
    EXPECT_EQ(dev.names(), (std::vector<std::string>{"beginpaint", "endpaint", "epsbbox"}));
    EXPECT_EQ(dev.log.back().reals, (std::vector<double>{1, 2, 3, 4}));
    dev.result[kEpsBbox] = -1;
    EXPECT_EQ(SPSepsbbox(1, 2, 3, 4), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EDEVICEERROR);
    // The device is local to the test, while TearDown shuts the engine down after it is gone, so
    // it must be uninstalled here.
    SPS_setdevice(&SPSnulldevice);
}

TEST_F(DeviceTest, ReleaseDestroysOnlyAtTheLastReference)
{
    RecordingDevice dev(10, 10);
    // The device is never installed, so these two references are the only ones: 2 to 1 keeps it, 1
    // to 0 destroys it, and one release more ends the job.
    dev.base.refcount = 2;
    SPS_release_device(dev.device());
    EXPECT_FALSE(dev.destroyed);
    SPS_release_device(dev.device());
    EXPECT_TRUE(dev.destroyed);
    EXPECT_THROW(SPS_release_device(dev.device()), SableJobEnd);
}

TEST_F(DeviceTest, RecordingDeviceFillsTheSlotsOfItsKind)
{
    RecordingDevice raster(10, 10, RecKind::kRaster), vec(10, 10, RecKind::kVector);
    EXPECT_NE(raster.procs.grayrow, nullptr);
    EXPECT_EQ(raster.procs.fill, nullptr);
    EXPECT_NE(vec.procs.fill, nullptr);
    EXPECT_EQ(vec.procs.beginpaint, nullptr);
    // Disabling nulls the slot in the procedure table itself, and enabling puts the procedure
    // back.
    vec.disable(kFill);
    EXPECT_EQ(vec.procs.fill, nullptr);
    vec.enable(kFill);
    EXPECT_NE(vec.procs.fill, nullptr);
}

}  // namespace
