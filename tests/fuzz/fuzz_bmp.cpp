// Feeds arbitrary bytes to the BMP reader. Only the platform's exceptions may
// come out; anything else (a crash, a sanitizer report, memory past the
// bound run_fuzzers.sh sets) is a finding. Headers of any size are decoded:
// what a tiny file declaring a huge picture costs is part of what is tested.
#include <cstdint>
#include <cstdlib>

#include "platform/graphics/BmpCodec.h"
#include "platform/system/SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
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
