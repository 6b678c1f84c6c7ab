// Image masks: polarity, the packing of mask rows, masks as shapes, the
// clip to a mask, the device offers and the failures.
#include <gtest/gtest.h>

#include <vector>

#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/imagemask.h"
#include "engine/paint.h"
#include "engine/shape.h"
#include "image_fixture.h"

namespace {

// A one-bit mask descriptor with rows rounded up to whole bytes, so a width of 9 gives 2 bytes.
// Polarity true stores the decode pair {1, 0}, which takes sample 1 to 0, and the value 0 is the
// one that paints; false stores {0, 1}, so zero bits paint.
SPSimagedesc mask_desc(int width, int height, bool polarity)
{
    SPSimagedesc d = image_desc(width, height, 1, (width + 7) / 8);
    d.decode[0][0] = polarity ? 1.0 : 0.0;
    d.decode[0][1] = polarity ? 0.0 : 1.0;
    return d;
}

// The image matrix leads from user space to the mask's samples, so the offsets are negated:
// moved(5, 3) puts sample (0, 0) at user point (5, 3).
SPSmatrix moved(double tx, double ty) { return {1, 0, 0, 1, -tx, -ty}; }

// The spans are copied by value, so the result stays usable after the shape is deleted or the clip
// is replaced.
std::vector<SPSspan> spans(const SPSshape* s)
{
    return std::vector<SPSspan>(s->spans, s->spans + s->count);
}

class MaskTest : public ImageTest {
protected:
    void SetUp() override
    {
        ImageTest::SetUp();
        // The engine keeps the clip itself.
        dev.disable(kClip);
        dev.disable(kEoClip);
    }
    // The log is emptied first, so that the raster shows this mask alone. The check has to be an
    // EXPECT, because gtest's fatal assertions cannot be used in a function that returns a value.
    Raster paint(SPSimagedesc d)
    {
        dev.clear();
        EXPECT_EQ(SPSimagemask(&d), 0) << "code " << SPS_errorcode;
        return mask();
    }
    // The shape of a mask, as spans.
    std::vector<SPSspan> shape_of(SPSimagedesc d)
    {
        SPSshape* s = SPSnewshape();
        EXPECT_EQ(SPS_imagemask_shape(s, &d), s) << "code " << SPS_errorcode;
        EXPECT_EQ(SPS_shape_validate(s), 1);
        EXPECT_TRUE(s->flags & SPS_SHAPE_NORMAL);
        // Copied out before the shape that holds the spans is deleted.
        std::vector<SPSspan> out = spans(s);
        SPSdeleteshape(s);
        return out;
    }
};

// ----------------------------------------------------------------- rows

TEST_F(MaskTest, PolarityChoosesWhichSamplesPaint)
{
    for (bool polarity : {true, false}) {
        SCOPED_TRACE(polarity);
        // The source is loaded again for each polarity, so both runs read the same two rows.
        ImageSource::reset({{0xC0, 0x30}});  // row 0: 11000000, row 1: 00110000
        Raster r = paint(mask_desc(4, 2, polarity));
        // What polarity true paints: pixels 0 and 1 of the first row, 2 and 3 of the second.
        // Polarity false must paint exactly the other pixels.
        const int ones[2][4] = {{1, 1, 0, 0}, {0, 0, 1, 1}};
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 4; x++)
                EXPECT_EQ(r.at(x, y), polarity ? ones[y][x] : 1 - ones[y][x]) << x << "," << y;
    }
}

TEST_F(MaskTest, ANinePixelSpanPacksIntoTwoBytesWithTheTailCleared)
{
    // Eight samples at 1:1 cover nine pixels: the rectangle's right edge
    // touches the ninth, whose centre repeats the last column.
    ImageSource::reset({{0xFF}});
    SPSimagedesc d = mask_desc(8, 1, true);
    paint(d);
    ASSERT_EQ(dev.count(kImageMaskRow), 1);
    // Exactly one such record was asserted above, so the search cannot leave this null.
    const RecCall* row = nullptr;
    for (const RecCall& c : dev.log)
        if (c.slot == kImageMaskRow)
            row = &c;
    // The last number is a count of pixels, not a last column: columns 0 to 8 make 9.
    EXPECT_EQ(row->ints, (std::vector<int64_t>{0, 0, 9}));
    // Eight set bits fill the first byte. The ninth is the top bit of the second, and the seven
    // unused bits below it must be zero, hence 0x80.
    EXPECT_EQ(row->bytes, (std::vector<uint8_t>{0xFF, 0x80}));
}

TEST_F(MaskTest, MaskRowsSampleAlongTheSpanAndClamp)
{
    // Two mask rows of 1 0 1 1 scaled by 2 with centres past every edge.
    const uint8_t r0 = 0xB0, r1 = 0x40;
    // Each mask row is a single byte whose upper four bits are the samples: 0xB0 is 1 0 1 1 and
    // 0x40 is 0 1 0 0.
    const uint8_t* rows[] = {&r0, &r1};
    const uint8_t decode[] = {0, 1};  // polarity true
    // Takes device pixels to mask samples, so 0.5 enlarges the mask by two. For y = 1 the centre
    // gives v = 1.5 / 2 = 0.75, the first row.
    SPSmatrix n = {0.5, 0, 0, 0.5, 0, 0};
    SPSspan span{1, -2, 10};  // 13 pixels
    // The fill pattern makes every write visible: a tail bit that was not cleared would show in
    // the second byte, and a write too far would change the third.
    uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // The closing 3 and 1 are the last column and row, the limits that sampling is clamped to.
    SPS_maskrow_to_spans(out, &span, &n, rows, decode, 0.5, 0.0, 3, 1);
    // Columns: trunc((x + 0.5) / 2) clamped for x = -2 .. 10: 0 0 0 0 1 1 2 2 3 3 3 3 3.
    // Row 0 bits: 1 1 1 1 0 0 1 1 1 1 1 1 1.
    EXPECT_EQ(out[0], 0xF3);
    // Pixels 9 to 13 of the span are all set and land in the five upper bits; the three bits left
    // over are cleared.
    EXPECT_EQ(out[1], 0xF8);
    EXPECT_EQ(out[2], 0xAA);  // nothing past ceil(13 / 8) bytes
    span.y = 3;  // v = 1.75: the second row
    SPS_maskrow_to_spans(out, &span, &n, rows, decode, 0.5, 0.0, 3, 1);
    // Only column 1 of 0x40 is set. It is reached at x = 2 and x = 3, the fifth and sixth pixels
    // of the span, which gives 00001100.
    EXPECT_EQ(out[0], 0x0C);
    EXPECT_EQ(out[1], 0x00);
}

TEST_F(MaskTest, BracketsAndOffersFollowTheDevice)
{
    ImageSource::reset({{0x80}});
    paint(mask_desc(1, 1, true));
    // The brackets nest: an outer paint bracket around the mask bracket, and a second paint
    // bracket around the rows themselves. Each one has to be closed in reverse order.
    EXPECT_EQ(dev.names(), (std::vector<std::string>{"beginpaint", "beginimagemask", "beginpaint",
                                                     "imagemaskrow", "endpaint", "endimagemask",
                                                     "endpaint"}));
    // For kind 1 the answer of imagemask decides: 0 means the device took the mask, 1 leaves the
    // rendering to the engine, and -1 becomes a device error. For kind 0 the answer of imagemask0
    // decides, and a refusal (1) still succeeds without rendering anything.
    struct Case {
        int kind;
        int r0, r;  // answers of imagemask0 and imagemask
        int rv;
        bool rendered;
    } cases[] = {
        {1, 1, 0, 0, false}, {1, 1, 1, 0, true},  {1, 1, -1, -1, false},
        {0, 0, 1, 0, false}, {0, 1, 1, 0, false}, {0, -1, 1, -1, false},
    };
    // Both slots are turned on only here, so the call sequence checked above contains no offers.
    dev.enable(kImageMask0);
    dev.enable(kImageMask);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.kind << " " << k.r0 << " " << k.r);
        dev.result[kImageMask0] = k.r0;
        dev.result[kImageMask] = k.r;
        ImageSource::reset({{0x80}});
        SPSimagedesc d = mask_desc(1, 1, true);
        d.sourcekind = k.kind;
        dev.clear();
        // Cleared because the successful cases expect 0, and a failing case before them leaves its
        // code behind.
        SPS_errorcode = 0;
        EXPECT_EQ(SPSimagemask(&d), k.rv);
        EXPECT_EQ(SPS_errorcode, k.rv ? SPS_EDEVICEERROR : 0);
        EXPECT_EQ(dev.count(kImageMaskRow) > 0, k.rendered);
        // The samples are fetched once when the engine renders, and not at all when the mask ends
        // at the device.
        EXPECT_EQ(ImageSource::calls.size(), k.rendered ? 1u : 0u);
    }
}

TEST_F(MaskTest, ADeviceWithoutTheMaskRowSlotFailsInsteadOfBeingCalled)
{
    RecordingDevice vector(16, 16, RecKind::kVector);
    // Answering 1 hands the mask back to the engine, which then needs the row slot that this
    // device lacks.
    vector.result[kImageMask] = 1;
    ASSERT_EQ(SPS_setdevice(vector.device()), 0);
    ImageSource::reset({{0x80}});
    SPSimagedesc d = mask_desc(1, 1, true);
    EXPECT_EQ(SPSimagemask(&d), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EDEVICEERROR);
    // The recording device is a local, so the fixture's device has to be current again before it
    // goes out of scope.
    ASSERT_EQ(SPS_setdevice(dev.device()), 0);
}

TEST_F(MaskTest, RefusedMasksSetTheirCodes)
{
    // Each case breaks one rule. Seventeen one-bit samples need 3 bytes, so a row of 2 is too
    // short. In the last case 8192 bytes do hold 65536 samples, so it is the total size that is
    // refused, with the limit code rather than the range code.
    struct Case {
        const char* what;
        int kind, w, h, bits, bpr;
        bool callback;
        int read, code;
    } cases[] = {
        {"two bits", 1, 2, 2, 2, 1, true, 0, SPS_ERANGECHECK},
        {"kind 3", 3, 2, 2, 1, 1, true, 0, SPS_ERANGECHECK},
        {"negative", 1, 2, -1, 1, 1, true, 0, SPS_ERANGECHECK},
        {"rows too short", 1, 17, 2, 1, 2, true, 0, SPS_ERANGECHECK},
        {"no callback", 1, 2, 2, 1, 1, false, 0, SPS_EUNDEFINEDRESULT},
        {"read fails", 1, 2, 2, 1, 1, true, -1, SPS_EUNDEFINED},
        {"too large", 1, 65536, 65536, 1, 8192, true, 0, SPS_ELIMITCHECK},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Built with image_desc because mask_desc fixes one bit per sample and a fitting row
        // length, the very values some cases have to get wrong.
        SPSimagedesc d = image_desc(k.w, k.h, k.bits, k.bpr);
        d.sourcekind = k.kind;
        if (!k.callback)
            d.read = nullptr;
        ImageSource::reset({{0x55}});
        ImageSource::result = k.read;
        dev.clear();
        EXPECT_EQ(SPSimagemask(&d), -1);
        EXPECT_EQ(SPS_errorcode, k.code);
        // A refusal may come before or after the paint bracket opens; either way it must not leave
        // one open.
        EXPECT_EQ(dev.count(kBeginPaint), dev.count(kEndPaint));
        EXPECT_EQ(dev.count(kImageMaskRow), 0);
        // The same descriptor goes to the shape entry, which must report the same code. The shape
        // still belongs to the caller when the call returns null, so it is deleted here.
        SPSshape* s = SPSnewshape();
        SPS_errorcode = 0;
        EXPECT_EQ(SPS_imagemask_shape(s, &d), nullptr);
        EXPECT_EQ(SPS_errorcode, k.code);
        SPSdeleteshape(s);
    }
    // A placement has no samples to make a shape of.
    SPSimagedesc opi = mask_desc(2, 2, true);
    opi.sourcekind = 0;
    SPSshape* s = SPSnewshape();
    EXPECT_EQ(SPS_imagemask_shape(s, &opi), nullptr);
    EXPECT_EQ(SPS_errorcode, SPS_ERANGECHECK);
    EXPECT_EQ(SPSimagemaskclip(&opi), -1);
    SPSdeleteshape(s);
}

TEST_F(MaskTest, SingularMatricesGiveCodeTwo)
{
    SPSimagedesc d = mask_desc(2, 2, true);
    d.imagematrix = {0, 0, 0, 0, 0, 0};
    ImageSource::reset({{0, 0}});
    EXPECT_EQ(SPSimagemask(&d), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINEDRESULT);
    EXPECT_EQ(SPSimagemaskclip(&d), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINEDRESULT);
    // No entry is zero, but the determinant is 2 * 2 - 1 * 4 = 0.
    SPSmatrix flat = {2, 1, 4, 2, 0, 0};
    ASSERT_EQ(SPSsetmatrix(&flat), 0);
    // A fresh descriptor replaces the zero image matrix, so that only the CTM is singular now.
    d = mask_desc(2, 2, true);
    EXPECT_EQ(SPSimagemask(&d), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINEDRESULT);
    EXPECT_EQ(dev.count(kBeginImageMask), dev.count(kEndImageMask));
}

// ---------------------------------------------------------------- shapes

TEST_F(MaskTest, ShapesHoldOneSpanPerRunOfPaintedPixels)
{
    // 16 wide: a full row, an alternating row, a row of two runs across
    // the byte boundary, an empty row.
    ImageSource::reset({{0xFF, 0xFF, 0xAA, 0xAA, 0x0F, 0xF1, 0x00, 0x00}});
    std::vector<SPSspan> got = shape_of(mask_desc(16, 4, true));
    std::vector<SPSspan> want = {{0, 0, 15}};
    // 0xAA sets every other bit, starting with the first, so the second row yields eight spans of
    // one pixel each.
    for (int x = 0; x < 16; x += 2)
        want.push_back({1, x, x});
    // 0x0F 0xF1 sets samples 4 to 11 and sample 15. The first run must not be split where the byte
    // ends, and the fourth row adds no span at all.
    want.push_back({2, 4, 11});
    want.push_back({2, 15, 15});
    EXPECT_EQ(got, want);
}

TEST_F(MaskTest, ShapesFollowTheImageMatrixAndTheClip)
{
    ImageSource::reset({{0xC0, 0xC0}});  // 1 1 0 / 1 1 0
    SPSimagedesc d = mask_desc(3, 2, true);
    d.imagematrix = {0.5, 0, 0, 0.5, -1, -1};  // scaled by 2, moved by (2, 2)
    // Each sample covers two pixels each way. The centre of pixel 5 gives 5.5 / 2 - 1 = 1.75,
    // still the painted column 1, while pixel 6 gives 2.25, the unpainted column 2.
    EXPECT_EQ(shape_of(d), (std::vector<SPSspan>{{2, 2, 5}, {3, 2, 5}, {4, 2, 5}, {5, 2, 5}}));
    // The clip's right edge at 3.5 cuts through pixel 3, which stays in the clip.
    ASSERT_EQ(SPS_rectclip(0, 0, 3.5, 16), 0);
    ImageSource::reset({{0xC0, 0xC0}});
    EXPECT_EQ(shape_of(d), (std::vector<SPSspan>{{2, 2, 3}, {3, 2, 3}, {4, 2, 3}, {5, 2, 3}}));
    SPSshape* s = SPSnewshape();
    ImageSource::reset({{0xC0, 0xC0}});
    SPS_imagemask_shape(s, &d);
    // Equal spans on consecutive rows form a rectangle, and the shape must be flagged as one.
    EXPECT_TRUE(s->flags & SPS_SHAPE_RECT);
    SPSdeleteshape(s);
}

TEST_F(MaskTest, ShapesUseTheCallersDataAsTheyAre)
{
    uint8_t data[] = {0x80};
    SPSimagedesc d = mask_desc(1, 1, true);
    d.data[0] = data;
    // With the samples already in the descriptor no callback is needed.
    d.read = nullptr;
    // The single sample gives two pixels, because the rectangle's right edge at 1 touches pixel 1.
    EXPECT_EQ(shape_of(d), (std::vector<SPSspan>{{0, 0, 1}}));
    EXPECT_EQ(d.data[0], data);
}

// ------------------------------------------------------------------ clip

TEST_F(MaskTest, ClipWithoutAPreviousClipIsTheMaskShape)
{
    // A current path is built only to show that the clip call discards it.
    ASSERT_EQ(SPSmoveto(1, 1), 0);
    ASSERT_EQ(SPSlineto(9, 9), 0);
    ImageSource::reset({{0x60, 0xF0}});  // 0 1 1 0 / 1 1 1 1
    SPSimagedesc d = mask_desc(4, 2, true);
    d.imagematrix = moved(5, 3);
    ASSERT_EQ(SPSimagemaskclip(&d), 0);
    ASSERT_NE(SPS_gstate.clip, nullptr);
    // Column 9 is the pixel the rectangle's right edge touches.
    EXPECT_EQ(spans(SPS_gstate.clip), (std::vector<SPSspan>{{3, 6, 7}, {4, 5, 9}}));
    EXPECT_EQ(SPSispathempty(), 1);
}

TEST_F(MaskTest, ClipWithAPreviousClipIsTheIntersection)
{
    ASSERT_EQ(SPS_rectclip(0, 0, 7, 16), 0);
    ImageSource::reset({{0xF0, 0xF0}});
    SPSimagedesc d = mask_desc(4, 2, true);
    d.imagematrix = moved(5, 3);
    ASSERT_EQ(SPSimagemaskclip(&d), 0);
    // The mask alone would cover columns 5 to 9; the old clip ends with pixel 7, which its right
    // edge touches.
    EXPECT_EQ(spans(SPS_gstate.clip), (std::vector<SPSspan>{{3, 5, 7}, {4, 5, 7}}));
}

TEST_F(MaskTest, ClipStaysInsideTheImageRectangle)
{
    // Scaled by 2.5 from (1.2, 1.7) and sheared: the rectangle's edges cut
    // pixels whose centres lie outside it, where the sampler repeats the edge
    // samples; the clip still holds no pixel outside the rectangle's own.
    SPSimagedesc d = mask_desc(2, 2, false);  // zeros paint: every sample
    d.imagematrix = {0.4, 0.1, 0, 0.4, -0.48, -0.68};
    // The expected spans come from the engine's own rectangle clip. With the inverse of the image
    // matrix concatenated, user space is sample space, so the rectangle (0, 0, 2, 2) is the mask's
    // outline. The bracket then takes both the matrix and this clip away again.
    ASSERT_EQ(SPS_gsave(), 0);
    SPSmatrix inverse;
    ASSERT_EQ(SPS_matrix_invert(&inverse, &d.imagematrix), 0);
    ASSERT_EQ(SPSconcat(&inverse), 0);
    ASSERT_EQ(SPS_rectclip(0, 0, 2, 2), 0);
    std::vector<SPSspan> rect = spans(SPS_gstate.clip);
    ASSERT_EQ(SPS_grestore(), 0);
    ImageSource::reset({{0x00, 0x00}});
    ASSERT_EQ(SPSimagemaskclip(&d), 0);
    ASSERT_NE(SPS_gstate.clip, nullptr);
    EXPECT_EQ(spans(SPS_gstate.clip), rect);
    // Guards the comparison above, which would prove little with only a few spans.
    ASSERT_GT(rect.size(), 4u);
    // A mask of nothing but ones (polarity false) clips everything away.
    ImageSource::reset({{0xC0, 0xC0}});
    ASSERT_EQ(SPSimagemaskclip(&d), 0);
    // A clip that admits nothing is a shape without spans. A null clip would mean the opposite, no
    // clipping at all.
    EXPECT_EQ(SPS_gstate.clip->count, 0u);
}

TEST_F(MaskTest, EveryFailedAllocationEndsInCodeThreeWithoutLeaks)
{
    SPSmatrix ctm = {1.5, 0.4, -0.4, 1.5, 3, 2};
    ASSERT_EQ(SPSsetmatrix(&ctm), 0);
    // Once each first: the scan converter's scratch storage stays.
    ImageSource::reset({{0xA0, 0x50}});
    paint(mask_desc(3, 2, true));
    ASSERT_EQ(SPS_gsave(), 0);
    ImageSource::reset({{0xA0, 0x50}});
    SPSimagedesc first = mask_desc(3, 2, true);
    ASSERT_EQ(SPSimagemaskclip(&first), 0);
    ASSERT_EQ(SPS_grestore(), 0);
    for (int entry = 0; entry < 2; entry++) {
        // The failure moves one allocation further in each round, until the call gets through
        // without meeting it.
        for (long n = 1;; n++) {
            SCOPED_TRACE(testing::Message() << entry << " " << n);
            ImageSource::reset({{0xA0, 0x50}});
            SPSimagedesc d = mask_desc(3, 2, true);
            ASSERT_EQ(SPS_gsave(), 0);
            long live = TestAlloc::live;
            TestAlloc::fail_from_now(n);
            int rv = entry == 0 ? SPSimagemask(&d) : SPSimagemaskclip(&d);
            // Switched off before the restore and the checks, so that only the call under test can
            // run out of memory.
            TestAlloc::stop_failing();
            // Restoring drops the clip that a successful call installed, so the count of live
            // blocks can be compared afterwards.
            ASSERT_EQ(SPS_grestore(), 0);
            EXPECT_EQ(TestAlloc::live, live);
            if (rv == 0)
                break;
            EXPECT_EQ(SPS_errorcode, SPS_EVMERROR);
            // Ends the test if the call never succeeds, instead of looping forever.
            ASSERT_LT(n, 50);
        }
    }
}

}  // namespace
