// Feeds arbitrary bytes to the JPEG codec object: header parse, then the full
// decode into a picture, as opening a file does. Inputs of odd length decode
// as on an 8-bit display (colour quantised too). Headers of any size are
// decoded; run_fuzzers.sh bounds the memory a run may take instead.
#include <cstdint>
#include <vector>

#include "platform/graphics/Jpeg.h"
#include "platform/system/SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    TJPEGImage jpeg;
    jpeg.SetDisplayBitsPerPixel((size & 1) ? 8 : 24);
    try {
        jpeg.LoadFromMemory(std::vector<std::uint8_t>(data, data + size));
        TBitmap picture(jpeg.Width(), jpeg.Height());
        jpeg.DrawTo(picture);
    } catch (const Exception &) {}
    return 0;
}
