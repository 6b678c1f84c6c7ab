// Sampled images: the device offers, the one data pull, the samplers and
// their tables, the 1:1 copy, the renderers of each space and the failures.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/colorfn.h"
#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/image.h"
#include "engine/matrix.h"
#include "image_fixture.h"

namespace {

// Runs SPSimage_op on small images and compares the rows the recording device receives with
// expected values, or with a second rendering of the same image that takes another route through
// the engine. A test sets the colour space, matrix and transfers in the global graphics state,
// fills ImageSource, and then calls draw, which clears the log, runs the image and gathers its
// rows into a Raster. Failure tests call SPSimage_op directly, so they can inspect the description
// afterwards along with the error code, open brackets and live allocations. The last test drives
// the samplers alone, without a device.
SPScolorspace device_space(int32_t id) { return {id, nullptr, nullptr, nullptr, nullptr, nullptr}; }

// Maps full tint to black and no tint to white, so a tint that was converted by mistake differs
// from one passed through: 200 would come out as 55.
int tint_to_gray(SPScolorspace*, double tint, SPScolor* out)
{
    out->gray = 1.0 - tint;
    return 0;
}

double inverse(double x) { return 1.0 - x; }

// An image placed by its image matrix: device (x, y) = image (x, y) + (tx, ty).
SPSmatrix moved(double tx, double ty) { return {1, 0, 0, 1, -tx, -ty}; }

// Values wrap modulo 256: step 7 from 11 gives 11, 18, 25 and so on, while ramp(256) holds every
// byte value once.
std::vector<uint8_t> ramp(size_t n, int step = 1, int start = 0)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<uint8_t>(start + step * static_cast<int>(i));
    return v;
}

class ImageOpTest : public ImageTest {
protected:
    // ASSERT_EQ needs a void function, and a failure here ends only this helper, not the test that
    // called it.
    void set_space(int32_t id)
    {
        SPScolorspace s = device_space(id);
        ASSERT_EQ(SPSsetcolorspace(&s), 0);
    }
    // Runs the image and returns the rows in `planes` planes.
    Raster draw(SPSimagedesc d, int planes)
    {
        // Without this the rows of an earlier image would mix into the raster. The description is
        // taken by value, so the caller can alter its own copy and draw again. ImageSource is not
        // reset here; callers do that first.
        dev.clear();
        EXPECT_EQ(SPSimage_op(&d), 0) << "code " << SPS_errorcode;
        return rows(planes);
    }
};

// ------------------------------------------------------------ fast path

// The 1:1 copy must give what the sampler gives: decode (0, 1.0000001)
// builds the same identity table but keeps the engine off the copy.
TEST_F(ImageOpTest, OneToOneCopyEqualsTheSampler)
{
    // The offsets cover whole, fractional and negative placements. An offset of 20 puts the 7-wide
    // image beyond the 16 columns of the raster, where both routes must agree on painting nothing.
    struct Case {
        int space, planes, w, h, multiple;
        double tx, ty;
    } cases[] = {
        {SPS_DEVICEGRAY, 1, 2, 2, 0, 0, 0},     {SPS_DEVICEGRAY, 1, 2, 2, 0, 3.5, 1.25},
        {SPS_DEVICEGRAY, 1, 5, 3, 0, -1.7, 2},  {SPS_DEVICEGRAY, 1, 7, 4, 0, 20, 3},
        {SPS_DEVICERGB, 3, 2, 2, 0, 0.5, 0.5},  {SPS_DEVICERGB, 3, 6, 5, 0, 2.3, -0.6},
        {SPS_DEVICERGB, 3, 3, 3, 1, 0.75, 4},   {SPS_DEVICECMYK, 4, 2, 2, 0, 1.5, 0},
        {SPS_DEVICECMYK, 4, 4, 3, 1, -0.25, 9}, {SPS_SEPARATION, 1, 3, 2, 0, 0.5, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "space " << k.space << " " << k.w << "x" << k.h
                                        << " at " << k.tx << "," << k.ty);
        // A separation needs a record with an alternate space and a tint function, which
        // device_space leaves null.
        if (k.space == SPS_SEPARATION) {
            static char name[] = "Spot";
            static SPSseparation sep{1, name, device_space(SPS_DEVICEGRAY), tint_to_gray};
            SPScolorspace s{SPS_SEPARATION, nullptr, nullptr, &sep, nullptr, nullptr};
            ASSERT_EQ(SPSsetcolorspace(&s), 0);
        } else {
            set_space(k.space);
        }
        int ncomp = k.planes;
        // An interleaved source carries all components of a pixel, separate sources one each. RGB
        // at 6 x 5 interleaved is one source of 90 bytes in rows of 18; 3 x 3 in separate sources
        // is three of 9 bytes. Starting each source 50 higher makes swapped planes show up.
        int cpp = k.multiple ? 1 : ncomp;
        int nsrc = k.multiple ? ncomp : 1;
        std::vector<std::vector<uint8_t>> src;
        for (int s = 0; s < nsrc; s++)
            src.push_back(ramp(static_cast<size_t>(k.w * k.h * cpp), 7, 11 + 50 * s));
        SPSimagedesc d = image_desc(k.w, k.h, 8, k.w * cpp, k.multiple);
        d.imagematrix = moved(k.tx, k.ty);
        ImageSource::reset(src);
        Raster fast = draw(d, k.planes);
        for (auto& pair : d.decode)
            pair[1] = 1.0000001;
        ImageSource::reset(src);
        Raster sampled = draw(d, k.planes);
        EXPECT_EQ(fast, sampled);
    }
}

TEST_F(ImageOpTest, OneToOneCopyEqualsTheSamplerAtAnyFraction)
{
    set_space(SPS_DEVICERGB);
    const std::vector<uint8_t> src = ramp(4 * 3 * 3, 13, 5);
    // A fixed seed repeats the same 200 placements on every run, so a failure can be reproduced.
    uint32_t seed = 12345;
    auto next = [&] {  // fractions of every size, including ones near 1
        seed = seed * 1103515245u + 12345u;
        // Dropping the low 8 bits leaves 24, and dividing by 2^24 puts the result in [0, 1).
        return (seed >> 8) / 16777216.0;
    };
    for (int i = 0; i < 200; i++) {
        double tx = -3 + 15 * next(), ty = -2 + 14 * next();
        // Every fourth offset is pushed to just below a whole number, between 1e-12 and about
        // 2e-10 short of it, where a rounding difference between the two routes would move a
        // column.
        if (i % 4 == 0)
            tx = std::floor(tx) + 1 - 1e-12 * (i + 1);
        SCOPED_TRACE(testing::Message() << tx << "," << ty);
        SPSimagedesc d = image_desc(4, 3, 8, 12);
        d.imagematrix = moved(tx, ty);
        ImageSource::reset({src});
        Raster fast = draw(d, 3);
        // Only the second component leaves (0, 1) here, where the test above changes every pair.
        d.decode[1][1] = 1.0000001;
        ImageSource::reset({src});
        ASSERT_EQ(fast, draw(d, 3));
    }
}

TEST_F(ImageOpTest, OneToOneCopyPlacesSamplesAndRepeatsTheRightColumn)
{
    ImageSource::reset({{10, 20, 30, 40, 50, 60}});
    SPSimagedesc d = image_desc(3, 2, 8, 3);
    d.imagematrix = moved(2, 5);
    Raster r = draw(d, 1);
    for (int y = 5; y < 7; y++)
        for (int x = 2; x < 5; x++)
            EXPECT_EQ(r.at(x, y), 10 * (1 + (x - 2) + 3 * (y - 5))) << x << "," << y;
    // Half a pixel to the right the area takes one more column, whose centre
    // lies past the last sample: it repeats that sample.
    d.imagematrix = moved(2.5, 5);
    // The area is now columns 2 to 5. The centre of pixel 5 is 5.5, which maps to image position
    // 3.0, one past the last column 2, so it is clamped and repeats 30 in the first row and 60 in
    // the second.
    r = draw(d, 1);
    EXPECT_EQ(r.at(2, 5), 10);
    EXPECT_EQ(r.at(4, 5), 30);
    EXPECT_EQ(r.at(5, 5), 30);
    EXPECT_EQ(r.at(5, 6), 60);
}

// -------------------------------------------------------- tables and bits

TEST_F(ImageOpTest, DecodeOneZeroInvertsEveryValue)
{
    SPSimagedesc d = image_desc(16, 16, 8, 16);
    // 256 samples fill the 16 x 16 grid one to a pixel, so a single image checks all entries of
    // the inverted table.
    ImageSource::reset({ramp(256)});
    d.decode[0][0] = 1.0;
    d.decode[0][1] = 0.0;
    Raster r = draw(d, 1);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(r.at(i % 16, i / 16), 255 - i) << i;
}

TEST_F(ImageOpTest, SamplesOfOneTwoAndFourBitsUnpackFromTheHighEnd)
{
    // Samples scale to the full byte range, in steps of 255 for one bit, 85 for two and 17 for
    // four. 0xA5 is 10100101, read from the left; 0x1B is 0, 1, 2, 3; the nibble 2 becomes 34.
    struct Case {
        int bits;
        std::vector<uint8_t> row;  // eight samples
        std::vector<int> gray;
    } cases[] = {
        {1, {0xA5}, {255, 0, 255, 0, 0, 255, 0, 255}},
        {2, {0x1B, 0xE4}, {0, 85, 170, 255, 255, 170, 85, 0}},
        {4, {0x01, 0x23, 0xEF, 0xF0}, {0, 17, 34, 51, 238, 255, 255, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.bits);
        ImageSource::reset({k.row});
        Raster r = draw(image_desc(8, 1, k.bits, static_cast<int>(k.row.size())), 1);
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(r.at(x, 0), k.gray[x]) << x;
    }
}

TEST_F(ImageOpTest, OneBitGrayUsesTheTransferOfBlackAndWhite)
{
    ASSERT_EQ(SPSsettransfer(inverse), 0);
    // The top two bits are 1 and 0: a white sample followed by a black one.
    ImageSource::reset({{0x80}});
    Raster r = draw(image_desc(2, 1, 1, 1), 1);
    const uint8_t* gray = SPS_gstate.colorfunctions->tables[SPS_TABLE_GRAY];
    EXPECT_EQ(r.at(0, 0), gray[255]);
    EXPECT_EQ(r.at(1, 0), gray[0]);
    // Comparing with the table alone would also pass if the table had stayed an identity; white
    // coming out as 0 proves the inversion took place.
    EXPECT_EQ(r.at(0, 0), 0);
}

TEST_F(ImageOpTest, TransfersApplyByComponentAndSeparationTakesNone)
{
    ASSERT_EQ(SPSsettransfer(inverse), 0);  // gray
    // Only the red and gray transfers invert. Green and blue stay identities, so a component that
    // used a neighbour's table would give a different value.
    ASSERT_EQ(SPSsetcolortransfer(inverse, SPS_identity_transfer, SPS_identity_transfer, inverse),
              0);
    const std::vector<uint8_t> px = {200, 100, 50, 10};
    ImageSource::reset({px});
    const auto& table = SPS_gstate.colorfunctions->tables;
    Raster gray = draw(image_desc(1, 1, 8, 1), 1);
    EXPECT_EQ(gray.at(0, 0), table[SPS_TABLE_GRAY][200]);
    EXPECT_GT(gray.at(0, 0), 50);

    set_space(SPS_DEVICERGB);
    ImageSource::reset({px});
    Raster rgb = draw(image_desc(1, 1, 8, 3), 3);
    EXPECT_EQ(rgb.at(0, 0, 0), table[SPS_TABLE_RED][200]);
    EXPECT_EQ(rgb.at(0, 0, 1), 100);
    EXPECT_EQ(rgb.at(0, 0, 2), 50);

    // Inks: 255 - transfer[255 - t] of the complementary gun (gray for black).
    set_space(SPS_DEVICECMYK);
    ImageSource::reset({px});
    Raster cmyk = draw(image_desc(1, 1, 8, 4), 4);
    // Cyan 200 looks up entry 55 of the red table, and black 10 entry 245 of the gray one. Magenta
    // and yellow pass unchanged because the green and blue tables are identities.
    EXPECT_EQ(cmyk.at(0, 0, 0), 255 - table[SPS_TABLE_RED][55]);
    EXPECT_EQ(cmyk.at(0, 0, 1), 100);
    EXPECT_EQ(cmyk.at(0, 0, 2), 50);
    EXPECT_EQ(cmyk.at(0, 0, 3), 255 - table[SPS_TABLE_GRAY][245]);

    static char name[] = "Spot";
    static SPSseparation sep{1, name, device_space(SPS_DEVICEGRAY), tint_to_gray};
    SPScolorspace s{SPS_SEPARATION, nullptr, nullptr, &sep, nullptr, nullptr};
    ASSERT_EQ(SPSsetcolorspace(&s), 0);
    ImageSource::reset({px});
    Raster tint = draw(image_desc(1, 1, 8, 1), 1);
    // The device gets the tint itself: neither the inverted gray transfer nor tint_to_gray has
    // touched it.
    EXPECT_EQ(tint.at(0, 0), 200);
}

TEST_F(ImageOpTest, InterleavedRgbEqualsPlanar)
{
    set_space(SPS_DEVICERGB);
    SPSmatrix ctm = {1.7, 0.6, -0.5, 1.4, 7, 1};  // a rotation and a scale
    ASSERT_EQ(SPSsetmatrix(&ctm), 0);
    for (int bits : {8, 4, 2, 1}) {
        SCOPED_TRACE(bits);
        const int w = 5, h = 4, per = 8 / bits;
        std::vector<uint8_t> planes[3], mixed;
        // Sample i of component c: a pattern of the sample size.
        auto value = [&](int i, int c) { return (i * 5 + c * 3 + i / 3) & ((1 << bits) - 1); };
        // Rows are padded to whole bytes. Five pixels of 2 bits take 2 bytes in a plane and 4 when
        // three components are interleaved.
        int planar_bpr = (w * bits + 7) / 8, mixed_bpr = (3 * w * bits + 7) / 8;
        for (int c = 0; c < 3; c++)
            planes[c].assign(static_cast<size_t>(planar_bpr * h), 0);
        mixed.assign(static_cast<size_t>(mixed_bpr * h), 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                for (int c = 0; c < 3; c++) {
                    int v = value(y * w + x, c);
                    // The first sample sits in the high bits. With 2 bits, x = 1 gives a shift of
                    // 4, which is the second pair from the top.
                    int shift = 8 - bits * (x % per + 1);
                    planes[c][static_cast<size_t>(y * planar_bpr + x / per)] |=
                        static_cast<uint8_t>(v << shift);
                    // In the mixed row samples are counted across components: x = 1, c = 2 is
                    // sample 5, and at 2 bits that is byte 1, shift 4.
                    int j = 3 * x + c;
                    mixed[static_cast<size_t>(y * mixed_bpr + j / per)] |=
                        static_cast<uint8_t>(v << (8 - bits * (j % per + 1)));
                }
        ImageSource::reset({planes[0], planes[1], planes[2]});
        Raster planar = draw(image_desc(w, h, bits, planar_bpr, 1), 3);
        // Separate planes are still fetched by a single call that asks for all three buffers.
        ASSERT_EQ(ImageSource::calls.size(), 1u);
        EXPECT_EQ(ImageSource::calls[0].second, 3);
        ImageSource::reset({mixed});
        Raster interleaved = draw(image_desc(w, h, bits, mixed_bpr, 0), 3);
        EXPECT_EQ(planar, interleaved);
        // This counts entries over all planes, so the bound of 60 is 3 planes of 20 samples. The
        // matrix has determinant 2.68, which gives roughly 54 pixels, or about 160 entries. It
        // guards against two empty rasters comparing equal.
        int painted = 0;
        for (int v : planar.v)
            painted += v >= 0;
        EXPECT_GT(painted, 3 * w * h);  // scaled up: more pixels than samples
    }
}

TEST_F(ImageOpTest, IndexedSamplesClampToHivalThenLookUp)
{
    // Two entries, red and blue, with 1 as the highest index; samples 2 and 200 must clamp to 1
    // rather than read past the table.
    uint8_t lookup[] = {255, 0, 0, 0, 0, 255};
    SPSindexed idx{1, device_space(SPS_DEVICERGB), 1, lookup};
    SPScolorspace s{SPS_INDEXED, nullptr, &idx, nullptr, nullptr, nullptr};
    ASSERT_EQ(SPSsetcolorspace(&s), 0);
    SPSimagedesc d = image_desc(4, 1, 8, 4);
    d.decode[0][1] = 255.0;  // the samples are the indexes
    ImageSource::reset({{0, 1, 2, 200}});
    Raster r = draw(d, 3);
    // The indexes are expanded before they reach the device, which sees one RGB row for an image
    // one row high.
    EXPECT_EQ(dev.count(kRgbRow), 1);
    const int want[4][3] = {{255, 0, 0}, {0, 0, 255}, {0, 0, 255}, {0, 0, 255}};
    for (int x = 0; x < 4; x++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(r.at(x, 0, c), want[x][c]) << x << "," << c;

    uint8_t grays[] = {30, 90, 150, 210};
    SPSindexed over_gray{1, device_space(SPS_DEVICEGRAY), 3, grays};
    s.indexed = &over_gray;
    ASSERT_EQ(SPSsetcolorspace(&s), 0);
    SPSimagedesc two = image_desc(4, 1, 2, 1);
    // A 2-bit sample spans 0 to 3, so this decode makes the sample its own index, as 255 does for
    // 8 bits.
    two.decode[0][1] = 3.0;
    ImageSource::reset({{0x1B}});  // 0 1 2 3
    r = draw(two, 1);
    EXPECT_EQ(dev.count(kGrayRow), 1);
    for (int x = 0; x < 4; x++)
        EXPECT_EQ(r.at(x, 0), grays[x]);

    // An indexed space over CMYK can be set as the current space, but drawing an image in it is
    // refused.
    uint8_t cmyk[] = {0, 0, 0, 255};
    SPSindexed over_cmyk{1, device_space(SPS_DEVICECMYK), 0, cmyk};
    s.indexed = &over_cmyk;
    ASSERT_EQ(SPSsetcolorspace(&s), 0);
    SPSimagedesc one = image_desc(1, 1, 8, 1);
    ImageSource::reset({{0}});
    EXPECT_EQ(SPSimage_op(&one), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINED);
}

TEST_F(ImageOpTest, CentresOutsideTheImageTakeTheEdgeSamples)
{
    // A 2 x 2 image scaled by 3 and moved by a third of a pixel: the area's
    // edge pixels have centres beyond the image on every side.
    SPSmatrix ctm = {3, 0, 0, 3, 1.3, 1.3};
    ASSERT_EQ(SPSsetmatrix(&ctm), 0);
    ImageSource::reset({{10, 20, 30, 40}});
    Raster r = draw(image_desc(2, 2, 8, 2), 1);
    EXPECT_EQ(r.at(1, 1), 10);
    // The image spans 1.3 to 7.3, so pixels 1 to 7 are touched. The centre of pixel 7 maps to (7.5
    // - 1.3) / 3, about 2.07, beyond the last column 1, and takes that column's sample.
    EXPECT_EQ(r.at(7, 1), 20);
    EXPECT_EQ(r.at(1, 7), 30);
    EXPECT_EQ(r.at(7, 7), 40);
    EXPECT_EQ(r.at(0, 0), -1);
    EXPECT_EQ(r.at(8, 8), -1);
}

TEST_F(ImageOpTest, ANearlySingularPlacementStillClamps)
{
    // Image positions of the order of 1e10: far past the fixed-point range.
    SPSmatrix ctm = {1e-11, 0, 0, 1e-11, 3.2, 3.2};
    ASSERT_EQ(SPSsetmatrix(&ctm), 0);
    ImageSource::reset({{10, 20, 30, 40}});
    Raster r = draw(image_desc(2, 2, 8, 2), 1);
    // The centre 3.5 maps to 0.3 / 1e-11, about 3e10, in both directions, so both coordinates
    // clamp to the last column and row.
    EXPECT_EQ(r.at(3, 3), 40);
    int painted = 0;
    for (int v : r.v)
        painted += v >= 0;
    // However small the image, the one pixel it touches is still painted.
    EXPECT_EQ(painted, 1);
}

// ------------------------------------------------------- data and device

TEST_F(ImageOpTest, DataAreReadOnceWholeInsideTheBrackets)
{
    struct Case {
        int space, multiple, sources, planes;
    } cases[] = {
        {SPS_DEVICEGRAY, 0, 1, 1}, {SPS_DEVICERGB, 0, 1, 3}, {SPS_DEVICERGB, 1, 3, 3},
        {SPS_DEVICECMYK, 1, 4, 4}, {SPS_DEVICEGRAY, 1, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.space * 10 + k.multiple);
        set_space(k.space);
        ImageSource::reset({});
        // A row of 12 bytes holds three pixels in each of these layouts, with padding in some.
        // Five rows make the 60 bytes asked for per source.
        SPSimagedesc d = image_desc(3, 5, 8, 12, k.multiple);
        draw(d, k.planes);
        ASSERT_EQ(ImageSource::calls.size(), 1u);
        EXPECT_EQ(ImageSource::calls[0].first, 60);
        EXPECT_EQ(ImageSource::calls[0].second, k.sources);
        EXPECT_EQ(d.data[0], nullptr);  // the engine's buffers are gone again
    }
    // draw cleared the log before each image, so these names belong to the last case alone. The
    // outer paint bracket encloses the image bracket, which encloses the painting, and they close
    // in reverse order.
    std::vector<std::string> names = dev.names();
    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(names[0], "beginpaint");
    EXPECT_EQ(names[1], "beginimage");
    EXPECT_EQ(names[2], "beginpaint");
    EXPECT_EQ(names[names.size() - 3], "endpaint");
    EXPECT_EQ(names[names.size() - 2], "endimage");
    EXPECT_EQ(names.back(), "endpaint");
}

TEST_F(ImageOpTest, CallerBuffersAreUsedAndNotRead)
{
    uint8_t pixels[] = {1, 2, 3, 4};
    SPSimagedesc d = image_desc(2, 2, 8, 2);
    d.data[0] = pixels;
    Raster r = draw(d, 1);
    // A buffer already present in the description replaces the callback altogether.
    EXPECT_TRUE(ImageSource::calls.empty());
    EXPECT_EQ(r.at(1, 1), 4);
    EXPECT_EQ(d.data[0], pixels);
}

TEST_F(ImageOpTest, DeviceOffersComeFirst)
{
    // An answer of 0 means the device took the image and -1 that it failed. An answer of 1 sends a
    // kind-1 image to the engine's renderer; a kind-0 image has no such fallback, so the call
    // succeeds with nothing drawn.
    struct Case {
        int kind;
        bool image0, image;  // slots filled
        int r0, r;           // their answers
        int rv, code;        // SPSimage_op's result and code
        bool rendered;
    } cases[] = {
        {1, false, true, 0, 0, 0, 0, false},  // the device draws it
        {1, false, true, 0, 1, 0, 0, true},   // the device asks the engine
        {1, false, true, 0, -1, -1, SPS_EDEVICEERROR, false},
        {0, true, true, 0, 1, 0, 0, false},   // image0 takes the placement
        {0, true, true, 1, 1, 0, 0, false},   // nobody does: nothing drawn
        {0, true, false, -1, 0, -1, SPS_EDEVICEERROR, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.kind << k.image0 << k.image << k.r0 << k.r);
        k.image0 ? dev.enable(kImage0) : dev.disable(kImage0);
        k.image ? dev.enable(kImage) : dev.disable(kImage);
        dev.result[kImage0] = k.r0;
        dev.result[kImage] = k.r;
        // Cleared for each case, so a code left by an earlier failure cannot satisfy the check.
        SPS_errorcode = 0;
        ImageSource::reset({});
        SPSimagedesc d = image_desc(2, 2, 8, 2);
        d.sourcekind = k.kind;
        dev.clear();
        EXPECT_EQ(SPSimage_op(&d), k.rv);
        EXPECT_EQ(SPS_errorcode, k.code);
        EXPECT_EQ(dev.count(kGrayRow) > 0, k.rendered);
        // Data are pulled only once the engine has to render; a device that takes or fails the
        // image costs no read.
        EXPECT_EQ(ImageSource::calls.size(), k.rendered ? 1u : 0u);
        EXPECT_EQ(dev.count(kImage0), k.kind == 0 && k.image0 ? 1 : 0);
    }
}

TEST_F(ImageOpTest, ADeviceWithoutRowSlotsFailsInsteadOfBeingCalled)
{
    RecordingDevice vector(16, 16, RecKind::kVector);
    vector.result[kImage] = 1;  // asks the engine, which needs rows
    ASSERT_EQ(SPS_setdevice(vector.device()), 0);
    ImageSource::reset({{1, 2, 3, 4}});
    SPSimagedesc d = image_desc(2, 2, 8, 2);
    EXPECT_EQ(SPSimage_op(&d), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EDEVICEERROR);
    // The failure comes with the engine's buffer pointer already cleared from the description.
    EXPECT_EQ(d.data[0], nullptr);
    // The local device dies at the end of this test, so the graphics state must stop using it
    // first.
    ASSERT_EQ(SPS_setdevice(dev.device()), 0);
}

TEST_F(ImageOpTest, NothingHappensOnASuspendedDeviceOrForAnEmptyImage)
{
    SPS_suspend_device(dev.device());
    SPSimagedesc d = image_desc(2, 2, 8, 2);
    EXPECT_EQ(SPSimage_op(&d), 0);
    SPS_resume_device(dev.device());
    // A zero width or height is a valid image with nothing to paint, unlike the negative sizes
    // refused below.
    for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
        SPSimagedesc e = image_desc(w, h, 8, w);
        EXPECT_EQ(SPSimage_op(&e), 0);
    }
    // Both early exits come before the data are asked for and before a paint bracket is opened.
    EXPECT_TRUE(ImageSource::calls.empty());
    EXPECT_TRUE(dev.log.empty());
}

TEST_F(ImageOpTest, RefusedDescriptionsSetTheirCodes)
{
    // Each row breaks one rule. Nine 1-bit samples need 2 bytes but the row has 1; the matrix {1,
    // 2, 2, 4} has determinant 4 - 4 = 0.
    struct Case {
        const char* what;
        int kind, w, h, bits, bpr;
        bool callback;
        SPSmatrix matrix;
        int code;
    } cases[] = {
        {"negative width", 1, -1, 2, 8, 2, true, SPS_identity_matrix, SPS_ERANGECHECK},
        {"negative height", 1, 2, -2, 8, 2, true, SPS_identity_matrix, SPS_ERANGECHECK},
        {"kind 2", 2, 2, 2, 8, 2, true, SPS_identity_matrix, SPS_ERANGECHECK},
        {"3 bits", 1, 2, 2, 3, 2, true, SPS_identity_matrix, SPS_ERANGECHECK},
        {"rows too short", 1, 9, 2, 1, 1, true, SPS_identity_matrix, SPS_ERANGECHECK},
        {"no callback", 1, 2, 2, 8, 2, false, SPS_identity_matrix, SPS_EUNDEFINEDRESULT},
        {"singular matrix", 1, 2, 2, 8, 2, true, {1, 2, 2, 4, 0, 0}, SPS_EUNDEFINEDRESULT},
        // 65536 x 65536 samples behind one byte of data: refused, not allocated.
        {"too large", 1, 65536, 65536, 8, 65536, true, SPS_identity_matrix, SPS_ELIMITCHECK},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SPSimagedesc d = image_desc(k.w, k.h, k.bits, k.bpr);
        d.sourcekind = k.kind;
        d.imagematrix = k.matrix;
        if (!k.callback)
            d.read = nullptr;
        ImageSource::reset({{0x55}});
        long before = TestAlloc::live;
        dev.clear();
        EXPECT_EQ(SPSimage_op(&d), -1);
        EXPECT_EQ(SPS_errorcode, k.code);
        EXPECT_EQ(TestAlloc::live, before);
        // Wherever in the call a description is refused, a bracket that was opened must have been
        // closed.
        EXPECT_EQ(dev.count(kBeginPaint), dev.count(kEndPaint));
    }
    // The product is 2^32, which does not fit a 32-bit int, so it is formed in 64 bits.
    EXPECT_EQ(SPS_image_size_allowed(int64_t{65536} * 65536, 1), 0);
}

TEST_F(ImageOpTest, SingularCtmAndBadSpacesFail)
{
    // Every point collapses onto a line, so there is no inverse from device to image.
    SPSmatrix flat = {1, 0, 0, 0, 0, 0};
    ASSERT_EQ(SPSsetmatrix(&flat), 0);
    SPSimagedesc d = image_desc(2, 2, 8, 2);
    EXPECT_EQ(SPSimage_op(&d), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINEDRESULT);
    // The matrix has to be usable again, or its error would hide the one for the colour space.
    ASSERT_EQ(SPSinitmatrix(), 0);
    SPSpattern pattern{1};
    SPScolorspace s{SPS_PATTERN, nullptr, nullptr, nullptr, &pattern, nullptr};
    ASSERT_EQ(SPSsetcolorspace(&s), 0);
    for (int multiple : {0, 1}) {
        SPS_errorcode = 0;
        d = image_desc(2, 2, 8, 2, multiple);
        EXPECT_EQ(SPSimage_op(&d), -1);
        EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINED);
    }
    EXPECT_EQ(dev.count(kBeginPaint), dev.count(kEndPaint));
}

TEST_F(ImageOpTest, AFailingReadFreesTheBuffers)
{
    ImageSource::reset({});
    // Set after reset, which puts the result back to 0.
    ImageSource::result = -1;
    SPSimagedesc d = image_desc(4, 4, 8, 4);
    EXPECT_EQ(SPSimage_op(&d), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINED);
    EXPECT_EQ(d.data[0], nullptr);
    EXPECT_EQ(dev.count(kGrayRow), 0);
    EXPECT_EQ(dev.count(kBeginPaint), dev.count(kEndPaint));
}

TEST_F(ImageOpTest, ARaisingReadLeavesNoBufferAndNoOpenBracket)
{
    SPSimagedesc d = image_desc(4, 4, 8, 4);
    d.read = [](int64_t, int, uint8_t**) -> int { throw std::runtime_error("data procedure"); };
    EXPECT_THROW(SPSimage_op(&d), std::runtime_error);
    EXPECT_EQ(d.data[0], nullptr);
    // The exception leaves through SPSimage_op itself. One begin and one end show that the outer
    // bracket was closed on the way out and that painting had not started.
    EXPECT_EQ(dev.count(kBeginPaint), 1);
    EXPECT_EQ(dev.count(kEndPaint), 1);
    EXPECT_EQ(dev.device()->refcount, 1u);  // the bracket's reference is given back
}

TEST_F(ImageOpTest, EveryFailedAllocationEndsInCodeThreeWithoutLeaks)
{
    set_space(SPS_DEVICERGB);
    SPSmatrix ctm = {1.5, 0.4, -0.4, 1.5, 3, 2};
    ASSERT_EQ(SPSsetmatrix(&ctm), 0);
    // Once first, so that the scan converter's scratch rows (kept between
    // fills) are not counted as a leak.
    ImageSource::reset({ramp(12, 3, 0)});
    draw(image_desc(2, 2, 8, 6), 3);
    // Moves the failing allocation one further each round, until the image needs fewer than n and
    // succeeds. Every round must return to the same live count, so each partial set of buffers is
    // seen to be freed.
    for (long n = 1;; n++) {
        SCOPED_TRACE(n);
        ImageSource::reset({ramp(12, 3, 0)});
        SPSimagedesc d = image_desc(2, 2, 8, 6);
        long live = TestAlloc::live;
        TestAlloc::fail_from_now(n);
        int rv = SPSimage_op(&d);
        TestAlloc::stop_failing();
        EXPECT_EQ(TestAlloc::live, live);
        if (rv == 0)
            break;
        EXPECT_EQ(SPS_errorcode, SPS_EVMERROR);
        // Bounds the loop in case the call never succeeds.
        ASSERT_LT(n, 50);
    }
}

// ------------------------------------------------------------- samplers

TEST(ImageSamplerTest, SamplersStepAndClampAlongARun)
{
    SPSsampler s{};
    s.du = 0.5;
    s.dv = 0.25;
    // Last column and row are inclusive limits: the data are two rows of four samples.
    s.lastcolumn = 3;
    s.lastrow = 1;
    s.bytesperrow = 4;
    s.componentsperpixel = 1;
    const uint8_t data[] = {0, 1, 2, 3, 4, 5, 6, 7};
    s.data = data;
    for (int i = 0; i < 256; i++)
        s.lookup[i] = static_cast<uint8_t>(i * 10);
    uint8_t out[8];
    SPS_sample8(out, -1.0, 0.0, 8, &s);
    // u: -1 -0.5 0 0.5 1 1.5 2 2.5; v: 0 .. 1.75 (row 1 from the fifth).
    const uint8_t want[] = {0, 0, 0, 0, 50, 50, 60, 60};
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(want, want + 8));
    // Interleaved: component 1 of two per pixel.
    s.componentsperpixel = 2;
    s.component = 1;
    // The limit counts pixels, not bytes, so two pixels of two components again fill a row of
    // four.
    s.lastcolumn = 1;
    s.dv = 0.0;
    // Row 1 starts at byte 4. Pixel 0 gives byte 5 and pixel 1 byte 7, and each is taken twice
    // because u advances by a half.
    SPS_sample_interleaved8(out, 0.0, 1.0, 4, &s);
    const uint8_t want2[] = {50, 50, 70, 70};
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(want2, want2 + 4));
}

}  // namespace
