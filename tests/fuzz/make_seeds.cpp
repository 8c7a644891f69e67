// Writes small valid BMP and JPEG files as the fuzzers' starting corpus:
// make_seeds FOLDER gives FOLDER/fuzz_bmp/* and FOLDER/fuzz_jpeg/*.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>

#include "fixtures/ReferenceJpeg.h"

#include "platform/graphics/BmpWrite.h"
#include "platform/graphics/Jpeg.h"

namespace {

// The stream is a temporary, so the file is flushed and closed by the end of the statement. Binary
// mode keeps bytes equal to a newline from being translated.
void Write(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Components must fit the colour space (3 for RGB, 1 for grey, 4 for CMYK), as it sets the size of
// the sample buffer. The samples are a slanted gradient that wraps at 256: byte 3 of row 2 is 21 +
// 26 = 47.
std::vector<std::uint8_t> Jpeg(int w, int h, J_COLOR_SPACE space, int components, bool progressive) {
    JpegShape shape;
    shape.width = w;
    shape.height = h;
    shape.input = space;
    shape.progressive = progressive;
    shape.quality = 75;
    std::vector<std::uint8_t> samples(std::size_t(w) * h * components);
    const std::size_t stride = std::size_t(w) * components;
    for (std::size_t y = 0; y < std::size_t(h); ++y)
        for (std::size_t i = 0; i < stride; ++i) samples[y * stride + i] = std::uint8_t(i * 7 + y * 13);
    return CompressJpeg(shape, samples);
}

// The pixel data starts at byte 62: 14 bytes of file header, 40 of info header and two palette
// entries of 4 bytes each.
std::vector<std::uint8_t> Rle8Bmp() {
    // 4 x 2, two palette entries, runs, an absolute run, a delta and the end.
    std::vector<std::uint8_t> b = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0,  40, 0, 0,   0,   4,   0, 0,
                                   0,   2,   0, 0, 0, 1, 0, 8, 0, 1, 0,  0, 0, 14, 0,  0, 0,   0,   0,   0, 0,
                                   0,   0,   0, 0, 2, 0, 0, 0, 0, 0, 0,  0, 0, 0,  0,  0, 255, 255, 255, 0};
    // In order: two pixels of index 1, end of row, three literal pixels 1 0 1 with a zero to pad
    // them to an even count, a delta of one right and none up, end of picture. The delta moves
    // from column 3 to 4, the row's end.
    std::vector<std::uint8_t> data = {2, 1, 0, 0, 0, 3, 1, 0, 1, 0, 0, 2, 1, 0, 0, 1};
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The big-endian length counts its own two bytes but not the marker. The 32-byte EXIF payload thus
// gets 34, stored as 0 and 34. Two bytes limit a payload to 65533.
std::vector<std::uint8_t> Segment(int marker, const std::vector<std::uint8_t> &payload) {
    std::vector<std::uint8_t> s{0xFF, std::uint8_t(marker), std::uint8_t((payload.size() + 2) >> 8),
                                std::uint8_t((payload.size() + 2) & 0xFF)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

// A phone photo: EXIF Orientation 6 and a wide-gamut profile (ProPhoto's
// primaries), so the fuzzer starts inside the EXIF reader, the profile's
// assembly and its conversion.
std::vector<std::uint8_t> PhonePhoto() {
    cmsCIExyY white{0.3457, 0.3585, 1.0};
    cmsCIExyYTRIPLE primaries{{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 1.8);
    // One curve serves the three channels, so it is freed once; the profile keeps its own copy.
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    // Without a buffer the call just reports the size needed, which the second call then fills in
    // behind the 14-byte prefix.
    cmsSaveProfileToMem(profile, nullptr, &size);
    // The tag ends with a zero byte, then come the chunk's number and the count of chunks: 1 of 1.
    std::vector<std::uint8_t> icc{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    icc.resize(14 + size);
    cmsSaveProfileToMem(profile, icc.data() + 14, &size);
    cmsCloseProfile(profile);
    // After the Exif tag comes a little-endian TIFF header whose directory sits at offset 8. It
    // holds one entry: tag 0x0112, type 3 (short), count 1, value 6. Four zero bytes say that no
    // further directory follows.
    const std::vector<std::uint8_t> exif{'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                         0x12, 0x01, 3,   0,   1, 0, 0,   0,   6,  0, 0, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> plain = Jpeg(12, 8, JCS_RGB, 3, false);
    // The first two bytes are the start-of-image marker, which must stay in front; the new
    // segments go between it and the rest of the file.
    std::vector<std::uint8_t> photo(plain.begin(), plain.begin() + 2);
    for (const auto &s : {Segment(0xE1, exif), Segment(0xE2, icc)}) photo.insert(photo.end(), s.begin(), s.end());
    photo.insert(photo.end(), plain.begin() + 2, plain.end());
    return photo;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    // An ofstream does not create missing folders, so they must exist before the first Write.
    std::filesystem::create_directories(root / "fuzz_bmp");
    std::filesystem::create_directories(root / "fuzz_jpeg");

    TBitmap picture(5, 3);
    // The largest values are 200 and 160, so no channel overflows a byte.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) picture.SetPixel(x, y, RGB(x * 50, y * 80, 100));
    Write(root / "fuzz_bmp" / "rgb24.bmp", EncodeBmp(picture));
    Write(root / "fuzz_bmp" / "rle8.bmp", Rle8Bmp());

    Write(root / "fuzz_jpeg" / "colour.jpg", Jpeg(24, 16, JCS_RGB, 3, false));
    // 17 x 9 is one past a multiple of 8 both ways, so the last blocks are partly filled.
    Write(root / "fuzz_jpeg" / "grey.jpg", Jpeg(17, 9, JCS_GRAYSCALE, 1, false));
    Write(root / "fuzz_jpeg" / "progressive.jpg", Jpeg(24, 16, JCS_RGB, 3, true));
    Write(root / "fuzz_jpeg" / "cmyk.jpg", Jpeg(16, 16, JCS_CMYK, 4, false));
    Write(root / "fuzz_jpeg" / "phone-photo.jpg", PhonePhoto());
    return 0;
}
