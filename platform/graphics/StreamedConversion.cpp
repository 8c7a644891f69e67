#include "platform/graphics/StreamedConversion.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/graphics/BmpRead.h"
#include "platform/graphics/BmpWrite.h"
#include "platform/graphics/Jpeg.h"
#include "platform/system/Files.h"

namespace {

// Rows go through pieces of about this many bytes, a few of them in flight.
constexpr std::size_t kPieceBytes = std::size_t(2) << 20;
constexpr int kPieces = 4;
// The codec hands over or asks for up to 16 rows at a time, which then span
// at most two pieces.
constexpr int kMinPieceRows = 32;

int RowsPerPiece(std::size_t stride) { return std::max(kMinPieceRows, int(kPieceBytes / stride)); }

// Picture rows first .. first + count - 1 in a file whose rows are stored
// bottom-up (or top-down): where they lie, one block of count rows, and the
// slot of each in it.
struct PieceSpan {
    int first = 0;
    int count = 0;
    std::uint64_t offset = 0;
};

PieceSpan SpanOf(int piece, int pieceRows, int height, bool topDown, std::uint64_t rowsOffset, std::uint64_t stride) {
    PieceSpan s;
    s.first = piece * pieceRows;
    s.count = std::min(pieceRows, height - s.first);
    const int firstStored = topDown ? s.first : height - (s.first + s.count);
    s.offset = rowsOffset + std::uint64_t(firstStored) * stride;
    return s;
}

std::size_t SlotOf(const PieceSpan &s, int y, bool topDown) {
    return std::size_t(topDown ? y - s.first : s.first + s.count - 1 - y);
}

// A pool of piece buffers between the caller and one thread that does the
// file I/O: the side that fills a piece hands it over, the other side takes
// it in the order handed over and gives the buffer back when done.
class PiecePipe {
public:
    PiecePipe(std::size_t pieceBytes, int pieces) : buffers_(std::size_t(pieces)) {
        for (auto &b : buffers_) {
            b.assign(pieceBytes, 0);  // zeroed once: the row padding stays zero
            free_.push_back(b.data());
        }
    }

    std::uint8_t *TakeFree() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !free_.empty() || stopped_; });
        if (free_.empty()) return nullptr;
        std::uint8_t *b = free_.front();
        free_.pop_front();
        return b;
    }
    void GiveBack(std::uint8_t *b) {
        std::lock_guard lock(mutex_);
        free_.push_back(b);
        changed_.notify_all();
    }
    void Hand(std::uint8_t *b, int piece) {
        std::lock_guard lock(mutex_);
        ready_.push_back({b, piece});
        changed_.notify_all();
    }
    // The next piece handed over; null when the other side stopped.
    std::uint8_t *TakeReady(int &piece) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !ready_.empty() || stopped_ || ended_; });
        if (ready_.empty()) return nullptr;
        auto [b, p] = ready_.front();
        ready_.pop_front();
        piece = p;
        return b;
    }
    // No more pieces will be handed over.
    void End() {
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }
    // Something failed: both sides stop waiting.
    void Stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }
    bool Stopped() {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

private:
    std::vector<std::vector<std::uint8_t>> buffers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::uint8_t *> free_;
    std::deque<std::pair<std::uint8_t *, int>> ready_;
    bool ended_ = false;
    bool stopped_ = false;
};

// ---- JPEG to BMP ----

// The decoder fills pieces of bitmap rows; a thread writes each filled one
// where its rows lie in the file (bottom-up, so from the file's end back).
class BmpRowWriter : public BgrRowSink {
public:
    BmpRowWriter(const BmpFileGeometry &g, SafeFileWriter &writer)
        : g_(g),
          writer_(writer),
          pieceRows_(RowsPerPiece(g.stride)),
          pipe_(std::size_t(pieceRows_) * g.stride, kPieces),
          thread_([this] { WriteHandedPieces(); }) {
        held_.reserve(kPieces);
    }
    ~BmpRowWriter() override {
        pipe_.Stop();
        if (thread_.joinable()) thread_.join();
    }

    std::uint8_t *Row(int y) noexcept override {
        const int piece = y / pieceRows_;
        std::uint8_t *b = nullptr;
        for (const auto &[number, held] : held_)
            if (number == piece) b = held;
        if (!b) {
            b = pipe_.TakeFree();
            if (!b) return spareRow_.data();  // stopped: the decode ends at the next Filled
            held_.push_back({piece, b});      // pieces are asked for in turn, two at most
        }
        return b + SlotOf(Span(piece), y, false) * g_.stride;
    }

    bool Filled(int first, int count) noexcept override {
        const int done = first + count;
        while (!held_.empty()) {
            const auto [number, b] = held_.front();
            const PieceSpan s = Span(number);
            if (s.first + s.count > done) break;
            pipe_.Hand(b, number);
            held_.erase(held_.begin());
        }
        return !pipe_.Stopped();
    }

    // Waits for every piece to be written; whether all were.
    bool Finish() {
        pipe_.End();
        thread_.join();
        return !failed_;
    }

private:
    PieceSpan Span(int piece) const { return SpanOf(piece, pieceRows_, int(g_.height), false, g_.offset, g_.stride); }

    void WriteHandedPieces() {
        int piece;
        while (std::uint8_t *b = pipe_.TakeReady(piece)) {
            const PieceSpan s = Span(piece);
            if (!writer_.WriteAt(s.offset, b, std::size_t(s.count) * g_.stride)) {
                failed_ = true;
                pipe_.Stop();
                return;
            }
            pipe_.GiveBack(b);
        }
    }

    const BmpFileGeometry g_;
    SafeFileWriter &writer_;
    const int pieceRows_;
    PiecePipe pipe_;
    std::vector<std::pair<int, std::uint8_t *>> held_;  // pieces being filled, by number
    std::vector<std::uint8_t> spareRow_ = std::vector<std::uint8_t>(g_.stride);
    bool failed_ = false;
    std::thread thread_;  // last: it starts once the rest is made
};

bool JpegToBmp(const std::string &jpegFile, const std::string &bmpFile, int displayBitsPerPixel) {
    TJPEGImage jpeg;
    jpeg.SetDisplayBitsPerPixel(displayBitsPerPixel);
    jpeg.LoadFromFile(jpegFile);
    if (!jpeg.DecodesAsBgrRows() || !TBitmap::SizeAllowed(jpeg.Width(), jpeg.Height())) return false;
    TBitmap::EnsureOpenedPictureFits(jpeg.Width(), jpeg.Height());
    const BmpFileGeometry g = BmpGeometryOf(jpeg.Width(), jpeg.Height());
    SafeFileWriter writer(bmpFile);
    if (writer.RewritesInPlace()) return false;
    std::uint8_t headers[64];
    PutBmpHeaders(g, headers);
    if (!writer.WriteAt(0, headers, g.offset)) return false;
    BmpRowWriter rows(g, writer);
    const bool decoded = jpeg.DecodeBgrRows(rows);
    if (!rows.Finish() || !decoded) return false;
    writer.Commit();
    return true;
}

// ---- BMP to JPEG ----

// A thread reads the bitmap's rows a piece at a time, top row first, ahead
// of the encoder that asks for them.
class BmpRowReader : public BgrRowSource {
public:
    BmpRowReader(const ReadableFile &file, const Bmp24Rows &rows)
        : file_(file),
          rows_(rows),
          pieceRows_(RowsPerPiece(rows.stride)),
          pieces_((rows.height + pieceRows_ - 1) / pieceRows_),
          pipe_(std::size_t(pieceRows_) * rows.stride, kPieces),
          thread_([this] { ReadPieces(); }) {
        held_.reserve(3);
    }
    ~BmpRowReader() override {
        pipe_.Stop();
        if (thread_.joinable()) thread_.join();
    }

    // A piece is given back once a row two pieces on is asked for: the
    // encoder has taken every row before the rows it asks for at once.
    const std::uint8_t *Row(int y) noexcept override {
        const int piece = y / pieceRows_;
        while (held_.empty() || held_.back().first < piece) {
            if (held_.size() == 2) {
                pipe_.GiveBack(held_.front().second);
                held_.erase(held_.begin());
            }
            int next;
            std::uint8_t *b = pipe_.TakeReady(next);
            if (!b) return nullptr;
            held_.push_back({next, b});
        }
        for (const auto &[number, b] : held_)
            if (number == piece) return b + SlotOf(Span(piece), y, rows_.topDown) * rows_.stride;
        return nullptr;
    }

private:
    PieceSpan Span(int piece) const {
        return SpanOf(piece, pieceRows_, rows_.height, rows_.topDown, rows_.offset, rows_.stride);
    }

    void ReadPieces() {
        for (int piece = 0; piece < pieces_; ++piece) {
            std::uint8_t *b = pipe_.TakeFree();
            if (!b) return;
            const PieceSpan s = Span(piece);
            const std::size_t want = std::size_t(s.count) * rows_.stride;
            if (file_.TryReadAt(s.offset, b, want) != std::int64_t(want)) {
                pipe_.Stop();  // the file changed under us
                return;
            }
            pipe_.Hand(b, piece);
        }
        pipe_.End();
    }

    const ReadableFile &file_;
    const Bmp24Rows rows_;
    const int pieceRows_;
    const int pieces_;
    PiecePipe pipe_;
    std::vector<std::pair<int, std::uint8_t *>> held_;  // two pieces at most
    std::thread thread_;                                // last: it starts once the rest is made
};

bool BmpToJpeg(const std::string &bmpFile, const std::string &jpegFile) {
    const ReadableFile file(bmpFile);
    Bmp24Rows rows;
    if (!FindBmp24Rows(file, rows)) return false;
    SafeFileWriter writer(jpegFile);
    if (writer.RewritesInPlace()) return false;
    bool encoded;
    {
        BmpRowReader reader(file, rows);
        encoded = TJPEGImage::EncodeBgrRows(rows.width, rows.height, reader, writer);
    }
    if (!encoded) return false;
    writer.Commit();
    return true;
}

// Whatever goes wrong leaves the ordinary way to meet it.
template <class Conversion>
bool OrNothing(Conversion conversion) noexcept {
    try {
        return conversion();
    } catch (...) {
        return false;
    }
}

}  // namespace

bool StreamJpegToBmp(const std::string &jpegFile, const std::string &bmpFile, int displayBitsPerPixel) noexcept {
    return OrNothing([&] { return JpegToBmp(jpegFile, bmpFile, displayBitsPerPixel); });
}

bool StreamBmpToJpeg(const std::string &bmpFile, const std::string &jpegFile) noexcept {
    return OrNothing([&] { return BmpToJpeg(bmpFile, jpegFile); });
}
