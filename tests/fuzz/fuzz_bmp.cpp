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
    // Touch both ends of every row so a wrongly sized picture shows up (the
    // sanitizer knows the buffer's bounds), without a pass over every pixel
    // of the huge pictures that tiny inputs may declare.
    // Read through a const view: a read leaves white rows unmade.
    const TBitmap &view = picture;
    std::uint32_t sum = 0;
    for (int y = 0; y < view.Height(); ++y)
        if (view.Width() > 0) sum += view.ScanLine(y)[0] + view.ScanLine(y)[view.Width() - 1];
    if (sum == 0xDEADBEEF && picture.Width() < 0) std::abort();  // keeps the loop
    return 0;
}
