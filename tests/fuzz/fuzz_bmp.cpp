// Feeds arbitrary bytes to the BMP reader. Only the platform's exceptions may
// come out; anything else (a crash, a sanitizer report) is a finding.
#include <cstdint>
#include <cstdlib>

#include "platform/graphics/BmpCodec.h"
#include "tests/fuzz/FuzzLimits.h"
#include "platform/system/SysUtils.h"

namespace {

std::int64_t I32At(const std::uint8_t *p) {
    return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24);
}

// The size the header asks for, read the simple way (core or Windows header).
bool TooLarge(const std::uint8_t *data, std::size_t size) {
    if (size < 26) return false;
    std::int64_t width, height;
    if (data[14] == 12 && data[15] == 0 && data[16] == 0 && data[17] == 0) {
        width = data[18] | data[19] << 8;
        height = data[20] | data[21] << 8;
    } else {
        width = I32At(data + 18);
        height = std::llabs(I32At(data + 22));
    }
    return width > 0 && height > 0 && width * height > kFuzzMaxPixels && width * height <= TBitmap::MaxPixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (TooLarge(data, size)) return 0;
    TBitmap picture;
    try {
        DecodeBmp(data, size, picture);
    } catch (const Exception &) {
        return 0;
    }
    // Touch every pixel so a wrongly sized picture shows up.
    std::uint32_t sum = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) sum += picture.ScanLine(y)[x];
    if (sum == 0xDEADBEEF && picture.Width() < 0) std::abort();  // keeps the loop
    return 0;
}
