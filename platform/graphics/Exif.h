// The EXIF block of a JPEG (APP1 payload starting "Exif\0\0"), read and
// rewritten with libexif. The block is at most one marker long (64 KiB), and
// libexif bounds its own work on it (offsets checked against the block,
// IFD loops cut off), so a hostile block costs little and never fails a
// picture: what cannot be read counts as no tag.
#pragma once

#include <cstdint>
#include <vector>

// The Orientation tag, 1 to 8; 1 when there is none or it is not one of those.
int ExifOrientation(const std::vector<std::uint8_t> &app1);

// The block for a picture saved upright: Orientation 1 and no thumbnail (it
// would show the old picture). Empty when the block cannot be read or the
// result would not fit one marker.
std::vector<std::uint8_t> ExifForUprightPicture(const std::vector<std::uint8_t> &app1);

// An XMP packet (APP1 payload) for a picture saved upright: in the main
// packet a tiff:Orientation of 2 to 8, as attribute or element, reads 1, and
// the packet keeps its length. Extended packets come back as they are.
std::vector<std::uint8_t> XmpForUprightPicture(const std::vector<std::uint8_t> &app1);
