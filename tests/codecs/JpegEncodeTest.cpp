/*
 * Checks the files TJPEGImage writes: byte for byte against libjpeg at quality 90, field by field
 * through InspectJpeg, and by decoding them again. Pictures go in through Assign and come out
 * through EncodeToMemory or SaveToFile, which must agree. Odd sizes, empty pictures and an
 * existing output file cover the edges.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/graphics/Jpeg.h"
#include "tests/codecs/JpegFixtures.h"
#include "platform/system/SysUtils.h"
#include "tests/codecs/TempFolder.h"

namespace {

// Needs three bytes for each pixel, row by row from the top, the order in which Data() is filled.
std::unique_ptr<TBitmap> PictureFromRgb(const std::vector<std::uint8_t> &rgb, int width, int height) {
    auto picture = std::make_unique<TBitmap>(width, height);
    for (int i = 0; i < width * height; ++i) picture->Data()[i] = RGB(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    return picture;
}

std::vector<std::uint8_t> Encode(const TBitmap &picture) {
    TJPEGImage jpeg;
    jpeg.Assign(picture);
    return jpeg.EncodeToMemory();
}

// Equality of whole files pins the quantisation, sampling, Huffman tables and markers at once. It
// holds while both sides are encoded by the same libjpeg. A height of 30 also brings in the
// padding of the last block row.
TEST(JpegEncode, MatchesLibjpegWithDefaultsAndQuality90) {
    const int width = 40, height = 30;
    std::vector<std::uint8_t> rgb = PhotoLikeRgb(width, height);
    JpegShape reference;
    reference.width = width;
    reference.height = height;
    reference.quality = 90;
    EXPECT_EQ(Encode(*PictureFromRgb(rgb, width, height)), CompressJpeg(reference, rgb));
}

// A plain function pointer, so the lambdas given for it cannot capture anything.
struct WrittenCase {
    std::string name;
    TColor (*pixel)(int x, int y);
};

class JpegWrittenFile : public testing::TestWithParam<WrittenCase> {};

// 33 x 17 is one past a multiple of 16 each way, so the header must give the true size and not the
// padded one.
TEST_P(JpegWrittenFile, IsBaselineJfifWithThreeComponents) {
    TBitmap picture(33, 17);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 33; ++x) picture.SetPixel(x, y, GetParam().pixel(x, y));
    JpegHeader h = InspectJpeg(Encode(picture));
    EXPECT_EQ(h.width, 33);
    EXPECT_EQ(h.height, 17);
    // Expected for the grey picture as well: the encoder does not switch to one component when the
    // pixels happen to be grey.
    EXPECT_EQ(h.components, 3);
    EXPECT_EQ(h.colorSpace, JCS_YCbCr);
    EXPECT_FALSE(h.progressive);
    EXPECT_FALSE(h.arithmetic);
    EXPECT_TRUE(h.baselineMarker);
    EXPECT_TRUE(h.jfif);
    EXPECT_EQ(h.jfifMajor, 1);
    EXPECT_EQ(h.jfifMinor, 1);
    // Unit 0 with 1 by 1 gives a pixel aspect ratio and no resolution.
    EXPECT_EQ(h.densityUnit, 0);
    EXPECT_EQ(h.xDensity, 1);
    EXPECT_EQ(h.yDensity, 1);
    // Luma at 2 x 2 against chroma at 1 x 1 stores colour at half resolution both ways.
    EXPECT_EQ(h.hSampling[0], 2);
    EXPECT_EQ(h.vSampling[0], 2);
    EXPECT_EQ(h.hSampling[1], 1);
    EXPECT_EQ(h.vSampling[2], 1);
    EXPECT_EQ(h.restartInterval, 0u);
}

// The formulas stay within a byte over 33 x 17: at most 32 * 7 = 224 and 16 * 13 = 208, and at
// least 255 - 96 = 159.
INSTANTIATE_TEST_SUITE_P(
    Pictures, JpegWrittenFile,
    testing::Values(WrittenCase{"Colour", [](int x, int y) { return RGB(x * 7, y * 13, 255 - x * 3); }},
                    WrittenCase{"GreyPixelsOnly", [](int x, int) { return RGB(x * 7, x * 7, x * 7); }}),
    [](const testing::TestParamInfo<WrittenCase> &info) { return info.param.name; });

TEST(JpegEncode, RoundTripIsCloseToTheOriginal) {
    const int width = 64, height = 48;
    auto original = PictureFromRgb(PhotoLikeRgb(width, height), width, height);
    TJPEGImage jpeg;
    jpeg.LoadFromMemory(Encode(*original));
    ASSERT_EQ(jpeg.Width(), width);
    ASSERT_EQ(jpeg.Height(), height);
    TBitmap decoded(width, height);
    jpeg.DrawTo(decoded);
    long long total = 0;
    int worst = 0;
    for (int i = 0; i < width * height; ++i) {
        TColor a = original->Data()[i], b = decoded.Data()[i];
        // Each shift picks one of the three colour bytes, so a and b are compared channel by
        // channel.
        for (int shift : {0, 8, 16}) {
            int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
            total += d;
            worst = std::max(worst, d);
        }
    }
    // 64 x 48 x 3 is 9216 differences, so their sum must stay below 36864. The separate limit on
    // the worst one catches local damage that an average would hide.
    EXPECT_LT(double(total) / (width * height * 3), 4.0);
    EXPECT_LT(worst, 64);
}

TEST(JpegEncode, OddSizesKeepTheirSize) {
    for (auto [w, h] : {std::pair{1, 1}, std::pair{17, 3}, std::pair{3, 17}, std::pair{16, 16}}) {
        TBitmap picture(w, h);
        JpegHeader header = InspectJpeg(Encode(picture));
        EXPECT_EQ(header.width, w);
        EXPECT_EQ(header.height, h);
    }
}

// The 5 x 0 picture shows that looking at the width alone is not enough. Assign stands outside the
// check, so it has to accept an empty picture; the encoding is what must throw.
TEST(JpegEncode, EmptyPictureIsRefused) {
    for (auto [w, h] : {std::pair{0, 0}, std::pair{5, 0}}) {
        TBitmap picture(w, h);
        TJPEGImage jpeg;
        jpeg.Assign(picture);
        EXPECT_THROW(jpeg.EncodeToMemory(), Exception);
    }
}

TEST(JpegEncode, SaveToFileWritesTheEncodedBytesOverAnOldFile) {
    TempFolder folder;
    const std::string path = folder.File("out.jpg");
    WriteBytes(path, {1, 2, 3});
    TBitmap picture(20, 10);
    picture.SetPixel(3, 3, RGB(200, 10, 10));
    TJPEGImage jpeg;
    jpeg.Assign(picture);
    jpeg.SaveToFile(path);
    // Encoding again after the save must give the same bytes, so saving may not alter the image
    // held.
    EXPECT_EQ(ReadBytes(path), jpeg.EncodeToMemory());
}

}  // namespace
