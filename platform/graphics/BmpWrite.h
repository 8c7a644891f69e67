// Writing Windows bitmaps (BMP): an uncompressed 24-bit bitmap, 14-byte file
// header, 40-byte information header, rows bottom to top, each padded to a
// multiple of 4 bytes. A picture whose file would not fit the header's 32-bit
// size is refused with EOutOfMemory before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"

// The file's bytes in memory. An empty picture (width or height 0) gives no
// bytes at all, which DecodeBmp reads back as an empty picture.
std::vector<std::uint8_t> EncodeBmp(const TBitmap &picture);
// The rows stream into the file through a SafeFileWriter
// (TBitmap::SaveToFile); an empty picture gives an empty file.
void SaveBmpFile(const std::string &fileName, const TBitmap &picture);

// Where the rows of a width x height picture lie in the file EncodeBmp
// makes of it. Throws EOutOfMemory for a picture that file cannot hold.
struct BmpFileGeometry {
    std::size_t width, height, stride, offset, total;
};
BmpFileGeometry BmpGeometryOf(int width, int height);
// The file's headers, geometry.offset bytes at out.
void PutBmpHeaders(const BmpFileGeometry &geometry, std::uint8_t *out);
