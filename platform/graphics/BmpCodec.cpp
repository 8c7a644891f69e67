#include "platform/graphics/BmpCodec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

#include "platform/system/Files.h"
#include "platform/system/SysUtils.h"

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kHeaderWithMasksSize = 52;  // V2 and longer carry the masks

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;

[[noreturn]] void ThrowReadError() { throw EReadError("Stream read error"); }
[[noreturn]] void ThrowInvalid() { throw EInvalidGraphic("Bitmap image is not valid"); }

std::uint16_t U16(const std::uint8_t *p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t *p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
std::int32_t I32(const std::uint8_t *p) { return std::int32_t(U32(p)); }

void PutU16(std::uint8_t *p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void PutU32(std::uint8_t *p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// A bounded cursor over the file's bytes: every read is checked first.
class ByteCursor {
public:
    ByteCursor(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    std::size_t Left() const { return size_ - pos_; }
    bool Has(std::uint64_t count) const { return count <= Left(); }
    const std::uint8_t *Here() const { return data_ + pos_; }
    // Moves on by count bytes, or fails with "Stream read error".
    const std::uint8_t *Take(std::uint64_t count) {
        if (!Has(count)) ThrowReadError();
        const std::uint8_t *at = Here();
        pos_ += std::size_t(count);
        return at;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

struct BmpHeader {
    std::uint32_t headerSize = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // absolute value
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t sizeImage = 0;
    std::uint32_t colorsUsed = 0;
    std::array<std::uint32_t, 3> masks{};  // red, green, blue
    bool core() const { return headerSize == kCoreHeaderSize; }
};

BmpHeader ReadInfoHeader(ByteCursor &in) {
    BmpHeader h;
    h.headerSize = U32(in.Take(4));
    const std::uint8_t *p;
    std::uint16_t planes;
    if (h.headerSize == kCoreHeaderSize) {
        p = in.Take(kCoreHeaderSize - 4) - 4;
        h.width = U16(p + 4);
        h.height = U16(p + 6);
        planes = U16(p + 8);
        h.bitCount = U16(p + 10);
    } else if (h.headerSize >= kInfoHeaderSize) {
        p = in.Take(std::uint64_t(h.headerSize) - 4) - 4;
        h.width = I32(p + 4);
        std::int64_t height = I32(p + 8);
        h.topDown = height < 0;
        h.height = height < 0 ? -height : height;
        planes = U16(p + 12);
        h.bitCount = U16(p + 14);
        h.compression = U32(p + 16);
        h.sizeImage = U32(p + 20);
        h.colorsUsed = U32(p + 32);
        if (h.headerSize >= kHeaderWithMasksSize)
            for (int i = 0; i < 3; ++i) h.masks[i] = U32(p + 40 + 4 * i);
    } else {
        ThrowInvalid();
    }
    if (planes != 1) ThrowInvalid();
    return h;
}

void CheckFormat(const BmpHeader &h) {
    if (h.width < 0) ThrowInvalid();
    switch (h.bitCount) {
    case 1:
    case 24:
        if (h.compression != kBiRgb) ThrowInvalid();
        break;
    case 4:
        if (h.compression != kBiRgb && h.compression != kBiRle4) ThrowInvalid();
        break;
    case 8:
        if (h.compression != kBiRgb && h.compression != kBiRle8) ThrowInvalid();
        break;
    case 16:
    case 32:
        if (h.compression != kBiRgb && h.compression != kBiBitfields) ThrowInvalid();
        break;
    default:
        ThrowInvalid();
    }
}

void ReadMasks(ByteCursor &in, BmpHeader &h) {
    if (h.compression == kBiBitfields) {
        if (h.headerSize < kHeaderWithMasksSize) {
            const std::uint8_t *p = in.Take(12);
            for (int i = 0; i < 3; ++i) h.masks[i] = U32(p + 4 * i);
        }
    } else if (h.bitCount == 16) {
        h.masks = {0x7C00, 0x03E0, 0x001F};
    } else if (h.bitCount == 32) {
        h.masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
    }
}

using Palette = std::array<TColor, 256>;

Palette ReadColorTable(ByteCursor &in, const BmpHeader &h) {
    std::uint64_t count = h.colorsUsed;
    if (h.core() || count == 0) count = h.bitCount <= 8 ? (1u << h.bitCount) : 0;
    const unsigned entrySize = h.core() ? 3 : 4;
    const std::uint8_t *p = in.Take(count * entrySize);
    Palette palette{};  // indexes past the table are black
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(count, palette.size()); ++i, p += entrySize)
        palette[i] = RGB(p[2], p[1], p[0]);
    return palette;
}

// One colour channel of a bit-field pixel, scaled to 0..255.
struct Channel {
    int shift = 0;
    std::uint32_t max = 0;  // the mask shifted down
    explicit Channel(std::uint32_t mask) {
        if (mask == 0) return;
        shift = std::countr_zero(mask);
        max = mask >> shift;
    }
    std::uint32_t Extract(std::uint32_t pixel) const {
        if (max == 0) return 0;
        std::uint32_t v = (pixel >> shift) & max;
        if (max == 0xFF) return v;
        return std::uint32_t((std::uint64_t(v) * 255 + max / 2) / max);
    }
};

struct BitFields {
    Channel red, green, blue;
    explicit BitFields(const std::array<std::uint32_t, 3> &m) : red(m[0]), green(m[1]), blue(m[2]) {}
    TColor Convert(std::uint32_t pixel) const {
        return TColor(red.Extract(pixel)) | (TColor(green.Extract(pixel)) << 8) | (TColor(blue.Extract(pixel)) << 16);
    }
    bool IsStandard32() const {
        return red.shift == 16 && red.max == 0xFF && green.shift == 8 && green.max == 0xFF && blue.shift == 0 &&
               blue.max == 0xFF;
    }
};

// Bytes B, G, R, X as 0x00BBGGRR: read little-endian they are 0xXXRRGGBB,
// which byte-reversed and shifted gives 0x00BBGGRR.
inline TColor BgrxToColor(const std::uint8_t *p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return __builtin_bswap32(v) >> 8;
}

// 0x00BBGGRR as the bytes B, G, R, 0 (the inverse of BgrxToColor).
inline void StoreColorAsBgrx(TColor c, std::uint8_t *p) {
    std::uint32_t v = __builtin_bswap32(c) >> 8;
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// One picture row as 24-bit B, G, R triples: each pixel one 4-byte store,
// whose fourth byte the next pixel overwrites; the last is stored bytewise
// so the row's end is never passed.
void StoreBgrRow(const TColor *src, std::uint8_t *dst, std::size_t width) {
    if (width == 0) return;
    for (std::size_t x = 0; x + 1 < width; ++x) StoreColorAsBgrx(src[x], dst + 3 * x);
    const TColor last = src[width - 1];
    std::uint8_t *end = dst + 3 * (width - 1);
    end[0] = std::uint8_t(last >> 16);
    end[1] = std::uint8_t(last >> 8);
    end[2] = std::uint8_t(last);
}

// Turns stored rows into picture rows for the uncompressed formats.
class RowConverter {
public:
    RowConverter(const BmpHeader &h, const Palette &palette) : h_(h), palette_(palette), fields_(h.masks) {
        // A table of every 16-bit value pays off only for larger pictures.
        if (h.bitCount == 16 && h.width * h.height >= 65536) {
            lut16_.resize(65536);
            for (std::uint32_t v = 0; v < 65536; ++v) lut16_[v] = fields_.Convert(v);
        }
        standard32_ = h.bitCount == 32 && fields_.IsStandard32();
    }

    void Convert(const std::uint8_t *src, TColor *dst, std::size_t width) const {
        switch (h_.bitCount) {
        case 1:
            for (std::size_t x = 0; x < width; ++x) dst[x] = palette_[(src[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case 4:
            for (std::size_t x = 0; x < width; ++x) dst[x] = palette_[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
            break;
        case 8:
            for (std::size_t x = 0; x < width; ++x) dst[x] = palette_[src[x]];
            break;
        case 16:
            if (!lut16_.empty()) {
                for (std::size_t x = 0; x < width; ++x) dst[x] = lut16_[U16(src + 2 * x)];
            } else {
                for (std::size_t x = 0; x < width; ++x) dst[x] = fields_.Convert(U16(src + 2 * x));
            }
            break;
        case 24:
            // Four bytes at a time (B, G, R and the next pixel's B) turned
            // into 0x00BBGGRR; the last pixel is read bytewise so the read
            // never passes the row.
            if (width > 0) {
                for (std::size_t x = 0; x + 1 < width; ++x) dst[x] = BgrxToColor(src + 3 * x);
                const std::uint8_t *last = src + 3 * (width - 1);
                dst[width - 1] = TColor(last[2]) | (TColor(last[1]) << 8) | (TColor(last[0]) << 16);
            }
            break;
        case 32:
            if (standard32_) {
                for (std::size_t x = 0; x < width; ++x) dst[x] = BgrxToColor(src + 4 * x);
            } else {
                for (std::size_t x = 0; x < width; ++x) dst[x] = fields_.Convert(U32(src + 4 * x));
            }
            break;
        }
    }

private:
    const BmpHeader &h_;
    const Palette &palette_;
    BitFields fields_;
    std::vector<TColor> lut16_;
    bool standard32_ = false;
};

int PictureRow(const BmpHeader &h, std::int64_t storedRow) {
    return int(h.topDown ? storedRow : h.height - 1 - storedRow);
}

std::uint64_t StrideOf(const BmpHeader &h) { return ((std::uint64_t(h.width) * h.bitCount + 31) / 32) * 4; }

// The rows of an uncompressed picture are stored in turn into memory that was
// not filled first; whatever rows the file does not supply (it ends early, a
// read fails) are left white, without touching their memory, when the
// reading ends, however it ends.
class RowsInTurn {
public:
    RowsInTurn(const BmpHeader &h, TBitmap &out) : h_(h), out_(out) { out_.BeginOverwrite(); }
    ~RowsInTurn() {
        if (done_ == h_.height) return;
        if (h_.topDown)
            out_.LeaveRowsWhite(int(done_), int(h_.height));
        else
            out_.LeaveRowsWhite(0, int(h_.height - done_));
    }
    RowsInTurn(const RowsInTurn &) = delete;
    RowsInTurn &operator=(const RowsInTurn &) = delete;

    TColor *Next() { return out_.ScanLine(PictureRow(h_, done_++)); }

private:
    const BmpHeader &h_;
    TBitmap &out_;
    std::int64_t done_ = 0;
};

// Converts the stored rows that follow, whose bytes lie whole in data[0,
// size); returns whether every one of rowCount rows was there.
bool DecodeRows(const std::uint8_t *data, std::uint64_t size, std::int64_t rowCount, const BmpHeader &h,
                const RowConverter &converter, RowsInTurn &rows) {
    const std::uint64_t stride = StrideOf(h);
    const std::uint64_t rowBytes = (std::uint64_t(h.width) * h.bitCount + 7) / 8;
    for (std::int64_t r = 0; r < rowCount; ++r) {
        std::uint64_t start = std::uint64_t(r) * stride;
        if (start + rowBytes > size) return false;  // the rest stays white
        converter.Convert(data + start, rows.Next(), std::size_t(h.width));
    }
    return true;
}

// Run-length data: pairs of (count, value) and escapes for end of line, end
// of bitmap, delta moves and absolute runs. Pixels outside the picture are
// dropped; a run never wraps to the next line.
class RleDecoder {
public:
    RleDecoder(const BmpHeader &h, const Palette &palette, TBitmap &out)
        : h_(h), palette_(palette), out_(out), rle4_(h.compression == kBiRle4) {}

    void Run(const std::uint8_t *p, std::size_t n) {
        std::size_t i = 0;
        while (i + 2 <= n && row_ < h_.height) {
            std::uint8_t count = p[i], value = p[i + 1];
            i += 2;
            if (count != 0) {
                // A run that passes the right edge is clipped, not wrapped.
                const std::int64_t end = x_ + count;
                for (unsigned k = 0; k < count && x_ < h_.width; ++k)
                    Put(rle4_ ? ((k & 1) ? (value & 15) : (value >> 4)) : value);
                x_ = end;
                continue;
            }
            switch (value) {
            case 0:  // end of line
                x_ = 0;
                ++row_;
                break;
            case 1:  // end of bitmap
                return;
            case 2:  // delta
                if (i + 2 > n) return;
                x_ += p[i];
                row_ += p[i + 1];
                i += 2;
                break;
            default: {  // absolute run of `value` pixels, padded to a 16-bit boundary
                std::size_t bytes = rle4_ ? (value + 1u) / 2 : value;
                std::size_t present = std::min(bytes, n - i);
                for (unsigned k = 0; k < value; ++k) {
                    std::size_t at = rle4_ ? k / 2 : k;
                    if (at >= present) break;
                    std::uint8_t b = p[i + at];
                    Put(rle4_ ? ((k & 1) ? (b & 15) : (b >> 4)) : b);
                }
                i += present + (bytes & 1);
                break;
            }
            }
        }
    }

private:
    void Put(unsigned index) {
        if (x_ < h_.width) out_.ScanLine(PictureRow(h_, row_))[x_] = palette_[index];
        ++x_;
    }

    const BmpHeader &h_;
    const Palette &palette_;
    TBitmap &out_;
    bool rle4_;
    std::int64_t x_ = 0;
    std::int64_t row_ = 0;
};

}  // namespace

namespace {

// Everything before the pixel data, and where those lie in the file.
struct BmpLayout {
    BmpHeader header;
    Palette palette{};
    std::size_t pixelOffset = 0;
    std::uint64_t pixelBytes = 0;  // already cut to the file's end
    bool empty = false;            // width or height 0
    bool runLength() const { return header.compression == kBiRle8 || header.compression == kBiRle4; }
};

// Parses the headers from the first `size` bytes of a file of fileSize bytes.
// Fails with the platform's errors; a picture too large to hold is refused
// here, before anything is allocated for it.
BmpLayout ReadLayout(const std::uint8_t *data, std::size_t size, std::uint64_t fileSize) {
    ByteCursor in(data, size);
    const std::uint8_t *fileHeader = in.Take(kFileHeaderSize);
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M') ThrowInvalid();

    BmpLayout layout;
    BmpHeader &h = layout.header;
    h = ReadInfoHeader(in);
    CheckFormat(h);
    ReadMasks(in, h);
    layout.palette = ReadColorTable(in, h);
    if (h.width == 0 || h.height == 0) {
        layout.empty = true;
        return layout;
    }
    if (!TBitmap::SizeAllowed(h.width, h.height)) throw EOutOfMemory("Out of memory");
    TBitmap::EnsureOpenedPictureFits(h.width, h.height);
    layout.pixelOffset = size - in.Left();
    std::uint64_t pixelBytes = h.sizeImage != 0 ? h.sizeImage : StrideOf(h) * std::uint64_t(h.height);
    layout.pixelBytes = std::min<std::uint64_t>(pixelBytes, fileSize - layout.pixelOffset);
    return layout;
}

void StartPicture(const BmpLayout &layout, TBitmap &out) {
    out.SetSize(0, 0);  // frees the old pixels first
    out.SetSize(int(layout.header.width), int(layout.header.height));
}

void DecodePixels(const BmpLayout &layout, const std::uint8_t *pixels, TBitmap &out) {
    const BmpHeader &h = layout.header;
    StartPicture(layout, out);
    if (layout.runLength())
        RleDecoder(h, layout.palette, out).Run(pixels, std::size_t(layout.pixelBytes));
    else {
        RowsInTurn rows(h, out);
        DecodeRows(pixels, layout.pixelBytes, h.height, h, RowConverter(h, layout.palette), rows);
    }
}

// A file read in pieces, so a large picture's rows go through a small buffer
// instead of a copy of the whole file.
class InputFile {
public:
    explicit InputFile(const std::string &path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st;
        if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd_ >= 0) ::close(fd_);
            throw EFOpenError("Cannot open file " + path);
        }
        size_ = std::uint64_t(st.st_size);
    }
    ~InputFile() { ::close(fd_); }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    std::uint64_t Size() const { return size_; }

    // Reads up to count bytes at offset; fewer only at the end of the file.
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t *buffer, std::size_t count) const {
        std::size_t done = 0;
        while (done < count) {
            ssize_t n = ::pread(fd_, buffer + done, count - done, off_t(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ThrowReadError();
            if (n == 0) break;
            done += std::size_t(n);
        }
        return done;
    }

    std::vector<std::uint8_t> Read(std::uint64_t offset, std::size_t count) const {
        std::vector<std::uint8_t> bytes;
        try {
            bytes.resize(count);
        } catch (const std::bad_alloc &) {
            throw EOutOfMemory("Out of memory");
        }
        bytes.resize(ReadAt(offset, bytes.data(), count));
        return bytes;
    }

private:
    int fd_;
    std::uint64_t size_ = 0;
};

constexpr std::size_t kHeaderPrefix = std::size_t(1) << 20;
constexpr std::uint64_t kChunkBytes = std::uint64_t(4) << 20;

void StreamRows(const InputFile &file, const BmpLayout &layout, TBitmap &out) {
    const BmpHeader &h = layout.header;
    const std::uint64_t stride = StrideOf(h);
    const std::int64_t rowsPerChunk = std::int64_t(std::max<std::uint64_t>(1, kChunkBytes / stride));
    std::vector<std::uint8_t> buffer;
    try {
        buffer.resize(std::size_t(std::uint64_t(rowsPerChunk) * stride));
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory("Out of memory");
    }
    StartPicture(layout, out);
    RowConverter converter(h, layout.palette);
    RowsInTurn rows(h, out);
    for (std::int64_t first = 0; first < h.height; first += rowsPerChunk) {
        const std::uint64_t start = std::uint64_t(first) * stride;
        if (start >= layout.pixelBytes) break;
        const std::int64_t count = std::min(rowsPerChunk, h.height - first);
        const std::size_t want = std::size_t(std::min(std::uint64_t(count) * stride, layout.pixelBytes - start));
        const std::size_t got = file.ReadAt(layout.pixelOffset + start, buffer.data(), want);
        if (!DecodeRows(buffer.data(), got, count, h, converter, rows)) break;
    }
}

}  // namespace

void DecodeBmp(const std::uint8_t *data, std::size_t size, TBitmap &out) {
    if (size == 0) {
        out.SetSize(0, 0);
        return;
    }
    BmpLayout layout = ReadLayout(data, size, size);
    if (layout.empty) {
        out.SetSize(0, 0);
        return;
    }
    DecodePixels(layout, data + layout.pixelOffset, out);
}

std::vector<std::uint8_t> EncodeBmp(const TBitmap &picture) {
    if (picture.Empty()) return {};
    const std::size_t width = std::size_t(picture.Width()), height = std::size_t(picture.Height());
    const std::size_t stride = (width * 3 + 3) & ~std::size_t(3);
    const std::size_t offset = kFileHeaderSize + kInfoHeaderSize;
    const std::size_t total = offset + stride * height;
    if (total > 0xFFFFFFFFu) throw EOutOfMemory("Out of memory");  // the header cannot state the size

    std::vector<std::uint8_t> bytes;
    try {
        bytes.reserve(total);
        AdviseHugePages(bytes.data(), total);  // before the first touch of the new pages
        bytes.assign(total, 0);
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory("Out of memory");
    }
    std::uint8_t *p = bytes.data();
    p[0] = 'B';
    p[1] = 'M';
    PutU32(p + 2, std::uint32_t(total));
    PutU32(p + 10, std::uint32_t(offset));
    std::uint8_t *info = p + kFileHeaderSize;
    PutU32(info, kInfoHeaderSize);
    PutU32(info + 4, std::uint32_t(width));
    PutU32(info + 8, std::uint32_t(height));  // positive: bottom-up rows
    PutU16(info + 12, 1);
    PutU16(info + 14, 24);
    PutU32(info + 16, kBiRgb);
    PutU32(info + 20, std::uint32_t(stride * height));

    std::uint8_t *row = p + offset;
    for (std::size_t r = 0; r < height; ++r, row += stride) {
        StoreBgrRow(picture.ScanLine(int(height - 1 - r)), row, width);
    }
    return bytes;
}

// Small files, run-length files and headers longer than the first piece are
// read whole; the rows of large uncompressed files are read piece by piece.
void TBitmap::LoadFromFile(const std::string &fileName) {
    InputFile file(fileName);
    std::vector<std::uint8_t> prefix = file.Read(0, std::size_t(std::min<std::uint64_t>(file.Size(), kHeaderPrefix)));
    if (prefix.size() == file.Size()) {
        DecodeBmp(prefix.data(), prefix.size(), *this);
        return;
    }
    BmpLayout layout;
    try {
        layout = ReadLayout(prefix.data(), prefix.size(), file.Size());
    } catch (const EReadError &) {
        prefix = file.Read(0, std::size_t(file.Size()));  // the headers go on past the first piece
        DecodeBmp(prefix.data(), prefix.size(), *this);
        return;
    }
    if (layout.empty) {
        SetSize(0, 0);
    } else if (layout.runLength()) {
        std::vector<std::uint8_t> pixels = file.Read(layout.pixelOffset, std::size_t(layout.pixelBytes));
        layout.pixelBytes = pixels.size();  // fewer when the file shrank after it was measured
        DecodePixels(layout, pixels.data(), *this);
    } else {
        StreamRows(file, layout, *this);
    }
}

void TBitmap::SaveToFile(const std::string &fileName) const { WriteFileSafely(fileName, EncodeBmp(*this)); }
