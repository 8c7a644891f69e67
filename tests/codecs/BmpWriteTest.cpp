/*
 * Checks the bytes that EncodeBmp produces field by field, then reads them back and expects the
 * same picture. FillPattern supplies repeatable pixels, and U32At and U16At pick little-endian
 * numbers out of the result. The last tests cover a picture without pixels and the way through a
 * file on disk.
 */
#include <gtest/gtest.h>

#include "platform/graphics/BmpRead.h"
#include "platform/graphics/BmpWrite.h"
#include "platform/system/SysUtils.h"
#include "tests/codecs/TempFolder.h"

namespace {

// The top byte is widened first, since shifting it as an int could reach the sign bit. The caller
// makes sure that at + 3 is inside the vector.
std::uint32_t U32At(const std::vector<std::uint8_t> &b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t U16At(const std::vector<std::uint8_t> &b, std::size_t at) {
    return std::uint16_t(b[at] | b[at + 1] << 8);
}

// The shift leaves 24 bits, so the top byte of each colour is 0. A 24-bit file has no room for
// that byte, and the exact comparison after reading back depends on it.
void FillPattern(TBitmap &picture) {
    std::uint32_t seed = 7;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            seed = seed * 1103515245u + 12345u;
            picture.SetPixel(x, y, seed >> 8);
        }
}

class BmpWrite : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(BmpWrite, Writes24BitBottomUpRowsThatReadBackExactly) {
    auto [width, height] = GetParam();
    TBitmap picture(width, height);
    FillPattern(picture);
    std::vector<std::uint8_t> bytes = EncodeBmp(picture);

    // Rounds the row up to a multiple of 4: a width of 5 gives 15 bytes, (15 + 3) / 4 * 4 = 16.
    const std::size_t stride = (std::size_t(width) * 3 + 3) / 4 * 4;
    // Must stop the test on failure, because the reads below index the vector without a bounds
    // check.
    ASSERT_EQ(bytes.size(), 54 + stride * height);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(U32At(bytes, 2), bytes.size());
    EXPECT_EQ(U32At(bytes, 10), 54u);
    EXPECT_EQ(U32At(bytes, 14), 40u);
    EXPECT_EQ(std::int32_t(U32At(bytes, 18)), width);
    EXPECT_EQ(std::int32_t(U32At(bytes, 22)), height);  // positive: bottom-up
    EXPECT_EQ(U16At(bytes, 26), 1);
    EXPECT_EQ(U16At(bytes, 28), 24);
    EXPECT_EQ(U32At(bytes, 30), 0u);
    // The first stored row is the bottom row; every pixel blue, green, red.
    for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x) {
            const TColor c = picture.Pixel(x, height - 1 - r);
            const std::size_t at = 54 + r * stride + 3 * std::size_t(x);
            ASSERT_EQ(bytes[at], GetBValue(c)) << "row " << r << " x " << x;
            ASSERT_EQ(bytes[at + 1], GetGValue(c)) << "row " << r << " x " << x;
            ASSERT_EQ(bytes[at + 2], GetRValue(c)) << "row " << r << " x " << x;
        }

    // Each row's padding is zero, whatever memory the rows were built in.
    for (int r = 0; r < height; ++r)
        for (std::size_t at = 54 + r * stride + 3 * std::size_t(width); at < 54 + (r + 1) * stride; ++at)
            EXPECT_EQ(bytes[at], 0) << "row " << r << " byte " << at;

    TBitmap back;
    DecodeBmp(bytes.data(), bytes.size(), back);
    ASSERT_EQ(back.Width(), width);
    ASSERT_EQ(back.Height(), height);
    EXPECT_TRUE(std::equal(picture.Data(), picture.Data() + std::size_t(width) * height, back.Data()));
}

// The padding equals width % 4, and these widths cover all four amounts, 0 to 3.
INSTANTIATE_TEST_SUITE_P(Sizes, BmpWrite,
                         testing::Values(std::pair{1, 1}, std::pair{2, 3}, std::pair{3, 2}, std::pair{4, 1},
                                         std::pair{5, 7}, std::pair{6, 2}, std::pair{7, 3}, std::pair{9, 2},
                                         std::pair{10, 1}, std::pair{13, 2}, std::pair{64, 2}));

// A height of 0 gives no header either, and the reader takes zero bytes for an empty picture. The
// target starts as 2 by 2, so it has to be cleared.
TEST(BmpWriteEmpty, EmptyPictureGivesEmptyFileThatReadsBackEmpty) {
    TBitmap picture(4, 0);
    std::vector<std::uint8_t> bytes = EncodeBmp(picture);
    EXPECT_TRUE(bytes.empty());
    TBitmap back(2, 2);
    DecodeBmp(bytes.data(), bytes.size(), back);
    EXPECT_TRUE(back.Empty());
}

// Seven pixels take 21 bytes, so each stored row carries 3 bytes of padding through the file.
TEST(BmpFileRoundTrip, SaveToFileThenLoadFromFile) {
    TempFolder folder;
    const std::string path = folder.File("round.bmp");
    TBitmap picture(7, 5);
    FillPattern(picture);
    picture.SaveToFile(path);
    TBitmap back;
    back.LoadFromFile(path);
    ASSERT_EQ(back.Width(), 7);
    ASSERT_EQ(back.Height(), 5);
    EXPECT_TRUE(std::equal(picture.Data(), picture.Data() + 35, back.Data()));
}

}  // namespace
