/*
 * Checks what TJPEGImage makes of JPEG streams that CompressJpeg builds in memory, against known
 * colours, a plain libjpeg decode or expected error codes. The usual path is to fill a JpegShape,
 * compress samples that match it, perhaps damage the bytes, then load them and draw into a TBitmap
 * of the size the image reports. A bad header shows up at loading and bad image data at drawing,
 * so the damaged inputs are built to reach one stage or the other. The two scan finders walk the
 * markers to choose where a stream is cut.
 */
#include <gtest/gtest.h>

#include <jerror.h>

#include <cstdlib>
#include <memory>
#include <set>

#include "tests/codecs/AllocationProbe.h"
#include "platform/graphics/Jpeg.h"
#include "tests/codecs/JpegFixtures.h"
#include "platform/system/SysUtils.h"
#include "tests/codecs/TempFolder.h"

namespace {

// Decoded as for a display of that depth (24 bits unless told).
std::unique_ptr<TBitmap> Decode(const std::vector<std::uint8_t> &bytes, int displayBitsPerPixel = 24) {
    // The target takes its size from the loaded image, so loading has to come first. An exception
    // from either step passes through, and the caller then gets no picture at all.
    TJPEGImage jpeg;
    jpeg.SetDisplayBitsPerPixel(displayBitsPerPixel);
    jpeg.LoadFromMemory(bytes);
    auto picture = std::make_unique<TBitmap>(jpeg.Width(), jpeg.Height());
    jpeg.DrawTo(*picture);
    return picture;
}

// The expected message carries the number from the jerror.h this test is built with, so it follows
// the library's own enum.
std::string JpegError(int code) { return "JPEG error #" + std::to_string(code); }

// The worst channel decides: RGB(64, 64, 64) against RGB(60, 70, 64) gives 6.
int MaxChannelDifference(TColor a, TColor b) {
    return std::max({std::abs(GetRValue(a) - GetRValue(b)), std::abs(GetGValue(a) - GetGValue(b)),
                     std::abs(GetBValue(a) - GetBValue(b))});
}

// Reads the pixels as one run of width times height, with no padding between rows. The cast makes
// the product std::size_t.
std::set<TColor> DistinctColours(const TBitmap &picture) {
    return std::set<TColor>(picture.Data(), picture.Data() + std::size_t(picture.Width()) * picture.Height());
}

// ---- colour files in every colour space: four quadrants of known colours ----

constexpr TColor kQuadrants[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(64, 64, 64)};

// One generated test. The name ends up in the test's name, so it must be unique and use characters
// gtest accepts; adobe sets the marker and also decides whether the inks are inverted.
struct ColourCase {
    std::string name;
    J_COLOR_SPACE input;
    J_COLOR_SPACE stored;
    bool progressive;
    bool adobe;
};

// Fills a 32 x 32 picture with four flat 16 x 16 squares. With 2 x 2 chroma subsampling a coding
// unit covers 16 x 16 pixels, so no unit mixes two colours.
std::vector<std::uint8_t> QuadrantSamples(const ColourCase &c) {
    const int size = 32;
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The row adds 2 and the column adds 1: x = 20, y = 5 picks entry 1, green, and x = 5,
            // y = 20 picks entry 2, blue.
            TColor colour = kQuadrants[(y >= 16) * 2 + (x >= 16)];
            int r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
            if (c.input == JCS_RGB) {
                samples.insert(samples.end(), {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)});
                continue;
            }
            // The shared dark part goes to black and the rest is rescaled. Grey 64 gives k = 191
            // and no other ink; pure red gives k = 0 and inks 0, 255, 255.
            int k = 255 - std::max({r, g, b});
            // The test for 255 keeps pure black from dividing by zero.
            auto ink = [k](int v) { return k == 255 ? 0 : (255 - v - k) * 255 / (255 - k); };
            int inks[4] = {ink(r), ink(g), ink(b), k};
            for (int v : inks) samples.push_back(std::uint8_t(c.adobe ? 255 - v : v));  // Adobe stores them inverted
        }
    return samples;
}

class JpegColourDecode : public testing::TestWithParam<ColourCase> {};

TEST_P(JpegColourDecode, GivesTheColoursOfTheFile) {
    const ColourCase &c = GetParam();
    JpegShape shape;
    shape.width = shape.height = 32;
    shape.input = c.input;
    shape.stored = c.stored;
    shape.progressive = c.progressive;
    shape.adobeMarker = c.adobe;
    auto picture = Decode(CompressJpeg(shape, QuadrantSamples(c)));
    ASSERT_EQ(picture->Width(), 32);
    ASSERT_EQ(picture->Height(), 32);
    // Samples the centre of each square, (8, 8), (24, 8), (8, 24) and (24, 24), away from the
    // edges where chroma upsampling blends neighbours. The tolerance of 8 covers the lossy coding.
    for (int q = 0; q < 4; ++q) {
        TColor got = picture->Pixel(8 + 16 * (q % 2), 8 + 16 * (q / 2));
        EXPECT_LE(MaxChannelDifference(got, kQuadrants[q]), 8) << "quadrant " << q << " got " << std::hex << got;
    }
}

// AdobeCmyk and PlainCmyk differ in the marker and in the polarity of the samples, so both come
// out right only if the decoder takes the polarity from the marker.
INSTANTIATE_TEST_SUITE_P(ColourSpaces, JpegColourDecode,
                         testing::Values(ColourCase{"Baseline", JCS_RGB, JCS_UNKNOWN, false, true},
                                         ColourCase{"Progressive", JCS_RGB, JCS_UNKNOWN, true, true},
                                         ColourCase{"StoredAsRgb", JCS_RGB, JCS_RGB, false, true},
                                         ColourCase{"AdobeCmyk", JCS_CMYK, JCS_CMYK, false, true},
                                         ColourCase{"AdobeYcck", JCS_CMYK, JCS_YCCK, false, true},
                                         ColourCase{"PlainCmyk", JCS_CMYK, JCS_CMYK, false, false}),
                         [](const testing::TestParamInfo<ColourCase> &info) { return info.param.name; });

// The middle of the longest stretch of entropy-coded data. A file cut there
// ends inside image data; one cut inside a marker segment between the scans
// of a progressive file can be fatal for libjpeg itself.
std::size_t MiddleOfLongestScan(const std::vector<std::uint8_t> &bytes) {
    // A scanStart of 0 means that no scan is open; a real one cannot be 0, since the search begins
    // at 2, past the start marker.
    std::size_t best = 0, bestLength = 0, scanStart = 0;
    for (std::size_t i = 2; i + 1 < bytes.size(); ++i) {
        // Inside a scan, FF 00 is a stuffed data byte, FF FF is fill, and D0 to D7 are restart
        // markers. None of them ends the scan, so they are passed over.
        if (bytes[i] != 0xFF || bytes[i + 1] == 0 || bytes[i + 1] == 0xFF ||
            (bytes[i + 1] >= 0xD0 && bytes[i + 1] <= 0xD7))
            continue;
        // Another marker closes the open scan. The comparison is strict, so the earliest of
        // equally long scans is kept.
        if (scanStart && i - scanStart > bestLength) {
            bestLength = i - scanStart;
            best = scanStart + bestLength / 2;
        }
        scanStart = 0;
        // DA starts a scan. Its length field counts its own two bytes but not the marker, so a
        // length of 12 puts the first coded byte at i + 14.
        if (bytes[i + 1] == 0xDA && i + 3 < bytes.size())
            scanStart = i + 2 + (std::size_t(bytes[i + 2]) << 8 | bytes[i + 3]);
    }
    // Stays 0 if no scan was closed by a later marker.
    return best;
}

// Where the entropy-coded data of the first scan end: a progressive file cut
// there has only its DC coefficients, which block smoothing works on.
std::size_t EndOfFirstScan(const std::vector<std::uint8_t> &bytes) {
    bool inScan = false;
    for (std::size_t i = 2; i + 3 < bytes.size(); ++i) {
        if (bytes[i] != 0xFF || bytes[i + 1] == 0 || bytes[i + 1] == 0xFF ||
            (bytes[i + 1] >= 0xD0 && bytes[i + 1] <= 0xD7))
            continue;
        // The index of the marker after the scan is also the number of bytes to keep, so resizing
        // to it drops that marker and what follows.
        if (inScan) return i;
        if (bytes[i + 1] == 0xDA) {
            inScan = true;
            // Together with the loop's own increment this lands on the first coded byte: for a
            // length of 12, i grows by 13 and then by 1.
            i += 1 + (std::size_t(bytes[i + 2]) << 8 | bytes[i + 3]);
        }
    }
    // Reached also when the file has a single scan: the loop stops before the last three bytes, so
    // the end marker is not examined and the cut keeps the whole file.
    return bytes.size();
}

// MatchCaseName uses the numeric value as an index into its table of names, so the two orders must
// agree.
enum class Cut { Whole, AfterFirstScan, MidLongestScan };

// Colour files reach the picture exactly as libjpeg's default RGB output,
// also where block smoothing fills in a progressive file that ends early.
class JpegMatchesLibjpeg : public testing::TestWithParam<std::tuple<bool, Cut>> {};

// Neither 72 nor 56 is a multiple of 16, so partly filled coding units at the right and bottom
// edges are compared too. The vectors compare as they stand because TColor has the same type and
// byte order as the reference's pixels.
TEST_P(JpegMatchesLibjpeg, PixelForPixel) {
    auto [progressive, cut] = GetParam();
    JpegShape shape;
    shape.width = 72;
    shape.height = 56;
    shape.progressive = progressive;
    std::vector<std::uint8_t> bytes = CompressJpeg(shape, PhotoLikeRgb(shape.width, shape.height));
    if (cut == Cut::AfterFirstScan) bytes.resize(EndOfFirstScan(bytes));
    if (cut == Cut::MidLongestScan) bytes.resize(MiddleOfLongestScan(bytes));
    auto picture = Decode(bytes);
    std::vector<TColor> ours(picture->Data(), picture->Data() + 72 * 56);
    EXPECT_EQ(ours, DecodeWithLibjpeg(bytes));
}

// Joins both parameters into one name, such as ProgressiveCutMidLongestScan, which keeps the six
// combinations distinct.
std::string MatchCaseName(const testing::TestParamInfo<std::tuple<bool, Cut>> &info) {
    static const char *const cuts[] = {"Whole", "CutAfterFirstScan", "CutMidLongestScan"};
    return std::string(std::get<0>(info.param) ? "Progressive" : "Baseline") + cuts[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Files, JpegMatchesLibjpeg,
                         testing::Combine(testing::Bool(),
                                          testing::Values(Cut::Whole, Cut::AfterFirstScan, Cut::MidLongestScan)),
                         MatchCaseName);

// Progressive coding sends the same quantised coefficients in another order, so with the same
// samples and settings the complete files must agree exactly, with no tolerance.
TEST(JpegDecode, ProgressiveGivesTheSamePixelsAsBaseline) {
    JpegShape shape;
    shape.width = 48;
    shape.height = 40;
    std::vector<std::uint8_t> rgb = PhotoLikeRgb(shape.width, shape.height);
    auto baseline = Decode(CompressJpeg(shape, rgb));
    shape.progressive = true;
    auto progressive = Decode(CompressJpeg(shape, rgb));
    EXPECT_TRUE(std::equal(baseline->Data(), baseline->Data() + 48 * 40, progressive->Data()));
}

// ---- greyscale: 236 levels, black and white included ----

TEST(JpegDecode, GreyscaleGivesOnlyTheQuantisersGreyLevels) {
    JpegShape shape;
    shape.width = 256;
    shape.height = 16;
    shape.input = JCS_GRAYSCALE;
    std::vector<std::uint8_t> samples;
    // The upper 8 rows are a ramp through all 256 greys. The lower 8 are black up to column 127
    // and white from 128, both block boundaries, so those 8 x 8 blocks are flat and coding adds no
    // ripple to the extremes.
    for (int y = 0; y < shape.height; ++y)
        for (int x = 0; x < shape.width; ++x) samples.push_back(std::uint8_t(y < 8 ? x : (x < 128 ? 0 : 255)));
    std::vector<std::uint8_t> bytes = CompressJpeg(shape, samples);

    TJPEGImage jpeg;
    jpeg.LoadFromMemory(bytes);
    EXPECT_TRUE(jpeg.Grayscale());
    auto picture = Decode(bytes);

    std::set<int> levels;
    // Spreads 236 levels evenly over 0 to 255, rounding to nearest: j = 0 gives 0, j = 1 gives 372
    // / 235 = 1, and j = 235 gives 60042 / 235 = 255.
    for (int j = 0; j < 236; ++j) levels.insert((j * 255 + 235 / 2) / 235);
    std::set<TColor> colours = DistinctColours(*picture);
    EXPECT_LE(colours.size(), 236u);
    EXPECT_GT(colours.size(), 100u) << "the gradient should use many levels";
    EXPECT_TRUE(colours.count(clBlack));
    EXPECT_TRUE(colours.count(clWhite));
    for (TColor c : colours) {
        EXPECT_EQ(GetRValue(c), GetGValue(c)) << std::hex << c;
        EXPECT_EQ(GetRValue(c), GetBValue(c)) << std::hex << c;
        EXPECT_TRUE(levels.count(GetRValue(c))) << "grey " << GetRValue(c) << " is not a quantiser level";
    }
}

// ---- colour files are quantised only on displays of 8 bits or fewer ----

class JpegDisplayDepth : public testing::TestWithParam<int> {};

// At 8 bits or fewer the picture may hold at most 236 colours; above that it must hold more, which
// shows that no palette was applied.
TEST_P(JpegDisplayDepth, QuantisesColourOnlyAtEightBitsOrFewer) {
    JpegShape shape;
    shape.width = shape.height = 64;
    std::vector<std::uint8_t> rgb = PhotoLikeRgb(64, 64);
    auto picture = Decode(CompressJpeg(shape, rgb), GetParam());
    std::size_t distinct = DistinctColours(*picture).size();
    if (GetParam() <= 8)
        EXPECT_LE(distinct, 236u);
    else
        EXPECT_GT(distinct, 236u);
    // Averages the worst channel error over 4096 pixels. The division drops the fraction, so the
    // limit of 16 admits any sum below 65536.
    long long error = 0;
    for (int i = 0; i < 64 * 64; ++i)
        error += MaxChannelDifference(picture->Data()[i], RGB(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]));
    EXPECT_LT(error / (64 * 64), 16) << "the picture should still look like the file";
}

INSTANTIATE_TEST_SUITE_P(Depths, JpegDisplayDepth, testing::Values(32, 24, 16, 8, 4));

// ---- files that end early, and fatal errors ----

TEST(JpegDecode, TruncatedFilesOpenWithoutError) {
    // Cutting mid-scan drops the end marker as well, so the decoder has to finish a picture whose
    // data simply stop.
    for (bool progressive : {false, true}) {
        JpegShape shape;
        shape.width = shape.height = 64;
        shape.progressive = progressive;
        std::vector<std::uint8_t> bytes = CompressJpeg(shape, PhotoLikeRgb(64, 64));
        auto full = Decode(bytes);
        bytes.resize(MiddleOfLongestScan(bytes));
        std::unique_ptr<TBitmap> cut;
        ASSERT_NO_THROW(cut = Decode(bytes)) << "progressive " << progressive;
        EXPECT_EQ(cut->Width(), 64);
        EXPECT_EQ(cut->Height(), 64);
        // A progressive file is left out because each scan covers the whole picture, so a cut can
        // change any row.
        if (!progressive) {  // the rows before the cut are decoded as in the whole file
            EXPECT_TRUE(std::equal(full->Data(), full->Data() + 64 * 8, cut->Data()));
        }
    }
}

struct FileFailure {
    std::string name;
    std::vector<std::uint8_t> bytes;
    int code;
};

class JpegLoadFailure : public testing::TestWithParam<FileFailure> {};

TEST_P(JpegLoadFailure, GivesTheLibrarysMessageCode) {
    TempFolder folder;
    const std::string path = folder.File("picture.jpg");
    WriteBytes(path, GetParam().bytes);
    TJPEGImage jpeg;
    // ADD_FAILURE does not throw, so a load that wrongly succeeds still reaches the check for an
    // empty image. An exception of another type escapes and fails the test.
    try {
        jpeg.LoadFromFile(path);
        ADD_FAILURE() << "loaded";
    } catch (const EJPEG &e) {
        EXPECT_EQ(e.Message(), JpegError(GetParam().code));
    }
    EXPECT_TRUE(jpeg.Empty());
}

// A JPEG must open with FF D8, which the BMP signature does not; a file of no bytes gives a
// different code.
INSTANTIATE_TEST_SUITE_P(
    Files, JpegLoadFailure,
    testing::Values(FileFailure{"BmpFile", {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0}, JERR_NO_SOI},
                    FileFailure{"EmptyFile", {}, JERR_INPUT_EMPTY}),
    [](const testing::TestParamInfo<FileFailure> &info) { return info.param.name; });

TEST(JpegLoad, MissingFileCannotBeOpened) {
    TempFolder folder;
    TJPEGImage jpeg;
    try {
        jpeg.LoadFromFile(folder.File("none.jpg"));
        ADD_FAILURE();
    } catch (const EFOpenError &e) {
        EXPECT_EQ(e.Message(), "Cannot open file " + folder.File("none.jpg"));
    }
}

// Puts a second frame header before the end marker: the header parses, and
// the library fails only after the image data, when it reads on to the end.
std::vector<std::uint8_t> WithSecondFrameHeader(std::vector<std::uint8_t> bytes) {
    for (std::size_t i = 2; i + 3 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            // The length leaves out the two marker bytes, so the copied segment is 2 + length
            // bytes long.
            std::size_t length = std::size_t(bytes[i + 2]) << 8 | bytes[i + 3];
            std::vector<std::uint8_t> sof(bytes.begin() + i, bytes.begin() + i + 2 + length);
            // The header was copied out first, because inserting a vector's own range into itself
            // is not allowed. The last two bytes are the end marker, which stays last.
            bytes.insert(bytes.end() - 2, sof.begin(), sof.end());
            return bytes;
        }
    // A stream with no FF C0, such as a progressive one, comes back unchanged.
    return bytes;
}

TEST(JpegDecode, FatalErrorInImageDataLeavesTargetWhite) {
    JpegShape shape;
    shape.width = 40;
    shape.height = 24;
    std::vector<std::uint8_t> bytes = WithSecondFrameHeader(CompressJpeg(shape, PhotoLikeRgb(40, 24)));
    TJPEGImage jpeg;
    ASSERT_NO_THROW(jpeg.LoadFromMemory(bytes));
    TBitmap target(jpeg.Width(), jpeg.Height());
    try {
        jpeg.DrawTo(target);
        ADD_FAILURE() << "decoded";
    } catch (const EJPEG &e) {
        EXPECT_EQ(e.Message(), JpegError(JERR_SOF_DUPLICATE));
    }
    ASSERT_EQ(target.Width(), 40);
    ASSERT_EQ(target.Height(), 24);
    // The image data before the second header are complete, yet no decoded row may remain in the
    // target once drawing has failed.
    EXPECT_EQ(DistinctColours(target), std::set<TColor>{clWhite});
}

TEST(JpegDecode, HugeHeaderIsRefusedBeforeAllocating) {
    JpegShape shape;
    std::vector<std::uint8_t> bytes = CompressJpeg(shape, PhotoLikeRgb(16, 16));
    for (std::size_t i = 2; i + 8 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            // After the marker, length and precision, the height is at i + 5 and the width at i +
            // 7, high byte first; 0xFDE8 is 65000. That is under libjpeg's own limit of 65500, so
            // the header still loads.
            bytes[i + 5] = bytes[i + 7] = 0xFD;  // 65000 x 65000
            bytes[i + 6] = bytes[i + 8] = 0xE8;
            break;
        }
    TJPEGImage jpeg;
    jpeg.LoadFromMemory(bytes);
    EXPECT_EQ(jpeg.Width(), 65000);
    TBitmap target;
    // Set up after loading, just before the draw. At one byte a pixel the picture would already
    // need over four thousand million bytes, far beyond the 1 MiB allowed.
    AllocationProbe probe;
    EXPECT_THROW(jpeg.DrawTo(target), EOutOfMemory);
    EXPECT_LT(probe.Largest(), std::size_t(1) << 20);
}

}  // namespace
