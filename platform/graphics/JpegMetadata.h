// What a JPEG carries besides its pixels that a save should keep: the EXIF
// block, the XMP packets and the comments, each as the marker's payload.
#pragma once

#include <cstdint>
#include <vector>

struct JpegMetadata {
    std::vector<std::uint8_t> Exif;                   // APP1 "Exif\0\0" payload, as read
    std::vector<std::vector<std::uint8_t>> Xmp;       // APP1 XMP payloads (main and extended)
    std::vector<std::vector<std::uint8_t>> Comments;  // COM payloads
    bool Empty() const { return Exif.empty() && Xmp.empty() && Comments.empty(); }
};
