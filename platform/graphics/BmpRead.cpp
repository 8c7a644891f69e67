#include "platform/graphics/BmpRead.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/graphics/BmpFormat.h"
#include "platform/graphics/BmpRows.h"
#include "platform/system/Files.h"
#include "platform/system/SysUtils.h"

using namespace bmp;

namespace {

[[noreturn]] void ThrowReadError() { throw EReadError(); }
[[noreturn]] void ThrowInvalid() { throw EInvalidGraphic(); }

// A bounded cursor over a file: every read is checked against the whole file
// first (its end is a "Stream read error"). The bytes come from the first
// bytes at hand, or are read from the file where they lie past them. Parts
// the reader does not look at are skipped unread, so a header that declares
// a huge colour table or header costs nothing but the check against the
// file's size; what is taken is a few hundred bytes at most.
class ByteCursor {
public:
    ByteCursor(const std::uint8_t *data, std::size_t size, std::uint64_t fileSize, const ReadableFile *file)
        : data_(data), size_(size), fileSize_(fileSize), file_(file) {}
    std::uint64_t Position() const { return pos_; }
    // Moves on by count bytes and gives them, or fails with "Stream read error".
    const std::uint8_t *Take(std::uint64_t count) {
        const std::uint64_t at = pos_;
        Skip(count);
        if (pos_ <= size_) return data_ + at;
        if (!file_ || count > scratch_.size()) ThrowReadError();
        if (file_->ReadAt(at, scratch_.data(), std::size_t(count)) != count) ThrowReadError();
        return scratch_.data();
    }
    // Moves on by count bytes without reading them.
    void Skip(std::uint64_t count) {
        if (count > fileSize_ - pos_) ThrowReadError();
        pos_ += count;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::uint64_t fileSize_;
    const ReadableFile *file_;
    std::uint64_t pos_ = 0;
    std::array<std::uint8_t, 256 * 4> scratch_;  // the largest piece taken: a full colour table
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
    bool IsCore() const { return headerSize == kCoreHeaderSize; }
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
        // Only the fields up to the colour masks are read; the rest of a
        // longer header is skipped.
        const std::uint32_t read = std::min(h.headerSize, kHeaderWithMasksSize);
        p = in.Take(read - 4) - 4;
        in.Skip(h.headerSize - read);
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
        default: ThrowInvalid();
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
    if (h.IsCore() || count == 0) count = h.bitCount <= 8 ? (1u << h.bitCount) : 0;
    const unsigned entrySize = h.IsCore() ? 3 : 4;
    // No index reaches past the first 256 entries; the rest are skipped.
    const std::uint64_t used = std::min<std::uint64_t>(count, Palette().size());
    const std::uint8_t *p = in.Take(used * entrySize);
    in.Skip((count - used) * entrySize);
    Palette palette{};  // indexes past the table are black
    for (std::uint64_t i = 0; i < used; ++i, p += entrySize) palette[i] = RGB(p[2], p[1], p[0]);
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
            case 24: BgrRowToColors(src, dst, width); break;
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
    // The next count stored rows are about to be stored.
    void Expect(std::int64_t count) {
        if (h_.topDown)
            out_.PopulateRows(int(done_), int(done_ + count));
        else
            out_.PopulateRows(int(h_.height - done_ - count), int(h_.height - done_));
    }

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

    // Decodes the codes in p[0, n) and returns the bytes used. Unless last,
    // a code that does not lie whole in them is left for the next piece.
    std::size_t Run(const std::uint8_t *p, std::size_t n, bool last = true) {
        std::size_t i = 0;
        while (i + 2 <= n && !Done()) {
            if (!last && CodeLength(p + i) > n - i) break;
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
                    ended_ = true;
                    return i;
                case 2:  // delta
                    if (i + 2 > n) return n;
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
        return i;
    }

    // Whether the codes are over: the end-of-bitmap code, or past the last row.
    bool Done() const { return ended_ || row_ >= h_.height; }

private:
    // The bytes of the code at p, whose first two bytes are there.
    std::size_t CodeLength(const std::uint8_t *p) const {
        if (p[0] != 0 || p[1] < 2) return 2;
        if (p[1] == 2) return 4;
        const std::size_t bytes = rle4_ ? (p[1] + 1u) / 2 : p[1];
        return 2 + bytes + (bytes & 1);
    }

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
    bool ended_ = false;
};

// Everything before the pixel data, and where those lie in the file.
struct BmpLayout {
    BmpHeader header;
    Palette palette{};
    std::size_t pixelOffset = 0;
    std::uint64_t pixelBytes = 0;  // already cut to the file's end
    bool empty = false;            // width or height 0
    bool IsRunLength() const { return header.compression == kBiRle8 || header.compression == kBiRle4; }
};

// Parses the headers from the first `size` bytes of a file of fileSize bytes
// (and from file where they lie past those).
// Fails with the platform's errors; a picture too large to hold is refused
// here, before anything is allocated for it.
BmpLayout ReadLayout(const std::uint8_t *data, std::size_t size, std::uint64_t fileSize,
                     const ReadableFile *file = nullptr) {
    ByteCursor in(data, size, fileSize, file);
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
    if (!TBitmap::SizeAllowed(h.width, h.height)) throw EOutOfMemory();
    TBitmap::EnsureOpenedPictureFits(h.width, h.height);
    layout.pixelOffset = std::size_t(in.Position());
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
    if (layout.IsRunLength())
        RleDecoder(h, layout.palette, out).Run(pixels, std::size_t(layout.pixelBytes));
    else {
        RowsInTurn rows(h, out);
        DecodeRows(pixels, layout.pixelBytes, h.height, h, RowConverter(h, layout.palette), rows);
    }
}

constexpr std::size_t kHeaderPrefix = std::size_t(1) << 20;
constexpr std::uint64_t kChunkBytes = std::uint64_t(4) << 20;

// A large picture's rows go through a small buffer instead of a copy of the
// whole file.
void StreamRows(const ReadableFile &file, const BmpLayout &layout, TBitmap &out) {
    const BmpHeader &h = layout.header;
    const std::uint64_t stride = StrideOf(h);
    const std::int64_t rowsPerChunk = std::int64_t(std::max<std::uint64_t>(1, kChunkBytes / stride));
    std::vector<std::uint8_t> buffer;
    OrOutOfMemory([&] { buffer.resize(std::size_t(std::uint64_t(rowsPerChunk) * stride)); });
    StartPicture(layout, out);
    RowConverter converter(h, layout.palette);
    RowsInTurn rows(h, out);
    for (std::int64_t first = 0; first < h.height; first += rowsPerChunk) {
        const std::uint64_t start = std::uint64_t(first) * stride;
        if (start >= layout.pixelBytes) break;
        const std::int64_t count = std::min(rowsPerChunk, h.height - first);
        const std::size_t want = std::size_t(std::min(std::uint64_t(count) * stride, layout.pixelBytes - start));
        const std::size_t got = file.ReadAt(layout.pixelOffset + start, buffer.data(), want);
        rows.Expect(std::min(count, std::int64_t((got + stride - 1) / stride)));
        if (!DecodeRows(buffer.data(), got, count, h, converter, rows)) break;
    }
}

// Run-length data in pieces: they may declare far more bytes than the
// picture needs, and the codes stop being read once the picture is done.
void StreamRunLength(const ReadableFile &file, const BmpLayout &layout, TBitmap &out) {
    std::unique_ptr<std::uint8_t[]> buffer;
    OrOutOfMemory([&] { buffer.reset(new std::uint8_t[kChunkBytes]); });
    StartPicture(layout, out);
    RleDecoder decoder(layout.header, layout.palette, out);
    std::uint64_t offset = 0;
    std::size_t carried = 0;  // the start of a code that the last piece cut
    while (!decoder.Done()) {
        const std::size_t want =
            std::size_t(std::min<std::uint64_t>(kChunkBytes - carried, layout.pixelBytes - offset));
        const std::size_t got = file.ReadAt(layout.pixelOffset + offset, buffer.get() + carried, want);
        offset += got;
        const std::size_t held = carried + got;
        const bool last = got < want || offset >= layout.pixelBytes;  // fewer when the file shrank
        const std::size_t used = decoder.Run(buffer.get(), held, last);
        if (last) break;
        carried = held - used;
        std::memmove(buffer.get(), buffer.get() + used, carried);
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

// Small files are read whole; the headers of larger ones are read from their
// first piece (and the few bytes of them that lie past it from where they
// lie), and the pixel data piece by piece.
void LoadBmpFile(const std::string &fileName, TBitmap &out) {
    ReadableFile file(fileName);
    std::vector<std::uint8_t> prefix = file.Read(0, std::size_t(std::min<std::uint64_t>(file.Size(), kHeaderPrefix)));
    if (prefix.size() == file.Size()) {
        DecodeBmp(prefix.data(), prefix.size(), out);
        return;
    }
    BmpLayout layout = ReadLayout(prefix.data(), prefix.size(), file.Size(), &file);
    if (layout.empty) {
        out.SetSize(0, 0);
    } else if (layout.IsRunLength()) {
        StreamRunLength(file, layout, out);
    } else {
        StreamRows(file, layout, out);
    }
}

bool FindBmp24Rows(const ReadableFile &file, Bmp24Rows &rows) {
    std::vector<std::uint8_t> prefix = file.Read(0, std::size_t(std::min<std::uint64_t>(file.Size(), kHeaderPrefix)));
    if (prefix.empty()) return false;
    const BmpLayout layout = ReadLayout(prefix.data(), prefix.size(), file.Size(), &file);
    const BmpHeader &h = layout.header;
    if (layout.empty || h.bitCount != 24 || h.compression != kBiRgb) return false;
    if (layout.pixelBytes < StrideOf(h) * std::uint64_t(h.height)) return false;
    rows.width = int(h.width);
    rows.height = int(h.height);
    rows.topDown = h.topDown;
    rows.offset = layout.pixelOffset;
    rows.stride = StrideOf(h);
    return true;
}
