#include "platform/graphics/BmpWrite.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/graphics/BmpFormat.h"
#include "platform/graphics/BmpRows.h"
#include "platform/system/Files.h"
#include "platform/system/SysUtils.h"

using namespace bmp;

namespace {

// Where the encoder puts its bytes: Space gives at least `least` bytes of
// room (and tells how many there are), Advance takes the ones filled.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual std::uint8_t *Space(std::size_t least, std::size_t &room) = 0;
    virtual void Advance(std::size_t count) = 0;
};

// The whole file in memory, sized once.
class MemorySink : public ByteSink {
public:
    explicit MemorySink(std::size_t total) {
        try {
            bytes_.resize(total);
        } catch (const std::bad_alloc &) {
            throw EOutOfMemory();
        }
    }
    std::uint8_t *Space(std::size_t, std::size_t &room) override {
        room = bytes_.size() - used_;
        return bytes_.data() + used_;
    }
    void Advance(std::size_t count) override { used_ += count; }
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t used_ = 0;
};

// Straight into the file being saved, through the writer's buffer.
class FileSink : public ByteSink {
public:
    explicit FileSink(SafeFileWriter &writer) : writer_(writer) {}
    std::uint8_t *Space(std::size_t least, std::size_t &room) override {
        if (SafeFileWriter::BufferSize - used_ < least) Flush();
        room = SafeFileWriter::BufferSize - used_;
        return writer_.Buffer() + used_;
    }
    void Advance(std::size_t count) override { used_ += count; }
    void Flush() {
        if (!writer_.WriteBuffer(used_)) writer_.Fail();
        used_ = 0;
    }

private:
    SafeFileWriter &writer_;
    std::size_t used_ = 0;
};

using BmpGeometry = BmpFileGeometry;

BmpGeometry GeometryOf(const TBitmap &picture) { return BmpGeometryOf(picture.Width(), picture.Height()); }

void PutHeaders(const BmpGeometry &g, ByteSink &sink) {
    std::size_t room;
    PutBmpHeaders(g, sink.Space(g.offset, room));
    sink.Advance(g.offset);
}

// Rows bottom to top, each in as many pieces as the sink's room asks for.
void PutRows(const TBitmap &picture, const BmpGeometry &g, ByteSink &sink) {
    const std::size_t padding = g.stride - g.width * 3;
    for (std::size_t r = 0; r < g.height; ++r) {
        const TColor *src = picture.ScanLine(int(g.height - 1 - r));
        for (std::size_t x = 0; x < g.width;) {
            std::size_t room;
            std::uint8_t *dst = sink.Space(3, room);
            const std::size_t count = std::min(g.width - x, room / 3);
            ColorsToBgrRow(src + x, dst, count);
            sink.Advance(count * 3);
            x += count;
        }
        if (padding) {
            std::size_t room;
            std::memset(sink.Space(padding, room), 0, padding);
            sink.Advance(padding);
        }
    }
}

}  // namespace

// Checked before anything is written: the header states the file's size in
// 32 bits.
BmpFileGeometry BmpGeometryOf(int width, int height) {
    BmpFileGeometry g;
    g.width = std::size_t(width);
    g.height = std::size_t(height);
    g.stride = (g.width * 3 + 3) & ~std::size_t(3);
    g.offset = kFileHeaderSize + kInfoHeaderSize;
    g.total = g.offset + g.stride * g.height;
    if (g.total > 0xFFFFFFFFu) throw EOutOfMemory();
    return g;
}

void PutBmpHeaders(const BmpFileGeometry &g, std::uint8_t *p) {
    std::memset(p, 0, g.offset);
    p[0] = 'B';
    p[1] = 'M';
    PutU32(p + 2, std::uint32_t(g.total));
    PutU32(p + 10, std::uint32_t(g.offset));
    std::uint8_t *info = p + kFileHeaderSize;
    PutU32(info, kInfoHeaderSize);
    PutU32(info + 4, std::uint32_t(g.width));
    PutU32(info + 8, std::uint32_t(g.height));  // positive: bottom-up rows
    PutU16(info + 12, 1);
    PutU16(info + 14, 24);
    PutU32(info + 16, kBiRgb);
    PutU32(info + 20, std::uint32_t(g.stride * g.height));
}

std::vector<std::uint8_t> EncodeBmp(const TBitmap &picture) {
    if (picture.Empty()) return {};
    const BmpGeometry g = GeometryOf(picture);
    MemorySink sink(g.total);
    PutHeaders(g, sink);
    PutRows(picture, g, sink);
    return sink.Take();
}

// The rows stream into the file being saved; an empty picture gives an
// empty file.
void SaveBmpFile(const std::string &fileName, const TBitmap &picture) {
    const BmpGeometry g = picture.Empty() ? BmpGeometry{} : GeometryOf(picture);
    SafeFileWriter writer(fileName);
    if (!picture.Empty()) {
        FileSink sink(writer);
        PutHeaders(g, sink);
        PutRows(picture, g, sink);
        sink.Flush();
    }
    writer.Commit();
}
