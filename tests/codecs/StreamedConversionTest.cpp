// Conversions row by row: the very file the ordinary open and save write,
// or nothing at all (the target as it was, no temporary file) for the
// sources only the ordinary way reads the same and for every failure.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/BmpWrite.h"
#include "platform/graphics/Jpeg.h"
#include "platform/graphics/StreamedConversion.h"
#include "tests/codecs/BmpBuilder.h"
#include "tests/codecs/JpegFixtures.h"
#include "tests/codecs/FileSizeLimit.h"
#include "tests/codecs/TempFolder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Pseudo-random colours from a fixed seed: two calls with the same size give the same picture, so
// a case repeats exactly. Neighbouring pixels are unrelated, so a swapped or shifted row shows up
// in the bytes.
std::unique_ptr<TBitmap> Noisy(int width, int height) {
    auto picture = std::make_unique<TBitmap>(width, height);
    std::uint32_t state = 777;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            picture->ScanLine(y)[x] = (state >> 8) & 0x00FFFFFFu;
        }
    return picture;
}

Bytes JpegOf(const std::unique_ptr<TBitmap> &picture) {
    TJPEGImage jpeg;
    jpeg.Assign(*picture);
    return jpeg.EncodeToMemory();
}

Bytes PhotoJpeg(int width, int height) {
    JpegShape shape;
    shape.width = width;
    shape.height = height;
    shape.quality = 90;
    return CompressJpeg(shape, PhotoLikeRgb(width, height));
}

// What an open and a save write, the ordinary way.
Bytes OrdinaryJpegToBmp(const std::string &jpegFile, const std::string &out) {
    // The reference is made by the real classes at run time, not kept as stored bytes: a change to
    // the ordinary decoder or writer moves the expectation with it, and both ways still have to
    // agree.
    TJPEGImage jpeg;
    jpeg.LoadFromFile(jpegFile);
    TBitmap picture;
    jpeg.DrawTo(picture);
    picture.SaveToFile(out);
    return ReadBytes(out);
}

Bytes OrdinaryBmpToJpeg(const std::string &bmpFile, const std::string &out) {
    TBitmap picture;
    picture.LoadFromFile(bmpFile);
    TJPEGImage jpeg;
    jpeg.Assign(picture);
    jpeg.SaveToFile(out);
    return ReadBytes(out);
}

// A 24-bit bitmap of the picture, rows stored top-down when asked.
Bytes Bmp24(const std::unique_ptr<TBitmap> &bitmap, bool topDown) {
    const TBitmap &picture = *bitmap;
    // EncodeBmp stores rows bottom-up after a 54-byte header (14 bytes of file header, 40 of info
    // header), so its result is used as it is unless top-down is asked for.
    Bytes bytes = EncodeBmp(picture);
    if (!topDown) return bytes;
    BmpFile file;
    file.width = picture.Width();
    // A negative height is how the BMP format marks rows stored from the top.
    file.height = -picture.Height();
    // Rows are padded to a multiple of four bytes: a width of 7 gives 21 bytes, plus 3 is 24, and
    // masking keeps 24; a width of 33 gives 99, then 102, then 100.
    const std::size_t stride = (std::size_t(picture.Width()) * 3 + 3) & ~std::size_t(3);
    // Walks the stored rows from last to first. The last stored row is the top of the picture, so
    // it goes into the new pixel data first; its padding is copied along.
    for (int y = picture.Height(); y-- > 0;) {
        const auto row = bytes.begin() + 54 + std::ptrdiff_t(stride) * y;
        file.pixels.insert(file.pixels.end(), row, row + std::ptrdiff_t(stride));
    }
    return file.Bytes();
}

// One source picture and the direction to convert it. The source is a function, so large pictures
// are made when their test runs and not while the cases are registered.
struct SameFileCase {
    const char *name;
    std::function<Bytes()> source;
    bool fromJpeg;
};

// The 22000 by 101 cases follow from the piece size: a row takes 66000 bytes and 32 rows take
// 2112000, just over 2 MiB, so the picture splits into three pieces of 32 rows and a last one of
// 5.
class StreamedConversion : public testing::TestWithParam<SameFileCase> {};

TEST_P(StreamedConversion, WritesWhatTheOrdinaryOpenAndSaveWrite) {
    const SameFileCase &c = GetParam();
    TempFolder folder;
    const std::string source = folder.File(c.fromJpeg ? "in.jpg" : "in.bmp");
    WriteBytes(source, c.source());
    const std::string streamed = folder.File(c.fromJpeg ? "streamed.bmp" : "streamed.jpg");
    const std::string ordinary = folder.File(c.fromJpeg ? "ordinary.bmp" : "ordinary.jpg");
    // Asserted, not expected: a conversion that declines writes no file, and the comparison below
    // would have nothing to read.
    ASSERT_TRUE(c.fromJpeg ? StreamJpegToBmp(source, streamed) : StreamBmpToJpeg(source, streamed));
    const Bytes expected = c.fromJpeg ? OrdinaryJpegToBmp(source, ordinary) : OrdinaryBmpToJpeg(source, ordinary);
    EXPECT_EQ(ReadBytes(streamed), expected);
}

// Rows pass through pieces of at least 32 rows and about 2 MiB: pictures of
// one row, of padded rows, and wide enough for several pieces with a short
// last one.
INSTANTIATE_TEST_SUITE_P(
    Sources, StreamedConversion,
    testing::Values(SameFileCase{"JpegOnePixel", [] { return JpegOf(Noisy(1, 1)); }, true},
                    SameFileCase{"JpegPaddedRows", [] { return JpegOf(Noisy(7, 5)); }, true},
                    SameFileCase{"JpegPhoto", [] { return PhotoJpeg(640, 480); }, true},
                    SameFileCase{"JpegSeveralPieces", [] { return PhotoJpeg(22000, 101); }, true},
                    SameFileCase{"JpegProgressive",
                                 [] {
                                     JpegShape shape;
                                     shape.width = 90;
                                     shape.height = 70;
                                     shape.progressive = true;
                                     // Three equal bytes a pixel: a flat grey picture is enough
                                     // here, since the case is about a progressive file, which
                                     // stores its coefficients over several scans.
                                     return CompressJpeg(shape, Bytes(90 * 70 * 3, 0x5A));
                                 },
                                 true},
                    SameFileCase{"JpegEndingEarly",
                                 [] {
                                     Bytes bytes = PhotoJpeg(300, 200);
                                     // Cuts into the compressed data. The ordinary decoder still
                                     // gives a picture from such a file, and the stream has to
                                     // match it; a bitmap cut short is refused instead, see
                                     // BmpEndingEarly.
                                     bytes.resize(bytes.size() / 2);
                                     return bytes;
                                 },
                                 true},
                    SameFileCase{"BmpOnePixel", [] { return Bmp24(Noisy(1, 1), false); }, false},
                    SameFileCase{"BmpPaddedRows", [] { return Bmp24(Noisy(7, 5), false); }, false},
                    SameFileCase{"BmpTopDown", [] { return Bmp24(Noisy(33, 70), true); }, false},
                    SameFileCase{"BmpSeveralPieces", [] { return Bmp24(Noisy(22000, 101), false); }, false},
                    SameFileCase{"BmpSeveralPiecesTopDown", [] { return Bmp24(Noisy(22000, 101), true); }, false}),
    [](const testing::TestParamInfo<SameFileCase> &info) { return info.param.name; });

// ---- nothing done ----

struct NothingCase {
    const char *name;
    std::function<Bytes()> source;
    bool fromJpeg;
};

Bytes GreyJpeg() {
    JpegShape shape;
    shape.input = JCS_GRAYSCALE;
    // One byte a pixel for 16 by 16 pixels. The shape keeps its default size, and the buffer has
    // to fit that.
    return CompressJpeg(shape, Bytes(16 * 16, 0x80));
}

Bytes CmykJpeg() {
    JpegShape shape;
    shape.input = JCS_CMYK;
    return CompressJpeg(shape, Bytes(16 * 16 * 4, 0x40));
}

Bytes Bmp32() {
    BmpFile file;
    file.bitCount = 32;
    file.width = 2;
    file.height = 2;
    file.pixels = Bytes(16, 0x33);
    return file.Bytes();
}

Bytes Bmp8() {
    BmpFile file;
    file.bitCount = 8;
    file.width = 4;
    file.height = 1;
    file.palette = {clWhite, clBlack};
    file.pixels = {0, 1, 0, 1};
    return file.Bytes();
}

Bytes BmpEndingEarly() {
    Bytes bytes = Bmp24(Noisy(40, 40), false);
    // A row takes 120 bytes, so the cut leaves 39 rows whole and 20 bytes of the fortieth. The
    // header still promises 40 rows: the shortage shows in the last row stored.
    bytes.resize(bytes.size() - 100);
    return bytes;
}

class StreamedConversionRefused : public testing::TestWithParam<NothingCase> {};

TEST_P(StreamedConversionRefused, LeavesTheTargetAndNoTemporaryFile) {
    const NothingCase &c = GetParam();
    TempFolder folder;
    const std::string source = folder.File(c.fromJpeg ? "in.jpg" : "in.bmp");
    WriteBytes(source, c.source());
    const std::string target = folder.File(c.fromJpeg ? "out.bmp" : "out.jpg");
    // The target holds known bytes beforehand, so truncating, replacing or deleting it would show.
    WriteBytes(target, {'o', 'l', 'd'});
    EXPECT_FALSE(c.fromJpeg ? StreamJpegToBmp(source, target) : StreamBmpToJpeg(source, target));
    EXPECT_EQ(ReadBytes(target), (Bytes{'o', 'l', 'd'}));
    // Source and target; a temporary file left over would be a third name.
    EXPECT_EQ(folder.Names().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Sources, StreamedConversionRefused,
                         testing::Values(NothingCase{"GreyJpeg", GreyJpeg, true},
                                         NothingCase{"CmykJpeg", CmykJpeg, true},
                                         NothingCase{"NotAJpeg",
                                                     [] {
                                                         return Bytes{'B', 'M', 0, 0};
                                                     },
                                                     true},
                                         NothingCase{"EmptyJpeg", [] { return Bytes{}; }, true},
                                         NothingCase{"Bmp32", Bmp32, false}, NothingCase{"Bmp8", Bmp8, false},
                                         NothingCase{"BmpEndingEarly", BmpEndingEarly, false},
                                         NothingCase{"NotABmp",
                                                     [] {
                                                         return Bytes{'X', 'Y', 1, 2, 3};
                                                     },
                                                     false},
                                         NothingCase{"EmptyBmp", [] { return Bytes{}; }, false}),
                         [](const testing::TestParamInfo<NothingCase> &info) { return info.param.name; });

TEST(StreamedConversionRefused, WhenTheSourceIsMissing) {
    TempFolder folder;
    EXPECT_FALSE(StreamJpegToBmp(folder.File("none.jpg"), folder.File("out.bmp")));
    EXPECT_FALSE(StreamBmpToJpeg(folder.File("none.bmp"), folder.File("out.jpg")));
    EXPECT_TRUE(folder.Names().empty());
}

// On an 8-bit display an open quantises the photo; the stream leaves that to it.
TEST(StreamedConversionRefused, ForAnEightBitDisplay) {
    TempFolder folder;
    const std::string source = folder.File("in.jpg");
    WriteBytes(source, PhotoJpeg(64, 48));
    // The last argument is the display depth in bits, left to its default in the other tests. The
    // target did not exist, so the source is the one name expected afterwards.
    EXPECT_FALSE(StreamJpegToBmp(source, folder.File("out.bmp"), 8));
    EXPECT_EQ(folder.Names().size(), 1u);
}

// A file with a second link is rewritten in place, from contents whole in
// memory: that is the ordinary way's to do.
TEST(StreamedConversionRefused, WhenTheTargetIsRewrittenInPlace) {
    TempFolder folder;
    const std::string source = folder.File("in.jpg");
    WriteBytes(source, PhotoJpeg(64, 48));
    const std::string target = folder.File("out.bmp");
    WriteBytes(target, {'o', 'l', 'd'});
    // The link is made before the conversion, which has to find two links on the target. The three
    // names counted below are source, target and link.
    std::filesystem::create_hard_link(target, folder.File("link.bmp"));
    EXPECT_FALSE(StreamJpegToBmp(source, target));
    EXPECT_EQ(ReadBytes(target), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(folder.Names().size(), 3u);
}

// Both directions fail part way: the bitmap's first piece lies at the end
// of its file, the JPEG's bytes pass the limit late.
TEST(StreamedConversionRefused, WhenWritingFailsPartWay) {
    TempFolder folder;
    const std::string jpeg = folder.File("in.jpg");
    const std::string bmp = folder.File("in.bmp");
    // Both sources hold the same noise, so the JPEG made from the bitmap should be about as large
    // as in.jpg, and half of that size is too little for it. The bitmap takes 3000 * 700 + 54
    // bytes and needs more still.
    WriteBytes(jpeg, JpegOf(Noisy(1000, 700)));
    WriteBytes(bmp, Bmp24(Noisy(1000, 700), false));
    const std::string bmpOut = folder.File("out.bmp");
    const std::string jpegOut = folder.File("out.jpg");
    WriteBytes(bmpOut, {'o', 'l', 'd'});
    WriteBytes(jpegOut, {'o', 'l', 'd'});
    {
        // The limit lives in this block, after the sources and old targets are written and before
        // the checks. It is taken from the real JPEG's size, so it still falls part way if the
        // encoder's output grows or shrinks.
        FileSizeLimit limit(std::filesystem::file_size(jpeg) / 2);
        EXPECT_FALSE(StreamJpegToBmp(jpeg, bmpOut));
        EXPECT_FALSE(StreamBmpToJpeg(bmp, jpegOut));
    }
    EXPECT_EQ(ReadBytes(bmpOut), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(ReadBytes(jpegOut), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(folder.Names().size(), 4u);
}

}  // namespace
