// A picture read from standard input. A stream has no size to look at first,
// so the picture's size is read from its header as the bytes come, and the
// rest is read only once the header's picture fits in memory, and never more
// than a file of that picture could hold: a stream that never ends (a
// device, a generator) is stopped with the reader's error or "Out of memory"
// instead of being read until the system ends the process.
#include "pictures/StandardInput.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/graphics/Graphics.h"
#include "platform/system/Memory.h"
#include "platform/system/SysUtils.h"

namespace {

constexpr std::size_t kPiece = 65536;
// Room for what a file holds besides its pixels: the headers, a colour
// table, and metadata segments before a JPEG's frame header.
constexpr std::uint64_t kHeadersRoom = std::uint64_t(16) << 20;
// Generous bounds on the bytes a pixel takes: a BMP holds at most 4 (32 bits)
// and its run-length forms 2 with the line ends; a JPEG's coded data, worst
// case per coefficient and with byte stuffing, stays well below 64 even over
// the most scans the reader takes.
constexpr std::uint64_t kMostBmpBytesPerPixel = 8;
constexpr std::uint64_t kMostJpegBytesPerPixel = 64;

struct Dimensions {
    std::int64_t width = 0, height = 0;
};

std::uint32_t U16BigEndian(const std::uint8_t *p) { return std::uint32_t(p[0]) << 8 | p[1]; }
std::uint32_t U16(const std::uint8_t *p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t U32(const std::uint8_t *p) { return U16(p) | U16(p + 2) << 16; }

enum class Header { Wrong, Incomplete, Read };

Header BmpDimensions(const std::vector<std::uint8_t> &b, Dimensions &d) {
    if (b.size() >= 2 && (b[0] != 'B' || b[1] != 'M')) return Header::Wrong;
    if (b.size() < 26) return Header::Incomplete;
    if (U32(&b[14]) == 12) {
        d = {U16(&b[18]), U16(&b[20])};
        return Header::Read;
    }
    const std::int64_t height = std::int32_t(U32(&b[22]));
    d = {std::int32_t(U32(&b[18])), height < 0 ? -height : height};
    return Header::Read;
}

// The frame header (SOFn) of a JPEG, found by walking the segments before it.
Header JpegDimensions(const std::vector<std::uint8_t> &b, Dimensions &d) {
    if (b.size() >= 2 && (b[0] != 0xFF || b[1] != 0xD8)) return Header::Wrong;
    std::size_t at = 2;
    while (true) {
        while (at < b.size() && b[at] == 0xFF && at + 1 < b.size() && b[at + 1] == 0xFF) ++at;  // fill bytes
        if (at + 4 > b.size()) return Header::Incomplete;
        if (b[at] != 0xFF) return Header::Wrong;
        const std::uint8_t marker = b[at + 1];
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > b.size()) return Header::Incomplete;
            d = {U16BigEndian(&b[at + 7]), U16BigEndian(&b[at + 5])};
            return Header::Read;
        }
        if (marker == 0xD9 || marker == 0xDA) return Header::Wrong;  // no frame before the end or the data
        at += 2 + U16BigEndian(&b[at + 2]);
    }
}

// Appends up to `count` bytes from fd; false at the stream's end.
bool ReadMore(int fd, std::vector<std::uint8_t> &bytes, std::size_t count) {
    const std::size_t before = bytes.size();
    const std::size_t wanted = before + count;
    if (wanted > bytes.capacity()) {
        const std::size_t grown = std::max(wanted, bytes.capacity() * 2);
        EnsureBlockFits(grown);
        OrOutOfMemory([&] { bytes.reserve(grown); });
    }
    bytes.resize(wanted);
    while (true) {
        const ssize_t n = ::read(fd, bytes.data() + before, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            bytes.resize(before);
            throw EReadError();
        }
        bytes.resize(before + std::size_t(n));
        return n > 0;
    }
}

}  // namespace

std::vector<std::uint8_t> ReadPictureStream(int fd, bool jpeg) {
    std::vector<std::uint8_t> bytes;
    Dimensions d;
    Header header = Header::Incomplete;
    bool more = true;
    while (more && header == Header::Incomplete && bytes.size() < kHeadersRoom) {
        more = ReadMore(fd, bytes, kPiece);
        header = jpeg ? JpegDimensions(bytes, d) : BmpDimensions(bytes, d);
    }
    // A stream that is no picture of its kind is left to the reader, which
    // says what is wrong with it from what came so far.
    if (header != Header::Read) return bytes;
    if (d.width > 0 && d.height > 0) {
        if (!TBitmap::SizeAllowed(d.width, d.height)) throw EOutOfMemory();
        TBitmap::EnsureOpenedPictureFits(d.width, d.height);
    }
    const std::uint64_t perPixel = jpeg ? kMostJpegBytesPerPixel : kMostBmpBytesPerPixel;
    const std::uint64_t most = kHeadersRoom + perPixel * std::uint64_t(d.width) * std::uint64_t(d.height);
    while (more && bytes.size() < most)
        more = ReadMore(fd, bytes, std::size_t(std::min<std::uint64_t>(kPiece, most - bytes.size())));
    return bytes;
}
