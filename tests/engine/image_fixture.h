// Helpers of the image and image-mask tests: a started engine on a
// recording device that leaves images and masks to the engine, image
// descriptions whose data come through a logging read callback, and the
// rows the device received gathered into a raster.
#ifndef SABLEX_TESTS_IMAGE_FIXTURE_H
#define SABLEX_TESTS_IMAGE_FIXTURE_H

#include <cstring>
#include <utility>
#include <vector>

#include "engine/color.h"
#include "engine/image.h"
#include "engine/imagedesc.h"
#include "engine_fixture.h"
#include "support/recording_device.h"

// The sources the read callback hands out, and what it was asked for.
struct ImageSource {
    static inline std::vector<std::vector<uint8_t>> data;
    static inline std::vector<std::pair<int64_t, int>> calls;
    static inline int result = 0;

    static int read(int64_t count, int nsources, uint8_t** buffers)
    {
        calls.push_back({count, nsources});
        for (int i = 0; i < nsources && i < static_cast<int>(data.size()); i++)
            std::memcpy(buffers[i], data[i].data(),
                        std::min<size_t>(static_cast<size_t>(count), data[i].size()));
        return result;
    }
    static void reset(std::vector<std::vector<uint8_t>> sources)
    {
        data = std::move(sources);
        calls.clear();
        result = 0;
    }
};

// Kind-1 description of a width x height image at the identity image
// matrix, decode (0, 1) for every component, data through ImageSource.
inline SPSimagedesc image_desc(int width, int height, int bits, int bytesperrow,
                               int multiple = 0)
{
    SPSimagedesc d{};
    d.sourcekind = 1;
    d.width = width;
    d.height = height;
    d.bytesperrow = bytesperrow;
    d.bitspercomponent = bits;
    d.multiplesources = multiple;
    d.imagematrix = SPS_identity_matrix;
    for (auto& pair : d.decode)
        pair[0] = 0.0, pair[1] = 1.0;
    d.read = ImageSource::read;
    return d;
}

// What the device received: per pixel and plane the last value painted,
// -1 where nothing was.
struct Raster {
    int width = 0, height = 0, planes = 0;
    std::vector<int> v;
    int at(int x, int y, int plane = 0) const { return v[(plane * height + y) * width + x]; }
    bool operator==(const Raster&) const = default;
};

class ImageTest : public EngineTest {
protected:
    RecordingDevice dev{16, 16};
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_EQ(SPS_setdevice(dev.device()), 0);
        // The device declines whole images and masks: the engine renders.
        dev.disable(kImage);
        dev.disable(kImage0);
        dev.disable(kImageMask);
        dev.disable(kImageMask0);
        dev.clear();
        ImageSource::reset({});
    }
    void TearDown() override
    {
        SPS_setdevice(&SPSnulldevice);
        EngineTest::TearDown();
    }
    // The gray, RGB or CMYK rows of the log gathered on the device grid.
    Raster rows(int planes) const
    {
        Raster r{16, 16, planes, std::vector<int>(16 * 16 * planes, -1)};
        for (const RecCall& c : dev.log) {
            if (c.slot != kGrayRow && c.slot != kRgbRow && c.slot != kCmykRow)
                continue;
            int x0 = static_cast<int>(c.ints[0]), y = static_cast<int>(c.ints[1]);
            int n = static_cast<int>(c.ints[2]);
            EXPECT_EQ(c.bytes.size(), static_cast<size_t>(n * planes));
            for (int p = 0; p < planes; p++)
                for (int k = 0; k < n; k++)
                    r.v[(p * 16 + y) * 16 + x0 + k] = c.bytes[static_cast<size_t>(p * n + k)];
        }
        return r;
    }
    // The mask rows of the log: 1 painted, 0 covered but not painted, -1
    // outside every row.
    Raster mask() const
    {
        Raster r{16, 16, 1, std::vector<int>(16 * 16, -1)};
        for (const RecCall& c : dev.log) {
            if (c.slot != kImageMaskRow)
                continue;
            int x0 = static_cast<int>(c.ints[0]), y = static_cast<int>(c.ints[1]);
            for (int k = 0; k < c.ints[2]; k++)
                r.v[y * 16 + x0 + k] = (c.bytes[static_cast<size_t>(k / 8)] >> (7 - k % 8)) & 1;
        }
        return r;
    }
};

#endif
