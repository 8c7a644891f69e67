// Writes small valid BMP and JPEG files as the fuzzers' starting corpus:
// make_seeds FOLDER gives FOLDER/fuzz_bmp/* and FOLDER/fuzz_jpeg/*.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "fixtures/ReferenceJpeg.h"

#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/Jpeg.h"

namespace {

void Write(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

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

std::vector<std::uint8_t> Rle8Bmp() {
    // 4 x 2, two palette entries, runs, an absolute run, a delta and the end.
    std::vector<std::uint8_t> b = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 40, 0, 0, 0, 4, 0, 0, 0, 2, 0,
                                   0, 0, 1, 0, 8, 0, 1, 0, 0, 0, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0,
                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0};
    std::vector<std::uint8_t> data = {2, 1, 0, 0, 0, 3, 1, 0, 1, 0, 0, 2, 1, 0, 0, 1};
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    std::filesystem::create_directories(root / "fuzz_bmp");
    std::filesystem::create_directories(root / "fuzz_jpeg");

    TBitmap picture(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) picture.SetPixel(x, y, RGB(x * 50, y * 80, 100));
    Write(root / "fuzz_bmp" / "rgb24.bmp", EncodeBmp(picture));
    Write(root / "fuzz_bmp" / "rle8.bmp", Rle8Bmp());

    Write(root / "fuzz_jpeg" / "colour.jpg", Jpeg(24, 16, JCS_RGB, 3, false));
    Write(root / "fuzz_jpeg" / "grey.jpg", Jpeg(17, 9, JCS_GRAYSCALE, 1, false));
    Write(root / "fuzz_jpeg" / "progressive.jpg", Jpeg(24, 16, JCS_RGB, 3, true));
    Write(root / "fuzz_jpeg" / "cmyk.jpg", Jpeg(16, 16, JCS_CMYK, 4, false));
    return 0;
}
