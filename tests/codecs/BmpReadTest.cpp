/*
 * Feeds BMP files built in memory to DecodeBmp and compares the picture or the error text with
 * what the case lists. The case builders describe files through BmpFile, turn them into bytes, and
 * hand them to one parameterized test, which takes an empty error text to mean that the file must
 * decode. Refused files must also fail without a large allocation. A second parameterized test
 * writes files of over 1 MiB to disk and requires LoadFromFile to agree with DecodeBmp, in pixels
 * or in error text. The remaining tests cover opening files and the scaling of 16-bit values.
 */
#include <gtest/gtest.h>

#include <climits>

#include "tests/codecs/AllocationProbe.h"
#include "tests/codecs/BmpBuilder.h"
#include "platform/graphics/BmpRead.h"
#include "tests/codecs/JpegFixtures.h"
#include "platform/system/SysUtils.h"
#include "tests/codecs/TempFolder.h"

namespace {

// Red sits in the low byte of a TColor. The three channels of C all differ, so a swap of any two
// shows up, which W and K could not reveal.
constexpr TColor R = RGB(255, 0, 0), G = RGB(0, 255, 0), B = RGB(0, 0, 255), Y = RGB(255, 255, 0);
constexpr TColor W = clWhite, K = clBlack, C = RGB(10, 20, 30);

// Compared with Exception::Message() as whole strings, so a change of wording in the reader has to
// be made here too.
const char *const kInvalid = "Bitmap image is not valid";
const char *const kReadError = "Stream read error";
const char *const kOutOfMemory = "Out of memory";

// Filled by position in Pixels, Fails and the ZeroLengthFile case, so the order of the fields
// matters.
struct BmpCase {
    std::string name;
    std::vector<std::uint8_t> bytes;
    int width = 0, height = 0;
    std::vector<TColor> pixels;  // top row first
    std::string error;           // empty: the file decodes
};

// Calls Bytes() at once, so a caller may go on changing the same BmpFile and use it for its next
// case.
BmpCase Pixels(std::string name, const BmpFile &file, int width, int height, std::vector<TColor> pixels) {
    return {std::move(name), file.Bytes(), width, height, std::move(pixels), ""};
}
BmpCase Fails(std::string name, std::vector<std::uint8_t> bytes, std::string error) {
    return {std::move(name), std::move(bytes), 0, 0, {}, std::move(error)};
}
BmpCase Fails(std::string name, const BmpFile &file, std::string error) {
    return Fails(std::move(name), file.Bytes(), std::move(error));
}

// Sets just the size, depth and data. A negative height is stored as it is and marks a top-down
// file; palette, masks and compression are left to the caller.
BmpFile File(int bits, int width, int height, std::vector<std::uint8_t> pixels) {
    BmpFile f;
    f.bitCount = std::uint16_t(bits);
    f.width = width;
    f.height = height;
    f.pixels = std::move(pixels);
    return f;
}

// No two entries are alike: red climbs from 0 to 240 while blue falls from 255 to 15, so a wrong
// index gives a wrong colour.
std::vector<TColor> Palette16() {
    std::vector<TColor> p;
    for (int i = 0; i < 16; ++i) p.push_back(RGB(i * 16, 100, 255 - i * 16));
    return p;
}

// PackRows takes rows in file order, while the expected pixels start with the top row. For a
// positive height the two lists therefore run in opposite row order.
std::vector<BmpCase> UncompressedCases() {
    std::vector<BmpCase> cases;
    cases.push_back(
        Pixels("Bits24BottomUp", File(24, 3, 2, PackRows(24, {{R, G, B}, {C, W, K}})), 3, 2, {C, W, K, R, G, B}));
    cases.push_back(
        Pixels("Bits24TopDown", File(24, 3, -2, PackRows(24, {{C, W, K}, {R, G, B}})), 3, 2, {C, W, K, R, G, B}));
    // Without masks red is taken from bits 16 to 23: 0x0A141E gives 10, 20, 30. The 0xAB in the
    // top byte must not reach the result.
    cases.push_back(Pixels("Bits32Default", File(32, 2, 1, PackRows(32, {{0x00FF0000, 0xAB0A141E}})), 2, 1, {R, C}));
    {
        // The masks put red in the low byte, the reverse of the default layout, so a reader that
        // ignored them would swap red and blue.
        BmpFile f = File(32, 2, 1, PackRows(32, {{0x001E140A, 0x000000FF}}));
        f.compression = 3;
        f.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
        cases.push_back(Pixels("Bits32BitfieldsAfterHeader", f, 2, 1, {C, R}));
    }
    // 0x4210 holds 16 in each 5-bit field, and 16 * 255 / 31 = 131.6, which rounds to 132.
    cases.push_back(Pixels("Bits16Default555", File(16, 3, 1, PackRows(16, {{0x7C00, 0x001F, 0x4210}})), 3, 1,
                           {R, B, RGB(132, 132, 132)}));
    {
        // 0x0400 holds 32 in the 6-bit green field, and 32 * 255 / 63 = 129.5, which rounds to
        // 130. Truncation would give 129.
        BmpFile f = File(16, 3, 1, PackRows(16, {{0x07E0, 0xF800, 0x0400}}));
        f.compression = 3;
        f.masks = {0xF800, 0x07E0, 0x001F};
        cases.push_back(Pixels("Bits16Bitfields565", f, 3, 1, {G, R, RGB(0, 130, 0)}));
        // From 52 bytes up BmpFile writes the masks inside the header, so the same pixels now
        // follow a header that already contains them.
        f.headerSize = 108;
        cases.push_back(Pixels("V4HeaderMasksInside", f, 3, 1, {G, R, RGB(0, 130, 0)}));
    }
    {
        BmpFile f = File(32, 1, 1, PackRows(32, {{0x1E140A00}}));
        f.headerSize = 124;
        f.compression = 3;
        // The fields fill the upper three bytes, with blue up to bit 31, so the masks and shifts
        // must be handled as unsigned.
        f.masks = {0x0000FF00, 0x00FF0000, 0xFF000000};
        cases.push_back(Pixels("V5HeaderMasksInside", f, 1, 1, {C}));
    }
    {
        BmpFile f = File(8, 3, 1, PackRows(8, {{0, 255, 1}}));
        // colorsUsed stays 0, which means a full table of 256 entries. Index 255 proves that the
        // last one is read.
        f.palette.assign(256, K);
        f.palette[0] = R;
        f.palette[1] = G;
        f.palette[255] = B;
        cases.push_back(Pixels("Bits8FullTable", f, 3, 1, {R, B, G}));
    }
    {
        BmpFile f = File(8, 3, 1, PackRows(8, {{2, 1, 0}}));
        // Only three entries are stored, so the pixels begin 12 bytes after the header and not
        // 1024.
        f.colorsUsed = 3;
        f.palette = {R, G, C};
        cases.push_back(Pixels("Bits8ColorsUsed", f, 3, 1, {C, G, R}));
    }
    {
        // Two pixels share a byte, the left one in the high half: 15, 0, 7 is stored as F0 70 and
        // two bytes of padding.
        BmpFile f = File(4, 3, 1, PackRows(4, {{15, 0, 7}}));
        f.palette = Palette16();
        cases.push_back(Pixels("Bits4FullTable", f, 3, 1, {f.palette[15], f.palette[0], f.palette[7]}));
    }
    {
        // The ninth pixel spills into a second byte: the row is stored as B0 80 and two bytes of
        // padding, with the leftmost pixel in the highest bit.
        BmpFile f = File(1, 9, 1, PackRows(1, {{1, 0, 1, 1, 0, 0, 0, 0, 1}}));
        f.palette = {K, W};
        cases.push_back(Pixels("Bits1", f, 9, 1, {W, K, W, W, K, K, K, K, W}));
    }
    {
        BmpFile f = File(8, 2, 1, PackRows(8, {{1, 0}}));
        // The 12-byte header has no colour count, so the table is full, and its entries take 3
        // bytes instead of 4: 768 bytes in all.
        f.headerSize = 12;
        f.palette.assign(256, K);
        f.palette[0] = R;
        f.palette[1] = C;
        cases.push_back(Pixels("CoreHeader8", f, 2, 1, {C, R}));
    }
    {
        BmpFile f = File(24, 2, 2, PackRows(24, {{R, G}, {B, C}}));
        f.headerSize = 12;
        cases.push_back(Pixels("CoreHeader24", f, 2, 2, {B, C, R, G}));
    }
    {
        BmpFile f = File(1, 3, 1, PackRows(1, {{0, 1, 1}}));
        f.headerSize = 12;
        f.palette = {G, B};
        cases.push_back(Pixels("CoreHeader1", f, 3, 1, {G, B, B}));
    }
    {
        BmpFile f = File(24, 1, 1, PackRows(24, {{C}}));
        // The 24 bytes past the usual 40 are zeros. A reader that stopped at 40 would take them
        // for the pixel and give black.
        f.headerSize = 64;
        cases.push_back(Pixels("LongerInfoHeaderReadWhole", f, 1, 1, {C}));
    }
    {
        BmpFile f = File(24, 1, 1, PackRows(24, {{C}}));
        // A 24-bit picture needs no table, yet these 8 bytes lie before the pixels. Read as pixels
        // they would give black instead of C.
        f.colorsUsed = 2;
        f.palette = {K, K};
        cases.push_back(Pixels("Bits24TableSkipped", f, 1, 1, {C}));
    }
    return cases;
}

// Pixels that the codes never set, whether jumped over or left at the end of a row or picture, are
// expected to be white.
std::vector<BmpCase> RunLengthCases() {
    std::vector<BmpCase> cases;
    {
        // Bottom row: runs, the second clipped at the right edge. Middle row:
        // an absolute run of 3 (odd, so padded) and an untouched pixel. Top
        // row: a delta move, one pixel, end of bitmap.
        BmpFile f = File(8, 4, 3, {2, 1, 3, 2, 0, 0,        //
                                   0, 3, 0, 3, 2, 0, 0, 0,  //
                                   0, 2, 2, 0, 1, 3, 0, 1});
        f.compression = 1;
        f.colorsUsed = 4;
        f.palette = {R, G, B, Y};
        f.sizeImage = std::uint32_t(f.pixels.size());
        cases.push_back(Pixels("Rle8", f, 4, 3, {W, W, Y, W, R, Y, B, W, G, G, B, B}));
    }
    {
        // An absolute run of 5 pixels takes 3 bytes and one of padding; the
        // run after it must still land in the same row.
        BmpFile f = File(4, 6, 2, {6, 0x1F, 0, 0, 0, 5, 0x23, 0x45, 0x60, 0x00, 1, 0x70, 0, 1});
        f.compression = 2;
        f.palette = Palette16();
        f.sizeImage = std::uint32_t(f.pixels.size());
        // The bottom row is one run of 6 that alternates the two halves of 0x1F, so 1, 15, 1, 15,
        // 1, 15. The top row is 2 to 6 from the absolute run, then 7 from the high half of 0x70.
        const auto &p = f.palette;
        cases.push_back(
            Pixels("Rle4", f, 6, 2, {p[2], p[3], p[4], p[5], p[6], p[7], p[1], p[15], p[1], p[15], p[1], p[15]}));
    }
    {
        BmpFile f = File(8, 2, 2, {2, 1});  // data end before the second row
        f.compression = 1;
        f.colorsUsed = 2;
        f.palette = {R, G};
        cases.push_back(Pixels("Rle8EndsEarly", f, 2, 2, {W, W, G, G}));
    }
    return cases;
}

// Stored data shorter than the picture is no error here: rows that are not there in full come out
// white.
std::vector<BmpCase> PixelDataSizeCases() {
    std::vector<BmpCase> cases;
    {
        // A row takes 8 bytes, 6 of pixels and 2 of padding. The 3 extra bytes would make one
        // whole pixel, but the row they start is incomplete and stays white.
        std::vector<std::uint8_t> data = PackRows(24, {{R, G}});
        data.insert(data.end(), {1, 2, 3});  // part of the second row
        cases.push_back(Pixels("CutRowsAreWhite", File(24, 2, 3, data), 2, 3, {W, W, W, W, R, G}));
    }
    {
        BmpFile f = File(24, 1, 2, PackRows(24, {{R}, {G}}));
        // One row is 4 bytes, so the limit admits only the first stored row, which is the bottom
        // one. The second row is in the file but must be left out.
        f.sizeImage = 4;
        cases.push_back(Pixels("SizeImageLimitsData", f, 1, 2, {W, R}));
        f.sizeImage = 0xFFFFFFFF;
        cases.push_back(Pixels("SizeImageCutToFile", f, 1, 2, {G, R}));
    }
    // Built directly because BmpFile writes at least a header. No bytes at all decode to an empty
    // picture, not to an error.
    cases.push_back({"ZeroLengthFile", {}, 0, 0, {}, ""});
    cases.push_back(Pixels("ZeroWidthIsEmpty", File(24, 0, 5, {}), 0, 0, {}));
    return cases;
}

// Callers pass a size below the current one; a larger one would append zeros instead of cutting.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// Where a block reuses its file, it repairs the earlier fault before or while adding the next, so
// that each case fails for the reason in its name.
std::vector<BmpCase> FailureCases() {
    std::vector<BmpCase> cases;
    BmpFile good = File(24, 1, 1, PackRows(24, {{C}}));
    {
        BmpFile f = good;
        f.magic = "MB";
        cases.push_back(Fails("NoBmMagic", f, kInvalid));
    }
    {
        BmpFile f = good;
        f.planes = 2;
        cases.push_back(Fails("PlanesTwo", f, kInvalid));
        f.headerSize = 12;
        f.planes = 0;
        cases.push_back(Fails("CorePlanesZero", f, kInvalid));
    }
    // The three cuts fall inside the 14-byte file header, halfway through the 40-byte info header,
    // and after two of the four bytes that give the header size.
    cases.push_back(Fails("EndsInFileHeader", Cut(good.Bytes(), 10), kReadError));
    cases.push_back(Fails("EndsInInfoHeader", Cut(good.Bytes(), 14 + 20), kReadError));
    cases.push_back(Fails("EndsInHeaderSize", Cut(good.Bytes(), 16), kReadError));
    {
        BmpFile f = File(32, 1, 1, {});
        f.compression = 3;
        // Two of the three masks, and no pixel data after them, so the file ends where the third
        // should be.
        f.masks = {0xFF0000, 0xFF00};
        cases.push_back(Fails("EndsInMasks", f, kReadError));
    }
    {
        BmpFile f = File(8, 1, 1, {});
        // Only 40 of the 1024 bytes that a full table needs are there.
        f.palette.assign(10, R);
        cases.push_back(Fails("EndsInColorTable", f, kReadError));
        f.colorsUsed = 0xFFFFFFFF;
        cases.push_back(Fails("HugeColorsUsed", f, kReadError));
    }
    {
        BmpFile f = good;
        // BmpFile writes just 40 header bytes for a size like this, so the size points far past
        // the end of the file.
        f.headerSize = 0xFFFFFFF0;
        cases.push_back(Fails("HugeHeaderSize", f, kReadError));
        f.headerSize = 20;
        cases.push_back(Fails("UnknownHeaderSize", f, kInvalid));
    }
    {
        BmpFile f = good;
        f.bitCount = 7;
        cases.push_back(Fails("BitCount7", f, kInvalid));
        // A valid depth again, but compression 1 belongs to 8-bit pixels.
        f.bitCount = 4;
        f.compression = 1;
        cases.push_back(Fails("Rle8WithFourBits", f, kInvalid));
        f.bitCount = 24;
        f.compression = 4;
        cases.push_back(Fails("EmbeddedJpegCompression", f, kInvalid));
        f.compression = 0;
        f.width = -1;
        cases.push_back(Fails("NegativeWidth", f, kInvalid));
    }
    cases.push_back(Fails("JpegBytes", CompressJpeg({}, std::vector<std::uint8_t>(16 * 16 * 3, 128)), kInvalid));
    // Headers that ask for more than a picture may hold, over a tiny file.
    for (auto [name, width, height] :
         {std::tuple{"HugeBoth", INT_MAX, INT_MAX}, std::tuple{"Huge65536Square", 65536, 65536},
          std::tuple{"HeightIntMin", 1, INT_MIN}, std::tuple{"HugeWidth", INT_MAX, 1}}) {
        // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits, and INT_MIN has no positive
        // counterpart in an int. Sizes worked out too narrowly could pass as small ones.
        BmpFile f = good;
        f.width = width;
        f.height = height;
        cases.push_back(Fails(name, f, kOutOfMemory));
    }
    return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BmpCase.
// Without it a failure would show the case as raw bytes.
void PrintTo(const BmpCase &c, std::ostream *os) { *os << c.name; }

class BmpRead : public testing::TestWithParam<BmpCase> {};

// A decoding case returns early. The rest of the body is for refused files and needs both the
// exact message and a largest allocation below 1 MiB.
TEST_P(BmpRead, GivesPixelsOrErrorText) {
    const BmpCase &c = GetParam();
    // Starts with a size of its own, so the cases that expect 0 by 0 show that the reader really
    // cleared it.
    TBitmap out(2, 2);
    if (c.error.empty()) {
        DecodeBmp(c.bytes.data(), c.bytes.size(), out);
        ASSERT_EQ(out.Width(), c.width);
        ASSERT_EQ(out.Height(), c.height);
        std::vector<TColor> pixels(out.Data(), out.Data() + std::size_t(c.width) * c.height);
        EXPECT_EQ(pixels, c.pixels);
        return;
    }
    // Created only now, so that it watches the decoding and not the building of the case.
    AllocationProbe probe;
    try {
        DecodeBmp(c.bytes.data(), c.bytes.size(), out);
        ADD_FAILURE() << "decoded without error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), c.error);
    }
    EXPECT_LT(probe.Largest(), std::size_t(1) << 20) << "allocated before refusing the file";
}

// GoogleTest accepts only letters, digits and underscores here, and each name must be unique
// within its suite.
std::string CaseName(const testing::TestParamInfo<BmpCase> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Uncompressed, BmpRead, testing::ValuesIn(UncompressedCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(RunLength, BmpRead, testing::ValuesIn(RunLengthCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(PixelDataSize, BmpRead, testing::ValuesIn(PixelDataSizeCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Failures, BmpRead, testing::ValuesIn(FailureCases()), CaseName);

// Opening a folder must fail in the same way as opening a missing file, with the path given in the
// message.
TEST(BmpLoadFromFile, MissingFileOrFolderCannotBeOpened) {
    TempFolder folder;
    for (const std::string &path : {folder.File("missing.bmp"), folder.Path().string()}) {
        TBitmap picture;
        try {
            picture.LoadFromFile(path);
            ADD_FAILURE() << path;
        } catch (const EFOpenError &e) {
            EXPECT_EQ(e.Message(), "Cannot open file " + path);
        }
    }
}

TEST(BmpLoadFromFile, ZeroLengthFileIsEmptyPicture) {
    TempFolder folder;
    WriteBytes(folder.File("empty.bmp"), {});
    TBitmap picture(3, 3);
    picture.LoadFromFile(folder.File("empty.bmp"));
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(picture.Height(), 0);
}

}  // namespace

namespace {

// Every 16-bit value once, in a picture large enough for the reader's
// lookup table: each must scale its 5-6-5 fields to 0..255 with rounding.
TEST(BmpRead16, EveryValueScalesItsFieldsTo255) {
    // Row v / 256 receives its 256 values in order, so value v ends up at column v % 256.
    std::vector<std::vector<std::uint32_t>> rows(256);
    for (std::uint32_t v = 0; v < 65536; ++v) rows[v / 256].push_back(v);
    // The negative height keeps the first stored row on top, so the check below can work out a
    // pixel's place straight from its value.
    BmpFile f = File(16, 256, -256, PackRows(16, rows));
    f.compression = 3;
    f.masks = {0xF800, 0x07E0, 0x001F};
    std::vector<std::uint8_t> bytes = f.Bytes();
    TBitmap out;
    DecodeBmp(bytes.data(), bytes.size(), out);
    ASSERT_EQ(out.Width(), 256);
    ASSERT_EQ(out.Height(), 256);
    // Adding max / 2 before the division rounds to nearest: 16 of 31 gives (4080 + 15) / 31 = 132.
    auto scale = [](std::uint32_t v, std::uint32_t max) { return int((v * 255 + max / 2) / max); };
    for (std::uint32_t v = 0; v < 65536; ++v) {
        TColor expected = RGB(scale(v >> 11, 31), scale((v >> 5) & 63, 63), scale(v & 31, 31));
        ASSERT_EQ(out.Pixel(int(v % 256), int(v / 256)), expected) << "value " << v;
    }
}

}  // namespace

namespace {

// Files over the reader's first piece take the file path that reads rows in
// pieces; each must give exactly what the in-memory reader gives.
struct LargeFileCase {
    std::string name;
    BmpFile file;
    std::size_t cutTo = 0;  // 0: the whole file
};

// Fills the rows from a fixed seed, so each run tests the same bytes. Palettes get one entry per
// possible index; masks are left to the caller.
BmpFile LargeFile(int bits, int width, int height, std::uint32_t compression = 0) {
    std::vector<std::vector<std::uint32_t>> rows(std::size_t(std::abs(height)));
    std::uint32_t seed = 99;
    for (auto &row : rows)
        for (int x = 0; x < width; ++x) {
            // The low bits of such a generator repeat after a short period, so the lowest 8 are
            // dropped.
            seed = seed * 1103515245u + 12345u;
            std::uint32_t v = seed >> 8;
            row.push_back(bits < 8 ? v % (1u << bits) : bits == 8 ? v % 256 : bits == 16 ? v & 0xFFFF : v);
        }
    BmpFile f = File(bits, width, height, PackRows(bits, rows));
    f.compression = compression;
    if (bits <= 8)
        for (int i = 0; i < (1 << bits); ++i) f.palette.push_back(RGB(i, 255 - i, i * 3));
    return f;
}

std::vector<LargeFileCase> LargeFileCases() {
    std::vector<LargeFileCase> cases;
    cases.push_back({"Bits24AcrossPieces", LargeFile(24, 1500, 1100)});
    cases.push_back({"Bits24TopDown", LargeFile(24, 1500, -1100)});
    // After the 54 header bytes this leaves 666 whole rows of 4500 bytes and 2946 bytes of the
    // next.
    cases.push_back({"Bits24CutMidRow", LargeFile(24, 1500, 1100), 3000000});
    {
        BmpFile f = LargeFile(24, 1500, 1100);
        // Admits 500 of the 1100 stored rows.
        f.sizeImage = 4500 * 500;
        cases.push_back({"SizeImageSmallerThanData", f});
    }
    {
        BmpFile f = LargeFile(8, 2000, 1000);
        f.colorsUsed = 256;
        cases.push_back({"Bits8", f});
    }
    // 10001 pixels take 1251 bytes, padded to 1252, so neither the last byte nor the last word of
    // a row is full.
    cases.push_back({"Bits1", LargeFile(1, 10001, 1000)});
    {
        BmpFile f = LargeFile(32, 700, 700, 3);
        // Fields of ten bits are wider than a colour channel and must be scaled down to 0..255.
        f.masks = {0x3FF00000, 0x000FFC00, 0x000003FF};
        cases.push_back({"Bits32TenBitFields", f});
    }
    {
        BmpFile f = LargeFile(16, 1000, 800);
        cases.push_back({"Bits16", f});
    }
    {
        BmpFile f = File(8, 3000, 2000, {});
        for (int row = 0; row < 2000; ++row) {
            // 300 runs of 10 fill the 3000 pixels of a row. With its end mark a row takes 602
            // bytes, about 1.2 MB in all.
            for (int run = 0; run < 300; ++run) f.pixels.insert(f.pixels.end(), {10, std::uint8_t(run + row)});
            f.pixels.insert(f.pixels.end(), {0, 0});
        }
        f.compression = 1;
        f.palette.assign(256, C);
        f.palette[5] = R;
        f.sizeImage = std::uint32_t(f.pixels.size());
        cases.push_back({"Rle8", f});
    }
    {
        // Run-length data of several pieces, whose codes (odd absolute runs
        // with their padding, deltas) fall across the pieces' borders.
        BmpFile f = File(8, 4000, 2000, {});
        // Each pass ends one row, and the delta in every seventh pass climbs one more: 286 extra
        // rows, so the codes go on past the top of the 2000-row picture.
        for (int row = 0; row < 2000; ++row) {
            for (int run = 0; run < 15; ++run) {
                f.pixels.insert(f.pixels.end(), {0, 253});
                for (int k = 0; k < 253; ++k) f.pixels.push_back(std::uint8_t(row + run + k));
                f.pixels.push_back(0);
            }
            if (row % 7 == 3) f.pixels.insert(f.pixels.end(), {0, 2, 5, 1});
            f.pixels.insert(f.pixels.end(), {3, std::uint8_t(row), 0, 0});
        }
        f.compression = 1;
        f.palette.assign(256, C);
        f.palette[5] = R;
        f.sizeImage = std::uint32_t(f.pixels.size());
        cases.push_back({"Rle8InPieces", f});
    }
    {
        BmpFile f = LargeFile(24, 10, 10);
        f.headerSize = 1500000;  // a header longer than the first piece
        cases.push_back({"HugeHeader", f});
    }
    {
        BmpFile f = LargeFile(8, 1200, 1000);
        // 300000 entries of 4 bytes make 1.2 MB of table before the first pixel; 8-bit pixels can
        // reach only the first 256.
        f.colorsUsed = 300000;  // a table that goes on past the first piece
        f.palette.resize(300000, B);
        cases.push_back({"HugeColorTable", f});
        // 10000 entries short of the count in the header. The 1.16 MB that remain still exceed the
        // 1 MiB the test demands.
        f.palette.resize(290000);
        f.pixels.clear();
        cases.push_back({"EndsInHugeColorTable", f});
    }
    return cases;
}

void PrintTo(const LargeFileCase &c, std::ostream *os) { *os << c.name; }

class BmpLargeFile : public testing::TestWithParam<LargeFileCase> {};

// DecodeBmp sets the standard here: whatever it gives for the bytes, picture or error,
// LoadFromFile must give for the file.
TEST_P(BmpLargeFile, ReadsAsTheInMemoryReaderDoes) {
    std::vector<std::uint8_t> bytes = GetParam().file.Bytes();
    if (GetParam().cutTo) bytes.resize(GetParam().cutTo);
    // Guards the cases themselves: a file that shrank below this size would no longer exercise the
    // reading in pieces.
    ASSERT_GT(bytes.size(), std::size_t(1) << 20);
    TempFolder folder;
    WriteBytes(folder.File("large.bmp"), bytes);

    TBitmap expected, fromFile;
    std::string expectedError, fileError;
    try {
        DecodeBmp(bytes.data(), bytes.size(), expected);
    } catch (const Exception &e) {
        expectedError = e.Message();
    }
    try {
        fromFile.LoadFromFile(folder.File("large.bmp"));
    } catch (const Exception &e) {
        fileError = e.Message();
    }
    EXPECT_EQ(fileError, expectedError);
    ASSERT_EQ(fromFile.Width(), expected.Width());
    ASSERT_EQ(fromFile.Height(), expected.Height());
    // Compared as one truth value, so a mismatch does not print millions of pixels.
    EXPECT_TRUE(std::equal(expected.Data(), expected.Data() + std::size_t(expected.Width()) * expected.Height(),
                           fromFile.Data()));
}

INSTANTIATE_TEST_SUITE_P(Variants, BmpLargeFile, testing::ValuesIn(LargeFileCases()),
                         [](const testing::TestParamInfo<LargeFileCase> &info) { return info.param.name; });

}  // namespace
