// Feeds arbitrary bytes to the BMP reader. Only the platform's exceptions may
// come out; anything else (a crash, a sanitizer report, memory past the
// bound run_fuzzers.sh sets) is a finding. Headers of any size are decoded:
// what a tiny file declaring a huge picture costs is part of what is tested.
#include <cstdint>
#include <cstdlib>

#include "platform/graphics/BmpRead.h"
#include "platform/system/SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    TBitmap picture;
    try {
        DecodeBmp(data, size, picture);
    } catch (const Exception &) {
        return 0;
    }
    // Touch both ends of rows spread over the whole picture, the first and
    // the last among them, so a wrongly sized picture shows up (the sanitizer
    // knows the buffer's bounds), without a pass over every pixel or every
    // row of the huge pictures that tiny inputs may declare (a picture one
    // pixel wide may have 2^28 rows).
    // Read through a const view: a read leaves white rows unmade.
    const TBitmap &view = picture;
    std::uint32_t sum = 0;
    auto touch = [&](int y) { sum += view.ScanLine(y)[0] + view.ScanLine(y)[view.Width() - 1]; };
    if (view.Width() > 0 && view.Height() > 0) {
        const int step = view.Height() / 4096 + 1;
        for (int y = 0; y < view.Height(); y += step) touch(y);
        touch(view.Height() - 1);
    }
    if (sum == 0xDEADBEEF && picture.Width() < 0) std::abort();  // keeps the loop
    return 0;
}
